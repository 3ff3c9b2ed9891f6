// The OpenDML 2.0 parts of the writer: standard indexes per RIFF part, the super index
// in each strl and the extended header with the whole frame count.
#include "platform/avifile/AviWriter.h"

#include <cstring>

// Appends one index chunk for the chunks collected in track.partChunks and fills `entry`, the
// record through which the super index finds that chunk.
bool AviWriter::writeStandardIndex(Track& track, AviSuperIndexEntry* entry) {
    const auto count = static_cast<uint32_t>(track.partChunks.size());
    // Offsets count from the movi list type of this part; a part stays far below 4 GiB.
    const uint64_t base = moviStart_ + 8;
    std::vector<uint8_t> body(sizeof(AviMetaIndexHead) + count * sizeof(AviStdIndexEntry));
    AviMetaIndexHead head{};
    head.wLongsPerEntry = 2;
    head.bIndexSubType = 0;
    head.bIndexType = AVI_INDEX_OF_CHUNKS;
    head.nEntriesInUse = count;
    head.dwChunkId = track.chunkId;
    head.dwReserved[0] = static_cast<DWORD>(base);
    head.dwReserved[1] = static_cast<DWORD>(base >> 32);
    std::memcpy(body.data(), &head, sizeof head);
    for (uint32_t i = 0; i < count; ++i) {
        const Chunk& chunk = track.partChunks[i];
        AviStdIndexEntry item{};
        // chunk.offset is where the chunk's header starts; adding 8 points the entry at its data.
        // With moviStart_ at 1000, base is 1008 and a chunk at 1012 gets 1012 + 8 - 1008 = 12.
        item.dwOffset = static_cast<DWORD>(chunk.offset + 8 - base);
        // The flag marks frames that are not key frames and shares the field with the size, so a
        // size must leave that bit clear.
        item.dwSize = chunk.size | ((chunk.flags & AVIIF_KEYFRAME) ? 0 : AVISTDINDEX_DELTAFRAME);
        std::memcpy(body.data() + sizeof head + i * sizeof item, &item, sizeof item);
    }
    const char* id = reinterpret_cast<const char*>(&track.chunkId);
    // The first two characters of the chunk id carry over: '00dc' gives 'ix00'.
    const FOURCC ixId = mmioFOURCC('i', 'x', id[0], id[1]);
    // Read before the append, so it is the offset of the index chunk's header; dwSize counts those
    // 8 header bytes too.
    entry->qwOffset = out_.position();
    entry->dwSize = static_cast<DWORD>(8 + body.size());
    entry->dwDuration = count;
    return out_.appendChunk(ixId, body.data(), body.size());
}

bool AviWriter::patchOpenDml() {
    bool ok = true;
    for (const Track& track : streams_) {
        // Sized by capacity, not by entries in use, so the chunk keeps its length and unused
        // entries are zero. superIndex must not hold more than indxCapacity entries.
        std::vector<uint8_t> body(sizeof(AviMetaIndexHead) +
                                  size_t{track.indxCapacity} * sizeof(AviSuperIndexEntry));
        AviMetaIndexHead head{};
        head.wLongsPerEntry = 4;
        head.bIndexType = AVI_INDEX_OF_INDEXES;
        head.nEntriesInUse = static_cast<DWORD>(track.superIndex.size());
        head.dwChunkId = track.chunkId;
        std::memcpy(body.data(), &head, sizeof head);
        if (!track.superIndex.empty()) { // an empty vector's data() may be null
            std::memcpy(body.data() + sizeof head, track.superIndex.data(),
                        track.superIndex.size() * sizeof(AviSuperIndexEntry));
        }
        const DWORD header[2] = {ckidSUPERINDEX, static_cast<DWORD>(body.size())};
        // `ok` comes last so that an earlier track's failure is remembered without skipping this
        // track's patch.
        ok = out_.patch(track.indxOffset, header, sizeof header) &&
             out_.patch(track.indxOffset + 8, body.data(), body.size()) && ok;
        reached(AviWriterStep::StreamIndexPatched);
    }
    const Track* video = videoTrack();
    AviExtHeader extended{};
    extended.dwGrandFrames =
        video != nullptr ? static_cast<DWORD>(std::min<int64_t>(video->length, 0xFFFFFFFF)) : 0;
    // The list size counts the type (4), the inner chunk header (8) and the structure, but not the
    // list's own first 8 bytes.
    const DWORD listHeader[5] = {ckidLIST, static_cast<DWORD>(4 + 8 + sizeof extended),
                                 listtypeODML, ckidODMLHEADER, sizeof extended};
    ok = out_.patch(odmlOffset_, listHeader, sizeof listHeader) &&
         out_.patch(odmlOffset_ + sizeof listHeader, &extended, sizeof extended) && ok;
    return ok;
}
