// The main window (template 102): Run, Stop, Close, Help, Configure, About, and the
// progress controls a run writes into. It is the program's ordinary top-level window, its
// dialogs modal over it; the program ends with it. Closing it during a run asks first
// (not for an AutoRun run, nor when the desktop session ends).
//
// The run works on its own thread and reaches the window only through its GuiRunWindow;
// the window reaches the run only through the stop event. The UI thread never blocks on
// the worker: Stop and Close wait in a local event loop, so the run's synchronous updates
// still get through while they wait.
#pragma once

#include "app/MainDialogServices.h"
#include "platform/sync/Event.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/ControlIds.h"

#include <memory>
#include <string>
#include <thread>

struct WorkerLink;

// Control ids of the main window.

class MainDialog : public TemplateDialog {
    Q_OBJECT
public:
    explicit MainDialog(MainDialogServices services);
    ~MainDialog() override;

    // A command posted to the window, handled once the event loop gets to it.
    void PostCommand(int id);

    // What the run posts (through GuiRunWindow), handled on the UI thread.
    void HandleRunEnded(int result);
    void HandleStopClick();
    void HandleQuit(int exitCode);

    // True while the most recent worker thread has not ended.
    bool WorkerRunning() const;
    // Waits, handling events, for the worker to end; true when it has.
    bool WaitForWorker(unsigned milliseconds);

    // The single-instance rule's answer to a second start: come back in normal size.
    void ShowFromOtherInstance();

    // Closes as the end of the desktop session does: a run is stopped without a question
    // and the window ends once the run has (its video closed whole).
    void CloseWithoutAsking();

signals:
    void workerEnded();

protected:
    void OnInitDialog() override;
    void OnCommand(int id, int notification) override;

private:
    void startRun();
    void stop();
    void endWindow();
    void workerHasEnded();
    void offerVideo();
    void offerVideoOfTheSettings();
    void showVideoButtons(bool shown);
    void showOutputNotice();
    void openVideoOrFolder(const std::string& target);

    MainDialogServices services_;
    std::shared_ptr<AutoResetEvent> stopEvent_;
    std::shared_ptr<WorkerLink> link_; // the most recent worker's
    std::thread worker_;
    bool enableRunWhenWorkerEnds_ = false;
    bool autoRunAtStart_ = false; // an AutoRun run closes the program: no buttons after it
    bool closingWithoutAsking_ = false;
    bool endWhenWorkerEnds_ = false; // a close without asking waits for the run's end notice
    std::string videoPath_;       // the last run's video, absolute
    std::string videoFolder_;
};
