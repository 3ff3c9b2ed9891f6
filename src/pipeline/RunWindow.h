// What a conversion run needs of the window that started it: the whole of it.
//
// The desktop program's MainDialog implements it by marshalling onto the UI thread; the
// command-line mode implements it for a terminal; tests implement it to record. All calls
// come from the run's worker thread.
#pragma once

#include "compression/CodecChoice.h"
#include "pipeline/ProgramNotices.h"
#include "platform/Types.h"
#include "platform/sync/Event.h"
#include "settings/Config.h"

#include <optional>
#include <string>

constexpr int RunEndedFinished = 21;   // "Finished"
constexpr int RunEndedFatalError = 20; // "Fatal Error Detected"
constexpr int AutoRunQuitCode = 42;

class RunWindow {
public:
    virtual ~RunWindow() = default;

    // Synchronous updates: they return once the window shows them.
    virtual void SetStatusLine(const std::string& text) = 0;   // control 1021
    virtual void SetProgressText(const std::string& text) = 0; // control 1006
    virtual void SetProgressBarColour(int red, int green, int blue) = 0;
    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // Posted: they return at once; the window acts on them later, in order.
    virtual void PostRunEnded(int result) = 0; // RunEndedFinished or RunEndedFatalError
    virtual void PostStopClick() = 0;          // BM_CLICK to the Stop button
    virtual void PostQuit(int exitCode) = 0;   // WM_QUIT (AutoRun runs)

    // Modal dialogs shown for the run; each returns when the user has answered.
    virtual void ShowConfigureDialog() = 0; // no owner window
    // The Select Codec dialog for the first frame: the choice, or nothing, which cancels
    // the run.
    virtual std::optional<CodecChoice> ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) = 0;

    // A stored setting that the run does not use as stored (one line naming the key and
    // the value); the status line unless the window tells it in another way.
    virtual void ReportSettingsWarning(const std::string& text) { SetStatusLine(text); }

    // The stop request: set by the window, consumed by the run.
    virtual AutoResetEvent& StopEvent() = 0;

    // Where the run reads its settings.
    virtual SettingsSource Settings() const = 0;

    // What the program has told already, kept as long as the program runs, not per run.
    virtual ProgramNotices& Notices() = 0;
};
