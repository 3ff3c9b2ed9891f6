// Ctrl-C (SIGINT) and SIGTERM turned into stop requests that a thread waits for, beside
// the news that the work has ended: the command line's main thread waits here while a run
// works on its own thread. One watch at a time; a signal handler only writes a byte.
#pragma once

class StopSignalWatch {
public:
    // Installs the handlers; the previous ones come back when the watch ends.
    StopSignalWatch();
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // False when the watch could not be set up (no pipe); Wait then returns Done at once.
    bool Valid() const { return readEnd_ >= 0; }

    enum class Event {
        Stop, // a SIGINT or SIGTERM came
        Done, // Done() was called, or the watch cannot wait
    };
    Event Wait();

    // From any thread: the work has ended; the waiting thread's Wait returns Done.
    void Done();

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};
