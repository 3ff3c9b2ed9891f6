// The settings of section "Config": one table of keys with their defaults, read by every
// reader, so no two readers can pass different defaults.
//
// A SettingsSource names the settings file and, for one run of the command-line mode,
// values that win over the file without ever being written to it.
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
    SettingsSource(std::string file, std::map<std::string, std::string> runOverrides,
                   bool persist)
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

enum class ConfigKeyKind { Text, Integer };

struct ConfigKey {
    const char* name;
    ConfigKeyKind kind;
    const char* defaultText; // for text keys, and the text form of integer defaults
    int defaultNumber;       // for integer keys
    bool anyLength = false;  // text read whole (the folders), not cut to 259 characters
    bool runOnly = false;    // section "Run": an override of one run, never in the file
};

namespace Config {
extern const ConfigKey JPGPath;
extern const ConfigKey OutputPath;
extern const ConfigKey JPGSuffix;
extern const ConfigKey JPGSortOrder;
extern const ConfigKey KeepTempFiles;
extern const ConfigKey CreateLogFile;
extern const ConfigKey RememberCodec;
extern const ConfigKey AutoRun;
extern const ConfigKey DisplayFileName;
extern const ConfigKey FramesPerSec;
extern const ConfigKey StandardDeviation;
extern const ConfigKey MaxFiles;
extern const ConfigKey Verbose;
extern const ConfigKey Decoder;
extern const ConfigKey DecoderTimeLimit;
extern const ConfigKey FollowOrientation;
extern const ConfigKey KeepWarnedPictures;
extern const ConfigKey ExpandGrayscale;
extern const ConfigKey WriteSubtitles;
} // namespace Config

// Settings of one run only, never stored: they come as overrides of section "Run" (from
// the command line); the file's sections are not consulted for them.
namespace RunOption {
extern const ConfigKey Jobs;    // 0 (the default): as many as the cores we may use
extern const ConfigKey LogFile; // the run log's path; empty: the usual place
} // namespace RunOption

extern const char* const ConfigSection; // "Config"
extern const char* const CodecSection;  // "Codec"
extern const char* const RunSection;    // "Run": overrides only, never read from the file

// The frame rate a run takes, from the file or the command line (the Configure dialog's
// slider offers 1 to 32).
constexpr int LowestFramesPerSec = 1;
constexpr int HighestFramesPerSec = 1000;

// Text read into 260 bytes (cut to 259 characters; folders whole); missing or empty: the
// key's default.
std::string ReadConfigText(const SettingsSource& source, const ConfigKey& key);
// The decimal number at the start of the value; missing or empty: the default.
int ReadConfigInt(const SettingsSource& source, const ConfigKey& key);
void WriteConfigText(const SettingsSource& source, const ConfigKey& key, const std::string& value);

// Any section and key, with the same override and reading rules.
std::string ReadSettingText(const SettingsSource& source, const char* section, const char* key,
                            const char* defaultText);
int ReadSettingInt(const SettingsSource& source, const char* section, const char* key,
                   int defaultNumber);
void WriteSetting(const SettingsSource& source, const char* section, const char* key,
                  const std::string& value);
