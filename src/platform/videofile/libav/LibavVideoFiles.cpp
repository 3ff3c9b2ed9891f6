/*
 * Keeps one process-wide maker of MP4 and Matroska files, either linked in or resolved from the
 * module on first need. The module's path has to be set before the first load; a load may then be
 * started ahead, and the calls that need its outcome wait for it, or do the loading themselves if
 * none was started. One mutex guards this shared state, and the maker is called only after the
 * mutex is released. A failed load is remembered and not repeated.
 */
#include "platform/videofile/libav/LibavVideoFiles.h"

#include "platform/avifile/AviFile.h"
#include "platform/modules/Module.h"
#include "platform/videofile/libav/LibavVideoFileMaker.h"
#include "platform/videofile/libav/LibavVideoFileModule.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Makers {
    std::mutex lock;
    LibavVideoFileMaker maker;  // set once loaded or linked
    std::string modulePath;     // where to load it from, when not loaded yet
    std::string missing;        // why it could not be loaded
    bool tried = false;
    // Declared last, so destroyed first: giving up the last reference to a std::async result waits
    // for its thread, which still uses the lock and fields above.
    std::shared_future<void> loading; // a load started ahead, if any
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
    // Set before the attempt, so a failure is final: later calls return at once and `missing`
    // keeps its reason.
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
    // Copied because the closure outlives this call and runs without the lock that guards
    // modulePath.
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

// Waits for a load started ahead.
void AwaitLoading(Makers& makers) {
    // The future is copied under the lock but waited on without it: the loading thread needs the
    // same lock, so waiting while holding it would deadlock.
    std::shared_future<void> loading;
    {
        const std::lock_guard hold(makers.lock);
        loading = makers.loading;
    }
    if (loading.valid())
        loading.wait();
}

std::string StartLoadingLibavVideoFiles() {
    Makers& makers = TheMakers();
    const std::lock_guard hold(makers.lock);
    // A load still under way answers with an empty string; only a finished, failed try has a
    // reason to return.
    if (makers.maker || makers.tried || makers.loading.valid())
        return makers.maker || !makers.tried ? std::string() : makers.missing;
    struct stat info {};
    if (makers.modulePath.empty() || stat(makers.modulePath.c_str(), &info) != 0) {
        // Saved before the strings below are built, which may change errno. With an empty path
        // stat is skipped and the value goes unused.
        const int error = errno;
        makers.tried = true;
        makers.missing = makers.modulePath.empty()
                             ? std::string("no place to load the libavcodec module from")
                             : makers.modulePath + ": " + std::strerror(error);
        return makers.missing;
    }
    // The new thread blocks on the mutex until this function returns and releases it.
    makers.loading = std::async(std::launch::async, [&makers] {
                         const std::lock_guard loadHold(makers.lock);
                         LoadLocked(makers);
                     }).share();
    return {};
}

std::string LibavVideoFilesMissing() {
    Makers& makers = TheMakers();
    AwaitLoading(makers);
    const std::lock_guard hold(makers.lock);
    LoadLocked(makers);
    return makers.maker ? std::string() : makers.missing;
}

CreatedVideoFile CreateLibavContainerFile(VideoContainer container, const std::string& target) {
    LibavVideoFileMaker maker;
    std::string missing;
    {
        Makers& makers = TheMakers();
        AwaitLoading(makers);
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
