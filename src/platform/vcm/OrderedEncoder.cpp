#include "platform/vcm/OrderedEncoder.h"

#include "platform/vcm/Vcm.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr FOURCC kPassThrough = mmioFOURCC('D', 'I', 'B', ' ');
constexpr size_t kNameCapacity = 1024;
constexpr int kGrowAfterWaits = 3;
constexpr int kNarrowAfterIdle = 8;
// A frame that waits this long for a thread wants one more at once: at camera sizes a
// frame takes a tenth of a second to compress, and growing only every third frame would
// leave the decoders idle for most of a short run.
constexpr std::chrono::milliseconds kGrowAfterWaiting{10};
// Frames that come compressed wait only for their turn to be written: room for this many
// more behind a frame being compressed, so copying never waits for the compressors.
constexpr size_t kCopiedAhead = 8;

bool IsPassThrough(FOURCC handler) {
    FOURCC folded = 0;
    for (int shift = 0; shift < 32; shift += 8)
        folded |= static_cast<FOURCC>(std::toupper(static_cast<int>((handler >> shift) & 0xFF)))
                  << shift;
    return folded == kPassThrough;
}

enum class SlotState { Free, Queued, Encoding, Encoded, Failed };

// One frame in flight. Its buffers are made once and reused, so frames cost no allocation
// (an output buffer grows only when a chunk is larger than any before it). A frame handed
// over with its owner is read where it is; only one without an owner is copied.
struct Slot {
    SlotState state = SlotState::Free;
    int64_t sequence = -1;
    bool sealed = false; // no name can follow any more
    bool keyFrameWanted = false;
    std::shared_ptr<const void> owner; // keeps `input` alive until the frame is compressed
    const BYTE* input = nullptr;
    size_t inputSize = 0;
    std::vector<BYTE> copy; // made on the first frame that comes without an owner
    std::vector<BYTE> output;
    size_t outputSize = 0;
    bool keyFrame = false;
    std::string name;
    CompressorError error;
    bool copied = false; // the chunk came compressed: nothing to encode
};

} // namespace

struct OrderedEncoder::State {
    OrderedEncoderSetup setup;
    ChunkSink sink;
    bool passThrough = false;
    bool copiesPictures = false;
    size_t frameBytes = 0;
    std::vector<BYTE> format; // the stream format every instance must write
    std::vector<std::unique_ptr<Compressor>> compressors; // one per encoder thread
    int threadsWanted = 1; // the most encoder threads

    mutable std::mutex mutex;
    std::condition_variable work;     // a slot was queued, or the encoder stops
    std::condition_variable finished; // a slot was encoded or sealed, or the end came
    std::condition_variable freed;    // the writer freed a slot
    std::vector<Slot> slots;
    int64_t submitted = 0;
    int64_t nextEncode = 0;
    int64_t nextWrite = 0;
    bool finishing = false; // no more frames will come
    bool stopping = false;  // everybody ends now
    bool done = false;      // finish() has run
    // Frames from here on are never written: set by the first failure in frame order, so
    // the frames before a failing one are still written whole.
    int64_t limit = INT64_MAX;
    EncoderOutcome result;
    int running = 0;         // encoder threads started
    bool mayGrow = false;    // more may start while frames wait for them
    // Started on demand, how many threads may be busy at once (frames whose pixels it
    // holds) follows the work: one more when frames keep waiting for a thread, one fewer
    // when threads keep standing idle. Otherwise every thread.
    bool adapts = false;
    int busyAllowed = 0;
    int waitsInARow = 0; // frames handed over that had to wait for a thread
    int idleInARow = 0;  // frames handed over while two threads or more stood idle

    std::vector<std::thread> workers;
    // Under the lock, one per worker. A parked worker faulted inside its compressor and
    // never runs again; its compressor is never called, flushed or freed.
    enum class Worker { Running, Ended, Parked };
    std::vector<Worker> workerStates;
    std::condition_variable workerStopped; // a worker ended or was parked
    std::thread writer;

    Slot& slotFor(int64_t sequence) {
        return slots[static_cast<size_t>(sequence % static_cast<int64_t>(slots.size()))];
    }

