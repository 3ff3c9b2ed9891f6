// The writer's record and names, and going on with a file that is already a video.
#include "platform/avifile/AviWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::vector<uint64_t> merged(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    std::vector<uint64_t> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

int64_t AviWriter::videoLength() const {
    const Track* video = videoTrack();
    return video != nullptr ? video->length : 0;
}

uint32_t AviWriter::superIndexRoom() const {
    uint32_t room = kSuperIndexRoom;
    for (const Track& track : streams_)
        room = std::min(room, track.indxCapacity);
    return room;
}

void AviWriter::noteFrame(const std::string& name, std::map<std::string, std::string> fields) {
    const int64_t frame = videoLength();
    notes_.emplace_back(frame, PictureNameHash(name));
    latestNoteFrame_ = frame;
    latestNoteFields_ = std::move(fields);
}

void AviWriter::setFinalFields(std::map<std::string, std::string> fields) {
    finalFields_ = std::move(fields);
}

// The names of the frames before `frames` not yet in a block go into a new one, merged
// with the blocks before it while those are not more than twice its size: the blocks
// shrink by half or more from the first to the last, so they stay few.
bool AviWriter::writeNameBlocks(int64_t frames, NamesUpdate* update) {
    std::vector<uint64_t> fresh;
    for (const auto& [frame, hash] : notes_) {
        if (frame < frames)
            fresh.push_back(hash);
    }
    if (fresh.empty() || recordOffset_ == 0)
        return true;
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    update->refs = nameBlocks_;
    update->names = blockNames_;
    while (!update->refs.empty() && update->refs.back().count <= 2 * fresh.size()) {
        fresh = merged(update->names.back(), fresh);
        update->refs.pop_back();
        update->names.pop_back();
    }
    uint32_t crc = 0;
    const std::vector<uint8_t> data = EncodeNameBlock(fresh, &crc);
    const NameBlockRef ref{out_.position(), static_cast<uint32_t>(fresh.size()), crc};
    if (!out_.appendChunk(ckidJUNK, data.data(), data.size()))
        return false;
    update->refs.push_back(ref);
    update->names.push_back(std::move(fresh));
    update->changed = true;
    return true;
}

void AviWriter::commitNames(NamesUpdate&& update, int64_t frames) {
    if (update.changed) {
        nameBlocks_ = std::move(update.refs);
        blockNames_ = std::move(update.names);
    }
    std::erase_if(notes_, [frames](const auto& note) { return note.first < frames; });
    if (latestNoteFrame_ >= 0 && latestNoteFrame_ < frames) {
        recordFields_ = std::move(latestNoteFields_);
        latestNoteFields_.clear();
        latestNoteFrame_ = -1;
    }
}

bool AviWriter::writeRecord(int64_t frames) {
    if (recordOffset_ == 0)
        return true;
    VideoRecord record;
    record.sequence = recordSequence_ + 1;
    record.frames = frames;
    record.fields = recordFields_;
    record.nameBlocks = nameBlocks_;
    const std::optional<std::vector<uint8_t>> slot = EncodeRecordSlot(record);
    if (!slot) {
        error_ = EOVERFLOW;
        return false;
    }
    const uint64_t at = recordOffset_ + 8 + sizeof kRecordTag + nextSlot_ * kRecordSlotBytes;
    if (!out_.patch(at, slot->data(), slot->size()))
        return false;
    recordSequence_ = record.sequence;
    nextSlot_ = 1 - nextSlot_;
    return true;
}

bool AviWriter::indexPartChunks(std::vector<AviSuperIndexEntry>* entries,
                                std::vector<bool>* wrote) {
    entries->assign(streams_.size(), AviSuperIndexEntry{});
    wrote->assign(streams_.size(), false);
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].partChunks.empty())
            continue;
        if (!writeStandardIndex(streams_[i], &(*entries)[i]))
            return false;
        (*wrote)[i] = true;
    }
    return true;
}

