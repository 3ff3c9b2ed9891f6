#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void tell(const ChildProcessReporter& report, ChildProcessStep step) {
    if (report) {
        const int error = errno;
        report(step);
        errno = error;
    }
}

// Descriptors 0 to 2 are about to be replaced in the child; a pipe end that landed there
// (because the caller runs with a standard stream closed) is moved out of the way first.
int liftAboveStandard(int fd) {
    if (fd < 0 || fd > 2) {
        return fd;
    }
    const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) {
        return fd;
    }
    close(fd);
    return lifted;
}

void closeReporting(int& fd, const ChildProcessReporter& report) {
    if (fd < 0) {
        return;
    }
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (close(fd) != 0) {
        tell(report, ChildProcessStep::CloseHandle);
    }
    fd = -1;
}

// posix_spawn cannot ask for the idle policy itself (glibc takes only FIFO, RR and OTHER),
// so the child is lowered the moment posix_spawn returns, which is right after its exec.
void lowerToIdle(pid_t pid) {
    sched_param parameters{};
    parameters.sched_priority = 0;
    sched_setscheduler(pid, SCHED_IDLE, &parameters);
    // For schedulers that look at nice values only. A child that has already ended, or a
    // policy the system refuses, changes nothing.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
}

} // namespace

bool StartChildProcess(const std::vector<std::string>& arguments, ChildProcess& child,
                       const ChildProcessReporter& report) {
    return StartChildProcessWith(arguments, -1, child, report);
}

bool StartChildProcessWith(const std::vector<std::string>& arguments, int descriptorThree,
                           ChildProcess& child, const ChildProcessReporter& report) {
    child = ChildProcess{};
    if (arguments.empty()) {
        errno = EINVAL;
        return false;
    }

    int outputPipe[2] = {-1, -1};
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        tell(report, ChildProcessStep::CreatePipe);
        outputPipe[0] = outputPipe[1] = -1;
    }
    outputPipe[0] = liftAboveStandard(outputPipe[0]);
    outputPipe[1] = liftAboveStandard(outputPipe[1]);

    int errorEnd = -1;
    if (outputPipe[1] >= 0) {
        errorEnd = fcntl(outputPipe[1], F_DUPFD_CLOEXEC, 3);
        if (errorEnd < 0) {
            tell(report, ChildProcessStep::DuplicateHandle);
        }
    }

    int inputPipe[2] = {-1, -1};
    if (pipe2(inputPipe, O_CLOEXEC) != 0) {
        tell(report, ChildProcessStep::CreatePipe);
        inputPipe[0] = inputPipe[1] = -1;
    }
    inputPipe[0] = liftAboveStandard(inputPipe[0]);
    inputPipe[1] = liftAboveStandard(inputPipe[1]);

    child.output = outputPipe[0];
    child.input = inputPipe[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputPipe[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (outputPipe[1] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errorEnd >= 0 ? errorEnd : outputPipe[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A descriptor among 0 to 2 would be replaced before it is handed on: lift it first.
    int lifted = -1;
    if (descriptorThree >= 0 && descriptorThree <= 2) {
        lifted = fcntl(descriptorThree, F_DUPFD_CLOEXEC, 3);
        descriptorThree = lifted;
    }
    if (descriptorThree >= 0) {
        // glibc clears close-on-exec when the descriptor already is 3.
        posix_spawn_file_actions_adddup2(&actions, descriptorThree, 3);
    }
    // Whatever some library opened without close-on-exec stays with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, descriptorThree >= 0 ? 4 : 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A process group of its own: Ctrl-C in the terminal is our Stop request, which lets
    // the picture in hand finish; it must not kill the decoder under it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn reports exec failures itself (the child runs in the parent's memory until
    // it has exec'd), so a missing or non-executable program fails right here.
    const int started = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started == 0) {
        child.pid = pid;
        lowerToIdle(pid);
    }

    // The child's ends are the child's alone now; holding them would keep the pipe open.
    closeReporting(outputPipe[1], report);
    closeReporting(inputPipe[0], report);
    closeReporting(errorEnd, report);
    closeReporting(lifted, report);

    if (started != 0) {
        errno = started;
        return false;
    }
    return true;
}

ptrdiff_t ReadChildOutput(const ChildProcess& child, void* buffer, size_t size) {
    if (child.output < 0) {
        return 0;
    }
    for (;;) {
        const ssize_t count = read(child.output, buffer, size);
        if (count >= 0) {
            return count;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

ChildReadResult ReadChildOutputWithin(const ChildProcess& child, void* buffer, size_t size,
                                      int waitMilliseconds) {
    ChildReadResult result;
    if (child.output < 0) {
        return result;
    }
    pollfd watch{child.output, POLLIN, 0};
    int ready;
    do {
        ready = poll(&watch, 1, waitMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        result.status = ChildRead::Failed;
        result.error = errno;
        return result;
    }
    if (ready == 0) {
        result.status = ChildRead::Waiting;
        return result;
    }
    const ptrdiff_t count = ReadChildOutput(child, buffer, size);
    if (count < 0) {
        result.status = ChildRead::Failed;
        result.error = errno;
    } else if (count == 0) {
        result.status = ChildRead::Ended;
    } else {
        result.status = ChildRead::Data;
        result.count = static_cast<size_t>(count);
    }
    return result;
}

namespace {

void describeExit(int status, ChildExit& exit) {
    exit = ChildExit{};
    if (WIFEXITED(status)) {
        exit.exited = true;
        exit.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signalled = true;
        exit.signal = WTERMSIG(status);
    }
}

constexpr int PollStepMilliseconds = 10;

} // namespace

bool ChildProcessEnded(ChildProcess& child, ChildExit& exit, int waitMilliseconds) {
    if (child.pid <= 0) {
        return false;
    }
    int waited = 0;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            describeExit(status, exit);
            return true;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (waited >= waitMilliseconds) {
            return false;
        }
        const int step = waitMilliseconds - waited < PollStepMilliseconds
                             ? waitMilliseconds - waited
                             : PollStepMilliseconds;
        usleep(static_cast<useconds_t>(step) * 1000);
        waited += step;
    }
}

void EndChildProcess(ChildProcess& child, int graceMilliseconds, ChildExit& exit) {
    if (child.pid <= 0) {
        return;
    }
    // The child leads its own process group: whatever it started goes with it. What is
    // still there after the grace time (a grandchild that ignores SIGTERM included) is
    // killed; the group's id cannot be taken by anyone else while a member lives.
    const pid_t group = child.pid;
    kill(-group, SIGTERM);
    ChildProcessEnded(child, exit, graceMilliseconds);
    kill(-group, SIGKILL);
    if (child.pid > 0) {
        WaitChildProcess(child, exit);
    }
}

bool WaitChildProcess(ChildProcess& child, ChildExit& exit) {
    exit = ChildExit{};
    if (child.pid <= 0) {
        errno = ECHILD;
        return false;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        return false;
    }
    child.pid = -1;
    describeExit(status, exit);
    return true;
}

void CloseChildProcess(ChildProcess& child, const ChildProcessReporter& report) {
    closeReporting(child.output, report);
    closeReporting(child.input, report);
}

std::string CommandLineText(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        line += '"';
        line += argument;
        line += '"';
    }
    return line;
}
