// Where one reader of the settings reads them: the settings file and, for one run of the
// command-line mode, values that win over the file without ever being written to it.
#pragma once

#include "platform/Types.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

// The compressor the command line chose, answering the Select Codec question.
struct CodecRequest {
    FOURCC fccHandler = 0; // 'DIB ' for uncompressed frames
    int quality = 75;      // 1..100
};

struct SettingsSource {
    SettingsSource() = default;
    SettingsSource(std::string file, std::map<std::string, std::string> runOverrides, bool persist)
        : path(std::move(file)), overrides(std::move(runOverrides)), persistCodecChoice(persist) {}

    std::string path; // the settings file
    // "Section/Key" -> value, e.g. "Config/FramesPerSec" -> "12"; read as if stored.
    std::map<std::string, std::string> overrides;
    // false: the confirmed codec choice is not saved into section "Codec" (command line).
    bool persistCodecChoice = true;
    // Set when the command line chose the compressor: no dialog, nothing remembered.
    std::optional<CodecRequest> codec;
};

// The program's own settings file (see SettingsLocation.h), without overrides.
SettingsSource DefaultSettingsSource();
