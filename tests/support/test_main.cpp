// The main of every test program. Each test program runs in a place of its own:
//  - HOME, the XDG folders and TMPDIR point into a fresh scratch folder, so no test reads
//    or writes the account's settings, Trash or runtime folder;
//  - the program re-executes itself from a link in that folder, so the files the code
//    under test keeps beside its executable (settings, run log, system report) land
//    there too, never beside the test programs where parallel tests would share them.
// The scratch folder is removed when the tests end. Qt's offscreen platform is chosen
// before the application object exists, so tests run without a display.
#include "support/ProgramCopy.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "<pid>:<scratch folder>" of the test program that made the folder; its children (death
// tests, programs it starts) inherit it and know they do not own the folder.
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

// Removes the scratch folder when the program that made it ends.
class ScratchOwner {
public:
    explicit ScratchOwner(fs::path root) : root_(std::move(root)) {}
    ~ScratchOwner() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    ScratchOwner(const ScratchOwner&) = delete;
    ScratchOwner& operator=(const ScratchOwner&) = delete;

private:
    fs::path root_;
};

// The scratch folder this process owns: made here, or made by this very process before
// it re-executed itself (same pid). Empty in a child of a test program.
fs::path OwnedScratchFolder() {
    const char* inherited = std::getenv(ScratchVariable);
    if (inherited && *inherited) {
        const std::string value = inherited;
        const size_t colon = value.find(':');
        if (colon != std::string::npos && value.substr(0, colon) == std::to_string(getpid())) {
            return value.substr(colon + 1);
        }
        return {};
    }
    return MakeScratchFolder();
}

} // namespace

int main(int argc, char** argv) {
    const bool child = std::getenv(ScratchVariable) && *std::getenv(ScratchVariable);
    const fs::path root = OwnedScratchFolder();
    if (!child) {
        PointHomeInto(root);
        setenv(ScratchVariable, (std::to_string(getpid()) + ":" + root.string()).c_str(), 1);
        // This program with the programs and links beside it (djpeg, helper programs).
        std::error_code error;
        const fs::path self = fs::read_symlink("/proc/self/exe", error);
        const fs::path program = error ? fs::path() : MirrorProgram(self, root / "bin");
        if (!program.empty()) {
            execv(program.c_str(), argv);
        }
        std::fprintf(stderr, "cannot run the tests from %s; running in place\n", root.c_str());
    }
    std::optional<ScratchOwner> owner;
    if (!root.empty()) {
        owner.emplace(root);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
