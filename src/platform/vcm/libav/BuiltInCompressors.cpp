#include "platform/vcm/libav/BuiltInCompressors.h"

#include "platform/modules/Module.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavModule.h"
#include "platform/vcm/libav/TurboJpegCompressor.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

void LeftOut(const std::string& why) {
    std::fprintf(stderr, "kinoloom: the libavcodec compressors are not installed: %s\n",
                 why.c_str());
}

std::vector<CompressorRegistration> LoadLibavModule(const std::string& path,
                                                    LibavConfigureDialog dialog) {
    const ModuleSymbol entry = LoadModuleSymbol(path, kLibavModuleEntry);
    if (entry.address == nullptr) {
        LeftOut(entry.error);
        return {};
    }
    LibavModuleHost host;
    host.showConfigureDialog = dialog;
    std::vector<CompressorRegistration> compressors;
    if (!reinterpret_cast<LibavModuleEntryFunction*>(entry.address)(&host, &compressors)) {
        LeftOut(path + " belongs to another build of the program");
        return {};
    }
    return compressors;
}

} // namespace

void RegisterBuiltInCompressors() {
    static std::once_flag once;
    std::call_once(once, [] {
        const LibavEntry* motionJpeg = FindLibavEntry(kMotionJpegCode);
        CompressorRegistration encoded;
        encoded.fccHandler = kMotionJpegCode;
        encoded.info = LibavInfo(*motionJpeg);
        encoded.open = [motionJpeg](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<TurboJpegCompressor>(*motionJpeg);
        };
        RegisterCompressor(std::move(encoded));
        // Right after Motion JPEG in the list: the same stream, the pictures' own bytes.
        CompressorRegistration copied;
        copied.fccHandler = kCopiedJpegCode;
        copied.info = CopiedJpegCompressor(*motionJpeg).describe();
        copied.open = [motionJpeg](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<CopiedJpegCompressor>(*motionJpeg);
        };
        RegisterCompressor(std::move(copied));
    });
}

void RegisterProgramCompressors(const std::string& programFolder, LibavConfigureDialog dialog) {
    RegisterBuiltInCompressors();
    DeferredCompressors module;
    module.fccHandlers = LibavModuleCodes();
    module.load = [path = programFolder + kLibavModuleFile, dialog] {
        return LoadLibavModule(path, dialog);
    };
    RegisterDeferredCompressors(std::move(module));
}
