// The AVI file writer as a small state machine: streams declared, then (at the first
// sample) the headers laid out with room reserved, then samples appended to the movi
// list, then finished: indexes written and headers patched in place.
//
// The file is readable at any moment, so a killed run still leaves a video: the headers
// are real from the first write on, and at checkpoints counted in frames (after the first
// frame, then every kCheckpointFrames frames or kCheckpointBytes bytes, never by time, so
// the bytes of a file never depend on timing) the chunks since the last checkpoint get an
// OpenDML ix## standard index inside the movi list, that reaches the disk first; then the
// indx super index of each stream (reserved as JUNK in its strl), odml/dmlh, the lengths
// and the RIFF and movi sizes in the header are brought up to there. A file cut anywhere
// reads as it was at its last checkpoint (or later, by scanning).
//
// Past kAviPartLimit bytes a RIFF part is closed and the file goes on in RIFF AVIX parts,
// each with its own standard indexes. The first part also gets an idx1 for its chunks at
// the end, so readers without OpenDML still play it.
//
// Write failures are sticky: the writer remembers the errno and refuses more samples, each
// refusal carrying it.
// finish() then keeps only the chunks that reached the file (chunks still buffered when
// the disk filled up are dropped), gives up trailing chunks until the index fits, and
// completes the file with what is left; streamLength() then says what the file holds.
#pragma once

#include "platform/avifile/AviFile.h"
#include "platform/avifile/AviFileTesting.h"
#include "platform/avifile/AviLayout.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviRecord.h"
#include "platform/avifile/RiffWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

constexpr uint64_t kAviPartLimit = uint64_t{1} << 30;
// Super index entries one run of a new video uses at most: one per checkpoint and per
// RIFF part.
constexpr uint32_t kSuperIndexEntries = 1024;
// Entries reserved per stream: the first run's, then one per part added later (an added
// part has one standard index, rewritten whole at its checkpoints), room for more than
// ten years of nightly additions.
constexpr uint32_t kSuperIndexRoom = 4800;
// Checkpoints: after the first frame, then every so many frames or bytes. Both double for
// every kCheckpointBand super index entries used, so the super index lasts for millions
// of frames; the last entries are kept for closing parts.
constexpr int64_t kCheckpointFrames = 100;
constexpr uint64_t kCheckpointBytes = uint64_t{8} << 20;
constexpr size_t kCheckpointBand = 128;
// The most empty samples one write may add to reach its start position.
constexpr int64_t kMaxGapSamples = 1 << 20;

class AviWriter {
public:
    explicit AviWriter(std::unique_ptr<AviOutput> output) : out_(std::move(output)) {}

    // Declares a stream and gives its number in `number`; AVIERR_UNSUPPORTED once samples
    // are written, past 100 streams, or for samples of a fixed size.
    AviStatus addStream(const AVISTREAMINFOA& info, size_t* number);
    AviStatus setFormat(size_t stream, const void* format, size_t size);
    AviStatus setHandler(size_t stream, FOURCC handler);
    AviStatus writeSample(size_t stream, int64_t start, const void* data, size_t size, DWORD flags);
    AviStatus addExtraChunk(FOURCC id, const void* data, size_t size);
    // Samples taken so far; after finish(), the samples the file holds.
    int64_t streamLength(size_t stream) const { return streams_[stream].length; }
    // Completes and closes the file; 0, or the errno of the first failure when some of it
    // could not be written. Only the first call does anything.
    int finish();
    bool finished() const { return finished_; }

    // The file lies under the hidden name `hidden` and is renamed to `target` at the first
    // checkpoint: once its first frame is on disk with an index.
    void publishAtFirstFrame(const std::string& hidden, const std::string& target);
    // Renames it now when that has not happened; 0 or the rename's errno.
    int publish();
    bool published() const { return published_; }
    // Removes the file when it was never published; 0 or the errno of the removal.
    int discard();

    void limitForTesting(uint64_t limit, int error) { out_.limitForTesting(limit, error); }
    // The writer kills itself (SIGKILL) the `nth` time it reaches `step`: a crash at that
    // exact point of the checkpoint order.
    void killAtForTesting(AviWriterStep step, int nth) {
        killStep_ = step;
        killCountdown_ = nth;
    }

    // Goes on with an existing file of ours, as ReadAviFacts read it (`fileSize` bytes
    // long): its streams take more samples, which go into new AVIX parts after its end.
    // Nothing before that end is written again but the headers, the super indexes and the
    // record; a run that adds no frame (or none up to a checkpoint) leaves the file as it
    // was.
    void openForAppend(const AviFileFacts& facts, uint64_t fileSize);
    bool appending() const { return appendMode_; }
    size_t streamCount() const { return streams_.size(); }

