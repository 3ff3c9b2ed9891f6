// The Configure dialog's Preview, driven by control id: the real dialog, the real measure on
// real pictures, the chart's threshold line dragged with the mouse.
#include "app/DifferencePreview.h"
#include "pipeline/DecodePicture.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/ControlIds.h"
#include "settings/ConfigureDialog.h"
#include "settings/SettingsLocation.h"
#include "support/TestCompressor.h"
#include "support/TestData.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <functional>
#include <thread>

namespace {

namespace C = ConfigureControl;
// The copied pictures, and so the frames measured. The captions below spell out "of 30 frames", so
// they have to change along with this number.
constexpr int Pictures = 30;

// A click that opens a modal dialog comes from the event loop, as a user's does, so the
// driving timer keeps running while that dialog is up.
void ClickLater(QAbstractButton* button) {
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Null when `dialog` is no TemplateDialog, and also for a null `dialog`. Most callers use the
// result straight away, so they first make sure that the Configure dialog is on top.
QAbstractButton* Button(QWidget* dialog, int id) {
    auto* templateDialog = qobject_cast<TemplateDialog*>(dialog);
    return templateDialog ? templateDialog->controlAs<QAbstractButton>(id) : nullptr;
}

// A button press on the chart's viewport at `at`, moved to `to`, released there.
void Drag(ThresholdChartView* view, QPoint at, QPoint to) {
    // A graphics view takes its mouse events through its viewport, so the events are sent there
    // and the points are in viewport coordinates.
    QWidget* port = view->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    // Four even steps, the last one exactly on `to`: from y 100 to y 60 the moves go to 90, 80, 70
    // and 60. The release then happens where the line already is.
    for (int step = 1; step <= 4; ++step) {
        const QPoint here = at + (to - at) * step / 4;
        // A move has no button that caused it, hence NoButton, but the left button must be among
        // those held down or it would not be a drag.
        QMouseEvent move(QEvent::MouseMove, here, port->mapToGlobal(here), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &release);
}

// Where a threshold's line lies in the view.
QPoint LineAt(ThresholdChartView* view, double threshold) {
    QChart* chart = view->chart();
    // The position is found through the axes of a series, here the first one. The x value is the
    // middle of the pictures, so the point lies well inside the plot, and only y depends on the
    // threshold.
    const QPointF inChart =
        chart->mapToPosition(QPointF(Pictures / 2.0, threshold), chart->series().value(0));
    return view->mapFromScene(chart->mapToScene(inChart));
}

// Gives each test its own temporary folder with copies of the pictures and a settings file, and
// drives the modal dialogs from a timer, since the call that shows them returns only when they
// close.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        const QDir root(folder_.path());
        ASSERT_TRUE(root.mkpath("pictures"));
        const QDir sequence(QString::fromStdString(TestDataDir() + "/sequence"));
        // Sorted by name, so each test gets the same first 30 pictures of the sequence.
        const QStringList names = sequence.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        ASSERT_GE(names.size(), Pictures);
        for (int i = 0; i < Pictures; ++i) {
            ASSERT_TRUE(
                QFile::copy(sequence.filePath(names[i]), root.filePath("pictures/" + names[i])));
        }
        pictureFolder_ = root.filePath("pictures").toStdString();
        settings_.path = root.filePath("Kinoloom.ini").toStdString();
        // The tests count on the 25: it is what the field still shows after a cancelled preview,
        // and where the line stands before the first key.
        std::ofstream(settings_.path)
            << "[Config]\nJPGPath=" << pictureFolder_ << "\nStandardDeviation=25\nJPGSortOrder=2\n";
    }

    // Runs the Configure dialog with `preview`; `user` is called every 20 ms with the
    // modal widget on top, until it returns true.
    void RunConfigure(const DifferencePreview& preview,
                      const std::function<bool(QWidget* modal)>& user) {
        QTimer timer;
        timer.setInterval(20);
        bool done = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // The widget is null while no modal dialog is up, so each `user` has to allow for
            // that. Once it has returned true it is not called again, even if the timer still
            // ticks.
            if (!done) {
                done = user(QApplication::activeModalWidget());
            }
        });
        timer.start();
        QTimer::singleShot(60000, [] { // a dialog left open ends the test, not the suite
            // Dialogs can lie on top of each other, the preview over Configure, so each one in
            // turn is rejected until none is left and ShowConfigureDialog can return.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                static_cast<QDialog*>(modal)->reject();
            }
        });
        // Blocks until the dialog closes; the timer goes on ticking in the dialog's own event
        // loop, and in that of any dialog opened from it.
        ShowConfigureDialog(nullptr, settings_, preview);
        timer.stop();
    }

    QTemporaryDir folder_;
    std::string pictureFolder_;
    SettingsSource settings_;
};

