// Decoding ahead of the frame loop: up to `jobs` pictures decode at once on worker threads
// while the loop takes the results strictly in picture order, so everything it does with
// them (the size check, the measure, the log, the progress, the frames) is exactly what a
// one-at-a-time run does.
//
// Memory stays bounded: a decode reserves what its picture needs from a budget once it
// knows that (from the header it read) and before it allocates it, and a finished result
// keeps the reservation (or what it holds, when more) until the loop is done with it.
// Reservations go in picture order.
// Nor do the workers run further ahead than the window, counted from the picture the loop
// holds. The picture the loop waits for may always start, so the run never stalls on the
// budget.
//
// `jobs` is the most pictures decoding at once, not how many do: the window of pictures
// that may decode starts at one and widens by one (with a new worker when none is idle)
// when the loop has found its picture unfinished several pictures in a row, or has waited
// a while for one. It narrows by one when the loop has found its picture and a later one
// decoded several pictures in a row. A loop held up by its encoder, or one waiting now and
// then, does not keep a frame per job in flight. Nor does the window take the cores the
// rest of the run keeps busy (Work::othersBusy): it narrows by one when they grow into it.
// With one job there are no threads: each picture is decoded when the loop asks for it.
//
// A stop (the run's token) ends the workers: pictures not started never start, decodes in
// flight see the token, and Wait returns nothing for a picture that was not finished.
//
// The caller may guard each worker against processor faults (Work::guard). A worker whose
// thread a fault parked never runs again: its picture ends with the stand-in result the
// guard hands over, and so does every later picture the loop waits for that is not decoded
// (pictures before it still decode, and none after it starts). The parked thread is left
// detached: neither joined nor woken, and the caller must not free what its decode uses.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

