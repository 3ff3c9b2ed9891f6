// A fuzz target's seed maker: the first cases of its corpus, picked from the shared test
// pictures and made in code. The build runs it into seeds/NAME/ (see CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class FuzzSeeds {
public:
    explicit FuzzSeeds(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // One seed; the name is for people looking at the corpus.
    void Add(std::string_view name, std::span<const uint8_t> bytes);
    void Add(std::string_view name, std::string_view text);

    struct SharedFile {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // The shared test pictures of `subfolder` ("variety", "sequence") of at most maxBytes
    // each, in name order. None, and one line saying so, when the folder is missing.
    std::vector<SharedFile> SharedFiles(std::string_view subfolder, size_t maxBytes);

    size_t count() const { return count_; }

private:
    std::filesystem::path folder_;
    size_t count_ = 0;
};

// Each target's seeds source defines it.
void MakeSeeds(FuzzSeeds& seeds);
