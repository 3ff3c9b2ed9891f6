// The RunWindow of the command-line mode: progress on one updating line of the terminal
// (nothing when standard error is not a terminal), the codec question answered by the
// command line, and the Configure dialog replaced by guidance.
#pragma once

#include "pipeline/RunWindow.h"

#include <chrono>
#include <mutex>
#include <string>

struct CodecAnswer {
    FOURCC fccHandler = 0; // 'DIB ' for uncompressed frames
    int quality = 75;      // 1..100
};

class TerminalRunWindow : public RunWindow {
public:
    TerminalRunWindow(SettingsSource settings, CodecAnswer codec, bool showProgress);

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
    int ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) override;

    AutoResetEvent& StopEvent() override { return stopEvent_; }
    SettingsSource Settings() const override { return settings_; }

    // Clears the progress line so that other output starts on a clean line.
    void ClearProgressLine();
    bool configureAsked() const { return configureAsked_; }
    int runEnded() const { return runEnded_; }

private:
    SettingsSource settings_;
    CodecAnswer codec_;
    bool showProgress_;
    AutoResetEvent stopEvent_;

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
