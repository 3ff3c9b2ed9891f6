// An unnamed auto-reset event with timed waits, and the worker thread's priority.
//
// Set signals the event; a successful Wait consumes the signal (auto-reset), so exactly one
// waiter sees each Set. Reset withdraws a signal nobody has consumed yet.
#pragma once

#include <condition_variable>
#include <mutex>

constexpr unsigned INFINITE = 0xFFFFFFFFu;

class AutoResetEvent {
public:
    void Set();
    void Reset();
    // True when the event was signalled within `milliseconds` (INFINITE waits for ever);
    // the signal is then consumed.
    bool Wait(unsigned milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool state_ = false;
};

// Lowers the calling thread to the lowest scheduling priority (the platform's
// THREAD_PRIORITY_LOWEST); returns non-zero on success.
int LowerCurrentThreadPriority();