    // Under the lock: the frame at `sequence` failed. The earliest failure decides the
    // outcome; no frame from it on is encoded, written or taken.
    bool fail(int64_t sequence, EncoderEnd end) {
        const bool earliest = sequence < limit;
        if (earliest) {
            limit = sequence;
            result.end = end;
        }
        work.notify_all();
        finished.notify_all();
        freed.notify_all();
        return earliest;
    }
    bool refusing() const { return limit != INT64_MAX || finishing || stopping; }

    // Under the lock: the frames whose pixels the encoder still reads. Compressed, a frame
    // holds only its chunk until it is written (a frame that came compressed, its bytes).
    size_t framesHoldingPixels() const {
        return static_cast<size_t>(std::count_if(slots.begin(), slots.end(), [&](const Slot& slot) {
            return slot.state != SlotState::Free && slot.input != nullptr && !slot.copied;
        }));
    }
    // One frame for each thread that may be busy: the caller's next frame waits in its
    // hands, not here, until a thread is free. Frames that pass through: one being
    // written, one waiting.
    size_t mostHoldingPixels() const {
        return passThrough ? 2 : static_cast<size_t>(std::max(busyAllowed, 1));
    }

    // Under the lock: a frame found a thread free while `holding` frames are in the works.
    void noteNoWait(size_t holding) {
        waitsInARow = 0;
        const bool idle = adapts && busyAllowed > 1 &&
                          static_cast<size_t>(busyAllowed) >= holding + 2;
        idleInARow = idle ? idleInARow + 1 : 0;
        if (idleInARow >= kNarrowAfterIdle) {
            --busyAllowed;
            idleInARow = 0;
        }
    }

    // Under the lock: the slot of the next frame once it is free, the frame before sealed
    // (once a later frame comes, it can take no name any more); nullptr when refusing.
    // While frames wait for an encoder, starts one more thread if it may. A frame that
    // comes compressed waits only for its slot and says nothing of how busy the threads
    // are: among copied pictures, those compressed again still grow the threads.
    Slot* claimNextSlot(std::unique_lock<std::mutex>& lock, bool compressed) {
        if (refusing())
            return nullptr;
        if (submitted > 0) {
            slotFor(submitted - 1).sealed = true;
            finished.notify_all();
        }
        Slot& slot = slotFor(submitted);
        bool waited = false;
        std::chrono::steady_clock::time_point waitedSince;
        for (;;) {
            if (refusing())
                return nullptr;
            if (compressed) {
                if (slot.state == SlotState::Free)
                    return &slot;
                freed.wait(lock);
                continue;
            }
            const size_t holding = framesHoldingPixels();
            const bool threadsBusy = holding >= mostHoldingPixels();
            if (slot.state == SlotState::Free && !threadsBusy) {
                if (!waited)
                    noteNoWait(holding);
                return &slot;
            }
            if (!waited) {
                waited = true;
                waitedSince = std::chrono::steady_clock::now();
                ++waitsInARow;
                idleInARow = 0;
            }
            // Frames that wait for a thread several times in a row want one more, and so
            // does a frame that waits long; a frame that waits a moment now and then does not.
            const bool waitedLong =
                std::chrono::steady_clock::now() - waitedSince >= kGrowAfterWaiting;
            if (threadsBusy && adapts && (waitsInARow >= kGrowAfterWaits || waitedLong) &&
                busyAllowed < threadsWanted) {
                if (busyAllowed < running) {
                    waitsInARow = 0;
                    waitedSince = std::chrono::steady_clock::now();
                    ++busyAllowed;
                    continue;
                }
                if (mayGrow) {
                    waitsInARow = 0;
                    waitedSince = std::chrono::steady_clock::now();
                    addEncoder(lock);
                    continue;
                }
            }
            if (adapts && busyAllowed < threadsWanted)
                freed.wait_for(lock, kGrowAfterWaiting);
            else
                freed.wait(lock);
        }
    }

    // Under the lock: claims the next frame's slot and lets go of the lock for the caller to
    // fill it: the slot is free and not yet counted as submitted, so nobody else looks at
    // it. Its frame number goes to *sequence; nullptr when refusing.
    Slot* claimToFill(std::unique_lock<std::mutex>& lock, int64_t* sequence,
                      bool compressed = false) {
        Slot* claimed = claimNextSlot(lock, compressed);
        if (claimed) {
            *sequence = submitted;
            lock.unlock();
        }
        return claimed;
    }

