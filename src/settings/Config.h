// Reading and writing the settings: section "Config" key by key through the rows of the
// settings table, so no two readers can pass different defaults, and any section and key
// with the same rules.
#pragma once

#include "settings/SettingsSource.h"
#include "settings/SettingsTable.h"

#include <string>

extern const char* const ConfigSection; // "Config"
extern const char* const CodecSection;  // "Codec"
extern const char* const RunSection;    // "Run": overrides only, never read from the file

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
