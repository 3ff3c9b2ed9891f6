#include "app/MainDialog.h"

#include "app/GuiRunWindow.h"
#include "compression/ContainerCompressors.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/VideoFileName.h"
#include "settings/RunSettings.h"
#include "pipeline/RunWindow.h"
#include "platform/ui/DrawnPictures.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiThread.h"
#include "resources/DialogTemplate.h"
#include "resources/Icon.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"

#include "platform/ui/Shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>

#include <system_error>

namespace {

constexpr int StringPressRun = 26;
constexpr int StringFatalError = 20;
constexpr int StringFinished = 21;

// A run leaves a video when it wrote frames into a file that is there: also one that was
// stopped, hit a full disk or a fault, since its file is closed with the frames so far.
bool RunLeftVideo(const RunSummary& summary) {
    return summary.framesWritten > 0 && !summary.videoPath.empty() &&
           QFileInfo(QString::fromStdString(summary.videoPath)).isFile();
}

// Closing during a run asks first: a stopped run leaves a shorter video in place of the
// last one.
const char* const StopAndCloseQuestion =
    "A run is making the video. Stop the run and close?\n\nThe video keeps the frames "
    "written so far.";

bool VideoExists(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

// The last word of a run that got to its pictures: what became of them and the video's
// size, short enough for the line under the bar (the notice above names the file).
std::string FinalLine(const RunSummary& summary) {
    std::string line = std::to_string(summary.framesWritten) + " written, " +
                       std::to_string(summary.picturesLeftOut) + " left out, " +
                       std::to_string(summary.picturesFailed) + " failed; ";
    const QFileInfo video(QString::fromStdString(summary.videoPath));
    if (summary.framesWritten > 0 && video.isFile()) {
        line += "video " + QLocale::c()
                               .formattedDataSize(video.size(), 1,
                                                  QLocale::DataSizeTraditionalFormat)
                               .toStdString();
    } else {
        line += "no video was written";
    }
    return line;
}

bool ReachedItsPictures(const RunSummary& summary) {
    switch (summary.outcome) {
    case RunOutcome::Finished:
    case RunOutcome::Stopped:
    case RunOutcome::WriteFailed:
    case RunOutcome::Fault:
        return summary.pictureCount > 0;
    default:
        return false;
    }
}

} // namespace

MainDialog::MainDialog(MainDialogServices services)
    : TemplateDialog(*FindDialogTemplate(MainControl::TemplateId), DrawAppIcon, nullptr),
      services_(std::move(services)), stopEvent_(std::make_shared<AutoResetEvent>()) {
    // When the desktop session ends there is no one to ask: the run is stopped and its
    // video closed whole before the program goes.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { CloseWithoutAsking(); });
    }
}

MainDialog::~MainDialog() {
    if (worker_.joinable()) {
        if (link_ && link_->ended) {
            worker_.join();
        } else {
            // A run that ignored every stop request: it keeps its own share of what it
            // uses and finds no window to touch; the process ends around it.
            worker_.detach();
        }
    }
}

void MainDialog::PostCommand(int id) {
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id, BN_CLICKED); }, Qt::QueuedConnection);
}

// The notice names the file the next run makes: Kinoloom.avi, .mp4 or .mkv.
void MainDialog::showOutputNotice() {
    const std::string video = VideoFileName(ContainerOf(ReadVideoFormat(services_.settings)));
    SetDlgItemText(MainControl::OutputNotice, messages::OutputNotice(video));
}

void MainDialog::OnInitDialog() {
    const QIcon icon = DrawnWindowIcon(DrawAppIcon); // big and small come from the same icon
    setWindowIcon(icon);

    showOutputNotice();
    SetDlgItemText(MainControl::StatusLine, LoadString(StringPressRun));
    offerVideoOfTheSettings();
    stopEvent_->Reset();

    if (ReadConfigText(services_.settings, Config::JPGPath).empty()) {
        PostCommand(MainControl::Configure);
    }
    if (ReadConfigInt(services_.settings, Config::AutoRun) != 0) {
        PostCommand(MainControl::Run);
        setWindowState(windowState() | Qt::WindowMinimized);
    }

    // No control starts with the keyboard focus: the window keeps it itself, so that its
    // activation does not hand it to the first tab stop (the status line); Tab and Enter
    // work from there as usual.
    if (QWidget* focused = focusWidget(); focused && focused != this) {
        focused->clearFocus();
    }
    setFocus(Qt::OtherFocusReason);
}

