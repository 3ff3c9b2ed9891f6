// The main window driven by control id, with fake dialogs and a fake run that talks to it
// through its RunWindow exactly as the real run does.
#include "app/MainDialog.h"
#include "pipeline/RunWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A dialog whose initialisation and commands the tests may call directly.
class TestMainDialog : public MainDialog {
public:
    using MainDialog::MainDialog;
    using MainDialog::OnCommand;
    using MainDialog::OnInitDialog;
};

// The default deadline is far above the normal time: a loaded machine running the
// sanitizers can be very slow, and the wait ends as soon as `done` holds.
bool runUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    // The condition is tested before the events are handled, so one that already holds returns
    // true without running anything from the queue. Otherwise each pass lets the calling thread
    // handle its pending events, which is how posted calls, timers and the worker's window updates
    // get through during a wait. Call it on the UI thread.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The deadline is looked at only between passes. With a `done` that stays false this
        // becomes a plain "keep the window alive for so long": runUntil([] { return false; }, 300)
        // handles events for about 300 ms and then returns false, which such callers ignore.
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A run that waits for the stop request (at most 60 s), as the real one checks it.
bool waitForStop(RunWindow& window) {
    // The wait is cut into 60000 slices of 1 ms and ends at the first slice that sees the request.
    // The result tells a run that was asked to stop from one that nobody stopped, and several
    // tests base their checks on it.
    for (int i = 0; i < 60000; ++i) {
        if (window.StopEvent().Wait(1)) {
            return true;
        }
    }
    return false;
}

// Fills a MainDialogServices with fakes that write down what was asked of them instead of opening
// anything. A test replaces the fakes it cares about and rewrites the settings file first, then
// builds its dialog from `services`. The dialog is a local of the test body, so it is gone before
// the fixture whose `this` the fakes capture.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        services.settings.path = folder_.filePath("Kinoloom.ini").toStdString();
        // The default settings name a picture folder, so that a test which shows the window does
        // not get the Configure dialog unless it rewrites the file without JPGPath.
        writeSettings("JPGPath=/pictures/\n");
        services.showConfigure = [this](QWidget* owner, const SettingsSource&) {
            record("Configure", owner);
            return 1;
        };
        services.showAbout = [this](QWidget* owner) {
            record("About", owner);
            return 1;
        };
        services.showCodec = [this](QWidget* owner, const BITMAPINFOHEADER&, VideoFormat) {
            record("Codec", owner);
            // The fake gives a choice, as a user pressing OK would, so a run that asks for a codec
            // gets a value and not an empty optional.
            return std::optional<CodecChoice>(CodecChoice{mmioFOURCC('D', 'I', 'B', ' '), 100});
        };
        services.showHelp = [this](const std::string& topic) { record("Help " + topic, nullptr); };
        services.playSound = [this](const std::string& name) { record("Sound " + name, nullptr); };
        // This default run returns at once and posts nothing to the window. Tests that need a run
        // in progress put in one that blocks until it is stopped or released.
        services.conversionRun = [this](RunWindow&, RunSummary&) {
            record("Run", nullptr);
            return 0;
        };
    }

    void writeSettings(const std::string& configLines) {
        // Opening the stream truncates the file, so a call replaces the settings as a whole: a key
        // left out of `configLines` is absent afterwards, even if SetUp or an earlier call wrote
        // it. The temporary stream is closed at the end of the statement, so the text is on file
        // when the function returns.
        std::ofstream(services.settings.path) << "[Config]\n" << configLines;
    }

    void record(const std::string& what, QWidget* owner) {
        // The fake run records from the worker while the test reads on the UI thread, hence the
        // lock. The three vectors grow together under it, so index i in each describes the same
        // call. The thread is checked here, in the caller's own thread, because it can't be told
        // afterwards.
        std::lock_guard lock(mutex_);
        calls.push_back(what);
        owners.push_back(owner);
        onUiThread.push_back(QThread::currentThread() == qApp->thread());
    }
    std::vector<std::string> callList() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can compare or count after the lock is released. count()
        // goes through this method and must not take the lock itself around it, since the mutex is
        // not recursive.
        return calls;
    }
    size_t count(const std::string& what) {
        const auto list = callList();
        return static_cast<size_t>(std::count(list.begin(), list.end(), what));
    }

    static bool runEnabled(MainDialog& dialog) {
        return dialog.control(MainControl::Run)->isEnabled();
    }
    static void click(MainDialog& dialog, int id) {
        // QAbstractButton::click() does nothing on a disabled button, as with a real user. Tests
        // that want to get past a disabled button call OnCommand directly. The id must be that of
        // a button, because the cast result is used unchecked.
        qobject_cast<QAbstractButton*>(dialog.control(id))->click();
    }

    MainDialogServices services;
    std::vector<std::string> calls;
    std::vector<QWidget*> owners;
    std::vector<bool> onUiThread;