    // Under the lock, which it lets go of while the instance opens: one more compressor
    // instance and its thread. One that cannot be opened alike ends the growing.
    void addEncoder(std::unique_lock<std::mutex>& lock);
    // Under the lock: the thread of opened instance `index`.
    void startEncoder(size_t index);

    // The claimed slot, its input set, as frame `sequence`: queued for an encoder (or, for
    // frames that pass through, for the writer). Takes the lock.
    void queue(std::unique_lock<std::mutex>& lock, Slot& slot, int64_t sequence) {
        slot.sequence = sequence;
        slot.keyFrameWanted = KeyFrameWanted(sequence, setup.keyFrameEvery);
        slot.sealed = !setup.namesFollowFrames;
        slot.name.clear();
        lock.lock();
        slot.copied = false;
        slot.state = passThrough ? SlotState::Encoded : SlotState::Queued;
        submitted = sequence + 1;
        // One frame more needs one encoder: waking them all would take the cores from the work.
        work.notify_one();
        finished.notify_all();
    }

    // The claimed slot as frame `sequence`, already compressed: its chunk is in the slot's
    // output, or `chunk` (held until written). Takes the lock.
    void queueEncoded(std::unique_lock<std::mutex>& lock, Slot& slot, int64_t sequence,
                      SharedPixels chunk);

    // `current` is the frame being encoded, for the report of a fault.
    void encodeLoop(Compressor& compressor, int64_t& current);
    void writeLoop();
    // Worker `index` runs its encode loop guarded against processor faults.
    void runWorker(size_t index);
    // On the faults layer's thread: worker `index` faulted while encoding `current`.
    void workerParked(size_t index, int64_t current, const EXCEPTION_RECORD& record);
};

void OrderedEncoder::State::encodeLoop(Compressor& compressor, int64_t& current) {
    std::unique_lock lock(mutex);
    for (;;) {
        work.wait(lock, [&] {
            // Frames that came compressed are passed over: a frame handed over that is not
            // queued under its own number came compressed (and may be written already).
            while (nextEncode < submitted && !(slotFor(nextEncode).state == SlotState::Queued &&
                                               slotFor(nextEncode).sequence == nextEncode))
                ++nextEncode;
            return stopping || nextEncode >= limit ||
                   (nextEncode < submitted && slotFor(nextEncode).state == SlotState::Queued) ||
                   (finishing && nextEncode >= submitted);
        });
        if (stopping || nextEncode >= limit || nextEncode >= submitted)
            return;
        current = nextEncode;
        Slot& slot = slotFor(nextEncode++);
        slot.state = SlotState::Encoding;
        // Each frame queued wakes one encoder; frames still waiting pass the wake-up on.
        if (nextEncode < submitted)
            work.notify_one();
        lock.unlock();

        const CompressorResult<EncodedFrame> encoded =
            compressor.encode(slot.input, slot.inputSize, slot.keyFrameWanted);
        if (encoded) {
            const std::span<const BYTE> bytes = encoded->bytes;
            if (slot.output.size() < bytes.size())
                slot.output.resize(bytes.size());
            if (!bytes.empty())
                std::memcpy(slot.output.data(), bytes.data(), bytes.size());
            slot.outputSize = bytes.size();
            slot.keyFrame = encoded->keyFrame;
        } else {
            slot.error = encoded.error();
        }
        // The frame is no longer needed: it goes back to its owner now, not when written.
        slot.owner.reset();

        lock.lock();
        slot.input = nullptr;
        slot.state = encoded ? SlotState::Encoded : SlotState::Failed;
        if (!encoded && fail(current, EncoderEnd::CompressorFailed))
            result.compressorError = slot.error;
        finished.notify_all();
        freed.notify_all(); // a thread is free for the next frame
    }
}

