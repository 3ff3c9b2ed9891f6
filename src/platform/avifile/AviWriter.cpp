#include "platform/avifile/AviWriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxStreams = 100;          // chunk ids carry the stream number in two digits
constexpr uint64_t kSpareHeaderBytes = 4096; // for extra chunks placed in the header
constexpr uint64_t kHeaderAlignment = 2048;
constexpr size_t kSuperIndexBytes =
    sizeof(AviMetaIndexHead) + kSuperIndexRoom * sizeof(AviSuperIndexEntry);
constexpr size_t kOdmlListBytes = 4 + 8 + sizeof(AviExtHeader);

FOURCC chunkIdFor(size_t number, const char suffix[2]) {
    return mmioFOURCC(static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                      suffix[0], suffix[1]);
}

FOURCC chunkIdForStream(size_t number, const AVISTREAMINFOA& info,
                        const std::vector<uint8_t>& format) {
    if (info.fccType == streamtypeVIDEO) {
        BITMAPINFOHEADER header{};
        if (format.size() >= sizeof header)
            std::memcpy(&header, format.data(), sizeof header);
        // Uncompressed frames are 'db', anything a compressor made is 'dc'.
        return chunkIdFor(
            number, format.size() >= sizeof header && header.biCompression == BI_RGB ? "db" : "dc");
    }
    if (info.fccType == streamtypeTEXT)
        return chunkIdFor(number, "tx");
    if (info.fccType == streamtypeAUDIO)
        return chunkIdFor(number, "wb");
    return chunkIdFor(number, "dc");
}

uint64_t chunkBytes(size_t size) {
    return 8 + size + (size & 1);
}

} // namespace

void AviWriter::reached(AviWriterStep step) {
    if (step == killStep_ && --killCountdown_ == 0)
        std::raise(SIGKILL);
}

AviStatus AviWriter::stickyError() const {
    return {AVIERR_FILEWRITE, error_};
}

bool AviWriter::failed() {
    if (error_ == 0)
        error_ = out_.error() != 0 ? out_.error() : EIO;
    return false;
}

AviStatus AviWriter::addStream(const AVISTREAMINFOA& info, size_t* number) {
    // The headers are laid out at the first sample; streams must all be known by then.
    if (laidOut_ || finished_ || streams_.size() >= kMaxStreams)
        return AVIERR_UNSUPPORTED;
    if (info.dwSampleSize != 0)
        return AVIERR_UNSUPPORTED; // only one-sample-per-chunk streams (video, text)
    Track track;
    track.info = info;
    streams_.push_back(std::move(track));
    *number = streams_.size() - 1;
    return AVIERR_OK;
}

AviStatus AviWriter::setFormat(size_t stream, const void* format, size_t size) {
    if (laidOut_ || finished_)
        return AVIERR_UNSUPPORTED;
    const auto* bytes = static_cast<const uint8_t*>(format);
    streams_[stream].format.assign(bytes, bytes + size);
    return AVIERR_OK;
}

AviStatus AviWriter::setHandler(size_t stream, FOURCC handler) {
    if (laidOut_ || finished_)
        return AVIERR_UNSUPPORTED;
    streams_[stream].info.fccHandler = handler;
    return AVIERR_OK;
}

AviStatus AviWriter::addExtraChunk(FOURCC id, const void* data, size_t size) {
    if (finished_)
        return AVIERR_UNSUPPORTED;
    const auto* bytes = static_cast<const uint8_t*>(data);
    extras_.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
    // After a failed write the file takes nothing that needs more disk; the room kept
    // in the header does not.
    if (error_ != 0 && !(laidOut_ && extrasFitSpare())) {
        extras_.pop_back();
        return stickyError();
    }
    return AVIERR_OK;
}

