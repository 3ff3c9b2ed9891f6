// The writer's headers and the first part's idx1, filled in from what was written.
#include "platform/BitmapLayout.h"
#include "platform/avifile/AviWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// Saturates instead of wrapping: a value one past the 32-bit range is stored as 0xFFFFFFFF, not as
// 0.
DWORD clamp32(uint64_t value) {
    return static_cast<DWORD>(std::min<uint64_t>(value, 0xFFFFFFFF));
}

// The subtraction is done in 64 bits, where it cannot overflow. Edges -10 and 310 give 320;
// reversed edges give 0 instead of a huge unsigned size.
DWORD span32(LONG from, LONG to) {
    return static_cast<DWORD>(std::clamp<int64_t>(int64_t{to} - from, 0, 0xFFFFFFFF));
}

// The stream header keeps its rectangle in 16 bits. An edge of 40000 becomes 32767, where a bare
// cast would wrap it to -25536.
int16_t clamp16(LONG value) {
    return static_cast<int16_t>(std::clamp<LONG>(value, INT16_MIN, INT16_MAX));
}

} // namespace

// Finds the first video stream in creation order, or null when there is none. patchHeaders takes
// the main header's frame time, frame count and picture size from it.
const AviWriter::Track* AviWriter::videoTrack() const {
    for (const Track& track : streams_) {
        if (track.info.fccType == streamtypeVIDEO)
            return &track;
    }
    return nullptr;
}

bool AviWriter::writeIdx1() {
    std::vector<AviIndexEntry> entries;
    entries.reserve(idx1_.size());
    // Skips the list's id and size, so offsets count from the 'movi' type itself. With the list at
    // 4096 the base is 4104, and a chunk at 4108, right after the type, is stored as 4. The
    // narrowing below relies on each chunk lying less than 4 GiB past this base.
    const uint64_t base = firstMoviStart_ + 8;
    for (const auto& [stream, chunk] : idx1_) {
        entries.push_back({streams_[stream].chunkId, chunk.flags,
                           static_cast<DWORD>(chunk.offset - base), chunk.size});
    }
    return out_.appendChunk(ckidAVINEWINDEX, entries.data(),
                            entries.size() * sizeof(AviIndexEntry));
}

// Counts each chunk as it will lie in the file: an 8-byte header, the data and a pad byte after an
// odd length. Five bytes of data take 8 + 5 + 1 = 14. writeExtras must build its block by the same
// rule.
uint64_t AviWriter::extrasBytes() const {
    uint64_t bytes = 0;
    for (const Extra& extra : extras_)
        bytes += 8 + extra.data.size() + (extra.data.size() & 1);
    return bytes;
}

bool AviWriter::extrasFitSpare() const {
    const uint64_t spare = firstMoviStart_ - spareStart_;
    // With 100 spare bytes, 100 fit exactly and 92 fit with a bare JUNK header behind them, but 96
    // do not: the 4 bytes left cannot hold a chunk header.
    const uint64_t bytes = extrasBytes();
    // What is left must be nothing or a JUNK chunk of its own.
    return bytes == spare || bytes + 8 <= spare;
}

bool AviWriter::writeExtras() {
    if (extrasWritten_ || extras_.empty())
        return true;
    // Set before writing, so a second call cannot append the same chunks again, even after a
    // failure.
    extrasWritten_ = true;
    // Chunks that do not fit the gap before the first 'movi' list go to the end of the file. The
    // append stands left of `&& ok`, so the remaining chunks are still tried after one fails.
    if (!extrasFitSpare()) {
        bool ok = true;
        for (const Extra& extra : extras_)
            ok = out_.appendChunk(extra.id, extra.data.data(), extra.data.size()) && ok;
        return ok;
    }
    std::vector<uint8_t> block;
    for (const Extra& extra : extras_) {
        const DWORD header[2] = {extra.id, static_cast<DWORD>(extra.data.size())};
        const auto* bytes = reinterpret_cast<const uint8_t*>(header);
        block.insert(block.end(), bytes, bytes + sizeof header);
        block.insert(block.end(), extra.data.begin(), extra.data.end());
        if (extra.data.size() & 1)
            block.push_back(0);
    }
    // extrasFitSpare guarantees 0 or at least 8 here, so `rest - 8` cannot wrap. With 100 spare
    // bytes and a block of 60, the rest is 40 and the JUNK chunk declares 32. Only its header is
    // written; its body is whatever already lies there.
    const uint64_t rest = firstMoviStart_ - spareStart_ - block.size();
    if (rest > 0) {
        const DWORD junk[2] = {ckidJUNK, static_cast<DWORD>(rest - 8)};
        const auto* bytes = reinterpret_cast<const uint8_t*>(junk);
        block.insert(block.end(), bytes, bytes + sizeof junk);
    }
    return out_.patch(spareStart_, block.data(), block.size());
}