TEST_F(PreviewTest, MeasuresTheDialogsFolderAndTheDraggedLineSaysWhatItKeeps) {
    // What the same measure says, straight from the stage: the counts to hold the chart to.
    AnalysisInput input;
    SettingsSource atNine = settings_;
    // The same 9 that is typed into the dialog below, so both measures start from equal settings.
    atNine.overrides["Config/StandardDeviation"] = "9";
    ASSERT_EQ(ReadAnalysisInput(atNine, QDir::tempPath().toStdString(), input),
              AnalysisInputResult::Ready);
    // Runs without progress and with an empty stop token, which cannot ask for a stop, so this
    // measure goes through all the pictures.
    const DifferenceAnalysis expected = RunPreviewMeasure()(input, nullptr, {});
    ASSERT_EQ(expected.pictures.size(), static_cast<size_t>(Pictures));

    std::atomic<bool> measuredOffTheUiThread{false};
    const PreviewMeasure measure = [&](const AnalysisInput& in, const AnalysisProgress& progress,
                                       std::stop_token stop) {
        // Wraps the real measure only to note its thread; the result the chart shows is still the
        // real one.
        measuredOffTheUiThread = QThread::currentThread() != qApp->thread();
        return RunPreviewMeasure()(in, progress, stop);
    };
    const DifferencePreview preview = [&](QWidget* owner, const SettingsSource& shown) {
        return ShowDifferencePreview(owner, shown, measure);
    };

    // Each tick does at most one stage and returns, because the next dialog can only come up, or
    // the one below return to the top, once the event loop runs again.
    enum class Step { TypeAndPreview, Chart, Done } step = Step::TypeAndPreview;
    std::string firstCaption, draggedCaption, fieldAfter;
    int draggedTo = -1;
    int keptMarkers = -1;
    RunConfigure(preview, [&](QWidget* modal) {
        auto* configure = qobject_cast<TemplateDialog*>(modal);
        if (step == Step::TypeAndPreview && configure && modal->windowTitle() == "Configure") {
            // The file says 25, so a first caption with 9 proves that the preview took the number
            // from the field and not from the file.
            configure->SetDlgItemText(C::Difference, "9"); // typed, not saved
            ClickLater(Button(modal, C::Preview));
            step = Step::Chart;
            return false;
        }
        auto* view = modal ? modal->findChild<ThresholdChartView*>("preview-chart") : nullptr;
        if (step == Step::Chart && view && view->isVisible()) {
            auto* caption = modal->findChild<QLabel*>("preview-count");
            firstCaption = caption->text().toStdString();
            // Pressed exactly on the line, which stands at 9, and let go at the height of 12.
            Drag(view, view->linePosition(), LineAt(view, 12));
            draggedTo = view->threshold();
            draggedCaption = caption->text().toStdString();
            // Only the kept frames are drawn as a scatter series; the other series fail the cast
            // and are passed over.
            for (QAbstractSeries* series : view->chart()->series()) {
                if (auto* kept = qobject_cast<QScatterSeries*>(series)) {
                    keptMarkers = static_cast<int>(kept->count());
                }
            }
            if (const char* shot = std::getenv("KINOLOOM_PREVIEW_SCREENSHOT")) {
                QApplication::processEvents();
                modal->grab().save(QString::fromLocal8Bit(shot));
            }
            // Closes the preview with its number; Configure is on top again at a later tick, where
            // the last stage reads the field.
            modal->findChild<QPushButton*>("preview-use")->click();
            step = Step::Done;
            return false;
        }
        if (step == Step::Done && configure && modal->windowTitle() == "Configure") {
            fieldAfter = configure->GetDlgItemText(C::Difference);
            Button(modal, IDCANCEL)->click();
            return true;
        }
        return false;
    });

    EXPECT_TRUE(measuredOffTheUiThread);
    EXPECT_EQ(firstCaption,
              "Difference 9 keeps " + std::to_string(expected.framesKept) + " of 30 frames");
    EXPECT_EQ(draggedTo, 12);
    // FramesKeptAt may give no value, so this is checked before the lines below dereference it.
    ASSERT_TRUE(FramesKeptAt(expected, 12));
    EXPECT_EQ(draggedCaption, "Difference 12 keeps " + std::to_string(*FramesKeptAt(expected, 12)) +
                                  " of 30 frames");
    EXPECT_EQ(keptMarkers, *FramesKeptAt(expected, 12)); // a marker on each frame kept
    EXPECT_EQ(fieldAfter, "12"); // "Use This Difference" fills the field, nothing is saved yet
}