private:
    QTemporaryDir folder_;
    std::mutex mutex_;
};

// The notice names the file the container makes, and follows a change made in Configure.
TEST_F(MainWindowTest, TheNoticeNamesTheContainersFile) {
    writeSettings("JPGPath=/pictures/\nVideoFormat=1\n");
    services.showConfigure = [this](QWidget*, const SettingsSource&) {
        writeSettings("JPGPath=/pictures/\nVideoFormat=2\n");
        return 1;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::OutputNotice),
              "Kinoloom.mp4 will be created  in the output directory.");
    dialog.OnCommand(MainControl::Configure, BN_CLICKED);
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::OutputNotice),
              "Kinoloom.mkv will be created  in the output directory.");
}

TEST_F(MainWindowTest, StartShowsTheNoticeAndThePrompt) {
    // No VideoFormat is written, and the notice then names the avi file.
    writeSettings("JPGPath=/pictures/\n");
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Kinoloom");
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::OutputNotice),
              "Kinoloom.avi will be created  in the output directory.");
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), "Press Run to start processing");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    dialog.show();
    // Gives anything queued by showing the window the chance to run, so that the empty call list
    // below means something.
    QApplication::processEvents();
    EXPECT_TRUE(callList().empty()); // a picture folder is set: no Configure, no run
    EXPECT_FALSE(dialog.isMinimized());
}

TEST_F(MainWindowTest, NoControlHasTheFocusWhenTheWindowComesUp) {
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    dialog.activateWindow();
    // Focus belongs to the active window, so without this wait focusWidget() could be null merely
    // because the window was not active yet, and the check below would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    // The message dereferences `focused`, which is fine because it is built only when the check
    // fails, and a null pointer passes the check.
    EXPECT_TRUE(focused == nullptr || focused == &dialog)
        << "focus on " << focused->objectName().toStdString();
    // Tab still reaches the first tab stop, the status line.
    QTest::keyClick(&dialog, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.control(MainControl::StatusLine));
}

TEST_F(MainWindowTest, EmptyPictureFolderOpensConfigureOwnedByTheWindow) {
    // The file has a [Config] section but no JPGPath, which counts as an empty picture folder.
    writeSettings("OutputPath=/videos/\n");
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(runUntil([&] { return count("Configure") == 1; }));
    EXPECT_EQ(owners.front(), &dialog);
}

TEST_F(MainWindowTest, AutoRunWithEmptyFolderOpensConfigureBeforeTheRun) {
    writeSettings("AutoRun=1\n");
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMinimized);
    dialog.show();
    // The fake Configure leaves the file as it is, so the run starts although there is still no
    // picture folder. Waiting for the run first makes the order check below sound: by then both
    // calls are recorded.
    ASSERT_TRUE(runUntil([&] { return count("Run") == 1; }));
    EXPECT_EQ(callList().front(), "Configure");
    click(dialog, MainControl::Stop);
}

