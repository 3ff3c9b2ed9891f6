// A RunWindow for tests: records every update and posted message, answers the dialogs
// with what the test set up beforehand.
#pragma once

#include "pipeline/RunWindow.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingRunWindow : public RunWindow {
public:
    explicit RecordingRunWindow(SettingsSource settings = {}) : settings_(std::move(settings)) {}

    void SetStatusLine(const std::string& text) override { record(statusLines, text); }
    void SetProgressText(const std::string& text) override { record(progressTexts, text); }
    void SetProgressBarColour(int red, int green, int blue) override {
        std::lock_guard lock(mutex);
        barColour = {red, green, blue};
    }
    void SetProgressRange(int low, int high) override {
        std::lock_guard lock(mutex);
        progressRange = {low, high};
    }
    void SetProgressPosition(int position) override {
        std::lock_guard lock(mutex);
        progressPositions.push_back(position);
    }
    void PostRunEnded(int result) override { record(posted, "RunEnded " + std::to_string(result)); }
    void PostStopClick() override { record(posted, "Stop"); }
    void PostQuit(int exitCode) override { record(posted, "Quit " + std::to_string(exitCode)); }

    void ShowConfigureDialog() override {
        record(posted, "ConfigureDialog");
        if (onConfigure) {
            onConfigure();
        }
    }
    std::optional<CodecChoice> ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) override {
        {
            std::lock_guard lock(mutex);
            codecDialogFrames.push_back(firstFrame);
        }
        return onCodecDialog ? onCodecDialog(firstFrame) : std::nullopt;
    }
    AutoResetEvent& StopEvent() override { return stopEvent; }
    SettingsSource Settings() const override { return settings_; }
    ProgramNotices& Notices() override { return *notices; }

    // Set before the run.
    std::function<void()> onConfigure;
    std::function<std::optional<CodecChoice>(const BITMAPINFOHEADER&)> onCodecDialog;
    // The window's own by default: each window is a program of its own. Point it at one
    // kept outside to have several runs share a program.
    ProgramNotices* notices = &ownNotices_;

    // What the run did; read after it ended.
    std::mutex mutex;
    std::vector<std::string> statusLines;
    std::vector<std::string> progressTexts;
    std::vector<int> progressPositions;
    std::vector<std::string> posted;
    std::vector<BITMAPINFOHEADER> codecDialogFrames;
    std::vector<int> barColour;
    std::vector<int> progressRange;
    AutoResetEvent stopEvent;

private:
    void record(std::vector<std::string>& list, const std::string& text) {
        std::lock_guard lock(mutex);
        list.push_back(text);
    }
    SettingsSource settings_;
    ProgramNotices ownNotices_;
};
