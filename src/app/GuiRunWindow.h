// The desktop's RunWindow: each call comes from the worker thread and is carried onto the
// UI thread, synchronously for the control updates and dialogs, posted for the rest.
// It holds the window weakly, so a worker that outlives the window finds nothing to touch.
#pragma once

#include "app/MainDialogServices.h"
#include "pipeline/ConversionRun.h"
#include "pipeline/RunWindow.h"

#include <QPointer>

#include <atomic>
#include <memory>

class MainDialog;

// What one worker and the window share; outlives the window when the worker does.
struct WorkerLink {
    QPointer<MainDialog> dialog; // read on the UI thread only
    std::shared_ptr<AutoResetEvent> stopEvent;
    std::atomic<bool> ended{false};
    RunSummary summary;        // written by the worker before `ended`, read after it
    bool videoOffered = false; // UI thread only
};

class GuiRunWindow : public RunWindow {
public:
    GuiRunWindow(std::shared_ptr<WorkerLink> link, const MainDialogServices& services);

    void SetStatusLine(const std::string& text) override;
    void SetProgressText(const std::string& text) override;
    void SetProgressBarColour(int red, int green, int blue) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPosition(int position) override;

    void PostRunEnded(int result) override;
    void PostStopClick() override;
    void PostQuit(int exitCode) override;

    void ShowConfigureDialog() override;
    std::optional<CodecChoice> ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) override;

    AutoResetEvent& StopEvent() override;
    SettingsSource Settings() const override;
    ProgramNotices& Notices() override;

private:
    std::shared_ptr<WorkerLink> link_;
    SettingsSource settings_;
    std::function<int(QWidget*, const SettingsSource&)> showConfigure_;
    std::function<std::optional<CodecChoice>(QWidget*, const BITMAPINFOHEADER&, VideoFormat)>
        showCodec_;
    std::shared_ptr<ProgramNotices> notices_; // the program's, shared with later runs
};
