// The file-level AVIFile calls: library use count, opening, streams, extra chunks and
// the release that completes the file.
#include "platform/avifile/AviFileTesting.h"
#include "platform/avifile/AviObjects.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviStream.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

namespace {
// Turns the file-level calls into work on the one writer inside each file object: arguments are
// checked here, the writer does the job, and its result comes back as an AviStatus that names the
// call. A file object begins in one of the three opening calls, for a plain new file, a hidden one
// or an existing video. Stream handles made here carry the file and a stream number. The last
// release completes the file and deletes the object. The use count below stands apart: no opening
// call looks at it.
std::atomic<int> initCount{0};
}

DWORD VideoForWindowsVersion() {
    return 0x010A0000;
}

void AVIFileInit() {
    ++initCount;
}

// Lowers the count by compare-and-swap so that it stops at zero: a failed exchange reloads count,
// and the loop tests it again before the next try. A plain decrement could go below zero when
// there are more exits than inits.
void AVIFileExit() {
    int count = initCount.load();
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
}

int AviFileInitCountForTesting() {
    return initCount.load();
}

const char* AviCallName(AviCall call) {
    switch (call) {
    case AviCall::None:
        break;
    case AviCall::FileOpen:
        return "AVIFileOpen";
    case AviCall::FileCreateHidden:
        return "AviFileCreateHidden";
    case AviCall::FilePublish:
        return "AviFilePublish";
    case AviCall::FileDiscard:
        return "AviFileDiscard";
    case AviCall::FileCreateStream:
        return "AVIFileCreateStream";
    case AviCall::MakeCompressedStream:
        return "AVIMakeCompressedStream";
    case AviCall::StreamSetFormat:
        return "AVIStreamSetFormat";
    case AviCall::StreamWrite:
        return "AVIStreamWrite";
    case AviCall::FileWriteData:
        return "AVIFileWriteData";
    case AviCall::FileComplete:
        return "AviFileComplete";
    case AviCall::FileOpenForAppend:
        return "AviFileOpenForAppend";
    }
    // Reached for None and for a value outside the enumeration.
    return "";
}

