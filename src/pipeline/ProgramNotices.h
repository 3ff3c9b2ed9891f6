// What the program tells only once however many runs it makes. Owned by whoever lives as
// long as the program (the desktop's services, the command line) and handed to every run
// through its RunWindow; runs may be on different threads.
#pragma once

#include <atomic>

class ProgramNotices {
public:
    // True for the first call only: the first run whose decoder cannot be started says
    // so in a box, later ones only in the status line.
    bool FirstDecoderStartFailure() { return !decoderStartFailureShown_.exchange(true); }

private:
    std::atomic<bool> decoderStartFailureShown_{false};
};
