// The main window's "Open video" and "Open folder" after a run, with a fake run that
// reports how it ended exactly as the real one does.
#include "app/MainDialog.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/RunWindow.h"
#include "platform/ui/Shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Makes OnInitDialog callable from a test, which fills the dialog by hand and then calls show(),
// so no modal loop holds the test up.
class TestMainDialog : public MainDialog {
public:
    using MainDialog::MainDialog;
    using MainDialog::OnInitDialog;
};

// Handles this thread's events until `done` holds; without that, posted commands would not reach
// the dialog. `done` is asked before the first event is handled, so a condition that is already
// true returns at once. False means a minute went by.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) { // far above the normal time, for a loaded machine
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One way for a run to end: `outcome` and `framesWritten` go into the summary, `fileThere` says
// whether the video is on disk, `autoRun` goes into the settings file, and `buttons` is what the
// window should then show.
struct Ending {
    const char* name;
    RunOutcome outcome;
    int framesWritten;
    bool fileThere;
    bool autoRun;
    bool buttons;
};

// GoogleTest finds this by its argument type and prints the case's name in a failure instead of
// the bytes of the struct.
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class AfterRunButtons : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        video_ = folder_.filePath("out/Kinoloom.avi").toStdString();
        services_.settings.path = folder_.filePath("Kinoloom.ini").toStdString();
        services_.showConfigure = [](QWidget*, const SettingsSource&) { return 1; };
        services_.playSound = [](const std::string&) {};
        // Records the targets in the order they are opened, so the test can compare them and no
        // desktop program starts.
        SetShellOpenHook([this](const std::string& target) {
            opened_.push_back(target);
            return 42;
        });
    }
    // The hook holds `this`, so it has to go before the test object does.
    void TearDown() override { SetShellOpenHook(nullptr); }

    // A run that ends as `ending` says, leaving a file where it says.
    void fakeRun(const Ending& ending) {
        // `ending` is captured by value because the run happens after fakeRun has returned, and
        // the second call below passes a temporary.
        services_.conversionRun = [this, ending](RunWindow& window, RunSummary& summary) {
            if (ending.fileThere) {
                // The folder "out" is made here and not in SetUp, so no video can be found before
                // the run.
                QDir().mkpath(folder_.filePath("out"));
                std::ofstream(video_) << "RIFF";
            }
            summary.outcome = ending.outcome;
            summary.framesWritten = ending.framesWritten;
            summary.videoPath = video_;
            window.PostRunEnded(RunEndedFinished);
            return 0;
        };
    }

    static bool shown(MainDialog& dialog, int id) { return dialog.control(id)->isVisible(); }

    QTemporaryDir folder_;
    std::string video_;
    MainDialogServices services_;
    std::vector<std::string> opened_;
};

