#include "platform/vcm/libav/LibavCompressors.h"

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavCompressor.h"
#include "platform/vcm/libav/TurboJpegCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace {

// Right after Motion JPEG in the list: the same stream, the pictures' own bytes.
void RegisterCopiedJpeg(const LibavEntry& motionJpeg) {
    CompressorRegistration registration;
    registration.fccType = ICTYPE_VIDEO;
    registration.fccHandler = kCopiedJpegCode;
    const LibavEntry* entry = &motionJpeg;
    registration.info = CopiedJpegCompressor(*entry).describe();
    registration.open = [entry](UINT) -> std::unique_ptr<Compressor> {
        return std::make_unique<CopiedJpegCompressor>(*entry);
    };
    RegisterCompressor(std::move(registration));
}

} // namespace

void RegisterLibavcodecCompressors() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The encoders' notes (thread counts, pixel-format hints) are not the user's
        // business; real errors still reach stderr.
        av_log_set_level(AV_LOG_ERROR);
        for (const LibavEntry& entry : LibavEntries()) {
            // Builds of libavcodec differ (x264 is optional): offer only what is here.
            if (!avcodec_find_encoder_by_name(entry.encoder))
                continue;
            CompressorRegistration registration;
            registration.fccType = ICTYPE_VIDEO;
            registration.fccHandler = entry.fourcc;
            registration.info = LibavInfo(entry);
            const LibavEntry* chosen = &entry;
            registration.open = [chosen](UINT) -> std::unique_ptr<Compressor> {
                // Motion JPEG goes through libjpeg-turbo's own encoder: much faster.
                if (chosen->fourcc == mmioFOURCC('M', 'J', 'P', 'G'))
                    return std::make_unique<TurboJpegCompressor>(*chosen);
                return std::make_unique<LibavCompressor>(*chosen);
            };
            RegisterCompressor(std::move(registration));
            if (entry.fourcc == mmioFOURCC('M', 'J', 'P', 'G'))
                RegisterCopiedJpeg(entry);
        }
    });
}
