// Frames compressed off the caller's thread and handed, in frame order, to ONE writer
// thread. Intra-only compressors run one instance per encoder thread, so several frames
// are compressed at once; a temporal compressor runs as one instance on one thread. The
// chunks are the same bytes in the same order whatever the number of threads.
//
// A frame handed over with its owner is read in place, never copied: the encoder holds
// the owner until the frame is compressed (or written, when frames pass through).
// The frames in flight are bounded by a memory budget and by the encoder threads running:
// one frame per busy thread and one waiting; submit() waits while they are all taken.
// Started on demand, the threads grow one at a time while frames keep waiting for an
// encoder, up to the number asked for, and fewer may be busy at once again while threads
// keep standing idle, so a fast compressor does not take a core and a frame for nothing.
// A failed write, a failing compressor or a processor fault in a compressor stops the
// encoder at once; the frames before it are still written, nothing after it is. A fault
// parks the compressor's thread (platform/faults): that instance is never touched again.
#pragma once

#include "platform/faults/FaultGuard.h"
#include "platform/vcm/Compressor.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

// One chunk for the writer: a frame's compressed bytes and, when the frame was named,
// the text that goes right after it.
struct EncodedChunk {
    int64_t position = 0;
    std::span<const BYTE> bytes;
    bool keyFrame = false;
    std::string_view name; // empty: the frame has no name
};

// What the writer made of a chunk: AVIERR_OK, or the failure and the system's error code
// taken right after the failing call.
struct ChunkWritten {
    HRESULT status = 0;
    DWORD systemError = 0;
};

// Runs on the writer thread only, one chunk at a time, in frame order.
using ChunkSink = std::function<ChunkWritten(const EncodedChunk&)>;

struct OrderedEncoderSetup {
    FOURCC handler = 0; // the compressor; 'DIB ' (any case) passes frames through
    BITMAPINFOHEADER input{};
    CompressorSettings settings;
    DWORD keyFrameEvery = 0;         // forced key frames, as the stream options say
    int threads = 1;                 // encoder threads wanted; temporal compressors use one
    bool threadsOnDemand = false;    // start one and add more as frames wait for them
    size_t memoryBudget = 96u << 20; // bytes for the frames in flight
    bool namesFollowFrames = false;  // every frame waits for nameLast() or the next frame
};

enum class EncoderEnd {
    Running,          // no failure so far
    WriteFailed,      // the sink refused a chunk
    CompressorFailed, // a compressor refused a frame
    Fault,            // a processor fault inside a compressor
};

struct EncoderOutcome {
    EncoderEnd end = EncoderEnd::Running;
    int64_t framesWritten = 0;       // chunks the sink took
    ChunkWritten write;              // the failed write, for WriteFailed
    CompressorError compressorError; // for CompressorFailed
    EXCEPTION_RECORD fault{};        // for Fault
};

// A frame read in place: `pixels` stay valid and unchanged while `owner` is held.
struct SharedPixels {
    std::shared_ptr<const void> owner;
    std::span<const BYTE> pixels;
};

class OrderedEncoder {
public:
    // Opens the compressor instances and starts the threads; the error of the first
    // instance when it cannot be opened.
    static CompressorResult<std::unique_ptr<OrderedEncoder>> start(const OrderedEncoderSetup& setup,
                                                                   ChunkSink sink);
    ~OrderedEncoder();
    OrderedEncoder(const OrderedEncoder&) = delete;
    OrderedEncoder& operator=(const OrderedEncoder&) = delete;

    // Copies the next frame (`size` bytes of rows, at least a whole frame) for encoding.
    // Waits while the budget is spent. False when the encoder has stopped: see outcome().
    bool submit(const BYTE* pixels, size_t size);
    // The same without a copy: the frame is read where it is, and its owner let go of
    // once the encoder is done with it (at the latest by finish()). A frame shorter than
    // a whole one is copied and padded instead.
    bool submit(SharedPixels frame);
    // The next frame as it is already compressed (a picture's own JPEG bytes for a
    // compressor that copiesPictures()): written in its turn, never encoded.
    // Copied; it waits only for its slot, never for the compressors.
    bool submitEncoded(std::span<const BYTE> chunk);
    // The same read where it is: its owner is let go of once the chunk is written.
    bool submitEncoded(SharedPixels chunk);
    // True when the compressor takes pictures' own JPEG bytes as frames.
    bool copiesPictures() const;
    // The text written right after the frame submitted last.
    void nameLast(std::string_view text);
    // Waits until every frame submitted is written (or the encoder stopped), ends the
    // threads and flushes the compressors. Later calls answer the same.
    EncoderOutcome finish();
    // The outcome so far, without waiting.
    EncoderOutcome outcome() const;

    // Encoder threads started so far (all of them unless started on demand).
    int threads() const;
    // Encoder threads that may be busy at once now, each with a core and a frame: what the
    // rest of a run leaves the other cores to (0 when frames pass through).
    int busyThreads() const;
    size_t slots() const;

    struct State; // opaque: the queue and the threads

private:
    explicit OrderedEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
