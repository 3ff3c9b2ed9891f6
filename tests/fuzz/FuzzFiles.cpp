/*
 * Keeps one file per process and rewrites it for each input. The first WriteFuzzInput call makes
 * the folder; later calls replace the file's content, so a caller must be done with one input
 * before writing the next. Failing to make the folder or write the file aborts.
 */
#include "fuzz/FuzzFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class InputFolder {
public:
    InputFolder() {
        const char* given = std::getenv("TMPDIR");
        std::string pattern = std::string(given && *given ? given : "/tmp") + "/kinoloom-fuzz-XXXXXX";
        // Replaces the X's in place, so folder_ is set only afterwards.
        if (!::mkdtemp(pattern.data())) {
            std::perror("kinoloom fuzz: mkdtemp");
            std::abort();
        }
        folder_ = pattern;
        file_ = folder_ + "/input";
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& file() const { return file_; }

private:
    std::string folder_;
    std::string file_;
};

} // namespace

const std::string& WriteFuzzInput(std::span<const uint8_t> bytes) {
    static const InputFolder folder;
    std::ofstream out(folder.file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so the check below also catches a late write failure.
    out.close();
    if (!out) {
        std::fprintf(stderr, "kinoloom fuzz: cannot write %s\n", folder.file().c_str());
        std::abort();
    }
    return folder.file();
}
