// What the main window calls out to: the dialogs it opens, the run it starts, help and
// sound, and where its settings are. The program uses the real ones; tests put in fakes.
#pragma once

#include "compression/CodecChoice.h"
#include "pipeline/ProgramNotices.h"
#include "platform/Types.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;
class RunWindow;
struct RunSummary;

struct MainDialogServices {
    SettingsSource settings;
    std::function<int(QWidget* owner, const SettingsSource& settings)> showConfigure;
    std::function<int(QWidget* owner)> showAbout;
    // The Select Codec dialog, listing what the video's container takes.
    std::function<std::optional<CodecChoice>(QWidget* owner, const BITMAPINFOHEADER& firstFrame,
                                             VideoFormat format)>
        showCodec;
    // Runs on the worker thread; fills in how the run ended.
    std::function<int(RunWindow& window, RunSummary& summary)> conversionRun;
    std::function<void(const std::string& topic)> showHelp;
    std::function<void(const std::string& eventName)> playSound;
    unsigned stopWaitMilliseconds = 30000;
    // Closing waits for the run to end, so its video is closed whole.
    unsigned closeWaitMilliseconds = 0xFFFFFFFFu;
    // What the program has told already: one for the program, shared by every copy of
    // its services and by every run they start.
    std::shared_ptr<ProgramNotices> notices = std::make_shared<ProgramNotices>();
};

// The program's own settings file, dialogs, run, help pages and sounds.
MainDialogServices DefaultMainDialogServices();
