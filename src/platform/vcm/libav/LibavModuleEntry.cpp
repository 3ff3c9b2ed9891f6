// The one symbol the libavcodec module exports.
#include "platform/vcm/libav/LibavCompressors.h"
#include "platform/vcm/libav/LibavModule.h"

extern "C" __attribute__((visibility("default"))) bool
KinoloomLibavCompressors(const LibavModuleHost* host,
                         std::vector<CompressorRegistration>* compressors) {
    if (host == nullptr || compressors == nullptr || host->interface != kLibavModuleInterface ||
        host->hostSize != sizeof(LibavModuleHost) ||
        host->registrationSize != sizeof(CompressorRegistration) ||
        host->entrySize != sizeof(LibavEntry))
        return false;
    *compressors = LibavModuleCompressors(host->showConfigureDialog);
    return true;
}

// The program checks the export's type against its own.
static_assert(std::is_same_v<decltype(KinoloomLibavCompressors), LibavModuleEntryFunction>);