void MainDialog::OnCommand(int id, int notification) {
    if (notification != BN_CLICKED) {
        return;
    }
    switch (id) {
    case IDOK:
    case IDCANCEL:
        if (WorkerRunning() && !autoRunAtStart_ && !closingWithoutAsking_ &&
            ShowMessageBox(StopAndCloseQuestion, "Kinoloom",
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            break; // the run goes on
        }
        endWindow();
        break;
    case MainControl::Help:
        if (services_.showHelp) {
            services_.showHelp("index.html");
        }
        break;
    case MainControl::About:
        if (services_.showAbout) {
            services_.showAbout(this);
        }
        break;
    case MainControl::Run:
        startRun();
        break;
    case MainControl::Configure:
        if (services_.showConfigure) {
            services_.showConfigure(this, services_.settings);
            showOutputNotice(); // the container may have changed
        }
        break;
    case MainControl::Stop:
        stop();
        break;
    case MainControl::OpenVideo:
        openVideoOrFolder(videoPath_);
        break;
    case MainControl::OpenFolder:
        openVideoOrFolder(videoFolder_);
        break;
    default:
        break;
    }
}

void MainDialog::startRun() {
    EnableDlgItem(MainControl::Run, false);
    if (worker_.joinable()) {
        if (!link_->ended) {
            return; // the last run is still alive: never two at once
        }
        worker_.join();
    }
    enableRunWhenWorkerEnds_ = false;
    showVideoButtons(false); // the run is about to replace the video; offered again after it
    autoRunAtStart_ = ReadConfigInt(services_.settings, Config::AutoRun) != 0;
    auto link = std::make_shared<WorkerLink>();
    link->dialog = this;
    link->stopEvent = stopEvent_;
    auto window = std::make_shared<GuiRunWindow>(link, services_);
    auto run = services_.conversionRun;
    try {
        worker_ = std::thread([link, window, run] {
            LowerCurrentThreadPriority();
            if (run) {
                run(*window, link->summary);
            }
            link->ended = true;
            PostToUiThread([link] {
                if (MainDialog* dialog = link->dialog.data()) {
                    dialog->workerHasEnded();
                }
            });
        });
    } catch (const std::system_error&) {
        return; // no thread: Run stays disabled until Stop
    }
    link_ = std::move(link);
}

void MainDialog::stop() {
    stopEvent_->Reset();
    stopEvent_->Set();
    const bool ended = WaitForWorker(services_.stopWaitMilliseconds);
    stopEvent_->Reset(); // a request the worker has not taken by now is withdrawn
    if (ended) {
        EnableDlgItem(MainControl::Run, true);
    } else {
        // The worker missed its stop request; Run comes back once it has really ended.
        enableRunWhenWorkerEnds_ = true;
    }
}

void MainDialog::endWindow() {
    if (WorkerRunning()) {
        stopEvent_->Set();
        WaitForWorker(services_.closeWaitMilliseconds);
    }
    EndDialog(1);
}

void MainDialog::CloseWithoutAsking() {
    closingWithoutAsking_ = true;
    // Dialogs open over the window go first (a run's Select Codec counts as cancelled), so
    // the window's own loop gets to end.
    for (int open = 0; open < 8; ++open) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == this) {
            break;
        }
        modal->close();
    }
    if (WorkerRunning()) {
        // This comes as a call posted to the UI thread (SIGTERM's, the session's end). A wait
        // for the worker nested in the delivery of a posted call does not get the worker's
        // own calls to the window delivered (Qt sees no posted event to send), so the worker
        // waits for the window and the window for the worker, for ever. Stop the run and let
        // its end notice close the window from the window's own loop.
        endWhenWorkerEnds_ = true;
        stopEvent_->Set();
        return;
    }
    OnCommand(IDCANCEL, BN_CLICKED);
}

