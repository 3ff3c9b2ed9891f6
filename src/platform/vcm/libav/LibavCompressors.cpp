#include "platform/vcm/libav/LibavCompressors.h"

#include "platform/vcm/libav/LibavCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>

std::vector<CompressorRegistration> LibavModuleCompressors(LibavConfigureDialog dialog) {
    // The encoders' notes (thread counts, pixel-format hints) are not the user's business;
    // real errors still reach stderr.
    av_log_set_level(AV_LOG_ERROR);
    const std::vector<DWORD> codes = LibavModuleCodes();
    std::vector<CompressorRegistration> compressors;
    for (const LibavEntry& entry : LibavEntries()) {
        if (std::find(codes.begin(), codes.end(), entry.fourcc) == codes.end())
            continue;
        // Builds of libavcodec differ (x264 is optional): offer only what is here.
        if (!avcodec_find_encoder_by_name(entry.encoder))
            continue;
        CompressorRegistration registration;
        registration.fccType = ICTYPE_VIDEO;
        registration.fccHandler = entry.fourcc;
        registration.info = LibavInfo(entry);
        const LibavEntry* chosen = &entry;
        registration.open = [chosen, dialog](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<LibavCompressor>(*chosen, dialog);
        };
        compressors.push_back(std::move(registration));
    }
    return compressors;
}