void OrderedEncoder::State::writeLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        finished.wait(lock, [&] {
            if (stopping || nextWrite >= limit || (finishing && nextWrite >= submitted))
                return true;
            if (nextWrite >= submitted)
                return false;
            const Slot& slot = slotFor(nextWrite);
            return slot.state == SlotState::Encoded && slot.sealed;
        });
        if (stopping || nextWrite >= limit || nextWrite >= submitted)
            return;
        Slot& slot = slotFor(nextWrite);
        lock.unlock();

        EncodedChunk chunk;
        chunk.position = nextWrite;
        // Passed through, or a compressed frame read where it is: the input is the chunk.
        const bool inPlace = (passThrough && !slot.copied) || (slot.copied && slot.input);
        chunk.keyFrame = inPlace && !slot.copied ? true : slot.keyFrame;
        chunk.bytes = inPlace ? std::span<const BYTE>(slot.input, slot.inputSize)
                              : std::span<const BYTE>(slot.output.data(), slot.outputSize);
        chunk.name = slot.name;
        const ChunkWritten written = sink(chunk);
        if (written.status == 0)
            slot.owner.reset();

        lock.lock();
        if (written.status != 0) {
            if (fail(nextWrite, EncoderEnd::WriteFailed))
                result.write = written;
            return;
        }
        ++result.framesWritten;
        slot.input = nullptr;
        slot.state = SlotState::Free;
        slot.copied = false;
        slot.name.clear();
        ++nextWrite;
        freed.notify_all();
    }
}

void OrderedEncoder::State::runWorker(size_t index) {
    Compressor& compressor = *compressors[index];
    int64_t current = -1;
    {
        FaultGuardScope guard([this, index, &current](const EXCEPTION_RECORD& record) {
            workerParked(index, current, record);
        });
        encodeLoop(compressor, current);
    }
    std::lock_guard lock(mutex);
    workerStates[index] = Worker::Ended;
    workerStopped.notify_all();
}

void OrderedEncoder::State::workerParked(size_t index, int64_t current,
                                         const EXCEPTION_RECORD& record) {
    std::lock_guard lock(mutex);
    if (fail(current, EncoderEnd::Fault))
        result.fault = record;
    workerStates[index] = Worker::Parked;
    // Left to the parked thread, which still holds it: what it holds is in an unknown state.
    static_cast<void>(compressors[index].release());
    workerStopped.notify_all();
}

namespace {

// One more instance for another thread: it must write the very same stream format, or its
// frames would not belong to this stream; nullptr when it cannot be opened alike.
std::unique_ptr<Compressor> OpenAnother(const OrderedEncoderSetup& setup,
                                        const std::vector<BYTE>& format) {
    std::unique_ptr<Compressor> more = OpenCompressor(ICTYPE_VIDEO, setup.handler, ICMODE_COMPRESS);
    if (!more)
        return nullptr;
    CompressorResult<StreamFormat> again = more->open(setup.input, setup.settings);
    if (!again || again->bytes != format)
        return nullptr;
    return more;
}

} // namespace

void OrderedEncoder::State::startEncoder(size_t index) {
    ++running;
    workerStates.push_back(Worker::Running);
    workers.emplace_back([this, index] { runWorker(index); });
}

void OrderedEncoder::State::addEncoder(std::unique_lock<std::mutex>& lock) {
    mayGrow = false; // until this one runs
    lock.unlock();
    std::unique_ptr<Compressor> more = OpenAnother(setup, format);
    lock.lock();
    if (!more)
        return; // no further instance: the threads running are all there will be
    compressors.push_back(std::move(more));
    startEncoder(compressors.size() - 1);
    ++busyAllowed;
    mayGrow = running < threadsWanted;
}

