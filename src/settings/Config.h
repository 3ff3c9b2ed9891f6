// The settings of section "Config": one table of keys with their defaults, read by every
// reader, so no two readers can pass different defaults.
//
// A SettingsSource names the settings file and, for one run of the command-line mode,
// values that win over the file without ever being written to it.
#pragma once

#include <map>
#include <string>

struct SettingsSource {
    std::string path; // the settings file
    // "Section/Key" -> value, e.g. "Config/FramesPerSec" -> "12"; read as if stored.
    std::map<std::string, std::string> overrides;
    // false: the confirmed codec choice is not saved into section "Codec" (command line).
    bool persistCodecChoice = true;
};

// The program's own settings file (see SettingsLocation.h), without overrides.
SettingsSource DefaultSettingsSource();

enum class ConfigKeyKind { Text, Integer };

struct ConfigKey {
    const char* name;
    ConfigKeyKind kind;
    const char* defaultText; // for text keys, and the text form of integer defaults
    int defaultNumber;       // for integer keys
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
extern const ConfigKey WriteSubtitles;
} // namespace Config

extern const char* const ConfigSection; // "Config"
extern const char* const CodecSection;  // "Codec"

// Text read into 260 bytes (cut to 259 characters); missing or empty: the key's default.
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
