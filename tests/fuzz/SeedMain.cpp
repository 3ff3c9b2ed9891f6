// The main of every seed maker: `NAME_seeds FOLDER` makes FOLDER afresh with the seeds.
#include "fuzz/FuzzSeeds.h"
#include "support/TestData.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

void FuzzSeeds::Add(std::string_view name, std::span<const uint8_t> bytes) {
    // Numbered, so two seeds may share a name.
    const fs::path path = folder_ / (std::to_string(++count_) + "-" + std::string(name));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers both steps: a failed open already sets the fail state, the write then does
    // nothing, and the state still shows here.
    if (!out) {
        std::fprintf(stderr, "fuzz seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The length comes from the view, so zero bytes inside the text are written too; withEntry in
// SettingsSeeds.cpp relies on that.
void FuzzSeeds::Add(std::string_view name, std::string_view text) {
    Add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A missing folder is no failure: it is reported on stderr and gives an empty list, so a seed
// maker can go on with its own cases.
std::vector<FuzzSeeds::SharedFile> FuzzSeeds::SharedFiles(std::string_view subfolder,
                                                          size_t maxBytes) {
    const fs::path folder = fs::path(TestDataFolder()) / subfolder;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr,
                     "fuzz seeds: the shared test pictures are missing: no folder %s (set "
                     "KINOLOOM_TESTDATA_DIR to the testdata folder); only the cases made in code\n",
                     folder.c_str());
        return {};
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.file_size() <= maxBytes) {
            paths.push_back(entry.path());
        }
    }
    // A directory is listed in no promised order; sorted paths let the same files come back in the
    // same order on each run.
    std::sort(paths.begin(), paths.end());
    std::vector<SharedFile> files;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        files.push_back({path.filename().string(),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    // Everything already in FOLDER goes, so seeds of an earlier run cannot mix with the new ones,
    // whose numbers start over.
    fs::remove_all(folder);
    fs::create_directories(folder);
    FuzzSeeds seeds(folder);
    MakeSeeds(seeds);
    std::printf("%zu seeds in %s\n", seeds.count(), folder.c_str());
    return 0;
}