TEST_P(AfterRunButtons, AppearOnlyWhenARunWithoutAutoRunLeftAVideo) {
    const Ending& ending = GetParam();
    // Written before the dialog is made, so that AutoRun is in place when the dialog reads its
    // settings.
    std::ofstream(services_.settings.path)
        << "[Config]\nJPGPath=/pictures/\nAutoRun=" << (ending.autoRun ? 1 : 0) << "\n";
    fakeRun(ending);
    TestMainDialog dialog(services_);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_FALSE(shown(dialog, MainControl::OpenVideo));
    EXPECT_FALSE(shown(dialog, MainControl::OpenFolder));

    dialog.PostCommand(MainControl::Run);
    // Before the posted Run is handled no worker is running and Run may well be enabled, so those
    // two alone could hold too early; the "Finished" text shows that the run has really taken
    // place.
    ASSERT_TRUE(runUntil([&] {
        return dialog.GetDlgItemText(MainControl::StatusLine) == "Finished" &&
               !dialog.WorkerRunning() && dialog.control(MainControl::Run)->isEnabled();
    }));
    QApplication::processEvents();
    EXPECT_EQ(shown(dialog, MainControl::OpenVideo), ending.buttons);
    EXPECT_EQ(shown(dialog, MainControl::OpenFolder), ending.buttons);
    if (!ending.buttons) {
        return;
    }

    // Each click hands the target to the desktop and returns at once: the window goes on.
    qobject_cast<QAbstractButton*>(dialog.control(MainControl::OpenVideo))->click();
    qobject_cast<QAbstractButton*>(dialog.control(MainControl::OpenFolder))->click();
    // The first target is the video itself, the second the folder that holds it, in the order of
    // the clicks.
    EXPECT_EQ(opened_, (std::vector<std::string>{video_, folder_.filePath("out").toStdString()}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The next run takes them away until it has left its own video.
    services_.conversionRun = nullptr;
    // No frames and no file: together with the removal of the first run's video below, this leaves
    // nothing to offer.
    fakeRun({"none", RunOutcome::NoPictures, 0, false, false, false});
    QFile::remove(QString::fromStdString(video_));
    TestMainDialog again(services_);
    again.OnInitDialog();
    again.show();
    again.PostCommand(MainControl::Run);
    ASSERT_TRUE(runUntil(
        [&] { return !again.WorkerRunning() && again.control(MainControl::Run)->isEnabled(); }));
    EXPECT_FALSE(shown(again, MainControl::OpenVideo));
}

// The buttons need written frames, a file on disk and no AutoRun; how the run ended does not
// decide it. Stopped and DiskFull still show them with 2 frames, while NoFrames has a file but 0
// frames and FileGone has 3 frames but no file. The last argument turns each name into part of a
// test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Endings, AfterRunButtons,
    ::testing::Values(Ending{"Finished", RunOutcome::Finished, 3, true, false, true},
                      Ending{"Stopped", RunOutcome::Stopped, 2, true, false, true},
                      Ending{"DiskFull", RunOutcome::WriteFailed, 2, true, false, true},
                      Ending{"NoFrames", RunOutcome::Finished, 0, true, false, false},
                      Ending{"NoFile", RunOutcome::OpenFailed, 0, false, false, false},
                      Ending{"FileGone", RunOutcome::Finished, 3, false, false, false},
                      Ending{"AutoRun", RunOutcome::Finished, 3, true, true, false}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(AfterRunButtonsInTheWindow, StayHiddenWhileARunIsGoing) {
    QTemporaryDir folder;
    MainDialogServices services;
    services.settings.path = folder.filePath("Kinoloom.ini").toStdString();
    std::ofstream(services.settings.path) << "[Config]\nJPGPath=/pictures/\n";
    services.playSound = [](const std::string&) {};
    const std::string video = folder.filePath("Kinoloom.avi").toStdString();
    std::ofstream(video) << "RIFF";
    // Atomic because the run counts on the worker's thread while the test reads the count on its
    // own.
    std::atomic<int> runs{0};
    services.conversionRun = [&](RunWindow& window, RunSummary& summary) {
        ++runs;
        // Only the second run is held; the first returns at once and so brings up the buttons that
        // the second has to hide.
        if (runs == 2) { // the second run waits for Stop
            while (!window.StopEvent().Wait(5)) {
            }
        }
        summary.framesWritten = 1;
        summary.videoPath = video;
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    dialog.PostCommand(MainControl::Run);
    ASSERT_TRUE(runUntil([&] { return dialog.control(MainControl::OpenVideo)->isVisible(); }));
    // This fake run does not post the Stop click at its end, as the one in the next test does, so
    // the test sends it to get Run enabled again.
    dialog.PostCommand(MainControl::Stop);
    ASSERT_TRUE(runUntil([&] { return dialog.control(MainControl::Run)->isEnabled(); }));
    dialog.PostCommand(MainControl::Run);
    // The count rises as the run starts and the run then waits for Stop, so the two checks below
    // fall while it is still going.
    ASSERT_TRUE(runUntil([&] { return runs == 2; }));
    EXPECT_FALSE(dialog.control(MainControl::OpenVideo)->isVisible());
    EXPECT_FALSE(dialog.control(MainControl::OpenFolder)->isVisible());
    dialog.PostCommand(MainControl::Stop);
    ASSERT_TRUE(runUntil([&] { return !dialog.WorkerRunning(); }));
    EXPECT_TRUE(dialog.control(MainControl::OpenVideo)->isVisible());
}

} // namespace

namespace {

// The last video is offered whenever it is there: from the start when the output folder
// holds it, and still after a later run that made none (cancelled in Select Codec); with
// mnemonics of their own.
TEST(AfterRunButtonsInTheWindow, OfferTheLastVideoWheneverItIsThere) {
    QTemporaryDir folder;
    MainDialogServices services;
    services.settings.path = folder.filePath("Kinoloom.ini").toStdString();
    std::ofstream(services.settings.path)
        << "[Config]\nJPGPath=/pictures/\nOutputPath=" << folder.path().toStdString() << "\n";
    services.playSound = [](const std::string&) {};
    // The video lies in OutputPath before the dialog is made, so the buttons can show without any
    // run.
    std::ofstream(folder.filePath("Kinoloom.avi").toStdString()) << "RIFF";
    std::atomic<int> runs{0};
    services.conversionRun = [&runs](RunWindow& window, RunSummary& summary) {
        // Neither videoPath nor framesWritten is set, so the video offered afterwards cannot come
        // from this summary.
        summary.outcome = RunOutcome::Cancelled;
        summary.pictureCount = 3;
        window.PostStopClick(); // as every run ends
        ++runs;
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_TRUE(dialog.control(MainControl::OpenVideo)->isVisible());
    EXPECT_TRUE(dialog.control(MainControl::OpenFolder)->isVisible());
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::OpenVideo), "Open &video");
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::OpenFolder), "Open &folder");
    dialog.PostCommand(MainControl::Run);
    // The count is what shows that the run took place: before the posted command is handled there
    // is no worker either.
    ASSERT_TRUE(runUntil([&] { return runs == 1 && !dialog.WorkerRunning() &&
                                      dialog.control(MainControl::Run)->isEnabled(); }));
    EXPECT_TRUE(dialog.control(MainControl::OpenVideo)->isVisible()) << "the video is still there";
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::ProgressText), "") << "no frames, no final line";

    // Gone from the folder: nothing to offer after the next run.
    QFile::remove(folder.filePath("Kinoloom.avi"));
    dialog.PostCommand(MainControl::Run);
    // Counting to 2 keeps the end of the first run from passing for the end of this one.
    ASSERT_TRUE(runUntil([&] { return runs == 2 && !dialog.WorkerRunning() &&
                                      dialog.control(MainControl::Run)->isEnabled(); }));
    EXPECT_FALSE(dialog.control(MainControl::OpenVideo)->isVisible());
}

} // namespace
