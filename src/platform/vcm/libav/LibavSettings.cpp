/*
 * Keeps one settings record per compressor code in a single locked map, created on first use;
 * readers get copies, so later changes don't reach them.
 */
#include "platform/vcm/libav/LibavSettings.h"

#include <map>
#include "platform/sync/Guarded.h"

namespace {

Guarded<std::map<FOURCC, LibavSettings>>& settingsTable() {
    static Guarded<std::map<FOURCC, LibavSettings>> table;
    return table;
}

} // namespace

LibavSettings GetLibavSettings(FOURCC fourcc) {
    const auto table = settingsTable().Lock();
    const auto found = table->find(fourcc);
    // An unknown code gives the empty record, meaning defaults.
    return found == table->end() ? LibavSettings{} : found->second;
}

void SetLibavSettings(FOURCC fourcc, const LibavSettings& settings) {
    (*settingsTable().Lock())[fourcc] = settings;
}
