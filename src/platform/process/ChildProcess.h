// A child process started from an argument vector, with its standard output and standard
// error on one pipe and its standard input on a pipe nobody writes.
//
// Contract:
// - StartChildProcess runs arguments[0] (a path; no search of PATH, no shell, no
//   re-splitting: every argument reaches the program exactly as given) with the caller's
//   environment and current folder, lowered to idle priority (SCHED_IDLE and nice 19, where
//   the system allows) the moment it has started.
//   The child gets: stdin the read end of a pipe whose write end the caller keeps (and never
//   writes) until CloseChildProcess; stdout the write end of the output pipe; stderr a
//   duplicate of that write end, so both streams arrive in order in one pipe. No other
//   descriptor of the caller reaches the child.
// - It returns true once the program runs. It returns false with errno set when the program
//   cannot be started (missing: ENOENT, not executable: EACCES, ...): exec failures are
//   known before the call returns.
// - Failed pipe, duplicate and close steps are told to `report` (errno still holds the
//   error) and the sequence goes on: a missing pipe is replaced by /dev/null for the child,
//   and then there is no output to read (ReadChildOutput answers 0 at once).
// - The caller drains the output with ReadChildOutput until it answers 0, then waits with
//   WaitChildProcess, then closes its ends with CloseChildProcess. CloseChildProcess is due
//   after a failed start too. Interrupted system calls are retried inside.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class ChildProcessStep {
    CreatePipe,      // a pipe could not be created
    DuplicateHandle, // the standard-error duplicate could not be made
    CloseHandle,     // one of our descriptors could not be closed
};

using ChildProcessReporter = std::function<void(ChildProcessStep step)>;

struct ChildProcess {
    pid_t pid = -1;
    int output = -1; // our read end of the child's stdout and stderr; -1 when missing
    int input = -1;  // our write end of the child's stdin; -1 when missing
};

struct ChildExit {
    bool exited = false; // ended through exit(); exitCode holds its code
    int exitCode = 0;
    bool signalled = false; // ended by a signal; signal holds it
    int signal = 0;
};

bool StartChildProcess(const std::vector<std::string>& arguments, ChildProcess& child,
                       const ChildProcessReporter& report = {});

// The same, with one more descriptor of ours handed to the child as its descriptor 3 (so
// it can be named "/dev/fd/3" instead of a path that someone could swap); -1 for none.
bool StartChildProcessWith(const std::vector<std::string>& arguments, int descriptorThree,
                           ChildProcess& child, const ChildProcessReporter& report = {});

// Reading with a bound on the wait, so the caller can look at a stop request or a clock
// in between.
enum class ChildRead {
    Data,    // `count` bytes arrived
    Ended,   // every writer has closed its end (or there is no output pipe)
    Waiting, // nothing within the wait
    Failed,  // a read error; `error` holds the system's code
};
struct ChildReadResult {
    ChildRead status = ChildRead::Ended;
    size_t count = 0;
    int error = 0;
};
ChildReadResult ReadChildOutputWithin(const ChildProcess& child, void* buffer, size_t size,
                                      int waitMilliseconds);

// Whether the child has ended within `waitMilliseconds` (0: just look); fills `exit`
// when it has. False also when there is no child to wait for.
bool ChildProcessEnded(ChildProcess& child, ChildExit& exit, int waitMilliseconds);

// Ends the child and everything it started (its process group): SIGTERM, then SIGKILL
// when it has not ended within `graceMilliseconds`; then waits for it, so nothing is left
// running. Fills `exit` with how it ended.
void EndChildProcess(ChildProcess& child, int graceMilliseconds, ChildExit& exit);

// Up to `size` bytes of output: the count read, 0 when every writer has closed its end (or
// there is no output pipe), -1 on a read error with errno set.
ptrdiff_t ReadChildOutput(const ChildProcess& child, void* buffer, size_t size);

// Waits without a time-out for the child to end; false with errno set when that fails.
bool WaitChildProcess(ChildProcess& child, ChildExit& exit);

// Closes our ends of both pipes; failures go to `report`.
void CloseChildProcess(ChildProcess& child, const ChildProcessReporter& report = {});

// The arguments as one line for people to read: each in double quotes, separated by blanks.
std::string CommandLineText(const std::vector<std::string>& arguments);
