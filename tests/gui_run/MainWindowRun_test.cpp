// The whole desktop road of one run: the real main window and the real conversion run on
// real JPEG pictures, the user pressing Run and answering the real Select Codec dialog by
// control id, and ffprobe reading the video that comes out.
#include "app/MainDialog.h"
#include "pipeline/Analysis.h"
#include "pipeline/AnalysisSetup.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/vcm/libav/LinkedCompressors.h"
#include "support/AviReaders.h"
#include "support/TestData.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int PictureCount = 10;
constexpr int IdCodecList = 1057;

struct RunCase {
    const char* codecEntry; // the Select Codec entry the user picks
    const char* codecName;  // what ffprobe calls the video stream's codec
};

void PrintTo(const RunCase& value, std::ostream* out) {
    *out << value.codecEntry;
}

class MainWindowRunTest : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        RegisterLibavcodecCompressors();
        const QDir root(folder_.path());
        ASSERT_TRUE(root.mkpath("pictures"));
        ASSERT_TRUE(root.mkpath("videos"));
        const QDir sequence(QString::fromStdString(TestDataDir() + "/sequence"));
        const QStringList names = sequence.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        ASSERT_GE(names.size(), PictureCount);
        for (int i = 0; i < PictureCount; ++i) {
            ASSERT_TRUE(
                QFile::copy(sequence.filePath(names[i]), root.filePath("pictures/" + names[i])));
        }
        lastPicture_ = names[PictureCount - 1].toStdString();
        videoFolder_ = root.filePath("videos").toStdString();
        settingsPath_ = root.filePath("Kinoloom.ini").toStdString();
        std::ofstream(settingsPath_)
            << "[Config]\nJPGPath=" << root.filePath("pictures").toStdString()
            << "/\nOutputPath=" << videoFolder_ << "/\n";
    }

    std::string settingsPath_;
    std::string videoFolder_;
    std::string lastPicture_;

private:
    QTemporaryDir folder_;
};

QAbstractButton* button(QWidget* dialog, int id) {
    auto* templateDialog = qobject_cast<TemplateDialog*>(dialog);
    return templateDialog ? templateDialog->controlAs<QAbstractButton>(id) : nullptr;
}

TEST_P(MainWindowRunTest, RunAnsweredInSelectCodecMakesTheVideo) {
    MessageBoxRecorder boxes; // a box the run raises is recorded, never left open
    MainDialogServices services = DefaultMainDialogServices();
    services.settings.path = settingsPath_;
    std::vector<std::string> sounds;
    services.playSound = [&sounds](const std::string& name) { sounds.push_back(name); };

    MainDialog window(std::move(services));
    bool codecAnswered = false;
    bool codecOwnedByWindow = false;
    std::string codecListEntries;
    bool finishedWithRunEnabled = false;
    bool videoButtonsBeforeRun = true;
    bool videoButtonsAfterRun = false;
    std::vector<std::string> opened;
    SetShellOpenHook([&opened](const std::string& target) {
        opened.push_back(target);
        return 42;
    });

    // What the user does, looked at every few milliseconds while the window is up.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, &window, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!codecAnswered && modal && modal != &window &&
            modal->windowTitle() == QLatin1String("Select Codec")) {
            codecAnswered = true;
            codecOwnedByWindow = modal->parentWidget() == &window;
            auto* list = static_cast<TemplateDialog*>(modal)->controlAs<QComboBox>(IdCodecList);
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i) {
                codecListEntries += list->itemText(i).toStdString() + "\n";
            }
            const int entry = list->findText(QString::fromUtf8(GetParam().codecEntry));
            ASSERT_GE(entry, 0) << "not offered: " << GetParam().codecEntry;
            // Down from the first entry, as the keyboard moves through a closed list.
            for (int i = 0; i < entry; ++i) {
                QTest::keyClick(list, Qt::Key_Down);
            }
            EXPECT_EQ(list->currentIndex(), entry);
            QAbstractButton* ok = button(modal, IDOK);
            ASSERT_NE(ok, nullptr);
            ok->click();
            return;
        }
        if (codecAnswered && modal == &window &&
            window.GetDlgItemText(MainControl::StatusLine) == "Finished" &&
            window.control(MainControl::Run)->isEnabled()) {
            finishedWithRunEnabled = true;
            videoButtonsAfterRun = button(&window, MainControl::OpenVideo)->isVisible() &&
                                   button(&window, MainControl::OpenFolder)->isVisible();
            button(&window, MainControl::OpenVideo)->click();
            button(&window, MainControl::OpenFolder)->click();
            button(&window, MainControl::Close)->click();
        }
    });
    QTimer::singleShot(0, &window, [&] {
        videoButtonsBeforeRun = button(&window, MainControl::OpenVideo)->isVisible() ||
                                button(&window, MainControl::OpenFolder)->isVisible();
        button(&window, MainControl::Run)->click();
        user.start();
    });
    // A run that hangs ends the test instead of the test hanging (far above the normal
    // time: a loaded machine under the sanitizers is slow).
    QTimer::singleShot(120000, &window, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &window) {
            static_cast<QDialog*>(modal)->reject();
        }
        window.EndDialog(99);
    });

    EXPECT_EQ(window.DoModal(), 1);
    user.stop();
    SetShellOpenHook(nullptr);
    ASSERT_TRUE(codecAnswered) << "Select Codec never opened";
    EXPECT_TRUE(finishedWithRunEnabled)
        << "status: " << window.GetDlgItemText(MainControl::StatusLine);
    EXPECT_TRUE(codecOwnedByWindow);
    EXPECT_EQ(codecListEntries.rfind("Full Frames (Uncompressed)\n", 0), 0u) << codecListEntries;
    EXPECT_EQ(sounds, std::vector<std::string>{"KinoloomFinished"});
    for (const MessageBoxRequest& box : boxes.boxes()) {
        ADD_FAILURE() << "message box: " << box.text;
    }
    EXPECT_FALSE(window.WorkerRunning());
    // The run's last progress, as it wrote it into the window.
    auto* bar = window.controlAs<QProgressBar>(MainControl::ProgressBar);
    EXPECT_EQ(bar->maximum(), PictureCount - 1);
    EXPECT_EQ(bar->value(), PictureCount - 1);
    // Its last word in place of the last picture's line: the counts and the video's size.
    const std::string progress = window.GetDlgItemText(MainControl::ProgressText);
    EXPECT_EQ(progress.rfind("10 written, 0 left out, 0 failed; video ", 0), 0u) << progress;
    EXPECT_TRUE(progress.ends_with("B")) << progress; // "160.8 kB"

    const std::string video = videoFolder_ + "/Kinoloom.avi";
    // Once the run has left its video the window offers to open it and its folder.
    EXPECT_FALSE(videoButtonsBeforeRun);
    EXPECT_TRUE(videoButtonsAfterRun);
    EXPECT_EQ(opened, (std::vector<std::string>{video, videoFolder_}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(videoFolder_ + "/Kinoloom.bmp")));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(video)));
    EXPECT_EQ(avireaders::countFrames(video, 0), PictureCount);
    const std::vector<avireaders::Entries> streams = avireaders::probeSections(video, "streams");
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("codec_type"), "video");
    EXPECT_EQ(streams[0].at("codec_name"), GetParam().codecName);
    EXPECT_EQ(streams[0].at("width"), "320");
    EXPECT_EQ(streams[0].at("height"), "240");
    EXPECT_EQ(streams[0].at("r_frame_rate"), "5/1"); // FramesPerSec's default
}