TEST_F(PreviewTest, CancelStopsTheMeasureAndLeavesTheDifferenceAlone) {
    std::atomic<bool> sawStop{false};
    // Stands in for a long measure: it reports one picture and then ends only when a stop is asked
    // for. Without a working Cancel the dialogs would stay up until RunConfigure's time limit.
    const PreviewMeasure slow = [&](const AnalysisInput& in, const AnalysisProgress& progress,
                                    std::stop_token stop) {
        // Takes the progress bar to 1, which the code below waits for, so Cancel is pressed while
        // the measure is surely running.
        progress(1, in.names.size(), in.names[0]);
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sawStop = true;
        DifferenceAnalysis partial;
        partial.stopped = true;
        return partial;
    };
    bool chartShown = false;
    // Starts as 99 so that the empty value expected at the end can only come from
    // ShowDifferencePreview.
    std::optional<int> returned = 99;
    const DifferencePreview preview = [&](QWidget* owner, const SettingsSource& shown) {
        returned = ShowDifferencePreview(owner, shown, slow);
        return returned;
    };
    bool cancelled = false;
    bool previewAsked = false;
    std::string fieldAfter;
    RunConfigure(preview, [&](QWidget* modal) {
        if (!modal) {
            return false;
        }
        // Looked for at each tick and kept once true, so a chart that came up only for a moment
        // between two ticks of other dialogs still counts if any tick saw it.
        chartShown = chartShown || modal->findChild<ThresholdChartView*>() != nullptr;
        if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            // Ticks may go on while the measure winds down, so the flag keeps Cancel from being
            // pressed twice.
            if (progress->value() >= 1 && !cancelled) {
                cancelled = true;
                for (QPushButton* button : progress->findChildren<QPushButton*>()) {
                    if (button->text() == "Cancel") {
                        button->click();
                    }
                }
            }
            return false;
        }
        if (modal->windowTitle() == "Configure") {
            if (!cancelled) {
                // Configure can be on top for several ticks before the queued click opens the
                // progress dialog; without this flag each of them would queue another click.
                if (!previewAsked) {
                    previewAsked = true;
                    ClickLater(Button(modal, C::Preview));
                }
                return false;
            }
            // Configure on top after the cancel means that the preview has returned, so the field
            // now shows what it left there.
            fieldAfter = static_cast<TemplateDialog*>(modal)->GetDlgItemText(C::Difference);
            Button(modal, IDCANCEL)->click();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(chartShown);
    EXPECT_EQ(returned, std::nullopt);
    EXPECT_EQ(fieldAfter, "25");
}

TEST_F(PreviewTest, AFolderWithoutPicturesIsSaidAndNothingIsMeasured) {
    MessageBoxRecorder boxes;
    SettingsSource empty = settings_;
    const QString nothing = QDir(folder_.path()).filePath("nothing");
    QDir().mkpath(nothing);
    // The folder exists but is empty, and the override replaces the stored JPGPath, so the
    // pictures copied in SetUp do not count.
    empty.overrides["Config/JPGPath"] = nothing.toStdString();
    bool measured = false;
    const PreviewMeasure measure = [&](const AnalysisInput&, const AnalysisProgress&,
                                       std::stop_token) {
        measured = true;
        return DifferenceAnalysis{};
    };
    EXPECT_EQ(ShowDifferencePreview(nullptr, empty, measure), std::nullopt);
    EXPECT_FALSE(measured);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find("No pictures match in"), std::string::npos);
}

TEST_F(PreviewTest, WithoutAPreviewTheButtonIsThereButDisabled) {
    bool checked = false;
    // The empty preview is the case under test: Configure is shown with nothing to call for that
    // button.
    RunConfigure({}, [&](QWidget* modal) {
        if (!modal || modal->windowTitle() != "Configure") {
            return false;
        }
        QAbstractButton* button = Button(modal, C::Preview);
        EXPECT_NE(button, nullptr);
        // A missing button would pass this line, but the one above reports it. Nothing here leaves
        // the callback early, so Cancel is still pressed.
        EXPECT_FALSE(button && button->isEnabled());
        EXPECT_EQ(button ? button->text().toStdString() : "", "Pre&view");
        checked = true;
        Button(modal, IDCANCEL)->click();
        return true;
    });
    EXPECT_TRUE(checked);
}

// The picture whose decode faults; set before the measure starts.
std::string faultyPicture;

// Runs for each decoded picture. The slash makes the whole file name match: with "1.jpg" as the
// faulty one, "/a/11.jpg" is left alone. While no name is set, nothing faults.
void FaultOnTheFaultyPicture(const std::string& picturePath) {
    if (!faultyPicture.empty() && picturePath.ends_with("/" + faultyPicture))
        StoreToForbiddenPage();
}

// A fault in the decoder while the preview measures, on its own thread (one job) or on one
// decoding ahead: the system report, the crash message in a box, and the program ends.
TEST_F(PreviewTest, ADecoderFaultIsReportedAndEndsTheProgram) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // checked statement, instead of going on from a fork of a process that may have threads. So
    // the child sets up its own pictures, hook and faulty name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        // An old report would satisfy the check at the end even if this fault wrote none.
        std::remove(SystemReportPath().c_str());
        AnalysisInput input;
        SettingsSource withJobs = settings_;
        withJobs.overrides["Run/Jobs"] = jobs;
        ASSERT_EQ(ReadAnalysisInput(withJobs, QDir::tempPath().toStdString(), input),
                  AnalysisInputResult::Ready);
        // The fifth picture, so some are decoded before the fault; at() throws if there are fewer.
        faultyPicture = input.names.at(4);
        SetDecodeTestHook(FaultOnTheFaultyPicture);
        EXPECT_EXIT(
            {
                SetMessageBoxPresenter([](const MessageBoxRequest& request) {
                    // The text goes to stderr because that is what EXPECT_EXIT matches its pattern
                    // against; a real box would wait for a click in the child.
                    std::fprintf(stderr, "box: %s\n", request.text.c_str());
                    return IDOK;
                });
                RunPreviewMeasure()(input, nullptr, {});
                std::exit(100); // past here only when the program did not end itself
            },
            ::testing::ExitedWithCode(1), "box: Exception #1 Code 0xc0000005 at location 0x");
        SetDecodeTestHook(nullptr);
        // The child is gone by now, and the file it left is how its report reaches this process.
        std::ifstream report(SystemReportPath());
        const std::string text((std::istreambuf_iterator<char>(report)), {});
        EXPECT_NE(text.find("ExceptionCode                       0xc0000005"), std::string::npos)
            << text;
    }
}

} // namespace