AviStatus AviWriter::writeSample(size_t stream, int64_t start, const void* data, size_t size,
                                 DWORD flags) {
    if (finished_)
        return AVIERR_UNSUPPORTED;
    if (error_ != 0)
        return stickyError();
    Track& track = streams_[stream];
    if (start < track.length || start - track.length > kMaxGapSamples)
        return AVIERR_BADPARAM;
    if (size > 0xFFFFFFF0u)
        return AVIERR_BADSIZE;
    if (!laidOut_ && !layOut())
        return stickyError();
    if (appendMode_ && !partOpen_ && !startPart())
        return stickyError();
    const bool video = track.info.fccType == streamtypeVIDEO;
    // A checkpoint due after a frame waits for the frame's name (the sample of another
    // stream that follows it), so that it counts both: a run killed after it leaves no
    // frame whose name the next run cannot put back. The next frame does not wait for it.
    if (video && checkpointPending_ && !runPendingCheckpoint())
        return stickyError();
    // A gap becomes empty samples, so later samples keep their positions. Empty text
    // samples count as key frames (nothing to decode), empty video ones do not.
    const DWORD gapFlags = video ? 0 : AVIIF_KEYFRAME;
    while (track.length < start) {
        if (!writeChunk(stream, nullptr, 0, gapFlags))
            return stickyError();
    }
    if (!writeChunk(stream, data, size, flags & AVIIF_KEYFRAME))
        return stickyError();
    // A failed checkpoint fails this write, though its frame may have reached the file:
    // what the file holds is known after finish().
    if (video && checkpointDue()) {
        checkpointPending_ = true;
        if (streams_.size() > 1)
            return AVIERR_OK;
    }
    if (checkpointPending_ && !runPendingCheckpoint())
        return stickyError();
    return AVIERR_OK;
}

bool AviWriter::runPendingCheckpoint() {
    checkpointPending_ = false;
    return checkpoint();
}

size_t AviWriter::superIndexUsed() const {
    size_t used = 0;
    for (const Track& track : streams_)
        used = std::max(used, track.superIndex.size());
    return used;
}

bool AviWriter::checkpointDue() const {
    if (appendMode_) {
        // An added part has one standard index, written whole at each checkpoint: the
        // checkpoints grow apart as the part grows, so rewriting it stays linear.
        const int64_t frames = videoLength();
        if (framesIndexed_ <= partStartFrames_)
            return frames > framesIndexed_;
        const int64_t indexed = framesIndexed_ - partStartFrames_;
        return frames - framesIndexed_ >= std::max<int64_t>(kCheckpointFrames, indexed) ||
               out_.position() - indexedEnd_ >= std::max(kCheckpointBytes, partIndexedBytes_);
    }
    const size_t used = superIndexUsed();
    // Room stays for closing this part and the last one.
    if (used + 3 > kSuperIndexEntries)
        return false;
    const Track* video = videoTrack();
    const int64_t frames = video != nullptr ? video->length : 0;
    if (framesIndexed_ == 0)
        return frames > 0;
    const unsigned band = static_cast<unsigned>(std::min<size_t>(used / kCheckpointBand, 7));
    return frames - framesIndexed_ >= (kCheckpointFrames << band) ||
           out_.position() - indexedEnd_ >= (kCheckpointBytes << band);
}

bool AviWriter::checkpoint() {
    const int64_t frames = videoLength();
    NamesUpdate names;
    std::vector<AviSuperIndexEntry> entries;
    std::vector<bool> wrote;
    if (!writeNameBlocks(frames, &names) || !indexPartChunks(&entries, &wrote))
        return failed();
    // The indexes, and the chunks they point to, are on disk before the header points to
    // them. A file that already was a video is made durable first: its earlier frames
    // must survive a power cut in the middle of this.
    if (out_.error() != 0 || !(appendMode_ ? out_.sync() : out_.flush()))
        return failed();
    reached(AviWriterStep::IndexesOnDisk);
    takeIndexEntries(entries, wrote);
    if (!appendMode_) {
        for (Track& track : streams_)
            track.partChunks.clear();
    }
    commitNames(std::move(names), frames);
    framesIndexed_ = frames;
    committedEnd_ = indexedEnd_ = out_.position();
    partIndexedBytes_ = out_.position() - riffStart_;
    // The record before the index that counts these frames: until the index does, the
    // record's other slot is the one that matches it.
    if (!writeRecord(frames) || (appendMode_ && !out_.sync()))
        return failed();
    reached(AviWriterStep::RecordOnDisk);
    if (!out_.endList(moviStart_) || !out_.endList(riffStart_))
        return failed();
    reached(AviWriterStep::PartSized);
    if (!patchHeaders())
        return failed();
    reached(AviWriterStep::HeadersPatched);
    // Readable now: from here on the file is the video under its name. A failed rename
    // is tried again when the file is completed.
    if (!published())
        publish();
    return true;
}