CompressorResult<std::unique_ptr<OrderedEncoder>>
OrderedEncoder::start(const OrderedEncoderSetup& setup, ChunkSink sink) {
    auto state = std::make_unique<State>();
    state->setup = setup;
    state->sink = std::move(sink);
    state->passThrough = IsPassThrough(setup.handler);

    const BITMAPINFOHEADER& input = setup.input;
    const LONG height = input.biHeight < 0 ? -input.biHeight : input.biHeight;
    // BGR rows, or a frame of another layout (planes) as large as its header says.
    const size_t frameBytes =
        input.biCompression == BI_RGB
            ? std::max<size_t>(Bgr24FrameBytes(input.biWidth, height), input.biSizeImage)
            : input.biSizeImage;
    if (frameBytes == 0)
        return CompressorError{CompressorFailure::BadFormat, "start"};
    state->frameBytes = frameBytes;

    // Room for what is in flight: the frame, and about half as much again for its chunk.
    const size_t slotBytes = frameBytes + (state->passThrough ? 0 : frameBytes / 2);
    const size_t affordable = std::max<size_t>(2, setup.memoryBudget / slotBytes);
    int threads = std::max(1, setup.threads);

    if (!state->passThrough) {
        std::unique_ptr<Compressor> first =
            OpenCompressor(ICTYPE_VIDEO, setup.handler, ICMODE_COMPRESS);
        if (!first)
            return CompressorError{CompressorFailure::Unsupported, "OpenCompressor"};
        CompressorResult<StreamFormat> format = first->open(input, setup.settings);
        if (!format)
            return format.error();
        if (!first->intraOnly())
            threads = 1;
        state->copiesPictures = first->copiesPictures();
        threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), affordable - 1));
        threads = std::max(1, threads);
        state->format = format->bytes;
        state->compressors.reserve(static_cast<size_t>(threads));
        state->compressors.push_back(std::move(first));
        // On demand the others open only when frames wait for them.
        const size_t now = setup.threadsOnDemand ? 1 : static_cast<size_t>(threads);
        while (state->compressors.size() < now) {
            std::unique_ptr<Compressor> more = OpenAnother(setup, state->format);
            if (!more)
                break;
            state->compressors.push_back(std::move(more));
        }
        state->threadsWanted =
            setup.threadsOnDemand ? threads : static_cast<int>(state->compressors.size());
        state->mayGrow = static_cast<int>(state->compressors.size()) < state->threadsWanted;
        state->adapts = setup.threadsOnDemand;
        state->busyAllowed = static_cast<int>(state->compressors.size());
    } else {
        state->threadsWanted = 0;
    }

    const size_t slotCount =
        std::min(affordable, static_cast<size_t>(std::max(state->threadsWanted, 1)) + 2) +
        (state->copiesPictures ? kCopiedAhead : 0);
    state->slots.resize(slotCount);
    for (Slot& slot : state->slots)
        slot.name.reserve(kNameCapacity);

    State* raw = state.get();
    {
        // Room for every thread that may start: growing moves no instance a thread uses.
        std::lock_guard lock(raw->mutex);
        raw->workerStates.reserve(static_cast<size_t>(std::max(raw->threadsWanted, 1)));
        for (size_t index = 0; index < raw->compressors.size(); ++index)
            raw->startEncoder(index);
    }
    raw->writer = std::thread([raw] { raw->writeLoop(); });
    return std::unique_ptr<OrderedEncoder>(new OrderedEncoder(std::move(state)));
}

OrderedEncoder::OrderedEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

OrderedEncoder::~OrderedEncoder() {
    finish();
}

bool OrderedEncoder::submit(const BYTE* pixels, size_t size) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    int64_t sequence = 0;
    Slot* claimed = s.claimToFill(lock, &sequence);
    if (!claimed)
        return false;
    Slot& slot = *claimed;

    if (slot.copy.size() < s.frameBytes)
        slot.copy.resize(s.frameBytes);
    const size_t copied = std::min(size, s.frameBytes);
    if (copied > 0)
        std::memcpy(slot.copy.data(), pixels, copied);
    if (copied < s.frameBytes)
        std::memset(slot.copy.data() + copied, 0, s.frameBytes - copied);
    slot.owner.reset();
    slot.input = slot.copy.data();
    slot.inputSize = s.passThrough ? copied : s.frameBytes;
    s.queue(lock, slot, sequence);
    return true;
}

bool OrderedEncoder::submit(SharedPixels frame) {
    State& s = *state_;
    if (!frame.owner || frame.pixels.size() < s.frameBytes)
        return submit(frame.pixels.data(), frame.pixels.size());
    std::unique_lock lock(s.mutex);
    int64_t sequence = 0;
    Slot* claimed = s.claimToFill(lock, &sequence);
    if (!claimed)
        return false;
    Slot& slot = *claimed;

    slot.owner = std::move(frame.owner);
    slot.input = frame.pixels.data();
    slot.inputSize = s.frameBytes;
    s.queue(lock, slot, sequence);
    return true;
}

