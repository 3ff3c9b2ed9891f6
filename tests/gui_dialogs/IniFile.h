// Reading a settings file back as the lines it holds, to check what was written and in
// which order, independently of the program's own reader.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

inline std::vector<IniEntry> ReadIniEntries(const std::string& path) {
    std::vector<IniEntry> entries;
    std::ifstream file(path);
    std::string line;
    std::string section;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (const size_t equals = line.find('='); equals != std::string::npos) {
            entries.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
        }
    }
    return entries;
}

// The raw value of section/key, or nothing when the file lacks it.
inline std::optional<std::string> IniValue(const std::string& path, const std::string& section,
                                           const std::string& key) {
    for (const IniEntry& entry : ReadIniEntries(path)) {
        if (entry.section == section && entry.key == key) {
            return entry.value;
        }
    }
    return std::nullopt;
}
