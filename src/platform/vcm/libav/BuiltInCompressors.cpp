/*
 * Puts the program's compressors into the manager's list: two Motion JPEG ones straight away, and
 * those of the libav module as a deferred entry that loads when first needed. Loading looks up the
 * module's entry function, hands it a host structure with the dialog callback and collects its
 * registrations; on failure it prints the reason and returns none. The dialog pointer is shared
 * state that may be set before or after the module loads.
 */
#include "platform/vcm/libav/BuiltInCompressors.h"

#include "platform/modules/Module.h"
#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavModule.h"
#include "platform/vcm/libav/TurboJpegCompressor.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

void LeftOut(const std::string& why) {
    std::fprintf(stderr, "kinoloom: the libavcodec compressors are not installed: %s\n",
                 why.c_str());
}

std::atomic<LibavConfigureDialog>& ConfigureDialog() {
    static std::atomic<LibavConfigureDialog> dialog{nullptr};
    return dialog;
}

// What the module's compressors call to show their options: the dialog set by then.
int ShowConfigureDialog(void* owner, const LibavEntry& entry, LibavSettings& settings) {
    // Read once into a local, so the pointer tested is the one called even if another thread
    // replaces it. Without a dialog the answer is -1.
    const LibavConfigureDialog dialog = ConfigureDialog().load();
    return dialog ? dialog(owner, entry, settings) : -1;
}

std::vector<CompressorRegistration> LoadLibavModule(const std::string& path) {
    const ModuleSymbol entry = LoadModuleSymbol(path, kLibavModuleEntry);
    if (entry.address == nullptr) {
        LeftOut(entry.error);
        return {};
    }
    // Lives only for this call, so the module has to copy what it keeps of it.
    LibavModuleHost host;
    host.showConfigureDialog = &ShowConfigureDialog;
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
        // Dereferenced at once and captured by both `open` functions, so the entry must exist and
        // outlive the registrations.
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
        // A temporary instance, made only to be described.
        copied.info = CopiedJpegCompressor(*motionJpeg).describe();
        copied.open = [motionJpeg](UINT) -> std::unique_ptr<Compressor> {
            return std::make_unique<CopiedJpegCompressor>(*motionJpeg);
        };
        RegisterCompressor(std::move(copied));
    });
}

void SetLibavConfigureDialog(LibavConfigureDialog dialog) {
    ConfigureDialog().store(dialog);
}

void RegisterProgramCompressors(const std::string& programFolder) {
    RegisterBuiltInCompressors();
    DeferredCompressors module;
    module.fccHandlers = LibavModuleCodes();
    // The path is captured by value because this runs long after the function has returned. Folder
    // and file name are joined as they are, with no separator added.
    module.load = [path = programFolder + kLibavModuleFile] { return LoadLibavModule(path); };
    RegisterDeferredCompressors(std::move(module));
}