void AviWriter::publishAtFirstFrame(const std::string& hidden, const std::string& target) {
    hiddenPath_ = hidden;
    targetPath_ = target;
    published_ = false;
}

int AviWriter::publish() {
    if (published_)
        return 0;
    if (hiddenPath_.empty())
        return ENOENT; // discarded
    if (std::rename(hiddenPath_.c_str(), targetPath_.c_str()) != 0)
        return errno;
    hiddenPath_.clear();
    published_ = true;
    return 0;
}

int AviWriter::discard() {
    if (published_)
        return EEXIST; // it is the video now
    if (hiddenPath_.empty())
        return ENOENT;
    const int error = std::remove(hiddenPath_.c_str()) == 0 ? 0 : errno;
    hiddenPath_.clear();
    return error;
}

bool AviWriter::layOut() {
    riffStart_ = out_.beginList(ckidRIFF, formtypeAVI);
    const uint64_t hdrl = out_.beginList(ckidLIST, listtypeHDRL);
    avihOffset_ = out_.position() + 8;
    out_.appendChunk(ckidAVIMAINHDR, nullptr, sizeof(MainAviHeader));
    for (size_t i = 0; i < streams_.size(); ++i) {
        Track& track = streams_[i];
        track.chunkId = chunkIdForStream(i, track.info, track.format);
        const uint64_t strl = out_.beginList(ckidLIST, listtypeSTRL);
        track.strhOffset = out_.position() + 8;
        out_.appendChunk(ckidSTREAMHEADER, nullptr, sizeof(AviStreamHeader));
        out_.appendChunk(ckidSTREAMFORMAT, track.format.data(), track.format.size());
        // Room for the super index, should the file outgrow its first part.
        track.indxOffset = out_.position();
        out_.appendChunk(ckidJUNK, nullptr, kSuperIndexBytes);
        out_.endList(strl);
    }
    odmlOffset_ = out_.position();
    out_.appendChunk(ckidJUNK, nullptr, kOdmlListBytes);
    // The record's two slots, empty until the first checkpoint fills one.
    recordOffset_ = out_.position();
    std::vector<uint8_t> record(kRecordChunkBytes, 0);
    std::memcpy(record.data(), kRecordTag, sizeof kRecordTag);
    out_.appendChunk(ckidJUNK, record.data(), record.size());
    out_.endList(hdrl);
    // Spare room after the headers takes the extra chunks (LIST INFO) at the end,
    // where readers look for them: before movi.
    spareStart_ = out_.position();
    uint64_t moviAt = spareStart_ + extrasBytes() + 8 + kSpareHeaderBytes;
    moviAt = (moviAt + kHeaderAlignment - 1) / kHeaderAlignment * kHeaderAlignment;
    out_.appendChunk(ckidJUNK, nullptr, moviAt - spareStart_ - 8);
    moviStart_ = firstMoviStart_ = out_.beginList(ckidLIST, listtypeMOVI);
    if (out_.error() != 0)
        return failed();
    laidOut_ = partOpen_ = true;
    committedEnd_ = indexedEnd_ = out_.position();
    // Real headers from the start: a file cut before its first checkpoint is an empty
    // video, not zeros.
    if (!out_.endList(moviStart_) || !out_.endList(riffStart_) || !patchHeaders())
        return failed();
    return true;
}

