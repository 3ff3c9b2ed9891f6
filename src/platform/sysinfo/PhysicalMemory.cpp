#include "platform/sysinfo/PhysicalMemory.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// Limits at or above this mean "none": v1 writes the largest page-aligned 64-bit number.
constexpr uint64_t NoLimit = uint64_t{1} << 62;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A limit file's number; 0 for "max", a number meaning none, or anything unreadable.
uint64_t limitIn(const std::string& path) {
    const std::string text = fileText(path);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value >= NoLimit) {
        return 0;
    }
    return value;
}

// The smallest limit from `group` (a path inside the hierarchy mounted at `mount`) up to
// the hierarchy's root. A group the process's namespace cannot see is skipped: its
// ancestors that it can see still count.
uint64_t smallestLimitUp(const std::string& mount, std::string group, const char* file) {
    uint64_t smallest = 0;
    for (;;) {
        const std::string folder = group == "/" ? mount : mount + group;
        const uint64_t limit = limitIn(folder + "/" + file);
        if (limit > 0 && (smallest == 0 || limit < smallest)) {
            smallest = limit;
        }
        if (group.empty() || group == "/") {
            return smallest;
        }
        const size_t slash = group.find_last_of('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

} // namespace

uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t ControlGroupMemoryLimitBytes(const std::string& procCgroup, const std::string& mounts) {
    // Where each hierarchy is mounted: cgroup2, and the v1 one with the memory controller.
    std::string unifiedMount, memoryMount;
    for (std::string_view line : splitOn(mounts, '\n')) {
        const std::vector<std::string_view> fields = splitOn(line, ' ');
        if (fields.size() < 4) {
            continue;
        }
        if (fields[2] == "cgroup2" && unifiedMount.empty()) {
            unifiedMount = std::string(fields[1]);
        } else if (fields[2] == "cgroup" && memoryMount.empty()) {
            for (std::string_view option : splitOn(fields[3], ',')) {
                if (option == "memory") {
                    memoryMount = std::string(fields[1]);
                }
            }
        }
    }
    uint64_t smallest = 0;
    const auto take = [&smallest](uint64_t limit) {
        if (limit > 0 && (smallest == 0 || limit < smallest)) {
            smallest = limit;
        }
    };
    // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
    for (std::string_view line : splitOn(procCgroup, '\n')) {
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (path.empty() || path.front() != '/') {
            continue;
        }
        if (controllers.empty() && !unifiedMount.empty()) {
            take(smallestLimitUp(unifiedMount, path, "memory.max"));
            continue;
        }
        for (std::string_view controller : splitOn(controllers, ',')) {
            if (controller == "memory" && !memoryMount.empty()) {
                take(smallestLimitUp(memoryMount, path, "memory.limit_in_bytes"));
            }
        }
    }
    return smallest;
}

uint64_t ControlGroupMemoryLimitBytes() {
    return ControlGroupMemoryLimitBytes(fileText("/proc/self/cgroup"), fileText("/proc/self/mounts"));
}