namespace {

// For points in the chart's own coordinates, such as the plot area and the legend's box; LineAt
// starts from values on the axes instead.
QPoint ChartPointInView(ThresholdChartView* view, QPointF inChart) {
    return view->mapFromScene(view->chart()->mapToScene(inChart));
}

// The line from the keyboard: the arrow keys by 1, Page Up and Down by 5, the axis growing
// to keep it in sight; a click on the title or the legend leaves it where it is; the count
// is said once, under the chart, and the legend names what each line measures.
TEST_F(PreviewTest, TheLineMovesWithTheKeysAndOnlyClicksOnThePlotMoveIt) {
    const DifferencePreview preview = [](QWidget* owner, const SettingsSource& shown) {
        return ShowDifferencePreview(owner, shown);
    };
    bool previewOpened = false;
    std::vector<int> afterKeys;
    int afterTitleClick = -1, afterLegendClick = -1, afterPlotClick = -1;
    double axisTopAt60 = 0;
    std::string chartTitle, caption;
    QStringList legend;
    bool chartHadFocus = false;
    RunConfigure(preview, [&](QWidget* modal) {
        auto* configure = qobject_cast<TemplateDialog*>(modal);
        if (!previewOpened && configure && modal->windowTitle() == "Configure") {
            previewOpened = true;
            ClickLater(Button(modal, C::Preview));
            return false;
        }
        auto* view = modal ? modal->findChild<ThresholdChartView*>("preview-chart") : nullptr;
        if (!view || !view->isVisible()) {
            return false;
        }
        modal->activateWindow();
        // Keys go where the focus is, and that needs an active window. If it is not active in
        // time, nothing has been recorded yet and a later tick tries again.
        if (!QTest::qWaitForWindowActive(modal)) {
            return false;
        }
        chartHadFocus = QApplication::focusWidget() == view;
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Down, Qt::Key_PageDown,
                                  Qt::Key_PageDown}) {
            // Sent to whatever has the focus and not to the view itself, so the line moves only if
            // the chart really has the keyboard. From 25 the five keys give 26, 31, 30, 25 and 20.
            QTest::keyClick(QApplication::focusWidget(), key);
            afterKeys.push_back(view->threshold());
        }
        if (const char* shot = std::getenv("KINOLOOM_PREVIEW_KEYS_SCREENSHOT")) {
            QApplication::processEvents();
            modal->grab().save(QString::fromLocal8Bit(shot));
        }
        const QRectF plot = view->chart()->plotArea();
        // Just above the plot's top edge, in the middle, where a title would be.
        const QPoint title = ChartPointInView(view, QPointF(plot.center().x(), plot.top() - 8));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, title);
        afterTitleClick = view->threshold();
        const QRectF legendBox = view->chart()->legend()->geometry();
        const QPoint inLegend = ChartPointInView(view, legendBox.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, inLegend);
        afterLegendClick = view->threshold();
        // The one click inside the plot: it should bring the line from 20 to 3, while the two
        // before it should leave it at 20.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, LineAt(view, 3));
        afterPlotClick = view->threshold();
        // Set high on purpose, so that the axis has to reach up to 60 to keep the line in sight.
        view->setThreshold(60);
        for (QAbstractAxis* axis : view->chart()->axes(Qt::Vertical)) {
            axisTopAt60 = qobject_cast<QValueAxis*>(axis)->max();
        }
        chartTitle = view->chart()->title().toStdString();
        caption = modal->findChild<QLabel*>("preview-count")->text().toStdString();
        for (QAbstractSeries* series : view->chart()->series()) {
            legend << series->name();
        }
        static_cast<QDialog*>(modal)->reject();
        // Configure is still under the preview here and this callback is not called again after it
        // returns true, so its closing is queued for when the preview has gone.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (auto* configure = qobject_cast<TemplateDialog*>(QApplication::activeModalWidget())) {
                    static_cast<QDialog*>(configure)->reject();
                }
            },
            Qt::QueuedConnection);
        return true;
    });
    EXPECT_TRUE(chartHadFocus) << "the chart has the keyboard when the preview opens";
    EXPECT_EQ(afterKeys, (std::vector<int>{26, 31, 30, 25, 20})); // from the stored 25
    EXPECT_EQ(afterTitleClick, 20);
    EXPECT_EQ(afterLegendClick, 20);
    EXPECT_EQ(afterPlotClick, 3);
    EXPECT_GE(axisTopAt60, 60.0);
    EXPECT_EQ(chartTitle, "") << "the count is said once";
    // The first and the last place are the same only if the word does not occur twice; the next
    // line makes sure that the caption is not simply empty.
    EXPECT_EQ(caption.find("keeps"), caption.rfind("keeps"));
    EXPECT_NE(caption.find("Difference 60"), std::string::npos) << caption;
    // The names were read with the line at 60, so the 25 in this one is the stored difference and
    // does not follow the line.
    EXPECT_TRUE(legend.contains("To the last kept frame (at 25)"))
        << legend.join(", ").toStdString();
    EXPECT_TRUE(legend.contains("To the picture before"));
}

} // namespace