bool AviWriter::writeChunk(size_t stream, const void* data, size_t size, DWORD flags) {
    const bool partHasChunks = out_.position() > moviStart_ + 12;
    if (partHasChunks && out_.position() - riffStart_ + chunkBytes(size) > kAviPartLimit) {
        if (superIndexUsed() + 2 > superIndexRoom()) {
            error_ = EFBIG;
            return false;
        }
        if (!closePart(false) || !startPart())
            return false;
    }
    Track& track = streams_[stream];
    const uint64_t offset = out_.position();
    if (!out_.appendChunk(track.chunkId, data, size))
        return failed();
    const Chunk chunk{offset, static_cast<uint32_t>(size), flags};
    track.partChunks.push_back(chunk);
    if (partsClosed_ == 0)
        idx1_.emplace_back(static_cast<uint32_t>(stream), chunk);
    track.length += 1;
    if (chunk.size > track.largest)
        track.largest = chunk.size;
    // Taken, not yet known to be on disk: it may still sit in the buffer.
    committedEnd_ = out_.position();
    return true;
}

uint64_t AviWriter::lastChunkEnd() const {
    uint64_t end = indexedEnd_;
    for (const Track& track : streams_) {
        if (!track.partChunks.empty())
            end = std::max(end, track.partChunks.back().offset +
                                    chunkBytes(track.partChunks.back().size));
    }
    return end;
}

void AviWriter::dropChunksAfter(uint64_t end) {
    for (Track& track : streams_) {
        while (!track.partChunks.empty() &&
               track.partChunks.back().offset + chunkBytes(track.partChunks.back().size) > end) {
            track.partChunks.pop_back();
            track.length -= 1;
        }
    }
    while (!idx1_.empty() &&
           idx1_.back().second.offset + chunkBytes(idx1_.back().second.size) > end)
        idx1_.pop_back();
    committedEnd_ = lastChunkEnd();
}

bool AviWriter::dropTrailingChunks(uint64_t bytes) {
    const uint64_t from = committedEnd_;
    bool dropped = false;
    while (from - committedEnd_ < bytes) {
        uint64_t lastStart = 0;
        bool any = false;
        for (const Track& track : streams_) {
            // Chunks a checkpoint indexed stay: the file on disk already counts them.
            if (!track.partChunks.empty() && track.partChunks.back().offset >= lastStart &&
                track.partChunks.back().offset >= indexedEnd_) {
                lastStart = track.partChunks.back().offset;
                any = true;
            }
        }
        if (!any)
            break;
        dropChunksAfter(lastStart);
        dropped = true;
    }
    return dropped;
}

bool AviWriter::closePart(bool last) {
    const bool first = partsClosed_ == 0;
    // Standard indexes go into a part only when the file is (or becomes) OpenDML: it has
    // had a checkpoint or more than one part.
    const bool openDml = !last || !first || indexed();
    const int64_t frames = videoLength();
    NamesUpdate names;
    std::vector<AviSuperIndexEntry> entries;
    std::vector<bool> wrote;
    if (!writeNameBlocks(frames, &names))
        return failed();
    if (openDml && !indexPartChunks(&entries, &wrote))
        return failed();
    out_.endList(moviStart_);
    if (first)
        writeIdx1();
    if (last && !extrasFitSpare())
        writeExtras();
    out_.endList(riffStart_);
    // The part's tail (index, extra chunks) may still be buffered: only a flush shows that
    // it, and the chunks before it, are on the disk.
    if (out_.error() != 0 || !(appendMode_ ? out_.sync() : out_.flush()))
        return failed();
    reached(AviWriterStep::IndexesOnDisk);
    reached(AviWriterStep::PartSized);
    // Only now is the part complete; until here a failure leaves it open and intact.
    if (openDml)
        takeIndexEntries(entries, wrote);
    for (Track& track : streams_) {
        if (first)
            track.firstPartChunks = track.length;
        track.partChunks.clear();
        track.openPartEntry = false;
    }
    commitNames(std::move(names), frames);
    if (first) {
        idx1_.clear();
        idx1_.shrink_to_fit();
    }
    ++partsClosed_;
    partOpen_ = false;
    if (const Track* video = videoTrack())
        framesIndexed_ = video->length;
    committedEnd_ = indexedEnd_ = out_.position();
    return true;
}