template <class Result> class DecodeAhead {
public:
    // Called by a decode, once, with the bytes its picture needs, before it allocates them:
    // waits until they fit the budget; false when the run stopped first. A decode that
    // never calls it (its picture failed early) reserves nothing.
    using Reserve = std::function<bool(uint64_t bytes)>;

    struct Work {
        // Decodes picture `index`; called from any worker, so it must share nothing.
        std::function<Result(size_t index, std::stop_token stop, const Reserve& reserve)> decode;
        // Bytes a finished result holds until the loop is done with it (counted as no less
        // than what it reserved).
        std::function<uint64_t(const Result& result)> held;
        // Optional: runs `worker` (one worker thread's whole life) guarded against processor
        // faults. After a fault parked the thread, `parked` is called, on another thread,
        // with the result that stands for the picture the worker was on.
        std::function<void(const std::function<void()>& worker,
                           std::function<void(Result standIn)> parked)>
            guard;
        // Optional, asked on the loop's thread: the cores the rest of the run keeps busy
        // now (its encoder threads). The window leaves them to it, so the decoders and
        // they together are no more than the jobs: more pictures in flight than that
        // would keep no further core busy, only hold their frames.
        std::function<size_t()> othersBusy;
    };

    DecodeAhead(size_t count, int jobs, uint64_t budgetBytes, Work work, std::stop_token runStop)
        : count_(count), budget_(budgetBytes),
          mostWorkers_(jobs > 1 ? static_cast<size_t>(jobs) : 0), work_(std::move(work)),
          forwardStop_(runStop, [this] { stop_.request_stop(); }) {
        if (mostWorkers_ > 0) {
            workers_.reserve(mostWorkers_);
            workerStates_.reserve(mostWorkers_);
            std::lock_guard lock(mutex_);
            addWorker();
        }
    }

    // Abandons the work in flight and waits for every worker that was not parked by a fault.
    ~DecodeAhead() {
        stop_.request_stop();
        {
            std::unique_lock lock(mutex_);
            claimable_.notify_all();
            reservable_.notify_all();
            finished_.notify_all();
            // A worker faulting now parks instead of ending: wait until each has done one.
            workerChanged_.wait(lock, [&] {
                return std::none_of(workerStates_.begin(), workerStates_.end(),
                                    [](WorkerState state) { return state == WorkerState::Running; });
            });
            for (size_t i = 0; i < workers_.size(); ++i) {
                if (workerStates_[i] == WorkerState::Parked) {
                    workers_[i].detach(); // never ends; what it holds stays where it is
                }
            }
        }
        workers_.clear(); // joins the others
    }

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The result of picture `index`, waiting for it (or, with one job, decoding it and the
    // ones before it that are not decoded yet); nullptr when the run stopped first (a
    // decode that saw the stop may also hand back its own "stopped" result). It stays
    // valid until Done(index). After a processor fault parked a worker, a picture from the
    // faulted one on that is not decoded gives the guard's stand-in result for the fault.
    Result* Wait(size_t index) {
        if (mostWorkers_ == 0) {
            return decodeHere(index);
        }
        const size_t othersBusy = work_.othersBusy ? work_.othersBusy() : 0;
        std::unique_lock lock(mutex_);
        if (index > waitingFor_) {
            waitingFor_ = index;
            wakeWorkers();
        }
        const std::stop_token stop = stop_.get_token();
        loopWaitsFor_ = index;
        mostWindow_ = mostWorkers_ - std::min(othersBusy, mostWorkers_ - 1);
        if (window_ > mostWindow_) {
            window_ = mostWindow_; // the others took cores: fewer pictures start
            waitsInARow_ = 0;
        }
        waitsInARow_ = isFinished(index) ? 0 : waitsInARow_ + 1;
        if (waitsInARow_ >= GrowAfterWaits && windowBusy()) {
            widen();
            waitsInARow_ = 0;
        }
        aheadInARow_ = waitsInARow_ == 0 && windowAhead(index) ? aheadInARow_ + 1 : 0;
        if (aheadInARow_ >= NarrowAfterFinds) {
            --window_; // decoded further ahead than the loop takes them
            aheadInARow_ = 0;
        }
        while (!finished_.wait_for(lock, stop, GrowInterval,
                                   [&] { return isFinished(index) || faultFor(index); }) &&
               !stop.stop_requested()) {
            // A wait that lasts wants more pictures decoding.
            if (windowBusy()) {
                widen();
            }
        }
        loopWaitsFor_ = SIZE_MAX;
        return isFinished(index) ? &*slots_[index].result : faultFor(index);
    }

    // The loop is done with picture `index`: its result goes, and its bytes are free again.
    void Done(size_t index) {
        std::lock_guard lock(mutex_);
        if (const auto slot = slots_.find(index); slot != slots_.end()) {
            reserved_ -= slot->second.bytes;
            slots_.erase(slot);
        }
        if (index + 1 > lowestWanted_) {
            lowestWanted_ = index + 1;
        }
        if (lowestWanted_ > waitingFor_) {
            waitingFor_ = lowestWanted_;
        }
        wakeWorkers();
    }

    // Whether a processor fault parked a worker.
    bool Faulted() const {
        std::lock_guard lock(mutex_);
        return !faults_.empty();
    }

    // The workers started so far (for tests and benchmarks).
    size_t Workers() const {
        std::lock_guard lock(mutex_);
        return workerCount_;
    }

    // How many pictures may decode at once now, the loop's own counted (for tests).
    size_t Window() const {
        std::lock_guard lock(mutex_);
        return window_;
    }

    // Whether picture `index` is decoded and waiting for the loop (for tests).
    bool Finished(size_t index) const {
        std::lock_guard lock(mutex_);
        return isFinished(index);
    }

    // The most bytes reserved at any one time so far (for tests and benchmarks).
    uint64_t PeakReservedBytes() const {
        std::lock_guard lock(mutex_);
        return peakReserved_;
    }

private:
    static constexpr size_t GrowAfterWaits = 3;
    static constexpr size_t NarrowAfterFinds = 8;
    static constexpr std::chrono::milliseconds GrowInterval{10};

    enum class WorkerState { Running, Ended, Parked };

    struct Slot {
        std::optional<Result> result;
        uint64_t bytes = 0; // reserved or held
    };

    bool isFinished(size_t index) const {
        const auto slot = slots_.find(index);
        return slot != slots_.end() && slot->second.result.has_value();
    }

    // Under the lock: the stand-in for the earliest fault at or before `index`, if any.
    Result* faultFor(size_t index) {
        if (faults_.empty() || faults_.begin()->first > index) {
            return nullptr;
        }
        return &faults_.begin()->second;
    }

    Result* decodeHere(size_t index) {
        for (size_t next = nextClaim_; next <= index && next < count_; ++next) {
            if (stop_.stop_requested()) {
                return nullptr;
            }
            Slot& slot = slots_[next];
            const Reserve reserve = [this, &slot](uint64_t bytes) {
                slot.bytes += bytes;
                reserved_ += bytes;
                notePeak();
                return !stop_.stop_requested();
            };
            Result result = work_.decode(next, stop_.get_token(), reserve);
            const uint64_t held = std::max(work_.held(result), slot.bytes);
            reserved_ = reserved_ - slot.bytes + held;
            slot.bytes = held;
            slot.result.emplace(std::move(result));
            notePeak();
            nextClaim_ = next + 1;
        }
        return isFinished(index) ? &*slots_[index].result : nullptr;
    }

    void runWorker(size_t worker) {
        if (work_.guard) {
            work_.guard([this, worker] { workerLoop(worker); },
                        [this, worker](Result standIn) { workerParked(worker, std::move(standIn)); });
        } else {
            workerLoop(worker);
        }
        std::lock_guard lock(mutex_);
        workerStates_[worker] = WorkerState::Ended;
        workerChanged_.notify_all();
    }

    // On the guard's thread, once the worker's thread is parked for good.
    void workerParked(size_t worker, Result standIn) {
        std::lock_guard lock(mutex_);
        workerStates_[worker] = WorkerState::Parked;
        // A fault between pictures stands for the first one the loop is not done with.
        const size_t index = decoding_[worker] != SIZE_MAX ? decoding_[worker] : lowestWanted_;
        faults_.emplace(index, std::move(standIn));
        passReservingTurn(index); // pictures before it may still reserve
        finished_.notify_all();
        workerChanged_.notify_all();
    }

    void workerLoop(size_t worker) {
        const std::stop_token stop = stop_.get_token();
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                ++claimWaiters_;
                claimable_.wait(lock, stop, [&] { return mayClaim(); });
                --claimWaiters_;
                if (stop.stop_requested() || nextClaim_ >= count_) {
                    claimable_.notify_all(); // the others end too
                    return;
                }
                index = nextClaim_++;
                decoding_[worker] = index;
                unreserved_.insert(index);
                // More may start while this one reads its header, until one waits for the budget.
                if (claimWaiters_ > 0 && mayClaim()) {
                    claimable_.notify_one();
                }
            }
            const Reserve reserve = [this, index](uint64_t bytes) { return reserveFor(index, bytes); };
            Result result = work_.decode(index, stop, reserve);
            const uint64_t resultHeld = work_.held(result); // a fault in it holds no lock
            std::lock_guard lock(mutex_);
            decoding_[worker] = SIZE_MAX;
            passReservingTurn(index); // when it failed before reserving
            Slot& slot = slots_[index];
            // A finished picture keeps at least what was reserved for it until the loop is
            // done with it: were the decoder's room given back at once, pictures finished
            // ahead of the loop would let more start than the budget allows at the start,
            // and a long run would reach a higher peak than a short one.
            const uint64_t held = std::max(resultHeld, slot.bytes);
            reserved_ = reserved_ - slot.bytes + held;
            slot.bytes = held;
            slot.result.emplace(std::move(result));
            notePeak();
            if (index == loopWaitsFor_) {
                finished_.notify_one();
            }
        }
    }

    // On a worker, from its decode: waits for picture `index`'s turn (every picture claimed
    // before it has reserved or finished, so an earlier picture never waits for the budget
    // that a later one took) and for room. The picture the loop waits for always has room
    // once its turn comes: nothing later has reserved, nothing earlier is held.
    bool reserveFor(size_t index, uint64_t bytes) {
        const std::stop_token stop = stop_.get_token();
        std::unique_lock lock(mutex_);
        if (!unreserved_.contains(index)) {
            // Reserving again: more of the same picture, counted without waiting.
            reserved_ += bytes;
            slots_[index].bytes += bytes;
            notePeak();
            return !stop.stop_requested();
        }
        ++reserveWaiters_;
        reservable_.wait(lock, stop, [&] {
            return *unreserved_.begin() == index &&
                   (reserved_ + bytes <= budget_ || index <= waitingFor_ || reserved_ == 0);
        });
        --reserveWaiters_;
        if (stop.stop_requested()) {
            passReservingTurn(index);
            return false;
        }
        reserved_ += bytes;
        slots_[index].bytes = bytes;
        notePeak();
        passReservingTurn(index);
        return true;
    }

    // Under the lock: picture `index` has had its turn to reserve; the next one's comes.
    void passReservingTurn(size_t index) {
        if (unreserved_.erase(index) == 0) {
            return;
        }
        if (reserveWaiters_ > 0) {
            reservable_.notify_all();
        }
        // The next picture may be claimed now: one wake-up per picture that may start.
        if (claimWaiters_ > 0 && mayClaim()) {
            claimable_.notify_one();
        }
    }

    // Under the lock. No picture is claimed while one waits for the budget, so the workers
    // waiting for it are only the few that had claimed before.
    // After a fault no later picture starts: the loop ends at the fault's.
    bool mayClaim() const {
        if (!faults_.empty() && nextClaim_ > faults_.begin()->first) {
            return false;
        }
        return nextClaim_ >= count_ ||
               (nextClaim_ < waitingFor_ + window_ && reserveWaiters_ == 0);
    }

    // Under the lock: the window may grow and it would help: no picture waits for the
    // budget, and some are left to claim. (A picture of the window not claimed yet has a
    // worker about to take it: it takes a moment to wake.)
    bool windowBusy() const {
        return window_ < mostWindow_ && reserveWaiters_ == 0 && nextClaim_ < count_;
    }

    // Under the lock: the loop found picture `index` decoded and a later one as well, so a
    // worker has been idle with a result the loop could not take yet. (Held up by its
    // encoder, the loop finds the picture after its own decoded and the next one just
    // started: that window of two stays.)
    bool windowAhead(size_t index) const {
        for (size_t i = index + 1; i < index + window_ && i < count_; ++i) {
            if (isFinished(i)) {
                return true;
            }
        }
        return false;
    }

    // Under the lock: one picture more may decode ahead, by a new worker if none is idle.
    void widen() {
        ++window_;
        if (workerCount_ < window_) {
            addWorker();
        } else {
            claimable_.notify_one();
        }
    }

    // Under the lock; the new worker takes it once it runs.
    void addWorker() {
        const size_t worker = workerCount_++;
        workerStates_.push_back(WorkerState::Running);
        decoding_.push_back(SIZE_MAX);
        workers_.emplace_back([this, worker] { runWorker(worker); });
    }

    // Under the lock: the loop moved on or freed bytes, so a picture may start or reserve.
    // Only the workers waiting for that are woken.
    void wakeWorkers() {
        if (claimWaiters_ > 0) {
            claimable_.notify_one();
        }
        if (reserveWaiters_ > 0) {
            reservable_.notify_all();
        }
    }

    void notePeak() {
        if (reserved_ > peakReserved_) {
            peakReserved_ = reserved_;
        }
    }

    const size_t count_;
    const uint64_t budget_;
    const size_t mostWorkers_; // 0: no threads, the loop decodes
    const Work work_;
    std::stop_source stop_;
    std::stop_callback<std::function<void()>> forwardStop_;

    mutable std::mutex mutex_;
    // Separate waits, so each change wakes only who can go on: one worker per picture that
    // may start, the worker whose turn it is to reserve, the loop for its own picture.
    std::condition_variable_any claimable_;
    std::condition_variable_any reservable_;
    std::condition_variable_any finished_;
    std::condition_variable workerChanged_; // a worker ended or was parked
    std::vector<WorkerState> workerStates_; // by worker, in the order they started
    std::vector<size_t> decoding_;          // by worker: its picture, SIZE_MAX between pictures
    std::map<size_t, Result> faults_;       // by picture: the stand-ins of the faults
    size_t workerCount_ = 0; // the workers started
    size_t window_ = 1;      // pictures that may decode at once, the loop's own counted
    size_t mostWindow_ = 1;  // the most it may widen to now: the jobs the others leave
    size_t waitsInARow_ = 0; // pictures the loop found unfinished one after the other
    size_t aheadInARow_ = 0; // pictures it found decoded with a later one, one after the other
    size_t claimWaiters_ = 0;
    size_t reserveWaiters_ = 0;
    size_t loopWaitsFor_ = SIZE_MAX; // the picture the loop waits for, if it waits
    std::map<size_t, Slot> slots_;
    std::set<size_t> unreserved_; // claimed, not yet reserved nor finished
    size_t nextClaim_ = 0;
    size_t lowestWanted_ = 0; // the first picture the loop is not done with
    size_t waitingFor_ = 0;   // the furthest picture the loop waits for or is not done with
    uint64_t reserved_ = 0;
    uint64_t peakReserved_ = 0;

    std::vector<std::jthread> workers_; // last: they go first, while the rest still stands
};
