#include "settings/Config.h"

#include "platform/profile/PrivateProfile.h"
#include "settings/SettingsLocation.h"

#include <algorithm>

const char* const ConfigSection = "Config";
const char* const CodecSection = "Codec";

// The one table of the Config keys and their defaults.
namespace Config {
const ConfigKey JPGPath{"JPGPath", ConfigKeyKind::Text, "", 0};
const ConfigKey OutputPath{"OutputPath", ConfigKeyKind::Text, "", 0};
const ConfigKey JPGSuffix{"JPGSuffix", ConfigKeyKind::Text, "*.jpg", 0};
const ConfigKey JPGSortOrder{"JPGSortOrder", ConfigKeyKind::Integer, "0", 0};
const ConfigKey KeepTempFiles{"KeepTempFiles", ConfigKeyKind::Integer, "0", 0};
const ConfigKey CreateLogFile{"CreateLogFile", ConfigKeyKind::Integer, "0", 0};
const ConfigKey RememberCodec{"RememberCodec", ConfigKeyKind::Integer, "0", 0};
const ConfigKey AutoRun{"AutoRun", ConfigKeyKind::Integer, "0", 0};
const ConfigKey DisplayFileName{"DisplayFileName", ConfigKeyKind::Integer, "0", 0};
const ConfigKey FramesPerSec{"FramesPerSec", ConfigKeyKind::Integer, "5", 5};
// Held as text (the dialog shows it as typed), read as a number by the run.
const ConfigKey StandardDeviation{"StandardDeviation", ConfigKeyKind::Text, "0", 0};
const ConfigKey MaxFiles{"MaxFiles", ConfigKeyKind::Integer, "32700", 32700};
const ConfigKey Verbose{"Verbose", ConfigKeyKind::Integer, "0", 0};
const ConfigKey WriteSubtitles{"WriteSubtitles", ConfigKeyKind::Integer, "0", 0};
} // namespace Config

namespace {

// Every text value is read into 260 bytes.
constexpr DWORD kValueBufferSize = 260;

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// "Section/Key" matched without regard to case, as the file's names are.
const std::string* findOverride(const SettingsSource& source, const char* section,
                                const char* key) {
    const std::string name = std::string(section) + "/" + key;
    for (const auto& [overrideName, value] : source.overrides) {
        if (sameName(overrideName, name)) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace

SettingsSource DefaultSettingsSource() {
    return SettingsSource{SettingsFilePath(), {}, true};
}

std::string ReadSettingText(const SettingsSource& source, const char* section, const char* key,
                            const char* defaultText) {
    std::string text;
    if (const std::string* value = findOverride(source, section, key)) {
        text = ProfileValueText(*value);
        text.resize(std::min<size_t>(text.size(), kValueBufferSize - 1));
    } else {
        char buffer[kValueBufferSize];
        GetPrivateProfileStringA(section, key, defaultText, buffer, sizeof buffer,
                                 source.path.c_str());
        text = buffer;
    }
    return text.empty() ? std::string(defaultText ? defaultText : "") : text;
}

int ReadSettingInt(const SettingsSource& source, const char* section, const char* key,
                   int defaultNumber) {
    if (const std::string* value = findOverride(source, section, key)) {
        const std::string text = ProfileValueText(*value);
        return text.empty() ? defaultNumber : static_cast<int>(ProfileValueNumber(text));
    }
    return static_cast<int>(
        GetPrivateProfileIntA(section, key, defaultNumber, source.path.c_str()));
}

void WriteSetting(const SettingsSource& source, const char* section, const char* key,
                  const std::string& value) {
    // The platform's result is not examined: a failed write is not reported.
    WritePrivateProfileStringA(section, key, value.c_str(), source.path.c_str());
}

std::string ReadConfigText(const SettingsSource& source, const ConfigKey& key) {
    return ReadSettingText(source, ConfigSection, key.name, key.defaultText);
}

int ReadConfigInt(const SettingsSource& source, const ConfigKey& key) {
    return ReadSettingInt(source, ConfigSection, key.name, key.defaultNumber);
}

void WriteConfigText(const SettingsSource& source, const ConfigKey& key, const std::string& value) {
    WriteSetting(source, ConfigSection, key.name, value);
}