bool AviWriter::patchHeaders() {
    if (!laidOut_)
        return false;
    const Track* video = videoTrack();
    MainAviHeader main{};
    uint64_t maxBytesPerSec = 0;
    DWORD suggested = 0;
    for (const Track& track : streams_) {
        suggested = std::max({suggested, track.largest, track.info.dwSuggestedBufferSize});
        // Assumes every sample is as big as the stream's largest chunk: 6000 bytes at rate 30,
        // scale 1, adds 180000 bytes per second. The product is taken in 64 bits, and a zero scale
        // is skipped because it would divide by zero.
        if (track.info.dwScale != 0)
            maxBytesPerSec += uint64_t{track.largest} * track.info.dwRate / track.info.dwScale;
    }
    if (video != nullptr) {
        // Scale 1 and rate 25 give 40000 microseconds; 1001 over 30000 gives 33366, rounded down.
        // A zero rate leaves the field 0.
        if (video->info.dwRate != 0)
            main.dwMicroSecPerFrame =
                clamp32(uint64_t{video->info.dwScale} * 1000000 / video->info.dwRate);
        // The main header counts the first part's frames alone once that count is known; a
        // negative `firstPartChunks` means it is not, and the whole length is used. The stream
        // header below carries the full length either way.
        main.dwTotalFrames = clamp32(static_cast<uint64_t>(
            video->firstPartChunks >= 0 ? video->firstPartChunks : video->length));
        BITMAPINFOHEADER format{};
        // A stream whose format is missing or shorter than a bitmap header takes its size from the
        // declared rectangle instead.
        if (video->format.size() >= sizeof format) {
            std::memcpy(&format, video->format.data(), sizeof format);
            main.dwWidth = static_cast<DWORD>(format.biWidth);
            main.dwHeight = static_cast<DWORD>(BitmapAbsoluteHeight(format));
        } else {
            // In 64 bits: the edges of any rectangle, however far apart, give a size.
            const RECT& frame = video->info.rcFrame;
            main.dwWidth = span32(frame.left, frame.right);
            main.dwHeight = span32(frame.top, frame.bottom);
        }
    }
    main.dwMaxBytesPerSec = clamp32(maxBytesPerSec);
    main.dwFlags = AVIF_HASINDEX;
    main.dwStreams = static_cast<DWORD>(streams_.size());
    // Players size their read buffer from this; never leave it 0.
    main.dwSuggestedBufferSize = suggested != 0 ? suggested : 4096;
    // The index first: a run killed between these writes leaves a file whose lengths claim
    // no frame its index lacks.
    bool ok = !indexed() || patchOpenDml();
    ok = out_.patch(avihOffset_, &main, sizeof main) && ok;

    // Length and buffer size come from what was written, not just from what the caller declared.
    // Each patch is tried even after an earlier one failed, and the result is true only if all
    // succeeded.
    for (const Track& track : streams_) {
        AviStreamHeader header{};
        const AVISTREAMINFOA& info = track.info;
        header.fccType = info.fccType;
        header.fccHandler = info.fccHandler;
        header.dwFlags = info.dwFlags;
        header.wPriority = info.wPriority;
        header.wLanguage = info.wLanguage;
        header.dwInitialFrames = info.dwInitialFrames;
        header.dwScale = info.dwScale;
        header.dwRate = info.dwRate;
        header.dwStart = info.dwStart;
        header.dwLength = clamp32(static_cast<uint64_t>(track.length));
        header.dwSuggestedBufferSize = std::max(info.dwSuggestedBufferSize, track.largest);
        header.dwQuality = info.dwQuality;
        header.dwSampleSize = info.dwSampleSize;
        header.rcFrame[0] = clamp16(info.rcFrame.left);
        header.rcFrame[1] = clamp16(info.rcFrame.top);
        header.rcFrame[2] = clamp16(info.rcFrame.right);
        header.rcFrame[3] = clamp16(info.rcFrame.bottom);
        ok = out_.patch(track.strhOffset, &header, sizeof header) && ok;
    }
    return ok;
}
