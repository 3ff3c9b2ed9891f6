/*
 * Turns SIGINT and SIGTERM into bytes on a pipe, so a thread blocked in read learns of them
 * outside the handler. The constructor publishes the write end before it installs the handler;
 * Wait then reads one byte and tells a stop from the end of the work, which Done writes into the
 * same pipe. The descriptor and the previous handlers are globals, so a second watch would
 * overwrite the first one's.
 */
#include "platform/process/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end the handler writes to: a signal handler can be handed nothing else.
volatile sig_atomic_t wakeDescriptor = -1;

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

constexpr char StopByte = 's';
constexpr char DoneByte = 'd';

// The interrupted code may be about to look at errno, so the handler puts it back.
void onStopSignal(int) {
    const int saved = errno;
    const char byte = StopByte;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeDescriptor, &byte, 1);
    errno = saved;
}

} // namespace

StopSignalWatch::StopSignalWatch() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    wakeDescriptor = writeEnd_;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);
}

StopSignalWatch::~StopSignalWatch() {
    if (!Valid()) {
        return;
    }
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    // Cleared before the close, after which the number can belong to another file.
    wakeDescriptor = -1;
    ::close(readEnd_);
    ::close(writeEnd_);
}

StopSignalWatch::Event StopSignalWatch::Wait() {
    while (Valid()) {
        char byte = 0;
        const ssize_t count = ::read(readEnd_, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count == 1 && byte == StopByte ? Event::Stop : Event::Done;
    }
    return Event::Done;
}

void StopSignalWatch::Done() {
    if (Valid()) {
        const char byte = DoneByte;
        [[maybe_unused]] const ssize_t ignored = ::write(writeEnd_, &byte, 1);
    }
}
