/*
 * Implements the event as a flag under a mutex, with a condition variable to wake waiters; Wait
 * clears the flag under the same lock that saw it set, so two waiters cannot consume one signal.
 */
#include "platform/sync/Event.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        // A flag, not a count: two Sets before a Wait leave one signal.
        state_ = true;
    }
    signalled_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    state_ = false;
}

bool AutoResetEvent::Wait(unsigned milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds == INFINITE) {
        signalled_.wait(lock, [this] { return state_; });
    } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return state_; })) {
        return false;
    }
    state_ = false;
    return true;
}

int LowerCurrentThreadPriority() {
    // On Linux the nice value is per thread when given the thread's id.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, 19) == 0 ? 1 : 0;
}