TEST_F(MainWindowTest, AutoRunStartsMinimisedRunsAndQuitsAtTheEnd) {
    writeSettings("JPGPath=/pictures/\nAutoRun=1\n");
    // The run must be set in `services` before the dialog is built from it, so it reaches the
    // dialog through a pointer that is filled in before DoModal.
    TestMainDialog* dialogPointer = nullptr;
    std::atomic<bool> minimisedDuringRun{false};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        // The run is on the worker thread, and a widget's state may only be read on the UI thread.
        RunOnUiThread([&] { minimisedDuringRun = dialogPointer->isMinimized(); });
        window.SetStatusLine("working");
        // The order matters: the result replaces "working" with "Finished", the Stop click returns
        // the window to idle, and only then does the quit end the modal loop. Had the hang guard
        // ended it, DoModal would give 99 and the check on its result would fail.
        window.PostRunEnded(RunEndedFinished);
        window.PostStopClick();
        window.PostQuit(AutoRunQuitCode);
        return 0;
    };
    TestMainDialog dialog(services);
    dialogPointer = &dialog;
    QTimer::singleShot(60000, &dialog, [&] { dialog.EndDialog(99); }); // hang guard
    EXPECT_EQ(dialog.DoModal(), AutoRunQuitCode);
    EXPECT_TRUE(minimisedDuringRun);
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), "Finished");
    // The quit is posted from inside the run, so DoModal may return a moment before the worker
    // does.
    EXPECT_TRUE(dialog.WaitForWorker(60000));
}

TEST_F(MainWindowTest, AutoRunStoppedByTheUserStaysOpen) {
    writeSettings("JPGPath=/pictures/\nAutoRun=1\n");
    std::atomic<bool> running{false};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        running = true;
        const bool stopped = waitForStop(window);
        window.PostRunEnded(RunEndedFinished);
        window.PostStopClick();
        if (!stopped) {
            window.PostQuit(AutoRunQuitCode); // as the run does when nobody stopped it
        }
        return 0;
    };
    TestMainDialog dialog(services);
    bool openAfterStop = false;
    // Fires inside DoModal's own loop, the one place from which the test can act on the modal
    // window. The nested runUntil keeps handling events there.
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_TRUE(runUntil([&] { return running.load(); }));
        click(dialog, MainControl::Stop);
        runUntil([] { return false; }, 300); // let every posted message arrive
        // Taken before EndDialog closes the window. A quit that got through would already have
        // closed it, and this would be false.
        openAfterStop = dialog.isVisible() && runEnabled(dialog);
        dialog.EndDialog(7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_TRUE(openAfterStop);
}

TEST_F(MainWindowTest, StopWhileIdleOnlyEnablesRun) {
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    click(dialog, MainControl::Stop);
    EXPECT_TRUE(runEnabled(dialog));
    // Disabled by hand, so that the second Stop click has something to undo with no worker
    // involved.
    dialog.EnableDlgItem(MainControl::Run, false);
    click(dialog, MainControl::Stop);
    EXPECT_TRUE(runEnabled(dialog));
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), "Press Run to start processing");
    EXPECT_TRUE(callList().empty());
}

TEST_F(MainWindowTest, RunEndedShowsTheResultPlaysTheSoundAndReturnsToIdle) {
    // Only the fatal code has a text of its own: 0 and -1, like RunEndedFinished, show "Finished".
    const std::pair<int, const char*> cases[] = {
        {RunEndedFatalError, "Fatal Error Detected"},
        {RunEndedFinished, "Finished"},
        {0, "Finished"},
        {-1, "Finished"},
    };
    for (const auto& [result, text] : cases) {
        SCOPED_TRACE(result);
        // Without this the sound count would be 2 in the second case. `owners` and `onUiThread`
        // are not cleared and so no longer line up with `calls`, but this test does not read them.
        calls.clear();
        TestMainDialog dialog(services);
        dialog.OnInitDialog();
        dialog.EnableDlgItem(MainControl::Run, false);
        dialog.HandleRunEnded(result);
        EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), text);
        EXPECT_EQ(count("Sound KinoloomFinished"), 1u);
        // The Stop click is posted, so idle comes back once the loop gets to it.
        EXPECT_TRUE(runUntil([&] { return runEnabled(dialog); }));
    }
}

