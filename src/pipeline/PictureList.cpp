#include "pipeline/PictureList.h"

#include "platform/files/Wildcard.h"

#include <algorithm>
#include <cstdlib>

std::atomic<uint32_t> MaxFiles{32700};

namespace {

constexpr uint32_t CapacityStep = 1024;

int compareModified(const void* a, const void* b) {
    return CompareFileTime(&static_cast<const WIN32_FIND_DATAA*>(a)->ftLastWriteTime,
                           &static_cast<const WIN32_FIND_DATAA*>(b)->ftLastWriteTime);
}

int compareCreated(const void* a, const void* b) {
    return CompareFileTime(&static_cast<const WIN32_FIND_DATAA*>(a)->ftCreationTime,
                           &static_cast<const WIN32_FIND_DATAA*>(b)->ftCreationTime);
}

unsigned char foldUpper(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Only 'A'-'Z' fold; every other byte compares by its unsigned value, so '_' sorts before
// the letters and digits compare as characters.
int compareNames(const void* a, const void* b) {
    const char* x = static_cast<const WIN32_FIND_DATAA*>(a)->cFileName;
    const char* y = static_cast<const WIN32_FIND_DATAA*>(b)->cFileName;
    for (size_t i = 0; i < sizeof(WIN32_FIND_DATAA::cFileName); ++i) {
        const int cx = foldUpper(static_cast<unsigned char>(x[i]));
        const int cy = foldUpper(static_cast<unsigned char>(y[i]));
        if (cx != cy || cx == 0) {
            return cx - cy;
        }
    }
    return 0;
}

int compareNamesDescending(const void* a, const void* b) {
    return -compareNames(a, b);
}

void* defaultAllocate(size_t bytes) {
    return std::malloc(bytes);
}

} // namespace

WIN32_FIND_DATAA* AllocatePictureList(uint32_t capacity, PictureAllocator allocate) {
    if (allocate == nullptr) {
        allocate = defaultAllocate;
    }
    while (capacity > 0) {
        const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(WIN32_FIND_DATAA);
        void* block = bytes <= SIZE_MAX ? allocate(static_cast<size_t>(bytes)) : nullptr;
        if (block != nullptr) {
            // The limit the fill obeys is exactly the room obtained.
            MaxFiles = capacity;
            return static_cast<WIN32_FIND_DATAA*>(block);
        }
        // Unsigned: a capacity below one step ends at 0 rather than wrapping round.
        capacity = capacity > CapacityStep ? capacity - CapacityStep : 0;
        MaxFiles = capacity;
    }
    return nullptr;
}

uint32_t FillPictureList(WIN32_FIND_DATAA* list, const std::string& folder,
                         const std::string& pattern) {
    const uint32_t limit = MaxFiles;
    if (list == nullptr || limit == 0) {
        return 0;
    }
    // The search string has no length limit of its own here: a long folder is searched
    // rather than refused.
    WIN32_FIND_DATAA entry;
    HANDLE_FIND search = FindFirstFileA(folder + pattern, &entry);
    if (search == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    for (;;) {
        if (entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY) {
            list[count++] = entry;
        }
        if (!FindNextFileA(search, &entry) || count >= limit) {
            break;
        }
    }
    FindClose(search);
    return count;
}

uint32_t FillPictureList(WIN32_FIND_DATAA* list, const std::string& folder,
                         const std::vector<std::string>& patterns) {
    if (patterns.size() == 1) {
        return FillPictureList(list, folder, patterns.front());
    }
    const uint32_t limit = MaxFiles;
    if (list == nullptr || limit == 0 || patterns.empty()) {
        return 0;
    }
    WIN32_FIND_DATAA entry;
    HANDLE_FIND search = FindFirstFileA(folder + "*", &entry);
    if (search == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    for (;;) {
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
            return MatchWildcard(p, entry.cFileName);
        });
        if (matches && entry.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY) {
            list[count++] = entry;
        }
        if (!FindNextFileA(search, &entry) || count >= limit) {
            break;
        }
    }
    FindClose(search);
    return count;
}

void SortPictureList(WIN32_FIND_DATAA* list, uint32_t count, int order) {
    int (*compare)(const void*, const void*) = nullptr;
    switch (order) {
    case 0:
        compare = compareModified;
        break;
    case 1:
        compare = compareCreated;
        break;
    case 2:
        compare = compareNames;
        break;
    case 3:
        compare = compareNamesDescending;
        break;
    default:
        return;
    }
    if (list != nullptr && count > 1) {
        std::qsort(list, count, sizeof(WIN32_FIND_DATAA), compare);
    }
}

void ReleasePictureList(WIN32_FIND_DATAA* list) {
    std::free(list);
}
