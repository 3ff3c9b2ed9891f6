#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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
    // Whatever some library opened without close-on-exec stays with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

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
    if (WIFEXITED(status)) {
        exit.exited = true;
        exit.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signalled = true;
        exit.signal = WTERMSIG(status);
    }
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
