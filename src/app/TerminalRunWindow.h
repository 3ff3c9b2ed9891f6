// The RunWindow of the command-line mode: progress on one updating line of the terminal
// (nothing when standard error is not a terminal), the codec question answered by the
// command line, and the Configure dialog replaced by guidance.
#pragma once

#include "pipeline/ConversionRun.h"
#include "pipeline/RunWindow.h"

#include <chrono>
#include <mutex>
#include <string>

class TerminalRunWindow : public RunWindow {
public:
    // The codec question is answered by settings.codec, which the command line sets.
    TerminalRunWindow(SettingsSource settings, bool showProgress);

    void SetStatusLine(const std::string& text) override;
    void SetProgressText(const std::string& text) override;
    void SetProgressBarColour(int, int, int) override {}
    void SetProgressRange(int low, int high) override;
    void SetProgressPosition(int position) override;

    void PostRunEnded(int result) override;
    void PostStopClick() override {}
    void PostQuit(int) override {} // the command ends with the run anyway

    void ReportSettingsWarning(const std::string& text) override;
    void ShowConfigureDialog() override;
    std::optional<CodecChoice> ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) override;

    AutoResetEvent& StopEvent() override { return stopEvent_; }
    SettingsSource Settings() const override { return settings_; }
    // A command makes one run, so the program's notices live as long as its window.
    ProgramNotices& Notices() override { return notices_; }

    // Clears the progress line so that other output starts on a clean line.
    void ClearProgressLine();
    bool configureAsked() const { return configureAsked_; }
    int runEnded() const { return runEnded_; }

private:
    SettingsSource settings_;
    CodecRequest codec_;
    bool showProgress_;
    AutoResetEvent stopEvent_;
    ProgramNotices notices_;

    std::mutex mutex_;
    bool lineShown_ = false;
    int high_ = 0;
    int position_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    bool configureAsked_ = false;
    int runEnded_ = 0;
};

// Guidance printed when no picture folder is set.
std::string NoPictureFolderGuidance(const SettingsSource& settings);
// A four-character code as text ("MJPG", "DIB ").
std::string FourCCText(FOURCC code);

// The exit status of a run, the same for every command that runs one: 0 when a video was
// made (finished or stopped), 1 when none was made or a write failed.
int RunExitStatus(const RunSummary& summary);

// What a run did, for the terminal (or whatever standard output is: a pipe, cron's mail):
// the counts, each picture that failed, was of another size or was kept with a warning,
// the run log's path, and last the one line scripts read ("Finished: ...", "Stopped: ..."
// or "Failed: ..."). Why a run failed goes to standard error first. Returns the exit status.
int ReportRunEnd(const RunSummary& summary);
// The same text, for tests and callers that print it themselves (without the reason line).
std::string RunEndReport(const RunSummary& summary);
