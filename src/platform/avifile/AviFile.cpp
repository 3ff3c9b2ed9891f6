// The file-level AVIFile calls: library use count, opening, streams, extra chunks and
// the release that completes the file.
#include "platform/avifile/AviFileTesting.h"
#include "platform/avifile/AviObjects.h"
#include "platform/avifile/AviStream.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

namespace {
std::atomic<int> initCount{0};
}

DWORD VideoForWindowsVersion() {
    return 0x010A0000;
}

void AVIFileInit() {
    ++initCount;
}

void AVIFileExit() {
    int count = initCount.load();
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
}

int AviFileInitCountForTesting() {
    return initCount.load();
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, UINT mode, const void* /*handler*/) {
    if (file == nullptr)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (path == nullptr)
        return AVIERR_BADPARAM;
    // Only writing a new file is provided; reading files back is not needed here.
    if ((mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    std::unique_ptr<AviOutput> output = openFileOutput(path);
    if (!output)
        return AVIERR_FILEOPEN; // errno from open() stays the last error
    *file = new AviFileObject(std::move(output));
    return AVIERR_OK;
}

HRESULT AviFileCreateHidden(PAVIFILE* file, const std::string& target, std::string* hiddenPath) {
    if (file == nullptr || hiddenPath == nullptr)
        return AVIERR_BADPARAM;
    *file = nullptr;
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string stem = target.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".avi") == 0)
        stem.resize(stem.size() - 4);
    // A folder of the target's name could never be replaced: say so now, not at the end.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return AVIERR_FILEOPEN;
    }
    std::unique_ptr<AviOutput> output = createHiddenFileOutput(folder, stem, ".avi", hiddenPath);
    if (!output)
        return AVIERR_FILEOPEN; // errno from open() stays the last error
    *file = new AviFileObject(std::move(output));
    (*file)->writer.publishAtFirstFrame(*hiddenPath, target);
    return AVIERR_OK;
}

HRESULT AviFilePublish(PAVIFILE file) {
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    return file->writer.publish() ? AVIERR_OK : AVIERR_FILEWRITE;
}

bool AviFileIsPublished(PAVIFILE file) {
    return file != nullptr && file->writer.published();
}

HRESULT AviFileDiscard(PAVIFILE file) {
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    AviFileComplete(file); // closes it; what it held is of no use
    return file->writer.discard() ? AVIERR_OK : AVIERR_FILEWRITE;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info) {
    if (stream == nullptr)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    if (info == nullptr)
        return AVIERR_BADPARAM;
    size_t number = 0;
    const HRESULT result = file->writer.addStream(*info, &number);
    if (FAILED(result))
        return result;
    *stream = new FileStream(file, number);
    return AVIERR_OK;
}

HRESULT AVIFileWriteData(PAVIFILE file, DWORD chunkId, const void* data, LONG size) {
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    if (size < 0 || (data == nullptr && size > 0))
        return AVIERR_BADPARAM;
    // A "LIST" chunk's data begins with its list type, so it is stored as it comes.
    return file->writer.addExtraChunk(chunkId, data, static_cast<size_t>(size));
}

HRESULT AviFileComplete(PAVIFILE file) {
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    if (file->writer.finished())
        return file->completed;
    const int saved = errno;
    file->completed = file->writer.finish() ? AVIERR_OK : AVIERR_FILEWRITE;
    if (file->completed == AVIERR_OK)
        errno = saved;
    return file->completed;
}

unsigned long AddRefAviFile(PAVIFILE file) {
    return ++file->references;
}

unsigned long AVIFileRelease(PAVIFILE file) {
    if (file == nullptr)
        return 0;
    if (--file->references > 0)
        return file->references;
    AviFileComplete(file);
    delete file;
    return 0;
}

void AviFileLimitWritesForTesting(PAVIFILE file, uint64_t limit, int error) {
    file->writer.limitForTesting(limit, error);
}
