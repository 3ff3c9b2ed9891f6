// The control group's memory limit read from a hierarchy laid out as the kernel lays it out,
// in a scratch folder: v2's memory.max and v1's memory.limit_in_bytes, the smallest from the
// process's group up, a group this namespace cannot see skipped.
#include "platform/sysinfo/PhysicalMemory.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void Limit(const std::string& folder, const char* file, const std::string& value) {
    std::filesystem::create_directories(folder);
    WriteTextFile(folder + "/" + file, value + "\n");
}

} // namespace

TEST(ControlGroupMemoryLimit, TheSmallestLimitFromTheGroupUpInEitherHierarchy) {
    ScratchFolder root;
    const std::string unified = root / "unified";
    const std::string memory = root / "memory";
    const std::string mounts = "proc /proc proc rw 0 0\n"
                               "cgroup2 " + unified + " cgroup2 rw,nosuid 0 0\n"
                               "cgroup " + root / "cpu" + " cgroup rw,cpu 0 0\n"
                               "cgroup " + memory + " cgroup rw,nosuid,memory 0 0\n";
    Limit(unified, "memory.max", "max");
    Limit(unified + "/user/app", "memory.max", "max");
    Limit(unified + "/user", "memory.max", "2147483648");
    Limit(memory, "memory.limit_in_bytes", "9223372036854771712"); // v1's "none"
    Limit(memory + "/box", "memory.limit_in_bytes", "3221225472");
    Limit(memory + "/box/inner", "memory.limit_in_bytes", "9223372036854771712");

    const struct {
        const char* procCgroup;
        uint64_t expected;
    } cases[] = {
        {"0::/user/app\n", uint64_t{2} << 30},            // v2: the parent's limit
        {"0::/\n", 0},                                     // v2 root: none
        {"4:memory:/box/inner\n0::/\n", uint64_t{3} << 30}, // v1: the parent's
        {"4:cpu,memory:/box\n", uint64_t{3} << 30},        // controllers listed together
        {"4:memory:/box\n0::/user/app\n", uint64_t{2} << 30}, // both: the smaller
        {"4:memory:/box/gone/deeper\n", uint64_t{3} << 30}, // unseen groups skipped
        {"4:memory:/\n", 0},                               // v1's "none"
        {"", 0},
        {"garbage\n0:\n", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlGroupMemoryLimitBytes(c.procCgroup, mounts), c.expected) << c.procCgroup;
    }
    // No hierarchy mounted: nothing to read.
    EXPECT_EQ(ControlGroupMemoryLimitBytes("0::/user/app\n", "proc /proc proc rw 0 0\n"), 0u);
}
