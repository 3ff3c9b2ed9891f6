// Turning one JPEG picture into a frame: in-process with libjpeg-turbo (the default), or by
// running the decoder program `djpeg` as a child process into a private temporary bitmap.
// Both give the same pixels and the same decisions. Thread-safe: no shared state, so any
// number of pictures may be decoded at once on different threads.
#pragma once

#include "pipeline/FrameBitmap.h"
#include "pipeline/FrameFit.h"
#include "platform/faults/FaultGuard.h"
#include "platform/files/TemporaryFile.h"
#include "platform/jpeg/JpegInfo.h"
#include "platform/jpeg/JpegStructure.h"
#include "settings/RunSettings.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

struct DecodeOptions {
    DecoderKind decoder = DecoderKind::Builtin;
    std::string djpegPath;          // Djpeg: the program; empty means DecoderPath()
    std::string temporaryFolder;    // Djpeg: where its private bitmap files go (the output folder)
    int timeLimitSeconds = 60;      // a decode running longer is ended, its picture failed
    // The most one picture may need (DecodeNeedBytes): a picture that needs more fails
    // before anything large is allocated for it. 0: no limit.
    uint64_t memoryLimitBytes = 0;
    bool followOrientation = true;  // turn the frame upright by the EXIF Orientation tag
    bool keepWarnedPictures = true; // keep pictures whose only warnings are extraneous bytes
    bool expandGrayscale = true;    // one-channel pictures become gray 24-bit frames
    // Colour samples replicated over their blocks (djpeg -nosmooth), for frames that only
    // go to a 4:2:0 JPEG encoder: it gets the picture's colour back as stored.
    bool replicateChroma = false;
    // Frames as planes of YCbCr 4:2:0 (JpegPlanesCode) for the Motion JPEG or H.264 encoder, straight
    // from the decoder where the picture is stored so: only for runs whose frames go to it
    // alone (nothing measured, scaled or fitted; the built-in decoder). A kept bitmap is the
    // planes turned back into BGR.
    bool jpegPlanes = false;
    bool keepJpegBytes = false;     // hand the file's bytes back (for copying them as frames)
    // With keepJpegBytes: a picture whose markers show it whole and copyable as it is stored
    // is only parsed, not decoded (no frame), for runs that copy and measure nothing.
    // Only pictures stored at this size are parsed (the reference's): one of another size
    // is left out, and decoding it gives the run log the decoder's words about it.
    bool parseCopyable = false;
    uint32_t parseWidth = 0;
    uint32_t parseHeight = 0;
    bool keepBitmapFile = false;    // Djpeg: hand its bitmap file back (KeepTempFiles)
    bool reportSystemFailures = true; // Djpeg: show a failed system call (Verbose)
    // A video of this size: every picture is scaled while it decodes (to the least DCT scale
    // still as large, then resampled), turned and placed by fitMode in a frame of this size.
    // 0x0: every picture becomes a frame of its own (upright) size.
    FrameSize videoSize;
    FitMode fitMode = FitMode::Letterbox;
    // Frames of an odd width or height get one more column or row (copies of the edge):
    // the compressor takes only even sides.
    bool padToEven = false;
};

enum class DecodeResult {
    Decoded,
    DecodedWithWarning, // only "extraneous bytes" warnings: the frame is whole
    Failed,
    Stopped, // the stop token was seen; no frame
    Fault,   // a processor fault parked the thread decoding it (see fault); no frame
};

// Why a picture failed, for callers that treat some failures apart.
enum class DecodeFailure {
    None,
    Unreadable,        // the picture file could not be read
    Corrupt,           // the library (or djpeg) reported an error or a warning that breaks it
    Grayscale,         // a one-channel picture while expandGrayscale is off
    DecoderNotStarted, // djpeg could not be started (reason: string 14)
    TimedOut,          // djpeg ran past the time limit and was ended
    NoBitmap,          // djpeg left no bitmap, or a short or unusable one
    TemporaryFile,     // the private bitmap file could not be created or read
    TooLarge,          // a frame of that size cannot be held, or it needs more than the limit
};