bool AviWriter::startPart() {
    // An added part needs its own super index entry, and room for one more to close it.
    if (appendMode_ && superIndexUsed() + 2 > superIndexRoom()) {
        error_ = EFBIG;
        return false;
    }
    if (appendMode_ && !cutOverlongPart())
        return false;
    const uint64_t riff = out_.beginList(ckidRIFF, formtypeAVIX);
    const uint64_t movi = out_.beginList(ckidLIST, listtypeMOVI);
    if (out_.error() != 0)
        return failed();
    riffStart_ = riff;
    moviStart_ = movi;
    partOpen_ = true;
    committedEnd_ = indexedEnd_ = out_.position();
    partStartFrames_ = framesIndexed_ = videoLength();
    partIndexedBytes_ = 0;
    return true;
}

// Closes the open part with its index. On a full disk the index may not fit: trailing
// chunks are given up until it does, so the file never claims frames it lacks.
bool AviWriter::closeLastPart() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t tailStart = out_.position();
        if (closePart(true))
            return true;
        const uint64_t tail = out_.position() - tailStart;
        if (!dropTrailingChunks(tail) || !out_.rollBack(committedEnd_))
            break;
    }
    // No index fits. With standard indexes readers see only what they cover, so the part
    // ends at the last checkpoint; without, it ends after its last chunk, which readers
    // find by scanning.
    if (indexed())
        dropChunksAfter(indexedEnd_);
    if (out_.rollBack(committedEnd_)) {
        out_.endList(moviStart_);
        out_.endList(riffStart_);
    }
    return false;
}

int AviWriter::finish() {
    if (finished_)
        return 0;
    // An addition's frames count from their first checkpoint on.
    if (appendMode_ && checkpointPending_ && error_ == 0)
        runPendingCheckpoint();
    if (appendMode_ && framesIndexed_ <= appendStartFrames_)
        return finishAppend();
    finished_ = true;
    bool complete = true;
    if (error_ != 0) {
        // Keep only what reached the file: a chunk half written, or still in the buffer
        // when the disk filled up, was never there.
        complete = false;
        if (out_.error() == 0)
            out_.flush(); // the writer refused more, the disk did not fail
        dropChunksAfter(out_.durableEnd());
        if (!out_.rollBack(committedEnd_)) {
            out_.close();
            return error_;
        }
    }
    if (!laidOut_ && !layOut())
        complete = false;
    bool closed = true;
    if (partOpen_ && !closeLastPart())
        closed = complete = false;
    if (extrasFitSpare() && laidOut_)
        writeExtras();
    // The run's own last word (its last picture considered) only when every frame it
    // handed over is in; otherwise the fields of the last frame that is. As at a
    // checkpoint, the record goes before the index that counts the frames.
    if (closed && error_ == 0 && finalFields_)
        recordFields_ = *finalFields_;
    if (closed && laidOut_ && (!writeRecord(videoLength()) || (appendMode_ && !out_.sync())))
        complete = false;
    reached(AviWriterStep::RecordOnDisk);
    if (!patchHeaders())
        complete = false;
    reached(AviWriterStep::HeadersPatched);
    // An earlier run killed mid-way may have left bytes past its last checkpoint.
    if (appendMode_ && originalSize_ > out_.position() && out_.flush())
        out_.rollBack(out_.position());
    if (!out_.close())
        complete = false;
    // Chunks given up for the index count as a failure too; the first failure is the
    // reason told.
    if (error_ != 0)
        return error_;
    if (complete)
        return 0;
    return out_.error() != 0 ? out_.error() : EIO;
}
