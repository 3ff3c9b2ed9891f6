/*
 * Builds a folder holding one program beside links to its neighbours, and remembers the result per
 * program path for the life of the process. ProgramCopy holds one lock over both lookup and
 * creation, so concurrent callers cannot mirror the same program twice.
 */
#include "support/ProgramCopy.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

fs::path MirrorProgram(const fs::path& program, const fs::path& folder) {
    std::error_code error;
    // create_directories also returns false when the folder already exists, so an existing folder
    // is refused.
    if (!fs::create_directories(folder, error)) {
        return {};
    }
    const fs::path copy = folder / program.filename();
    // A hard link cannot cross file systems, hence the fallback to a copy. A symbolic link would
    // let the program resolve its own location back to the original folder.
    fs::create_hard_link(program, copy, error);
    if (error && !fs::copy_file(program, copy, error)) {
        return {};
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path(), error)) {
        const fs::path name = entry.path().filename();
        if (name == program.filename()) {
            continue;
        }
        // Links, programs and folders; never data files, which the copy writes itself.
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            fs::copy_symlink(entry.path(), folder / name, ignored);
        } else if (entry.is_directory(ignored)) {
            fs::create_directory_symlink(entry.path(), folder / name, ignored);
        } else if (entry.is_regular_file(ignored) && (entry.status(ignored).permissions() &
                                                      fs::perms::owner_exec) != fs::perms::none) {
            fs::create_symlink(entry.path(), folder / name, ignored);
        }
    }
    return copy;
}

std::string ProgramCopy(const std::string& program) {
    static std::mutex lock;
    static std::map<std::string, std::string> copies;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = copies.find(program);
    if (found == copies.end()) {
        // Entries are never removed, so the count gives a fresh number: program-0, then program-1.
        const fs::path folder =
            fs::temp_directory_path() / ("program-" + std::to_string(copies.size()));
        const fs::path copy = MirrorProgram(program, folder);
        // A failed mirror is remembered too, as the original path.
        found = copies.emplace(program, copy.empty() ? program : copy.string()).first;
    }
    return found->second;
}