INSTANTIATE_TEST_SUITE_P(Codecs, MainWindowRunTest,
                         ::testing::Values(RunCase{"Full Frames (Uncompressed)", "rawvideo"},
                                           RunCase{"Motion JPEG", "mjpeg"}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.codecName);
                         });

} // namespace

namespace {

// Run with no picture folder: Configure opens over the window, the user names the folder
// and a Difference there, and the run takes both, so it writes the frames an analysis at
// that Difference keeps.
TEST_F(MainWindowRunTest, RunFromAnEmptyFolderTakesTheDifferenceChosenInConfigure) {
    const std::string pictures = QFileInfo(QString::fromStdString(settingsPath_))
                                     .dir()
                                     .filePath("pictures")
                                     .toStdString();
    std::ofstream(settingsPath_) << "[Config]\nOutputPath=" << videoFolder_ << "/\n";
    MessageBoxRecorder boxes;
    MainDialogServices services = DefaultMainDialogServices();
    services.settings.path = settingsPath_;
    services.playSound = [](const std::string&) {};
    MainDialog window(std::move(services));
    bool configureAnswered = false;
    bool configureOwnedByWindow = false;
    bool codecAnswered = false;
    bool runPressed = false;

    // The window's own Configure at start (no folder yet) is cancelled; the user presses
    // Run and answers the run's Configure and Select Codec.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, &window, [&] {
        auto* modal = qobject_cast<TemplateDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == &window) {
            if (!runPressed) {
                runPressed = true;
                button(&window, MainControl::Run)->click();
            } else if (codecAnswered && window.control(MainControl::Run)->isEnabled() &&
                       !window.WorkerRunning()) {
                window.EndDialog(1);
            }
            return;
        }
        if (modal->windowTitle() == QLatin1String("Configure")) {
            if (!window.WorkerRunning()) {
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            configureAnswered = true;
            configureOwnedByWindow = modal->parentWidget() == &window;
            modal->SetDlgItemText(1008, pictures);
            modal->SetDlgItemText(1056, "10");
            button(modal, IDOK)->click();
        } else if (!codecAnswered && modal->windowTitle() == QLatin1String("Select Codec")) {
            codecAnswered = true;
            auto* list = modal->controlAs<QComboBox>(IdCodecList);
            list->setCurrentIndex(list->findText("Full Frames (Uncompressed)"));
            button(modal, IDOK)->click();
        }
    });
    QTimer::singleShot(0, &window, [&] { user.start(); });
    QTimer::singleShot(120000, &window, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &window) {
            static_cast<QDialog*>(modal)->reject();
        }
        window.EndDialog(99);
    });
    EXPECT_EQ(window.DoModal(), 1);
    user.stop();
    ASSERT_TRUE(configureAnswered);
    EXPECT_TRUE(configureOwnedByWindow);
    ASSERT_TRUE(codecAnswered);

    SettingsSource settings;
    settings.path = settingsPath_;
    AnalysisInput input;
    ASSERT_EQ(ReadAnalysisInput(settings, videoFolder_, input), AnalysisInputResult::Ready);
    EXPECT_EQ(input.threshold, 10);
    const DifferenceAnalysis analysis =
        AnalyzePictures(input.folder, input.names, input.threshold,
                        RunFrameDecoder(input), 1, {}, std::stop_token{});
    const std::optional<int32_t> kept = FramesKeptAt(analysis, 10);
    ASSERT_TRUE(kept.has_value());
    ASSERT_LT(*kept, PictureCount) << "the pictures must differ by less than 10 somewhere";
    EXPECT_EQ(avireaders::countFrames(videoFolder_ + "/Kinoloom.avi", 0), *kept);
}

} // namespace
