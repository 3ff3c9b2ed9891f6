#include "platform/vcm/libav/LibavSettings.h"

#include <map>
#include <mutex>

namespace {

std::mutex& SettingsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<FOURCC, LibavSettings>& SettingsTable() {
    static std::map<FOURCC, LibavSettings> table;
    return table;
}

} // namespace

LibavSettings GetLibavSettings(FOURCC fourcc) {
    std::lock_guard lock(SettingsMutex());
    auto found = SettingsTable().find(fourcc);
    return found == SettingsTable().end() ? LibavSettings{} : found->second;
}

void SetLibavSettings(FOURCC fourcc, const LibavSettings& settings) {
    std::lock_guard lock(SettingsMutex());
    SettingsTable()[fourcc] = settings;
}
