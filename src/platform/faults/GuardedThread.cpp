/*
 * Runs the work on a worker thread and waits until either the worker reports its end or the fault
 * callback, on another thread, stores a record. Both report through one shared Outcome under its
 * mutex.
 */
#include "platform/faults/GuardedThread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared with the fault handler, which may run after the caller has gone.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::exception_ptr thrown;
    std::optional<EXCEPTION_RECORD> fault;
};

} // namespace

std::optional<EXCEPTION_RECORD> RunOnGuardedThread(const std::function<void()>& body) {
    auto outcome = std::make_shared<Outcome>();
    // body can be captured by reference: the caller stays until it has ended or its thread is
    // parked.
    std::thread worker([outcome, &body] {
        std::exception_ptr thrown;
        {
            // This scope closes before the worker takes the mutex below, so the guard covers body
            // and not the reporting.
            FaultGuardScope guard([outcome](const EXCEPTION_RECORD& record) {
                std::lock_guard lock(outcome->mutex);
                outcome->fault = record;
                outcome->changed.notify_all();
            });
            try {
                body();
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        std::lock_guard lock(outcome->mutex);
        outcome->ended = true;
        outcome->thrown = thrown;
        outcome->changed.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    outcome->changed.wait(lock, [&] { return outcome->ended || outcome->fault.has_value(); });
    if (outcome->fault) {
        // join() would never return here, and destroying a joinable std::thread would terminate
        // the program.
        worker.detach(); // parked for good
        return outcome->fault;
    }
    lock.unlock();
    worker.join();
    if (outcome->thrown)
        std::rethrow_exception(outcome->thrown);
    return std::nullopt;
}