    // The record. noteFrame() comes before the video sample it describes: the picture's
    // name (held from then on) and the record's fields as they are once that frame is in.
    // setFinalFields() gives the fields for the completed file (the run's last picture
    // considered), used when every frame handed over reached it.
    void noteFrame(const std::string& name, std::map<std::string, std::string> fields);
    void setFinalFields(std::map<std::string, std::string> fields);

private:
    struct Chunk {
        uint64_t offset; // of the chunk header
        uint32_t size;
        uint32_t flags;
    };
    struct Track {
        AVISTREAMINFOA info{};
        std::vector<uint8_t> format;
        FOURCC chunkId = 0;
        int64_t length = 0;
        uint32_t largest = 0;
        int64_t firstPartChunks = -1;
        std::vector<Chunk> partChunks; // of the open part, not yet in a standard index
        std::vector<AviSuperIndexEntry> superIndex;
        uint64_t strhOffset = 0;
        uint64_t indxOffset = 0;
        uint32_t indxCapacity = kSuperIndexRoom;
        bool openPartEntry = false; // appending: the super index's last entry is the open part's
    };
    struct NamesUpdate {
        std::vector<NameBlockRef> refs;
        std::vector<std::vector<uint64_t>> names;
        bool changed = false;
    };
    struct Extra {
        FOURCC id;
        std::vector<uint8_t> data;
    };

    AviStatus stickyError() const;
    bool failed();
    bool layOut();
    bool writeChunk(size_t stream, const void* data, size_t size, DWORD flags);
    uint64_t lastChunkEnd() const;
    void dropChunksAfter(uint64_t end);
    bool dropTrailingChunks(uint64_t bytes);
    bool closeLastPart();
    bool checkpointDue() const;
    bool checkpoint();
    bool runPendingCheckpoint();
    size_t superIndexUsed() const;
    bool indexed() const { return superIndexUsed() > 0; }
    bool closePart(bool last);
    bool startPart();
    bool cutOverlongPart();
    void reached(AviWriterStep step);
    bool writeStandardIndex(Track& track, AviSuperIndexEntry* entry);
    bool writeIdx1();
    uint64_t extrasBytes() const;
    bool extrasFitSpare() const;
    bool writeExtras();
    bool patchHeaders();
    bool patchOpenDml();
    const Track* videoTrack() const;
    int64_t videoLength() const;
    bool writeNameBlocks(int64_t frames, NamesUpdate* update);
    void commitNames(NamesUpdate&& update, int64_t frames);
    bool writeRecord(int64_t frames);
    bool indexPartChunks(std::vector<AviSuperIndexEntry>* entries, std::vector<bool>* wrote);
    void takeIndexEntries(const std::vector<AviSuperIndexEntry>& entries,
                          const std::vector<bool>& wrote);
    int finishAppend();
    uint32_t superIndexRoom() const;

    RiffWriter out_;
    std::vector<Track> streams_;
    std::vector<Extra> extras_;
    std::vector<std::pair<uint32_t, Chunk>> idx1_;
    bool laidOut_ = false;
    bool partOpen_ = false;
    bool finished_ = false;
    bool extrasWritten_ = false;
    int error_ = 0;
    uint64_t committedEnd_ = 0; // end of the last chunk taken
    uint64_t indexedEnd_ = 0;   // where the open part's unindexed chunks begin
    uint64_t riffStart_ = 0;
    uint64_t moviStart_ = 0;
    uint64_t firstMoviStart_ = 0;
    uint64_t avihOffset_ = 0;
    uint64_t odmlOffset_ = 0;
    uint64_t spareStart_ = 0;
    uint32_t partsClosed_ = 0;
    int64_t framesIndexed_ = 0; // video chunks covered by a standard index
    std::string hiddenPath_;    // while not yet under its target name
    std::string targetPath_;
    bool published_ = true; // a file opened by its name is under it from the start

    // The record and the names it lists.
    uint64_t recordOffset_ = 0;
    uint64_t recordSequence_ = 0;
    size_t nextSlot_ = 0;
    std::map<std::string, std::string> recordFields_;
    std::optional<std::map<std::string, std::string>> finalFields_;
    std::vector<std::pair<int64_t, uint64_t>> notes_; // frames and name hashes not yet recorded
    int64_t latestNoteFrame_ = -1;
    std::map<std::string, std::string> latestNoteFields_;
    std::vector<NameBlockRef> nameBlocks_;
    std::vector<std::vector<uint64_t>> blockNames_;

    // Appending to an existing file.
    bool appendMode_ = false;
    uint64_t videoEnd_ = 0;     // where the file's video ended when it was opened
    uint64_t originalSize_ = 0; // the file's size then
    std::optional<AviOverlongPart> overlongPart_; // to cut back to videoEnd_ first
    AviWriterStep killStep_ = AviWriterStep::None;
    int killCountdown_ = 0;
    bool checkpointPending_ = false; // due after the last frame, waiting for its name
    int64_t partStartFrames_ = 0;
    int64_t appendStartFrames_ = 0;
    std::vector<int64_t> appendStartLengths_;
    uint64_t partIndexedBytes_ = 0;
};