bool OrderedEncoder::submitEncoded(std::span<const BYTE> chunk) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    int64_t sequence = 0;
    Slot* claimed = s.claimToFill(lock, &sequence, true);
    if (!claimed)
        return false;
    Slot& slot = *claimed;

    // Kept in the chunk buffer, which grows only for a larger chunk than any before.
    if (slot.output.size() < chunk.size())
        slot.output.resize(chunk.size());
    if (!chunk.empty())
        std::memcpy(slot.output.data(), chunk.data(), chunk.size());
    slot.outputSize = chunk.size();
    s.queueEncoded(lock, slot, sequence, SharedPixels{});
    return true;
}

bool OrderedEncoder::submitEncoded(SharedPixels chunk) {
    if (!chunk.owner)
        return submitEncoded(chunk.pixels);
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    int64_t sequence = 0;
    Slot* claimed = s.claimToFill(lock, &sequence, true);
    if (!claimed)
        return false;
    s.queueEncoded(lock, *claimed, sequence, std::move(chunk));
    return true;
}

void OrderedEncoder::State::queueEncoded(std::unique_lock<std::mutex>& lock, Slot& slot,
                                         int64_t sequence, SharedPixels chunk) {
    slot.keyFrame = true;
    slot.sequence = sequence;
    slot.sealed = !setup.namesFollowFrames;
    slot.name.clear();
    // Written from where it is, once its turn comes, and let go of then.
    slot.input = chunk.owner ? chunk.pixels.data() : nullptr;
    slot.inputSize = chunk.owner ? chunk.pixels.size() : 0;
    std::shared_ptr<const void> owner = std::move(chunk.owner);

    lock.lock();
    slot.state = SlotState::Encoded;
    slot.owner = std::move(owner);
    slot.copied = true;
    submitted = sequence + 1;
    work.notify_all();
    finished.notify_all();
}

bool OrderedEncoder::copiesPictures() const {
    return state_->copiesPictures;
}

void OrderedEncoder::nameLast(std::string_view text) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.submitted == 0 || s.refusing())
        return;
    Slot& slot = s.slotFor(s.submitted - 1);
    if (slot.sealed)
        return;
    slot.name.assign(text.substr(0, kNameCapacity - 1));
    slot.sealed = true;
    s.finished.notify_all();
}

EncoderOutcome OrderedEncoder::finish() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.done)
            return s.result;
        s.finishing = true;
        if (s.submitted > 0)
            s.slotFor(s.submitted - 1).sealed = true;
        s.work.notify_all();
        s.finished.notify_all();
    }
    s.writer.join();
    {
        // The writer has ended: whatever is still queued will never be written.
        std::unique_lock lock(s.mutex);
        s.stopping = true;
        s.work.notify_all();
        // A worker that faulted is parked for good: waited for until its fault is in,
        // never joined.
        s.workerStopped.wait(lock, [&] {
            return std::none_of(s.workerStates.begin(), s.workerStates.end(),
                                [](State::Worker w) { return w == State::Worker::Running; });
        });
        for (size_t index = 0; index < s.workers.size(); ++index) {
            if (s.workerStates[index] == State::Worker::Parked && s.workers[index].joinable())
                s.workers[index].detach();
        }
    }
    for (std::thread& worker : s.workers) {
        if (worker.joinable())
            worker.join();
    }
    // Frames never compressed or written go back to their owners.
    for (Slot& slot : s.slots) {
        slot.owner.reset();
        slot.input = nullptr;
    }
    for (const std::unique_ptr<Compressor>& compressor : s.compressors) {
        if (!compressor)
            continue;
        const CompressorStatus flushed = compressor->flush();
        if (!flushed && s.result.end == EncoderEnd::Running) {
            s.result.compressorError = flushed.error();
            s.result.end = EncoderEnd::CompressorFailed;
        }
        compressor->close();
    }
    std::lock_guard lock(s.mutex);
    s.done = true;
    return s.result;
}

EncoderOutcome OrderedEncoder::outcome() const {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

int OrderedEncoder::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int OrderedEncoder::busyThreads() const {
    std::lock_guard lock(state_->mutex);
    return state_->passThrough ? 0 : std::min(state_->busyAllowed, state_->running);
}

size_t OrderedEncoder::slots() const {
    return state_->slots.size();
}