void MainDialog::HandleRunEnded(int result) {
    const std::string text =
        LoadString(result == RunEndedFatalError ? StringFatalError : StringFinished);
    if (services_.playSound) {
        services_.playSound("KinoloomFinished");
    }
    SetDlgItemText(MainControl::StatusLine, text);
    QMetaObject::invokeMethod(
        this, [this] { HandleStopClick(); }, Qt::QueuedConnection);
}

void MainDialog::HandleStopClick() {
    if (auto* button = controlAs<QAbstractButton>(MainControl::Stop)) {
        button->click();
    }
}

void MainDialog::HandleQuit(int exitCode) {
    EndDialog(exitCode);
}

bool MainDialog::WorkerRunning() const {
    return worker_.joinable() && !(link_ && link_->ended);
}

bool MainDialog::WaitForWorker(unsigned milliseconds) {
    if (!worker_.joinable()) {
        return true;
    }
    if (!link_->ended) {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &MainDialog::workerEnded, &loop, &QEventLoop::quit);
        timeout.start(static_cast<int>(std::min(milliseconds, 0x7FFFFFFFu)));
        // The user's clicks wait; the run's updates and posts go through.
        if (!link_->ended) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (link_->ended) {
        if (worker_.joinable()) { // a nested wait may have joined it already
            worker_.join();
        }
        offerVideo();
        return true;
    }
    return false;
}

void MainDialog::workerHasEnded() {
    if (worker_.joinable() && link_ && link_->ended) {
        worker_.join();
    }
    offerVideo();
    if (enableRunWhenWorkerEnds_) {
        enableRunWhenWorkerEnds_ = false;
        EnableDlgItem(MainControl::Run, true);
    }
    emit workerEnded();
    if (endWhenWorkerEnds_) {
        endWhenWorkerEnds_ = false;
        endWindow();
    }
}

// Once per run, as soon as the window knows the worker has ended (a Stop that waited for it
// or the worker's own notice, whichever comes first).
void MainDialog::offerVideo() {
    if (!link_ || !link_->ended || link_->videoOffered) {
        return;
    }
    link_->videoOffered = true;
    if (ReachedItsPictures(link_->summary)) {
        SetDlgItemText(MainControl::ProgressText, FinalLine(link_->summary));
    }
    if (autoRunAtStart_) {
        return; // the program closes after an AutoRun run: nothing to offer
    }
    if (RunLeftVideo(link_->summary)) {
        const QFileInfo video(QString::fromStdString(link_->summary.videoPath));
        videoPath_ = video.absoluteFilePath().toStdString();
        videoFolder_ = video.absolutePath().toStdString();
    }
    // A run that left no video (cancelled in Select Codec, no pictures) leaves the last
    // one offered while it is still there.
    showVideoButtons(VideoExists(videoPath_));
}

// The video the last run left in the output folder is offered from the start, as it is
// after a run (not with AutoRun, whose run replaces it and closes the program).
void MainDialog::offerVideoOfTheSettings() {
    const RunSettings settings = ReadRunSettings(services_.settings).settings;
    const QFileInfo video(QString::fromStdString(
        WithTrailingSeparator(settings.outputFolder) +
        VideoFileName(ContainerOf(settings.videoFormat))));
    if (!settings.autoRun && video.isFile()) {
        videoPath_ = video.absoluteFilePath().toStdString();
        videoFolder_ = video.absolutePath().toStdString();
    }
    showVideoButtons(VideoExists(videoPath_));
}

void MainDialog::showVideoButtons(bool shown) {
    for (const int id : {MainControl::OpenVideo, MainControl::OpenFolder}) {
        if (QWidget* button = control(id)) {
            button->setVisible(shown);
        }
    }
}

// The desktop's own program opens it; the window does not wait for it.
void MainDialog::openVideoOrFolder(const std::string& target) {
    if (ShellOpen(target) <= 32) {
        SetDlgItemText(MainControl::StatusLine, "No program could open " + target);
    }
}

void MainDialog::ShowFromOtherInstance() {
    showNormal();
    raise();
    activateWindow();
}