AviStatus AVIFileOpenA(PAVIFILE* file, const char* path, UINT mode, const void* /*handler*/) {
    constexpr AviCall call = AviCall::FileOpen;
    if (file == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *file = nullptr;
    if (path == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    // Only writing a new file is provided; reading files back is not needed here.
    if ((mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return {AVIERR_UNSUPPORTED, 0, call};
    OpenedOutput opened = openFileOutput(path);
    if (!opened.output)
        return {AVIERR_FILEOPEN, opened.error, call};
    *file = new AviFileObject(std::move(opened.output));
    return {AVIERR_OK, 0, call};
}

AviStatus AviFileCreateHidden(PAVIFILE* file, const std::string& target, std::string* hiddenPath) {
    constexpr AviCall call = AviCall::FileCreateHidden;
    if (file == nullptr || hiddenPath == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *file = nullptr;
    // The folder keeps its slash: "out/trip.avi" gives "out/" and "trip", while a bare "trip.avi"
    // gives an empty folder. The ending is matched by exact case, and a target named just ".avi"
    // keeps its whole name as the stem.
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string stem = target.substr(slash == std::string::npos ? 0 : slash + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".avi") == 0)
        stem.resize(stem.size() - 4);
    // A folder of the target's name could never be replaced: say so now, not at the end.
    struct stat existing {};
    // lstat looks at the name itself, so a symbolic link to a folder does not count as a folder
    // here.
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return {AVIERR_FILEOPEN, EISDIR, call};
    OpenedOutput opened = createHiddenFileOutput(folder, stem, ".avi", hiddenPath);
    if (!opened.output)
        return {AVIERR_FILEOPEN, opened.error, call};
    *file = new AviFileObject(std::move(opened.output));
    (*file)->writer.publishAtFirstFrame(*hiddenPath, target);
    return {AVIERR_OK, 0, call};
}

AviStatus AviFilePublish(PAVIFILE file) {
    constexpr AviCall call = AviCall::FilePublish;
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    const int error = file->writer.publish();
    return {error == 0 ? AVIERR_OK : AVIERR_FILEWRITE, error, call};
}

bool AviFileIsPublished(PAVIFILE file) {
    return file != nullptr && file->writer.published();
}

AviStatus AviFileDiscard(PAVIFILE file) {
    constexpr AviCall call = AviCall::FileDiscard;
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // Its answer is dropped, so the status returned tells only whether the discard worked. The
    // object itself lives on and still has to be released.
    AviFileComplete(file); // closes it; what it held is of no use
    const int error = file->writer.discard();
    return {error == 0 ? AVIERR_OK : AVIERR_FILEWRITE, error, call};
}

AviStatus AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info) {
    constexpr AviCall call = AviCall::FileCreateStream;
    if (stream == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *stream = nullptr;
    // Checked after the stream pointer is cleared, so a caller with a bad file handle is left with
    // a null stream, not a stale one.
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    if (info == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    size_t number = 0;
    const AviStatus result = AnswerOf(call, file->writer.addStream(*info, &number));
    if (!result)
        return result;
    *stream = new FileStream(file, number);
    return result;
}

AviStatus AVIFileWriteData(PAVIFILE file, DWORD chunkId, const void* data, LONG size) {
    constexpr AviCall call = AviCall::FileWriteData;
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // A negative size would become a huge count in the cast to size_t below. Null data is accepted
    // with size 0.
    if (size < 0 || (data == nullptr && size > 0))
        return {AVIERR_BADPARAM, 0, call};
    // A "LIST" chunk's data begins with its list type, so it is stored as it comes.
    return AnswerOf(call, file->writer.addExtraChunk(chunkId, data, static_cast<size_t>(size)));
}

AviStatus AviFileComplete(PAVIFILE file) {
    constexpr AviCall call = AviCall::FileComplete;
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // Finishing happens once; later calls, the one made by the last release among them, answer the
    // stored result.
    if (!file->writer.finished()) {
        const int error = file->writer.finish();
        file->completed = {error == 0 ? AVIERR_OK : AVIERR_FILEWRITE, error, call};
    }
    return file->completed;
}

unsigned long AddRefAviFile(PAVIFILE file) {
    return ++file->references;
}

// Answers the references left, not whether completing the file worked: a caller who needs that
// result calls AviFileComplete while still holding a reference.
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

void AviFileKillAtForTesting(PAVIFILE file, AviWriterStep step, int nth) {
    file->writer.killAtForTesting(step, nth);
}

AviStatus AviFileOpenForAppend(PAVIFILE* file, const std::string& path, AviFileFacts* facts,
                               std::string* refusal, AviReadEnd* readEnd) {
    constexpr AviCall call = AviCall::FileOpenForAppend;
    if (file == nullptr || facts == nullptr || refusal == nullptr || readEnd == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *readEnd = AviReadEnd::ReadFailed;
    *file = nullptr;
    uint64_t size = 0;
    OpenedOutput opened = openFileForUpdate(path.c_str(), &size);
    if (!opened.output)
        return {AVIERR_FILEOPEN, opened.error, call};
    int error = 0;
    const std::unique_ptr<AviSource> source = FileSource(path.c_str(), &error);
    if (!source)
        return {AVIERR_FILEREAD, error, call};
    // The facts are read through a second, separate opening of the same path; the one for update
    // above is what the writer goes on with.
    AviReadResult read = ReadAviFacts(*source);
    *readEnd = read.end;
    if (!read.ok()) {
        *refusal = read.reason;
        // A file that could not be read is told apart from one that was read but cannot be
        // continued; the refusal text is set in both cases, but not for the failures to open
        // above.
        return {read.end == AviReadEnd::ReadFailed ? AVIERR_FILEREAD : AVIERR_BADFORMAT, 0, call};
    }
    *facts = std::move(read.facts);
    *file = new AviFileObject(std::move(opened.output));
    (*file)->writer.openForAppend(*facts, size);
    return {AVIERR_OK, 0, call};
}

AviStatus AviFileGetStream(PAVIFILE file, PAVISTREAM* stream, size_t number) {
    constexpr AviCall call = AviCall::FileCreateStream;
    if (stream == nullptr)
        return {AVIERR_BADPARAM, 0, call};
    *stream = nullptr;
    if (file == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // Streams count from 0, so with two streams 0 and 1 are valid and 2 answers AVIERR_NODATA.
    if (number >= file->writer.streamCount())
        return {AVIERR_NODATA, 0, call};
    *stream = new FileStream(file, number);
    return {AVIERR_OK, 0, call};
}

// The writer ties the note to the video track's current length, so it must come before its frame
// is written: with 12 frames in the track, the note belongs to position 12. A note made after the
// write would go to the following frame.
void AviFileNoteFrame(PAVIFILE file, const std::string& name,
                      const std::map<std::string, std::string>& fields) {
    if (file != nullptr)
        file->writer.noteFrame(name, fields);
}

// The new map replaces the one set before as a whole; fields are not merged.
void AviFileSetRecordFields(PAVIFILE file, const std::map<std::string, std::string>& fields) {
    if (file != nullptr)
        file->writer.setFinalFields(fields);
}
