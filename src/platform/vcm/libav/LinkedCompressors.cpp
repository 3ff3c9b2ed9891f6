/*
 * Registers the built-in compressors, then the module's from linked code. The once flag means only
 * the first call's dialog is used.
 */
#include "platform/vcm/libav/LinkedCompressors.h"

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/BuiltInCompressors.h"
#include "platform/vcm/libav/LibavCompressors.h"

#include <mutex>
#include <utility>

void RegisterLibavcodecCompressors(LibavConfigureDialog dialog) {
    RegisterBuiltInCompressors();
    static std::once_flag once;
    std::call_once(once, [dialog] {
        for (CompressorRegistration& registration : LibavModuleCompressors(dialog))
            RegisterCompressor(std::move(registration));
    });
}
