#include "platform/videofile/libav/LibavVideoFiles.h"

#include "platform/avifile/AviFile.h"
#include "platform/modules/Module.h"
#include "platform/videofile/libav/LibavVideoFileMaker.h"
#include "platform/videofile/libav/LibavVideoFileModule.h"

#include <mutex>

namespace {

struct Makers {
    std::mutex lock;
    LibavVideoFileMaker maker;  // set once loaded or linked
    std::string modulePath;     // where to load it from, when not loaded yet
    std::string missing;        // why it could not be loaded
    bool tried = false;
};

Makers& TheMakers() {
    static Makers makers;
    return makers;
}

constexpr const char* kModuleFile = "kinoloom-libav.so";

// Loads the module once; the maker, or why there is none, from then on.
void LoadLocked(Makers& makers) {
    if (makers.maker || makers.tried)
        return;
    makers.tried = true;
    if (makers.modulePath.empty()) {
        makers.missing = "no place to load the libavcodec module from";
        return;
    }
    const ModuleSymbol entry = LoadModuleSymbol(makers.modulePath, kLibavVideoFileEntry);
    if (entry.address == nullptr) {
        makers.missing = entry.error;
        return;
    }
    auto* function = reinterpret_cast<LibavVideoFileEntryFunction*>(entry.address);
    const std::string path = makers.modulePath;
    makers.maker = [function, path](VideoContainer container, const std::string& target) {
        LibavVideoFileRequest request;
        request.container = container;
        request.target = target;
        CreatedVideoFile created;
        if (!function(&request, &created)) {
            created.status.code = AVIERR_NOCOMPRESSOR;
            created.status.call = kLibavVideoFileEntry;
            created.status.detail = path + " belongs to another build of the program";
        }
        return created;
    };
}

} // namespace

void UseLibavVideoFilesFrom(const std::string& programFolder) {
    Makers& makers = TheMakers();
    const std::lock_guard hold(makers.lock);
    makers.modulePath = programFolder + kModuleFile;
}

void UseLibavVideoFileMaker(LibavVideoFileMaker maker) {
    Makers& makers = TheMakers();
    const std::lock_guard hold(makers.lock);
    makers.maker = std::move(maker);
}

std::string LibavVideoFilesMissing() {
    Makers& makers = TheMakers();
    const std::lock_guard hold(makers.lock);
    LoadLocked(makers);
    return makers.maker ? std::string() : makers.missing;
}

CreatedVideoFile CreateLibavContainerFile(VideoContainer container, const std::string& target) {
    LibavVideoFileMaker maker;
    std::string missing;
    {
        Makers& makers = TheMakers();
        const std::lock_guard hold(makers.lock);
        LoadLocked(makers);
        maker = makers.maker;
        missing = makers.missing;
    }
    if (!maker) {
        CreatedVideoFile none;
        none.status.code = AVIERR_NOCOMPRESSOR;
        none.status.call = "dlopen";
        none.status.detail = missing;
        return none;
    }
    return maker(container, target);
}
