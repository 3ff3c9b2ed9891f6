// One video compressor instance behind a typed interface: asked whether it takes a frame
// format, opened for one stream, fed our frames one at a time, flushed and closed.
//
// Frames are 24-bit BGR rows padded to 4 bytes, bottom-up for a positive biHeight. Every
// call answers with a value or the error that stopped it; nothing travels through errno.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

constexpr DWORD VIDCF_QUALITY = 0x0001;
constexpr DWORD VIDCF_CRUNCH = 0x0002;
constexpr DWORD VIDCF_TEMPORAL = 0x0004;
constexpr DWORD VIDCF_FASTTEMPORALC = 0x0020;

// 568 bytes: the names are UTF-16.
struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    char16_t szName[16];
    char16_t szDescription[128];
    char16_t szDriver[128];
};
static_assert(sizeof(ICINFO) == 568);

// What kind of failure a compressor call met.
enum class CompressorFailure {
    Unsupported, // the compressor has no such function
    BadFormat,   // it does not take this frame format or size
    NoMemory,
    Internal, // the encoder library failed in a way that is not the caller's fault
    BadSize,  // a buffer is shorter than the format says
    NotOpen,  // encode before open, or after a failure that ended the stream
    Failed,   // any other refusal of the encoder library
};

struct CompressorError {
    CompressorFailure failure = CompressorFailure::Failed;
    const char* call = ""; // the call that failed, for the log: "avcodec_open2", "encode"
    bool operator==(const CompressorError&) const = default;
};

// A value, or the error that prevented it.
template <class T> class CompressorResult {
public:
    CompressorResult(T value) : state_(std::move(value)) {}
    CompressorResult(CompressorError error) : state_(error) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const CompressorError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, CompressorError> state_;
};

// Success without a value.
struct Done {};
using CompressorStatus = CompressorResult<Done>;

// How a stream is to be compressed.
struct CompressorSettings {
    DWORD quality = 0xFFFFFFFFu; // 0..10000; all bits set: the compressor's default
};

// The stream format a compressor writes: its BITMAPINFOHEADER, then its private data.
struct StreamFormat {
    std::vector<BYTE> bytes;
    const BITMAPINFOHEADER& header() const {
        return *reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    }
};

// One compressed frame. The bytes belong to the compressor and stay valid until its next
// call.
struct EncodedFrame {
    std::span<const BYTE> bytes;
    bool keyFrame = false;
};

class Compressor {
public:
    virtual ~Compressor() = default;

    // Names and VIDCF_* flags, as the list of compressors shows them.
    virtual ICINFO describe() const = 0;
    // The quality the compressor starts at, 0..10000; nothing when it does not say.
    virtual std::optional<DWORD> defaultQuality() const { return std::nullopt; }
    // The key-frame interval of a temporal compressor; nothing for intra-only ones.
    virtual std::optional<DWORD> defaultKeyFrameRate() const { return std::nullopt; }
    // True when every frame stands alone: such frames may be encoded in parallel, one
    // instance per thread, and give the same bytes in any order.
    virtual bool intraOnly() const = 0;

    // Whether it takes frames of this format (24-bit BI_RGB of a size it can encode).
    virtual CompressorStatus accepts(const BITMAPINFOHEADER& input) const = 0;
    // Starts a stream of frames of `input`'s format; answers the stream format.
    virtual CompressorResult<StreamFormat> open(const BITMAPINFOHEADER& input,
                                                const CompressorSettings& settings) = 0;
    // Compresses one whole frame (`size` bytes of rows) into one chunk.
    virtual CompressorResult<EncodedFrame> encode(const BYTE* pixels, size_t size,
                                                  bool keyFrame) = 0;
    // Ends the stream. Our compressors hold no frames back, so there is nothing to drain;
    // a compressor that would still give a frame here is a fault of its configuration.
    virtual CompressorStatus flush() = 0;
    virtual void close() = 0;

    // True when the pictures' own JPEG bytes may be written as frames (the stream is
    // Motion JPEG); encode() then serves the pictures that cannot be copied.
    virtual bool copiesPictures() const { return false; }

    // Its own configuration dialog, owned by `owner` (a QWidget* or null): 1 after OK,
    // 0 after Cancel, -1 when it has none or none can be shown here.
    virtual bool configurable() const { return false; }
    virtual int configure(void* /*owner*/) { return -1; }
};

// Where the stream wants key frames: the first frame, and every `keyFrameEvery` frames
// when that is set (otherwise the compressor's own rhythm decides the rest).
inline bool KeyFrameWanted(int64_t position, DWORD keyFrameEvery) {
    return position == 0 ||
           (keyFrameEvery != 0 && position % static_cast<int64_t>(keyFrameEvery) == 0);
}

// Bytes of one frame of our 24-bit rows (padded to 4 bytes) at this size.
inline size_t Bgr24FrameBytes(int width, int height) {
    return ((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}) * static_cast<size_t>(height);
}
