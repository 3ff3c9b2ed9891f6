/*
 * Loads the desktop module from the program's own folder and asks it for its table of entries. The
 * first call settles the result for the whole process: a failure is reported once and not tried
 * again.
 */
#include "app/DesktopModule.h"

#include "platform/files/ExecutablePath.h"
#include "platform/modules/Module.h"

#include <cstdio>

namespace {

const DesktopEntries* Load() {
    // Beside the program, wherever it was started from; never a path from elsewhere.
    const std::string path = SplitPath(GetModuleFileName()).directory + kDesktopModuleFile;
    const ModuleSymbol entry = LoadModuleSymbol(path, kDesktopModuleEntry);
    std::string why = entry.error;
    const DesktopEntries* entries = nullptr;
    if (entry.address != nullptr) {
        // The module compares this number with its own and answers null when they differ, so a
        // table of another layout is never used.
        entries = reinterpret_cast<DesktopModuleEntryFunction*>(entry.address)(
            kDesktopModuleInterface);
        if (entries == nullptr) {
            why = path + " belongs to another build of the program";
        }
    }
    if (entries == nullptr) {
        std::fprintf(stderr, "kinoloom: the desktop part of the program is not installed: %s\n",
                     why.c_str());
    }
    return entries;
}

} // namespace

const DesktopEntries* LoadDesktopModule() {
    static const DesktopEntries* const entries = Load();
    return entries;
}
