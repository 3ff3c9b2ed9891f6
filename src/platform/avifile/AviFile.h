// The AVIFile services: an AVI file written through streams, as the program's video
// output uses them.
//
// Every call answers with an AviStatus: the HRESULT (0 on success, an AVIERR_* code on
// failure), the errno of the system call that made it fail (0 when none did) and which
// call it answers, so the caller can show the system's reason. errno is not the channel.
//
// Life of a file: AVIFileInit; AVIFileOpenA (OF_WRITE | OF_CREATE); AVIFileCreateStreamA
// per stream; AVIMakeCompressedStream over the video stream; AVIStreamSetFormat at
// position 0; AVIStreamWrite of samples; AVIFileWriteData for extra chunks; release the
// streams, then AVIFileRelease, which completes the file (sizes patched, indexes written)
// with everything written before; AVIFileExit. Errors are sticky: after a failed write the
// file takes no more writes, but AVIFileRelease still completes what it holds.
#pragma once

#include "platform/Types.h"

#include <map>
#include <string>

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;

constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeTEXT = mmioFOURCC('t', 'x', 't', 's');
constexpr FOURCC comptypeDIB = mmioFOURCC('D', 'I', 'B', ' ');
constexpr FOURCC ckidLIST = mmioFOURCC('L', 'I', 'S', 'T');

constexpr DWORD AVIIF_KEYFRAME = 0x00000010;
constexpr DWORD AVICOMPRESSF_VALID = 0x00000008;

constexpr HRESULT MakeAviError(unsigned code) {
    return static_cast<HRESULT>(0x80044000u + code);
}
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviError(101);
constexpr HRESULT AVIERR_BADFORMAT = MakeAviError(102);
constexpr HRESULT AVIERR_MEMORY = MakeAviError(103);
constexpr HRESULT AVIERR_INTERNAL = MakeAviError(104);
constexpr HRESULT AVIERR_BADFLAGS = MakeAviError(105);
constexpr HRESULT AVIERR_BADPARAM = MakeAviError(106);
constexpr HRESULT AVIERR_BADSIZE = MakeAviError(107);
constexpr HRESULT AVIERR_BADHANDLE = MakeAviError(108);
constexpr HRESULT AVIERR_FILEREAD = MakeAviError(109);
constexpr HRESULT AVIERR_FILEWRITE = MakeAviError(110);
constexpr HRESULT AVIERR_FILEOPEN = MakeAviError(111);
constexpr HRESULT AVIERR_COMPRESSOR = MakeAviError(112); // 0x80044070
constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviError(113);
constexpr HRESULT AVIERR_READONLY = MakeAviError(114);
constexpr HRESULT AVIERR_NODATA = MakeAviError(115);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = MakeAviError(116);
constexpr HRESULT AVIERR_CANTCOMPRESS = MakeAviError(117);
constexpr HRESULT AVIERR_USERABORT = MakeAviError(198);
constexpr HRESULT AVIERR_ERROR = MakeAviError(199);

// The AVIFile calls, as a status names the one that answered.
enum class AviCall {
    None,
    FileOpen,
    FileCreateHidden,
    FilePublish,
    FileDiscard,
    FileCreateStream,
    MakeCompressedStream,
    StreamSetFormat,
    StreamWrite,
    FileWriteData,
    FileComplete,
    FileOpenForAppend,
};

// The call's name as messages show it: "AVIFileCreateStream", "AVIStreamSetFormat"...
const char* AviCallName(AviCall call);

// What an AVIFile call answers. True when it succeeded; compares with an AVIERR_* code.
struct AviStatus {
    AviStatus(HRESULT result = AVIERR_OK, int error = 0, AviCall answering = AviCall::None)
        : code(result), systemError(error), call(answering) {}

    HRESULT code;
    int systemError; // errno of the system call that failed; 0 when none did
    AviCall call;