void AviWriter::takeIndexEntries(const std::vector<AviSuperIndexEntry>& entries,
                                 const std::vector<bool>& wrote) {
    for (size_t i = 0; i < streams_.size(); ++i) {
        if (!wrote[i])
            continue;
        Track& track = streams_[i];
        // An added part's index covers the whole part: it takes the place of the last.
        if (appendMode_ && track.openPartEntry)
            track.superIndex.back() = entries[i];
        else
            track.superIndex.push_back(entries[i]);
        track.openPartEntry = appendMode_;
    }
}

void AviWriter::openForAppend(const AviFileFacts& facts, uint64_t fileSize) {
    streams_.clear();
    for (const AviStreamFacts& stream : facts.streams) {
        Track track;
        const AviStreamHeader& header = stream.header;
        AVISTREAMINFOA& info = track.info;
        info.fccType = header.fccType;
        info.fccHandler = header.fccHandler;
        info.dwFlags = header.dwFlags;
        info.wPriority = header.wPriority;
        info.wLanguage = header.wLanguage;
        info.dwInitialFrames = header.dwInitialFrames;
        info.dwScale = header.dwScale;
        info.dwRate = header.dwRate;
        info.dwStart = header.dwStart;
        info.dwSuggestedBufferSize = header.dwSuggestedBufferSize;
        info.dwQuality = header.dwQuality;
        info.dwSampleSize = header.dwSampleSize;
        info.rcFrame = {header.rcFrame[0], header.rcFrame[1], header.rcFrame[2], header.rcFrame[3]};
        track.format = stream.format;
        track.chunkId = stream.chunkId;
        track.length = stream.length;
        track.largest = header.dwSuggestedBufferSize;
        track.superIndex = stream.superIndex;
        track.strhOffset = stream.strhOffset;
        track.indxOffset = stream.indxOffset;
        track.indxCapacity = stream.superIndexCapacity;
        streams_.push_back(std::move(track));
    }
    for (const Track& track : streams_)
        appendStartLengths_.push_back(track.length);
    streams_[facts.videoStream].firstPartChunks = facts.main.dwTotalFrames;
    avihOffset_ = facts.avihOffset;
    odmlOffset_ = facts.odmlOffset;
    recordOffset_ = facts.recordOffset;
    firstMoviStart_ = spareStart_ = facts.firstMoviStart; // no room for extra chunks
    laidOut_ = true;
    partOpen_ = false;
    extrasWritten_ = true;
    partsClosed_ = facts.parts;
    framesIndexed_ = appendStartFrames_ = partStartFrames_ = videoLength();
    out_.startAt(facts.videoEnd);
    riffStart_ = moviStart_ = committedEnd_ = indexedEnd_ = videoEnd_ = facts.videoEnd;
    originalSize_ = fileSize;
    overlongPart_ = facts.overlongPart;
    recordFields_ = facts.record.fields;
    recordSequence_ = facts.record.sequence;
    nextSlot_ = 1 - facts.recordSlot;
    nameBlocks_ = facts.record.nameBlocks;
    blockNames_ = facts.blockNames;
    appendMode_ = true;
    published_ = true;
}

// A killed run's last part may claim chunks past its index: its RIFF and movi lists are cut
// back to end with the index, on disk before the first new byte goes where they claimed.
bool AviWriter::cutOverlongPart() {
    if (!overlongPart_)
        return true;
    const AviOverlongPart part = *overlongPart_;
    if (!out_.patchU32(part.riff + 4, static_cast<uint32_t>(videoEnd_ - part.riff - 8)) ||
        !out_.patchU32(part.movi + 4, static_cast<uint32_t>(videoEnd_ - part.movi - 8)) ||
        !out_.sync())
        return failed();
    overlongPart_.reset();
    return true;
}

// No checkpoint of this run reached the file: nothing of it is kept, and a file whose
// video ended where it ends is as it was, byte for byte.
int AviWriter::finishAppend() {
    finished_ = true;
    if (out_.position() != videoEnd_ || out_.durableEnd() != videoEnd_)
        out_.rollBack(videoEnd_);
    for (Track& track : streams_)
        track.partChunks.clear();
    for (size_t i = 0; i < streams_.size(); ++i)
        streams_[i].length = appendStartLengths_[i];
    const bool closed = out_.close();
    if (error_ != 0)
        return error_;
    return closed ? 0 : (out_.error() != 0 ? out_.error() : EIO);
}
