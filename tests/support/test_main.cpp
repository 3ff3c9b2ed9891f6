// The main of every test program. Each test program runs in a place of its own:
//  - HOME, the XDG folders and TMPDIR point into a fresh scratch folder, so no test reads
//    or writes the account's settings, Trash or runtime folder;
//  - the tests run from a link to the program in that folder, so the files the code
//    under test keeps beside its executable (settings, run log, system report) land
//    there too, never beside the test programs where parallel tests would share them.
// This process waits for the tests and removes the scratch folder however they ended. Qt's
// offscreen platform is chosen before the application object exists, so tests run without a
// display.
#include "support/ProgramCopy.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The scratch folder, set for the tests and whatever they start.
constexpr const char* ScratchVariable = "KINOLOOM_TEST_SCRATCH";

fs::path MakeScratchFolder() {
    const char* given = std::getenv("TMPDIR");
    const std::string base = given && *given ? given : "/tmp";
    std::string pattern = base + "/kinoloom-tests-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(("cannot make a scratch folder under " + base).c_str());
        std::exit(1);
    }
    return pattern;
}

void PointHomeInto(const fs::path& root) {
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [variable, folder] : folders) {
        const fs::path path = root / folder;
        fs::create_directories(path);
        setenv(variable, path.c_str(), 1);
    }
    // The runtime folder is private, as a session's is.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    // Nothing of a desktop session may reach the tests.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_SESSION_ID");
}

pid_t RunningTests = 0;

// Ctrl-C or a stop from ctest reaches the tests; this process cleans up once they end.
void PassOn(int signal) {
    if (RunningTests > 0) {
        kill(RunningTests, signal);
    }
}

// Runs the tests as a child from `program` and waits for them, whatever way they end,
// then removes `root`. Returns their exit status; a test program that died of a signal
// dies of it again here, so ctest reports the crash.
int RunTestsFrom(const fs::path& program, char** argv, const fs::path& root) {
    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    sigemptyset(&passOn.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &passOn, nullptr);
    }
    int status = 0;
    if (posix_spawn(&RunningTests, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot run the tests from %s\n", program.c_str());
        status = 1 << 8;
    } else {
        while (waitpid(RunningTests, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The first start makes the scratch folder and runs the tests from it; the run there
    // (and any death-test child of it) sees the variable and runs the tests itself.
    if (!std::getenv(ScratchVariable)) {
        const fs::path root = MakeScratchFolder();
        PointHomeInto(root);
        setenv(ScratchVariable, root.c_str(), 1);
        // This program with the programs and links beside it (djpeg, helper programs).
        std::error_code error;
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        const fs::path program = error ? fs::path() : MirrorProgram(self, root / "bin");
        if (program.empty()) {
            std::fprintf(stderr, "cannot copy the tests to %s\n", root.c_str());
            fs::remove_all(root, error);
            return 1;
        }
        // Under the mirror's name too: a death-test child is started from argv[0].
        std::string mirrorName = program.string();
        argv[0] = mirrorName.data();
        return RunTestsFrom(program, argv, root);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