    bool ok() const { return SUCCEEDED(code); }
    explicit operator bool() const { return ok(); }
    friend bool operator==(const AviStatus& status, HRESULT code) { return status.code == code; }
};

#pragma pack(push, 1)

// The stream header, single-byte-character form.
struct AVISTREAMINFOA {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

#pragma pack(pop)

// The video compression options: eleven fields in the platform's order. The two blocks
// (lpFormat, lpParms) are never carried by this program; they stay null.
struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// The library's version as Video for Windows reports it: major in the high byte of the
// high word, minor in its low byte (0x010A0000 is 1.10).
DWORD VideoForWindowsVersion();

void AVIFileInit();
void AVIFileExit();

AviStatus AVIFileOpenA(PAVIFILE* file, const char* path, UINT mode, const void* handler);

// Creates a new AVI file for writing under a hidden unique name beside `target`:
// "." + target's name without ".avi" + "-" + twelve random letters and digits + ".avi",
// made new, never over an existing file or through a link. Its path goes to *hiddenPath.
// Once the file holds its first frame (on disk, with an index) it is renamed to `target`,
// replacing a file or a link there; writing goes on in the same file. AVIERR_FILEOPEN,
// with the system's error, when it cannot be created.
AviStatus AviFileCreateHidden(PAVIFILE* file, const std::string& target, std::string* hiddenPath);
// Renames a hidden file to its target now, if that has not happened yet. AVIERR_FILEWRITE,
// with the rename's error, when it fails.
AviStatus AviFilePublish(PAVIFILE file);
// Whether the file is under its target name.
bool AviFileIsPublished(PAVIFILE file);
// Removes a hidden file that was never published: a run that wrote nothing leaves nothing.
// Further writes are refused; release it as usual.
AviStatus AviFileDiscard(PAVIFILE file);
AviStatus AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
AviStatus AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                  const AVICOMPRESSOPTIONS* options, const void* handler);
AviStatus AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);
// Appends `samples` samples at `start`. A start beyond the stream's end fills the gap
// with empty samples; a start before the end is refused with AVIERR_BADPARAM.
AviStatus AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG size,
                         DWORD flags, LONG* samplesWritten, LONG* bytesWritten);
AviStatus AVIFileWriteData(PAVIFILE file, DWORD chunkId, const void* data, LONG size);

// The stream's length in samples. After AviFileComplete, the samples the file holds.
LONG AVIStreamLength(PAVISTREAM stream);

// Completes the file now, as its last release would (sizes patched, indexes written), so
// that AVIStreamLength can say what reached it. AVIERR_FILEWRITE, with the system's error
// (the first write that failed), when some of it could not be written: the file then holds
// the samples that fitted, and its headers and index say so. Later writes are refused, and
// later calls answer the same.
AviStatus AviFileComplete(PAVIFILE file);

// Opens a video this program made to add frames to it: locked against a second writer
// (AVIERR_FILEOPEN with EWOULDBLOCK when another holds it), read back (AVIERR_BADFORMAT,
// with the reason in *refusal, when it is not one of ours or does not add up). Nothing is
// written to it until a sample is; see AviWriter::openForAppend. Its streams, in file
// order, come from AviFileGetStream.
struct AviFileFacts;
enum class AviReadEnd;
AviStatus AviFileOpenForAppend(PAVIFILE* file, const std::string& path, AviFileFacts* facts,
                               std::string* refusal, AviReadEnd* readEnd);
AviStatus AviFileGetStream(PAVIFILE file, PAVISTREAM* stream, size_t number);

// The record: the next video frame's picture name and the record's fields once that frame
// is in; and the fields for the completed file.
void AviFileNoteFrame(PAVIFILE file, const std::string& name,
                      const std::map<std::string, std::string>& fields);
void AviFileSetRecordFields(PAVIFILE file, const std::map<std::string, std::string>& fields);

unsigned long AVIStreamRelease(PAVISTREAM stream);
unsigned long AVIFileRelease(PAVIFILE file);