TEST_F(MainWindowTest, RunDisablesRunUntilTheWorkerEndsAndNeverStartsTwo) {
    std::atomic<int> runs{0};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        ++runs;
        waitForStop(window);
        window.PostRunEnded(RunEndedFinished);
        window.PostStopClick();
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    click(dialog, MainControl::Run);
    EXPECT_FALSE(runEnabled(dialog));
    // Goes round the disabled button, so it tests the command handler's own guard and not just the
    // button's state.
    dialog.OnCommand(MainControl::Run, BN_CLICKED); // a second press cannot get through
    ASSERT_TRUE(runUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(dialog.WorkerRunning());
    click(dialog, MainControl::Stop);
    // Checked with no wait in between: the Stop click returns only when the worker has ended.
    EXPECT_FALSE(dialog.WorkerRunning());
    EXPECT_TRUE(runEnabled(dialog));
    // Lets the messages posted by the run arrive, and gives a wrongly started second run time to
    // show up in `runs`.
    runUntil([] { return false; }, 200);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), "Finished");
}

TEST_F(MainWindowTest, CloseDuringARunAsksItToStopAndWaitsForIt) {
    MessageBoxRecorder boxes;
    boxes.AnswerQuestionsWith(IDYES);
    std::atomic<bool> sawStop{false};
    std::atomic<bool> ended{false};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        sawStop = waitForStop(window);
        // Makes the run outlast the stop request. If the close did not wait for the worker,
        // DoModal would return while `ended` is still false.
        std::this_thread::sleep_for(200ms); // the last frame and the clean-up
        ended = true;
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    QTimer::singleShot(0, &dialog, [&] {
        click(dialog, MainControl::Run);
        click(dialog, MainControl::Close);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(dialog.WorkerRunning());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    // The mask drops other flags, such as an icon, and requires both of these to be set.
    EXPECT_EQ(boxes.boxes()[0].flags & (MB_YESNO | MB_DEFBUTTON2), MB_YESNO | MB_DEFBUTTON2)
        << "a question whose default is No";
}

// Escape (as the close box and Alt+F4) during a run asks first; No, the default, leaves the
// run going and the window open; idle, the window closes without a question.
TEST_F(MainWindowTest, EscapeDuringARunAsksAndNoLeavesTheRunGoing) {
    MessageBoxRecorder boxes; // answers a question with its default button
    std::atomic<bool> sawStop{false};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        sawStop = waitForStop(window);
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    click(dialog, MainControl::Run);
    ASSERT_TRUE(dialog.WorkerRunning());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find("Stop the run and close?"), std::string::npos);
    EXPECT_TRUE(dialog.isVisible());
    // The run looks for a stop request about once a millisecond, so if No had wrongly set one, the
    // worker would have ended well within this time.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(dialog.WorkerRunning()) << "No leaves the run going";
    EXPECT_FALSE(sawStop);
    dialog.close(); // the close box asks the same
    EXPECT_EQ(boxes.boxes().size(), 2u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.WorkerRunning());

    // Stop asks nothing, which the count of still 2 boxes after the next Escape also confirms.
    click(dialog, MainControl::Stop);
    ASSERT_FALSE(dialog.WorkerRunning());
    EXPECT_TRUE(sawStop);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(boxes.boxes().size(), 2u) << "no run: no question";
    EXPECT_FALSE(dialog.isVisible());
}

// With no one to ask (AutoRun, the end of the desktop session) the run is stopped and
// waited for, so its video is closed whole before the window goes.
TEST_F(MainWindowTest, SessionEndAndAutoRunCloseWithoutAQuestion) {
    for (const bool autoRun : {false, true}) {
        SCOPED_TRACE(autoRun ? "AutoRun" : "session end");
        writeSettings(autoRun ? "JPGPath=/pictures/\nAutoRun=1\n" : "JPGPath=/pictures/\n");
        MessageBoxRecorder boxes;
        std::atomic<bool> ended{false};
        services.conversionRun = [&](RunWindow& window, RunSummary&) {
            waitForStop(window);
            std::this_thread::sleep_for(300ms); // closing the video
            ended = true;
            return 0;
        };
        TestMainDialog dialog(services);
        // Without AutoRun the run is started by a click. With it the window starts the run itself,
        // so this timer does nothing. The second timer then closes the window by the path that
        // belongs to the case, 50 ms in, while the run is waiting for its stop request.
        QTimer::singleShot(0, &dialog, [&] {
            if (!autoRun) {
                click(dialog, MainControl::Run);
            }
        });
        QTimer::singleShot(50, &dialog, [&] {
            if (autoRun) {
                click(dialog, MainControl::Close);
            } else {
                dialog.CloseWithoutAsking();
            }
        });
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

TEST_F(MainWindowTest, WorkerInASynchronousUpdateDuringStopsWaitIsNotStuck) {
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        waitForStop(window);
        for (int i = 0; i < 5; ++i) {
            // The UI thread is inside the Stop click at this point, waiting for this very worker.
            // Unless that wait handles the update, the worker blocks here until the wait times
            // out.
            window.SetStatusLine("stopping " + std::to_string(i)); // each waits for the UI
        }
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    click(dialog, MainControl::Run);
    // Started after the Run click, so it measures the Stop click alone. The run posts no result,
    // so its last update, "stopping 4", is the text that remains.
    QElapsedTimer timer;
    timer.start();
    click(dialog, MainControl::Stop);
    // The wait ended with the worker, not by its time-out.
    EXPECT_LT(timer.elapsed(), static_cast<qint64>(services.stopWaitMilliseconds));
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::StatusLine), "stopping 4");
    EXPECT_TRUE(runEnabled(dialog));
}

// SIGTERM closes the window from a call posted to the UI thread, while the run updates the
// window synchronously, picture after picture: the close's wait for the run must still
// let those updates through, or neither ever ends.
TEST_F(MainWindowTest, ACloseFromAPostedCallDuringSynchronousUpdatesIsNotStuck) {
    // The close is posted after 3 updates in round 0 and after 12 in round 9, so that it meets the
    // run at different points of its update cycle.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> running{false};
        std::atomic<int> updates{0};
        services.conversionRun = [&](RunWindow& window, RunSummary&) {
            running = true;
            while (!window.StopEvent().Wait(0)) {
                window.SetStatusLine("picture " + std::to_string(++updates)); // waits for the UI
            }
            // These come after the stop request, when the close is already waiting for the run, so
            // each needs the UI thread in the middle of that wait.
            for (int i = 0; i < 3; ++i) {
                window.SetStatusLine("closing " + std::to_string(i));
            }
            return 0;
        };
        TestMainDialog dialog(services);
        std::thread signalWatcher;
        QTimer::singleShot(0, &dialog, [&] {
            click(dialog, MainControl::Run);
            // A third thread posts the close, as it can neither touch the dialog itself nor be the
            // worker, which is busy updating the window.
            signalWatcher = std::thread([&] {
                while (!running || updates < 3 + round) {
                    std::this_thread::sleep_for(1ms);
                }
                PostToUiThread([&dialog] { dialog.CloseWithoutAsking(); });
            });
        });
        // Stuck, the posted calls are sent by hand after a minute, so the test fails rather
        // than hangs.
        bool stuck = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            stuck = true;
            QCoreApplication::sendPostedEvents();
        });
        rescue.start(60000);
        EXPECT_EQ(dialog.DoModal(), 1);
        // A std::thread must be joined before it is destroyed, and this one uses the round's
        // locals. It has posted its call by now, since that call is what ended DoModal.
        signalWatcher.join();
        EXPECT_FALSE(stuck) << "the close and the run waited for each other";
        EXPECT_FALSE(dialog.WorkerRunning());
    }
}

