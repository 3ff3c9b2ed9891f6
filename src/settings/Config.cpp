/*
 * Reads and writes settings in a profile file, with overrides that take precedence over it. A read
 * looks for an override named "Section/Key" first, then in the file, and falls back to the default
 * when the text is missing or empty. Keys marked runOnly live in overrides alone: they are neither
 * read from the file nor written to it.
 */
#include "settings/Config.h"

#include "platform/profile/PrivateProfile.h"
#include "settings/SettingsLocation.h"

#include <algorithm>
#include <optional>
#include <vector>

const char* const ConfigSection = "Config";
const char* const CodecSection = "Codec";
const char* const RunSection = "Run";

namespace {

// Every text value is read into 260 bytes.
constexpr DWORD kValueBufferSize = 260;

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// "Section/Key" matched without regard to case, as the file's names are.
const std::string* findOverride(const SettingsSource& source, const char* section,
                                const char* key) {
    // For section "Config" and key "Name", an override "CONFIG/name" matches. The first match
    // wins, and the pointer returned lasts only as long as the source's overrides stay unchanged.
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

namespace {

// The stored text of a value as the platform reads it, cut to `limit` characters, or
// nothing when the key is missing. Whole values are read with a buffer that grows.
std::optional<std::string> storedText(const SettingsSource& source, const char* section,
                                      const char* key, size_t limit) {
    if (const std::string* value = findOverride(source, section, key)) {
        std::string text = ProfileValueText(*value);
        // Overrides are cut to the same length as values from the file.
        text.resize(std::min(text.size(), limit));
        return text;
    }
    // A default that no value can equal tells a missing key from a stored one.
    static const char* const Missing = "\x01";
    std::vector<char> buffer(std::min<size_t>(limit, 4096) + 1);
    for (;;) {
        // A cut value fills the buffer up to its terminator, so count + 1 equal to the size means
        // there may be more, and the buffer doubles. A value of 5000 characters returns 4096 from
        // the first 4097 bytes, then fits into 8194. With a limit of 259 the buffer of 260 is
        // final at once.
        const DWORD count =
            GetPrivateProfileStringA(section, key, Missing, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), source.path.c_str());
        if (count + 1 < buffer.size() || buffer.size() > limit) {
            const std::string text(buffer.data(), count);
            if (text == Missing) {
                return std::nullopt;
            }
            return text.substr(0, std::min(text.size(), limit));
        }
        buffer.resize(std::min(buffer.size() * 2, limit + 1));
    }
}

// A quarter of the largest size_t, so that neither adding 1 to the limit nor doubling the buffer
// can wrap round.
constexpr size_t WholeValue = static_cast<size_t>(-1) / 4;

} // namespace

std::string ReadSettingText(const SettingsSource& source, const char* section, const char* key,
                            const char* defaultText) {
    const std::string text =
        storedText(source, section, key, kValueBufferSize - 1).value_or(std::string());
    // A key stored with an empty value counts as missing, and a null default as the empty text.
    return text.empty() ? std::string(defaultText ? defaultText : "") : text;
}

int ReadSettingInt(const SettingsSource& source, const char* section, const char* key,
                   int defaultNumber) {
    if (const std::string* value = findOverride(source, section, key)) {
        const std::string text = ProfileValueText(*value);
        // An override that is present but empty gives the default, not the file's number.
        return text.empty() ? defaultNumber : static_cast<int>(ProfileValueNumber(text));
    }
    return static_cast<int>(
        GetPrivateProfileIntA(section, key, defaultNumber, source.path.c_str()));
}

// Only the file changes; while an override for the same key exists, reads still return the
// override.
void WriteSetting(const SettingsSource& source, const char* section, const char* key,
                  const std::string& value) {
    // The platform's result is not examined: a failed write is not reported.
    WritePrivateProfileStringA(section, key, value.c_str(), source.path.c_str());
}

std::string ReadConfigText(const SettingsSource& source, const ConfigKey& key) {
    const char* section = key.runOnly ? RunSection : ConfigSection;
    std::string text;
    if (key.runOnly) {
        if (const std::string* value = findOverride(source, section, key.name)) {
            text = ProfileValueText(*value);
        }
    } else {
        // Keys marked anyLength are read whole, the others cut to 259 characters, which leaves
        // room for the terminator.
        text =
            storedText(source, section, key.name, key.anyLength ? WholeValue : kValueBufferSize - 1)
                .value_or(std::string());
    }
    return text.empty() ? std::string(key.defaultText) : text;
}

int ReadConfigInt(const SettingsSource& source, const ConfigKey& key) {
    if (key.runOnly) {
        const std::string* value = findOverride(source, RunSection, key.name);
        // A missing override and an empty one both end in the default.
        const std::string text = value ? ProfileValueText(*value) : std::string();
        return text.empty() ? key.defaultNumber : static_cast<int>(ProfileValueNumber(text));
    }
    return ReadSettingInt(source, ConfigSection, key.name, key.defaultNumber);
}

void WriteConfigText(const SettingsSource& source, const ConfigKey& key, const std::string& value) {
    if (key.runOnly) {
        return; // never stored
    }
    WriteSetting(source, ConfigSection, key.name, value);
}
