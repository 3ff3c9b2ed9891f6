// A program-wide value that several threads reach (a presenter, a test's hook, a table of
// compressors), kept with its own lock so no caller can touch it unguarded. The one form
// of such values in the program: each lives in the file of the service it belongs to.
#pragma once

#include <mutex>
#include <utility>

template <class T> class Guarded {
public:
    // The value, held locked while the returned access lives.
    class Access {
    public:
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
        T& operator*() const { return value_; }
        T* operator->() const { return &value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Access Lock() { return Access(mutex_, value_); }

    // Puts `next` in and returns what was there.
    T Replace(T next) {
        std::lock_guard lock(mutex_);
        std::swap(value_, next);
        return next;
    }

    // A copy, for calling a hook outside the lock (it may block, or call back in).
    T Copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};
