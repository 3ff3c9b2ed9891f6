// The main of every test program. Each program gets a home of its own: HOME, the XDG
// folders and TMPDIR point into a fresh scratch folder, removed at exit, so no test reads
// or writes the account's settings, Trash or runtime folder, and programs running in
// parallel never share a file. Qt's offscreen platform is chosen before the application
// object exists, so tests run without a display.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class ScratchHome {
public:
    ScratchHome() {
        // Under the temporary folder we were given, never under the real home.
        const char* given = std::getenv("TMPDIR");
        std::string base = given && *given ? given : "/tmp";
        std::string pattern = base + "/kinoloom-tests-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror(("cannot make a scratch folder under " + base).c_str());
            std::exit(1);
        }
        root_ = pattern;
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
            const std::filesystem::path path = root_ / folder;
            std::filesystem::create_directories(path);
            setenv(variable, path.c_str(), 1);
        }
        // The runtime folder must be private, as the session's is.
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        // A desktop session's bus or display must not reach the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~ScratchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::filesystem::path root_;
};

} // namespace

int main(int argc, char** argv) {
    const ScratchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