TEST_F(MainWindowTest, StopThatTimesOutKeepsRunDisabledUntilTheWorkerEnds) {
    // Short, so that the Stop click below gives up while the worker is still held by `release`.
    services.stopWaitMilliseconds = 200;
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    services.conversionRun = [&](RunWindow&, RunSummary&) {
        ++runs;
        while (!release) {
            std::this_thread::sleep_for(1ms); // deaf to the stop request
        }
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    click(dialog, MainControl::Run);
    click(dialog, MainControl::Stop);
    EXPECT_TRUE(dialog.WorkerRunning());
    EXPECT_FALSE(runEnabled(dialog));
    // Made while the first worker is still running, so a handler that looked only at the Stop
    // click would start a second run and `runs` would reach 2.
    dialog.OnCommand(MainControl::Run, BN_CLICKED);
    release = true;
    // Stop is not clicked again: the window has to notice the worker's end by itself and enable
    // Run from its event loop.
    ASSERT_TRUE(runUntil([&] { return runEnabled(dialog); }));
    EXPECT_FALSE(dialog.WorkerRunning());
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(MainWindowTest, RunUpdatesTheProgressControlsAndAsksForDialogsOnTheUiThread) {
    // 0 means the run never got its answer, 1 that a codec was chosen, 2 that the dialog gave
    // none.
    std::atomic<int> codecAnswer{0};
    services.conversionRun = [&](RunWindow& window, RunSummary&) {
        window.SetProgressRange(0, 10);
        window.SetProgressPosition(4);
        window.SetProgressBarColour(0, 255, 0);
        window.SetProgressText("Elapsed 0:01");
        window.ShowConfigureDialog();
        codecAnswer = window.ShowCodecDialog(BITMAPINFOHEADER{}).has_value() ? 1 : 2;
        return 0;
    };
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    click(dialog, MainControl::Run);
    // The dialogs are shown on the UI thread for a worker that waits there for their answer, so
    // events must be handled until it ends. After that the recorded vectors no longer change and
    // can be read without the lock.
    ASSERT_TRUE(runUntil([&] { return !dialog.WorkerRunning(); }));
    auto* bar = dialog.controlAs<QProgressBar>(MainControl::ProgressBar);
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 4);
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(dialog.GetDlgItemText(MainControl::ProgressText), "Elapsed 0:01");
    EXPECT_EQ(codecAnswer.load(), 1);
    // An ASSERT, because the lines below index the two entries that it proves are there.
    ASSERT_EQ(callList(), (std::vector<std::string>{"Configure", "Codec"}));
    EXPECT_EQ(owners[0], &dialog); // the run's Configure is over the main window too
    EXPECT_EQ(owners[1], &dialog); // Select Codec is owned by the main window
    EXPECT_TRUE(onUiThread[0] && onUiThread[1]);
}

TEST_F(MainWindowTest, HelpAboutAndConfigureButtons) {
    TestMainDialog dialog(services);
    dialog.OnInitDialog();
    click(dialog, MainControl::Help);
    click(dialog, MainControl::About);
    click(dialog, MainControl::Configure);
    EXPECT_EQ(callList(), (std::vector<std::string>{"Help index.html", "About", "Configure"}));
    // Index 0 is the Help call, which is given no owner window and recorded with null.
    EXPECT_EQ(owners[1], &dialog);
    EXPECT_EQ(owners[2], &dialog);
}

} // namespace