struct DecodedPicture {
    DecodeResult result = DecodeResult::Failed;
    DecodeFailure failure = DecodeFailure::None;
    FrameBitmap frame; // upright, 24-bit; empty unless Decoded or DecodedWithWarning
    // What the decoder said, for the run log under the picture's name: libjpeg's messages
    // (as djpeg prints them) or djpeg's own output; at most DecoderOutputLimit bytes, then
    // one line saying how much more was cut.
    std::string output;
    std::string reason; // one line for the status line and the summary; empty when decoded
    bool parsedOnly = false; // Decoded, but only parsed (parseCopyable): no frame
    bool fitted = false;     // the frame is the picture scaled or placed, not its own pixels
    bool padded = false;     // the frame got a column or row more (padToEven)
    JpegInfo info;      // the file's facts (size as stored, coding process, orientation)
    std::vector<uint8_t> jpegBytes; // the file when keepJpegBytes was asked
    JpegStructure structure;        // of jpegBytes: whether they can be a frame, where EOI is
    TemporaryFile bitmapFile;       // djpeg's bitmap when keepBitmapFile was asked
    EXCEPTION_RECORD fault{};       // Fault: what the processor reported
};

constexpr size_t DecoderOutputLimit = 64 * 1024;

// Called once per picture when its needs are known from the header the decoder read, before
// anything large is allocated for it: true once they may be held (it may wait for room),
// false when the run stopped first. Empty: no budget to keep.
using ReserveBytes = std::function<bool(uint64_t bytes)>;

DecodedPicture DecodePicture(const std::string& picturePath, const DecodeOptions& options,
                             std::stop_token stop);
// The same, decoding into `recycled`'s pixel buffer when it is large enough (a frame the
// caller is done with), so a run's steady path allocates no frame per picture, and
// reserving what the picture needs through `reserve`.
// `recycledBytes`: a buffer to read the file into (see BytesPool).
DecodedPicture DecodePicture(const std::string& picturePath, const DecodeOptions& options,
                             std::stop_token stop, FrameBitmap recycled,
                             const ReserveBytes& reserve = {},
                             std::vector<uint8_t> recycledBytes = {});

// For tests only: `hook` runs first in every decode, on the decoding thread, so a test can
// make a real processor fault happen where a hostile picture would make one. nullptr: none.
using DecodeTestHook = void (*)(const std::string& picturePath);
void SetDecodeTestHook(DecodeTestHook hook);

// A picture's size as a frame shows it: turned by its orientation when that is followed.
FrameSize UprightSize(const JpegInfo& info, bool followOrientation);
// The size a picture is decoded at, as stored, for an upright size.
FrameSize StoredSizeOf(FrameSize upright, const JpegInfo& info, bool followOrientation);

// The video's size for a run's choices and the reference picture's upright size: the size
// asked for (its height following the picture's shape when not given), or the picture's
// own when pictures of other sizes are fitted; 0x0 when nothing is fitted.
FrameSize RunVideoSize(const RunSettings& choices, FrameSize reference);
// The same for the first of `count` pictures whose header reads (`pathOf` names each): the
// size pictures decode to before the reference is known.
FrameSize FirstVideoSize(const RunSettings& choices, size_t count,
                         const std::function<std::string(size_t)>& pathOf);

// A run's decoding from its settings, with djpeg's bitmaps in `temporaryFolder`: one place,
// so a conversion and an analysis of the same folder decode alike.
DecodeOptions RunDecodeOptions(const RunSettings& choices, const std::string& temporaryFolder);

// The decoder program's path: "djpeg" (with the platform's executable suffix) beside the
// executable.
std::string DecoderPath();

// Removes the private bitmaps of runs that died in `folder` (the output folder); files of
// live decoders are left alone. How many were removed.
int RemoveAbandonedBitmaps(const std::string& folder);

// What became of "Kinoloom.bmp" at the end of a run with KeepTempFiles.
enum class KeptBitmap {
    Written,  // it holds the last decoded picture
    NotAFile, // something other than a regular file has that name: left alone
    Failed,   // it could not be written (message says why)
    Nothing,  // no picture was decoded
};
struct KeepBitmapResult {
    KeptBitmap outcome = KeptBitmap::Nothing;
    std::string message; // for the run to show; empty when written
};

// Leaves the last decoded picture as `bitmapPath` (output folder + "Kinoloom.bmp"): djpeg's
// own bitmap file renamed into place when the picture holds one, else the frame written
// new to a temporary file there and renamed. The name itself is never opened for writing.
KeepBitmapResult KeepLastBitmap(DecodedPicture& last, const std::string& bitmapPath);
