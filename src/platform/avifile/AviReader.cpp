/*
 * Reads an AVI file back through an AviSource and answers either its facts (headers, stream
 * indexes, last video frame, record and name hashes) or the reason it was turned down. Reader runs
 * a fixed chain of steps over one AviFileFacts; each step relies on what earlier ones checked, and
 * the first failure stops the chain. The video's extent comes from the indexes, not from the
 * file's size, so a file whose writer was killed between two header updates is brought to a
 * consistent state in memory. Nothing is written to the source.
 */
#include "platform/avifile/AviReader.h"

#include "platform/avifile/AviFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds on what one of our files can hold; anything larger is damage, not a video.
constexpr uint32_t kMaxHeaderList = 16u << 20;
constexpr uint32_t kMaxParts = 1u << 20;
constexpr uint32_t kMaxNameBlocks = 4096;
constexpr uint64_t kMaxNames = 1ull << 28;
constexpr uint32_t kMaxInfoList = 64u << 10;

// An ISBJ entry whose text is the program's name, as every finished video of ours has.
bool HasOurSubject(const std::vector<uint8_t>& info) {
    // Walks the chunks of a LIST INFO body, given without its list type. A chunk that claims more
    // than what is left ends the search with false.
    size_t at = 0;
    while (at + 8 <= info.size()) {
        const uint32_t id = uint32_t{info[at]} | uint32_t{info[at + 1]} << 8 |
                            uint32_t{info[at + 2]} << 16 | uint32_t{info[at + 3]} << 24;
        const uint32_t size = uint32_t{info[at + 4]} | uint32_t{info[at + 5]} << 8 |
                              uint32_t{info[at + 6]} << 16 | uint32_t{info[at + 7]} << 24;
        if (size > info.size() - at - 8)
            return false;
        static constexpr char kName[] = "Kinoloom";
        // The comparison includes the terminating NUL, so a longer text that merely begins with
        // the name does not match.
        if (id == mmioFOURCC('I', 'S', 'B', 'J') && size >= sizeof kName &&
            std::memcmp(&info[at + 8], kName, sizeof kName) == 0)
            return true;
        // Chunks are padded to an even length that their size does not count: a size of 9 moves on
        // by 8 + 9 + 1 = 18.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Only points at the bytes; the caller must keep them alive as long as the source.
class MemoryAviSource : public AviSource {
public:
    MemoryAviSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t size) const override {
        // The offset is tested first, so the subtraction cannot wrap; adding offset and size
        // could.
        if (offset > size_ || size > size_ - offset)
            return false;
        // memcpy with a null pointer is undefined even for zero bytes, and an empty buffer may be
        // null.
        if (size > 0)
            std::memcpy(out, data_ + offset, size);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// Owns the descriptor and closes it on destruction, hence no copies: a second one would close it
// twice.
class FileAviSource : public AviSource {
public:
    FileAviSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileAviSource() override { ::close(fd_); }
    FileAviSource(const FileAviSource&) = delete;
    FileAviSource& operator=(const FileAviSource&) = delete;
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t size) const override {
        auto* bytes = static_cast<uint8_t*>(out);
        // pread may return fewer bytes than asked, so it is repeated from where it stopped. A
        // return of 0 with bytes still wanted means the file ended early, which counts as a
        // failure.
        while (size > 0) {
            const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

// Assembles the bytes one by one, so neither the alignment of the pointer nor the byte order of
// the machine matters.
uint32_t u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string fourcc(FOURCC id) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id >> (8 * i));
        // Damaged files can hold any byte here; those outside printable ASCII become "?" to keep
        // the message readable.
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return text;
}

struct Failure {
    AviReadEnd end;
    std::string reason;
};

// Meant for one run: failure_, partEnds_ and signedByUs_ carry over between steps and are not
// reset. The source is held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const AviSource& source) : source_(source) {}

    AviReadResult run() {
        AviReadResult result;
        if (!readAll(result.facts)) {
            result.end = failure_.end;
            result.reason = failure_.reason;
            // Facts half filled by a failed run are thrown away, so a caller gets no partial
            // result, even for NoRecord, where most steps succeeded.
            result.facts = AviFileFacts{};
        }
        return result;
    }

private:
    // Returns false so that a check can record its reason and leave in one statement; each caller
    // passes the false on.
    bool fail(AviReadEnd end, std::string reason) {
        failure_ = {end, std::move(reason)};
        return false;
    }
    bool damaged(std::string reason) { return fail(AviReadEnd::Damaged, std::move(reason)); }

    // Tells two failures apart: a range beyond the source's size means damage, while a range
    // inside it that cannot be fetched is a read failure.
    bool readAt(uint64_t offset, void* out, size_t size) {
        if (offset > source_.size() || size > source_.size() - offset)
            return damaged("it is cut short: " + std::to_string(size) + " bytes at " +
                           std::to_string(offset) + " lie past its end");
        if (!source_.read(offset, out, size))
            return fail(AviReadEnd::ReadFailed, "it could not be read");
        return true;
    }

    bool readAll(AviFileFacts& facts) {
        facts.fileSize = source_.size();
        uint8_t riff[12];
        // Reads the source directly instead of through readAt, so a file that is too short or
        // unreadable here is answered as not an AVI file rather than as damaged.
        if (facts.fileSize < 12 || !source_.read(0, riff, sizeof riff) || u32(riff) != ckidRIFF ||
            u32(riff + 8) != formtypeAVI)
            return fail(AviReadEnd::NotAvi, "it is not an AVI file");
        // A RIFF size does not count its own 8-byte header. The sum is made in 64 bits, since a
        // size near 4 GiB would wrap in 32.
        const uint64_t firstEnd = 8 + uint64_t{u32(riff + 4)};
        if (firstEnd > facts.fileSize)
            return damaged("its first RIFF part claims more bytes than the file has");
        // The header list comes first.
        uint8_t list[12];
        if (!readAt(12, list, sizeof list))
            return false;
        if (u32(list) != ckidLIST || u32(list + 8) != listtypeHDRL)
            return fail(AviReadEnd::NotOurs, "its header list is not where this program puts it");
        const uint32_t hdrlSize = u32(list + 4);
        // Checked before the size is used: the list's 4-byte type is part of it, so less than 4
        // would wrap the subtraction below, and the upper bound limits the allocation. The 20 is
        // the 12-byte RIFF header plus the list's own 8.
        if (hdrlSize < 4 || hdrlSize > kMaxHeaderList || 20 + uint64_t{hdrlSize} > firstEnd)
            return damaged("its header list has a wrong length");
        std::vector<uint8_t> hdrl(hdrlSize - 4);
        if (!readAt(24, hdrl.data(), hdrl.size()))
            return false;
        // The 24 is the file offset of the first header chunk (12 bytes of RIFF header, 12 of list
        // header), which turns positions in the buffer into positions in the file.
        if (!readHeaders(facts, hdrl, 24))
            return false;
        if (!findFirstMovi(facts, 20 + uint64_t{hdrlSize} + (hdrlSize & 1), firstEnd))
            return false;
        if (!walkParts(facts, firstEnd))
            return false;
        // Must come before the next step, which takes the video's last index entry without asking
        // whether there is one.
        if (!checkIndexes(facts))
            return false;
        if (!catchUpWithTheVideosIndex(facts))
            return false;
        // Runs after the catch-up, so an index just recovered for another stream still counts
        // towards the video's end and is not cut off.
        dropUnindexedParts(facts);
        // Without a record, only the INFO subject a finished video of ours carries tells
        // an older video of ours from another program's OpenDML file.
        if (facts.recordOffset == 0 && !signedByUs_)
            return fail(AviReadEnd::NotOurs, "it carries neither a record nor our INFO subject");
        if (facts.recordOffset == 0)
            return fail(AviReadEnd::NoRecord, "it was made before videos carried their record");
        // The names are located by the record, so the record is read first.
        return readRecord(facts) && readNames(facts);
    }

    // avih, one strl per stream, the OpenDML header and the record, at their offsets.
    bool readHeaders(AviFileFacts& facts, const std::vector<uint8_t>& hdrl, uint64_t base) {
        size_t at = 0;
        bool sawMain = false;
        while (at + 8 <= hdrl.size()) {
            const FOURCC id = u32(&hdrl[at]);
            const uint32_t size = u32(&hdrl[at + 4]);
            // The loop condition leaves at least 8 bytes, so the subtraction cannot wrap. Unknown
            // chunks that fit are skipped further down.
            if (size > hdrl.size() - at - 8)
                return damaged("a header chunk (" + fourcc(id) + ") runs past its list");
            const uint8_t* data = &hdrl[at + 8];
            if (id == ckidAVIMAINHDR) {
                if (size < sizeof(MainAviHeader) || sawMain)
                    return damaged("its main header is wrong");
                std::memcpy(&facts.main, data, sizeof(MainAviHeader));
                // Points at the header's data, past the 8-byte chunk header; odmlOffset and
                // recordOffset below point at the chunk header itself.
                facts.avihOffset = base + at + 8;
                sawMain = true;
            } else if (id == ckidLIST && size >= 4 && u32(data) == listtypeSTRL) {
                // Skips the list type: the stream's chunks begin 12 bytes after the list's start,
                // and the offset passed along matches.
                if (!readStreamList(facts, data + 4, size - 4, base + at + 12))
                    return false;
            } else if (id == ckidLIST && size >= 4 && u32(data) == listtypeODML) {
                // Ours holds the extended header alone; it is patched in place.
                if (size != 4 + 8 + sizeof(AviExtHeader) || u32(data + 4) != ckidODMLHEADER)
                    return fail(AviReadEnd::NotOurs, "its OpenDML header is not of the kind this program writes");
                facts.odmlOffset = base + at;
            } else if (id == ckidJUNK && size == kRecordChunkBytes &&
                       std::memcmp(data, kRecordTag, sizeof kRecordTag) == 0) {
                // Zero stands for "not found", which works because no header chunk lies before
                // offset 24.
                if (facts.recordOffset != 0)
                    return damaged("it holds two records");
                facts.recordOffset = base + at;
            }
            at += 8 + size + (size & 1);
        }
        if (!sawMain || facts.streams.empty())
            return fail(AviReadEnd::NotOurs, "its headers lack a main header or a stream");
        if (facts.main.dwStreams != facts.streams.size())
            return damaged("its main header counts another number of streams");
        if (facts.odmlOffset == 0)
            return fail(AviReadEnd::NotOurs, "it has no OpenDML header");
        bool video = false;
        for (size_t i = 0; i < facts.streams.size(); ++i) {
            // The first video stream is the one the later steps follow; further ones are treated
            // like any other stream.
            if (facts.streams[i].header.fccType == streamtypeVIDEO && !video) {
                facts.videoStream = i;
                video = true;
            }
        }
        if (!video)
            return fail(AviReadEnd::NotOurs, "it has no video stream");
        return true;
    }

    // Collects one stream from its strl list; base is the file offset of data. The stream joins
    // the facts only when header, format and super index have all been found.
    bool readStreamList(AviFileFacts& facts, const uint8_t* data, size_t size, uint64_t base) {
        AviStreamFacts stream;
        bool sawHeader = false;
        bool sawFormat = false;
        size_t at = 0;
        while (at + 8 <= size) {
            const FOURCC id = u32(data + at);
            const uint32_t length = u32(data + at + 4);
            if (length > size - at - 8)
                return damaged("a stream header chunk runs past its list");
            const uint8_t* body = data + at + 8;
            if (id == ckidSTREAMHEADER && length >= sizeof(AviStreamHeader) && !sawHeader) {
                std::memcpy(&stream.header, body, sizeof(AviStreamHeader));
                stream.strhOffset = base + at + 8;
                sawHeader = true;
            } else if (id == ckidSTREAMFORMAT && !sawFormat) {
                stream.format.assign(body, body + length);
                sawFormat = true;
            } else if (id == ckidSUPERINDEX) {
                // The stream has not been added yet, so the count of streams so far is this one's
                // number.
                if (!readSuperIndex(stream, body, length, facts.streams.size()))
                    return false;
                stream.indxOffset = base + at;
            }
            at += 8 + length + (length & 1);
        }
        if (!sawHeader || !sawFormat)
            return damaged("a stream lacks its header or format");
        if (stream.indxOffset == 0)
            return fail(AviReadEnd::NotOurs, "a stream has no OpenDML super index");
        facts.streams.push_back(std::move(stream));
        return true;
    }

    bool readSuperIndex(AviStreamFacts& stream, const uint8_t* body, uint32_t length,
                        size_t number) {
        if (length < sizeof(AviMetaIndexHead))
            return damaged("a super index is too short");
        AviMetaIndexHead head{};
        std::memcpy(&head, body, sizeof head);
        // Four longs of 4 bytes make the 16 bytes of an AviSuperIndexEntry, so the plain memcpy
        // below fits only this layout.
        if (head.wLongsPerEntry != 4 || head.bIndexType != AVI_INDEX_OF_INDEXES)
            return fail(AviReadEnd::NotOurs, "a super index is not of the kind this program writes");
        // The room reserved in the chunk, used or not: a body of 4120 bytes holds (4120 - 24) / 16
        // = 256 entries.
        stream.superIndexCapacity =
            static_cast<uint32_t>((length - sizeof head) / sizeof(AviSuperIndexEntry));
        if (head.nEntriesInUse > stream.superIndexCapacity)
            return damaged("a super index counts more entries than it has room for");
        // A chunk id begins with the stream's number as two digits, which are its low 16 bits:
        // stream 1 must have "01" there.
        const char digits[2] = {static_cast<char>('0' + number / 10),
                                static_cast<char>('0' + number % 10)};
        if ((head.dwChunkId & 0xFFFF) != static_cast<uint32_t>(
                                             static_cast<uint8_t>(digits[0]) |
                                             static_cast<uint8_t>(digits[1]) << 8))
            return damaged("a super index names another stream");
        stream.chunkId = head.dwChunkId;
        stream.superIndex.resize(head.nEntriesInUse);
        if (head.nEntriesInUse > 0)
            std::memcpy(stream.superIndex.data(), body + sizeof head,
                        head.nEntriesInUse * sizeof(AviSuperIndexEntry));
        // The stream's length is the sum of what its entries cover, not the count in its header:
        // entries of 300 and 200 samples give 500.
        for (const AviSuperIndexEntry& entry : stream.superIndex)
            stream.length += entry.dwDuration;
        return true;
    }

    // Goes through the chunks between the header list and the end of the first part, stopping at
    // the movi list; an INFO list after it is not looked at.
    bool findFirstMovi(AviFileFacts& facts, uint64_t at, uint64_t end) {
        while (at + 12 <= end) {
            uint8_t header[12];
            if (!readAt(at, header, sizeof header))
                return false;
            const uint32_t size = u32(header + 4);
            if (at + 8 + uint64_t{size} > end)
                return damaged("a chunk of the first part runs past it");
            if (u32(header) == ckidLIST && size >= 4 && u32(header + 8) == listtypeMOVI) {
                facts.firstMoviStart = at;
                return true;
            }
            // An INFO list over the bound is stepped over unread, so it cannot vouch for the file.
            if (u32(header) == ckidLIST && size >= 4 && size <= kMaxInfoList &&
                u32(header + 8) == mmioFOURCC('I', 'N', 'F', 'O')) {
                std::vector<uint8_t> info(size - 4);
                if (!readAt(at + 12, info.data(), info.size()))
                    return false;
                signedByUs_ = signedByUs_ || HasOurSubject(info);
            }
            at += 8 + uint64_t{size} + (size & 1);
        }
        return damaged("it has no movi list");
    }

    // The RIFF parts one after the other. A part started but never given its size (a run
    // killed before its checkpoint) is where the video ends: the index never points there.
    bool walkParts(AviFileFacts& facts, uint64_t firstEnd) {
        // Parts begin at even offsets: a first part ending at 1001 puts the next at 1002. The end
        // is capped to the file's size, as the last pad byte may be absent.
        uint64_t at = firstEnd + (firstEnd & 1);
        partEnds_.assign(1, std::min(at, facts.fileSize));
        while (at + 24 <= facts.fileSize) {
            uint8_t header[12];
            if (!readAt(at, header, sizeof header))
                return false;
            const uint64_t size = u32(header + 4);
            // The smallest part holds its form type (4) and a list header (12). Anything else
            // found here, including a part that claims more than the file has, ends the walk
            // without being an error.
            if (u32(header) != ckidRIFF || u32(header + 8) != formtypeAVIX || size < 16 ||
                at + 8 + size > facts.fileSize)
                break;
            if (partEnds_.size() >= kMaxParts)
                return damaged("it has too many parts");
            at += 8 + size + (size & 1);
            partEnds_.push_back(std::min(at, facts.fileSize));
        }
        facts.parts = static_cast<uint32_t>(partEnds_.size());
        facts.videoEnd = partEnds_.back();
        return true;
    }

    // Part 0 starts the file; any other starts where the one before it ends, padding included.
    uint64_t partStart(size_t part) const { return part == 0 ? 0 : partEnds_[part - 1]; }

    // The super indexes are patched one stream after the other, the video's first: a run
    // killed between two of them leaves another stream's index a checkpoint behind. That
    // checkpoint's index of the stream is on disk (indexes are synced before any header
    // points to them), right after the video's, so it is taken from there.
    bool catchUpWithTheVideosIndex(AviFileFacts& facts) {
        // A copy of the entry that marks the newest checkpoint; the other streams are compared
        // with it.
        const AviSuperIndexEntry video = facts.streams[facts.videoStream].superIndex.back();
        uint8_t head[8 + sizeof(AviMetaIndexHead)];
        if (!readAt(video.qwOffset, head, sizeof head))
            return false;
        AviMetaIndexHead videoIx{};
        std::memcpy(&videoIx, head + 8, sizeof videoIx);
        uint64_t at = video.qwOffset + video.dwSize;
        // Looks for the indexes in stream order behind the video's. When the bytes at this
        // position do not fit a stream, the position stays, so the next stream is tried against
        // the same bytes.
        for (size_t s = facts.videoStream + 1; s < facts.streams.size(); ++s) {
            AviStreamFacts& stream = facts.streams[s];
            // No room for another index before the video's end, so no remaining stream can be
            // behind.
            if (at + sizeof head > facts.videoEnd || !readAt(at, head, sizeof head))
                return true;
            AviMetaIndexHead ix{};
            std::memcpy(&ix, head + 8, sizeof ix);
            const char* id = reinterpret_cast<const char*>(&stream.chunkId);
            const uint64_t size = 8 + uint64_t{u32(head + 4)};
            // The id must be "ix" plus the stream's two digits, and the base offset must equal the
            // video index's, which ties both to the same stretch of the file. The size tests keep
            // the counted entries inside the chunk and the chunk inside the video.
            if (u32(head) != mmioFOURCC('i', 'x', id[0], id[1]) || ix.wLongsPerEntry != 2 ||
                ix.bIndexType != AVI_INDEX_OF_CHUNKS || ix.dwChunkId != stream.chunkId ||
                ix.dwReserved[0] != videoIx.dwReserved[0] ||
                ix.dwReserved[1] != videoIx.dwReserved[1] || ix.nEntriesInUse == 0 ||
                size < sizeof head || (size - sizeof head) / 8 < ix.nEntriesInUse ||
                size > facts.videoEnd - at)
                continue; // this stream had nothing new at that checkpoint
            const AviSuperIndexEntry caught{at, static_cast<uint32_t>(size), ix.nEntriesInUse};
            std::vector<AviSuperIndexEntry>& entries = stream.superIndex;
            if (!entries.empty() && entries.back().qwOffset == at) {
                at += size + (size & 1);
                continue; // patched before the kill
            }
            // The stream has as many entries in this part as the video: an added part's one
            // entry, rewritten at each of its checkpoints, is replaced. One fewer: each
            // checkpoint of a new video adds its entry, as does a part's first.
            const uint64_t base = uint64_t{ix.dwReserved[0]} | uint64_t{ix.dwReserved[1]} << 32;
            // Counts a list's entries whose index lies after the base offset, which are those of
            // the current part.
            const auto inPart = [base](const std::vector<AviSuperIndexEntry>& list) {
                return std::count_if(list.begin(), list.end(), [base](const auto& entry) {
                    return entry.qwOffset > base;
                });
            };
            const auto videoEntries = inPart(facts.streams[facts.videoStream].superIndex);
            const auto streamEntries = inPart(entries);
            // Equal counts, say 1 and 1, mean the stream's entry is the older version of this
            // index and is replaced. With 3 for the video and 2 for the stream, the third was
            // never entered and is appended.
            if (streamEntries == videoEntries && !entries.empty()) {
                // Takes the replaced entry out of the length before the new one is added below: 50
                // samples with a last entry of 20 replaced by one of 30 make 60.
                stream.length -= entries.back().dwDuration;
                entries.back() = caught;
            } else if (streamEntries + 1 == videoEntries) {
                // The entries have to fit the room the file reserves for them, so growing the list
                // in memory alone would not do.
                if (entries.size() >= stream.superIndexCapacity)
                    return damaged("a super index has no room for the index its video's points past");
                entries.push_back(caught);
            } else {
                return damaged("a stream's index does not follow its video's");
            }
            stream.length += caught.dwDuration;
            at += size + (size & 1);
        }
        return true;
    }

    // A part no index points into was given its size by a run killed before it pointed the
    // index there: it is not part of the video, and the next part goes in its place.
    void dropUnindexedParts(AviFileFacts& facts) {
        // The furthest byte that an index of any stream reaches.
        uint64_t indexedEnd = 0;
        for (const AviStreamFacts& stream : facts.streams) {
            for (const AviSuperIndexEntry& entry : stream.superIndex)
                indexedEnd = std::max(indexedEnd, entry.qwOffset + entry.dwSize);
        }
        size_t parts = partEnds_.size();
        // partEnds_[parts - 2] is where the last remaining part starts. With ends 1000, 2000 and
        // 3000 and indexes reaching 1900, the third part starts at 2000 and is dropped; the second
        // starts at 1000 and stays. The first part is kept in any case.
        while (parts > 1 && partEnds_[parts - 2] >= indexedEnd)
            --parts;
        facts.parts = static_cast<uint32_t>(parts);
        facts.videoEnd = partEnds_[parts - 1];
        // A part given its size before its index was pointed to holds chunks no index
        // counts (players that scan would show them): the video ends with its last index.
        // Only a part whose movi list ends it (no idx1 or extra chunks after, as at a
        // checkpoint or in an added part) ends with its index.
        const uint64_t start = partStart(parts - 1);
        // An added part has its movi list right behind its 12-byte RIFF header; in the first part
        // the headers come before it.
        const uint64_t moviAt = parts == 1 ? facts.firstMoviStart : start + 12;
        uint8_t movi[12];
        if (indexedEnd > moviAt + 12 && indexedEnd < facts.videoEnd &&
            readAt(moviAt, movi, sizeof movi) && u32(movi) == ckidLIST &&
            u32(movi + 8) == listtypeMOVI &&
            moviAt + 8 + uint64_t{u32(movi + 4)} + (u32(movi + 4) & 1) == facts.videoEnd) {
            facts.videoEnd = indexedEnd;
            // Keeps where the part and its movi list begin, since their size fields still cover
            // the chunks cut off here.
            facts.overlongPart = AviOverlongPart{start, moviAt};
        }
    }

    // Every super index entry points to a standard index of its stream inside the
    // video; the video stream's last one gives the last frame's entry.
    bool checkIndexes(AviFileFacts& facts) {
        for (size_t s = 0; s < facts.streams.size(); ++s) {
            const AviStreamFacts& stream = facts.streams[s];
            for (const AviSuperIndexEntry& entry : stream.superIndex) {
                // The least size is a chunk header (8) plus the index head (24). The offset is
                // compared with the end first, so the subtraction cannot wrap.
                if (entry.qwOffset < facts.firstMoviStart || entry.dwSize < 8 + 24 ||
                    entry.qwOffset > facts.videoEnd || entry.dwSize > facts.videoEnd - entry.qwOffset)
                    return damaged("an index entry points outside the video");
                // Each frame takes 8 bytes after those 32: an index covering 100 frames needs at
                // least 832.
                if ((entry.dwSize - 8 - 24) / 8 < entry.dwDuration)
                    return damaged("an index is shorter than the frames it covers");
            }
        }
        const AviStreamFacts& video = facts.streams[facts.videoStream];
        if (video.superIndex.empty())
            return fail(AviReadEnd::NotOurs, "its video has no OpenDML index");
        const AviSuperIndexEntry& last = video.superIndex.back();
        uint8_t head[8 + sizeof(AviMetaIndexHead)];
        if (!readAt(last.qwOffset, head, sizeof head))
            return false;
        AviMetaIndexHead ix{};
        std::memcpy(&ix, head + 8, sizeof ix);
        const char* id = reinterpret_cast<const char*>(&video.chunkId);
        // The video's last index is checked against its entry field by field, since the last frame
        // is found through it. Ruling out a duration of zero also keeps the "minus one" below from
        // wrapping.
        if (u32(head) != mmioFOURCC('i', 'x', id[0], id[1]) || ix.wLongsPerEntry != 2 ||
            ix.bIndexType != AVI_INDEX_OF_CHUNKS || ix.dwChunkId != video.chunkId ||
            ix.nEntriesInUse != last.dwDuration || u32(head + 4) + 8 != last.dwSize ||
            last.dwDuration == 0)
            return damaged("the video's last index does not match its super index entry");
        AviStdIndexEntry entry{};
        // Reads only the final entry: with 100 of them it lies 32 + 99 * 8 = 824 bytes into the
        // index.
        if (!readAt(last.qwOffset + sizeof head + (uint64_t{ix.nEntriesInUse} - 1) * sizeof entry,
                    &entry, sizeof entry))
            return false;
        const uint64_t base = uint64_t{ix.dwReserved[0]} | uint64_t{ix.dwReserved[1]} << 32;
        const uint32_t size = entry.dwSize & ~AVISTDINDEX_DELTAFRAME;
        // Entry offsets point at a chunk's data. Requiring 8 bytes more than the movi list's start
        // leaves room for the chunk header, read 8 bytes earlier.
        if (base + entry.dwOffset < 8 + facts.firstMoviStart || base > facts.videoEnd ||
            base + entry.dwOffset + size > facts.videoEnd)
            return damaged("the last frame's index entry points outside the video");
        uint8_t chunk[8];
        const uint64_t chunkAt = base + entry.dwOffset - 8;
        if (!readAt(chunkAt, chunk, sizeof chunk))
            return false;
        // Only the stream's two digits are compared; the two type characters after them may differ
        // from the index's chunk id. The stored size must equal the index's without its top bit.
        if ((u32(chunk) & 0xFFFF) != (video.chunkId & 0xFFFF) || u32(chunk + 4) != size)
            return damaged("the last frame is not where its index entry says");
        facts.lastVideoChunk = {chunkAt, size, (entry.dwSize & AVISTDINDEX_DELTAFRAME) == 0};
        return true;
    }

    // The slot whose frame count is the index's: the other is a checkpoint before or after.
    bool readRecord(AviFileFacts& facts) {
        // Taken from the video's index, so the record has to agree with the frames that can really
        // be found.
        const int64_t frames = facts.streams[facts.videoStream].length;
        bool anyValid = false;
        bool found = false;
        int64_t otherFrames = -1;
        for (size_t slot = 0; slot < 2; ++slot) {
            std::vector<uint8_t> bytes(kRecordSlotBytes);
            // The slots follow the 8-byte chunk header and the tag, one after the other.
            if (!readAt(facts.recordOffset + 8 + sizeof kRecordTag + slot * kRecordSlotBytes,
                        bytes.data(), bytes.size()))
                return false;
            // A slot that does not decode is passed over, so one damaged slot does not lose the
            // video while the other matches.
            std::optional<VideoRecord> record = DecodeRecordSlot(bytes.data(), bytes.size());
            if (!record)
                continue;
            anyValid = true;
            if (record->frames != frames) {
                otherFrames = record->frames;
                continue;
            }
            // When both slots count the same frames, the one with the higher sequence is the later
            // and wins.
            if (!found || record->sequence > facts.record.sequence) {
                facts.record = std::move(*record);
                facts.recordSlot = slot;
                found = true;
            }
        }
        if (!anyValid)
            return damaged("its record is damaged");
        // At least one slot decoded but neither matched; the message gives the count of the last
        // one that differed.
        if (!found)
            return damaged("its record counts " + std::to_string(otherFrames) +
                           " frames but its index holds " + std::to_string(frames));
        return true;
    }

    bool readNames(AviFileFacts& facts) {
        if (facts.record.nameBlocks.size() > kMaxNameBlocks)
            return damaged("its record lists too many name blocks");
        uint64_t total = 0;
        for (const NameBlockRef& block : facts.record.nameBlocks) {
            // All counts are added up before any block is read. A name takes 8 bytes, so a file
            // cannot hold more than an eighth of its size in names, which bounds the allocations
            // below.
            total += block.count;
            if (total > kMaxNames || total > facts.fileSize / 8)
                return damaged("its record lists more names than the file can hold");
        }
        for (const NameBlockRef& block : facts.record.nameBlocks) {
            // A block's data is 8 bytes followed by one 8-byte hash per name: 100 names make 808
            // bytes, 816 with the chunk header.
            const uint64_t bytes = 8 + uint64_t{block.count} * 8;
            uint8_t header[8];
            if (block.offset < facts.firstMoviStart || !readAt(block.offset, header, sizeof header))
                return damaged("a block of its names lies outside the video");
            if (u32(header) != ckidJUNK || u32(header + 4) != bytes ||
                block.offset + 8 + bytes > facts.videoEnd)
                return damaged("a block of its names has a wrong length");
            std::vector<uint8_t> data(bytes);
            if (!readAt(block.offset + 8, data.data(), data.size()))
                return false;
            std::optional<std::vector<uint64_t>> hashes =
                DecodeNameBlock(data.data(), data.size(), block);
            if (!hashes)
                return damaged("a block of its names is damaged");
            // The hashes are copied into the joint list first, because the next line moves them
            // away into the list kept per block.
            facts.heldNames.insert(facts.heldNames.end(), hashes->begin(), hashes->end());
            facts.blockNames.push_back(std::move(*hashes));
        }
        // Orders the joint list by value across all blocks; equal hashes stay, and blockNames
        // keeps each block as decoded.
        std::sort(facts.heldNames.begin(), facts.heldNames.end());
        return true;
    }

    const AviSource& source_;
    Failure failure_{AviReadEnd::Read, {}};
    // End offset of each part, padding included, in file order; filled by walkParts, so partStart
    // works only after it.
    std::vector<uint64_t> partEnds_;
    bool signedByUs_ = false; // a LIST INFO with our subject before movi
};

} // namespace

// The bytes are not copied and must outlive the returned source.
std::unique_ptr<AviSource> MemorySource(const uint8_t* data, size_t size) {
    return std::make_unique<MemoryAviSource>(data, size);
}

std::unique_ptr<AviSource> FileSource(const char* path, int* error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        *error = errno;
        // fstat can fail on an open descriptor, which is then closed here; errno was stored first,
        // as close may change it.
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    *error = 0;
    // The source takes over the descriptor. The size is fixed at this moment, so bytes added later
    // are not seen.
    return std::make_unique<FileAviSource>(fd, static_cast<uint64_t>(info.st_size));
}

// The reader lives for this call alone, and the facts hold copies of what was read, so the source
// may go afterwards.
AviReadResult ReadAviFacts(const AviSource& source) {
    return Reader(source).run();
}
