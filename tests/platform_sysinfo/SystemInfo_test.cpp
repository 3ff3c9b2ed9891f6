/*
 * Checks system queries against what POSIX calls report on the same machine, and two text parsers
 * against fixed tables. The version test runs the uname release through ParseKernelRelease itself,
 * so it relies on that parser's own table for the meaning of the numbers. The temp folder test
 * changes the process environment and puts TMPDIR back at its end.
 */
#include "platform/sysinfo/SystemInfo.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

TEST(ParseKernelRelease, Table) {
    struct Case {
        const char* release;
        DWORD major, minor, build;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"6.18.44-fc-v4990", 6, 18, 44},
        {"5.15.153.1-microsoft", 5, 15, 153},
        {"4.19", 4, 19, 0},
        {"7", 7, 0, 0},
        {"", 0, 0, 0},
        {"v6.1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        DWORD major = 99, minor = 99, build = 99;
        ParseKernelRelease(c.release, major, minor, build);
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
        EXPECT_EQ(build, c.build) << c.release;
    }
}

TEST(ParseOsReleasePrettyName, Table) {
    struct Case {
        const char* text;
        const char* pretty;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Alpine Linux v3.19'", "Alpine Linux v3.19"},
        {"PRETTY_NAME=Arch", "Arch"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
        {"NAME=x\n", ""},
        {"# PRETTY_NAME=\"commented\"\n", ""},
    };
    // Double quotes, single quotes and no quotes are all accepted, and \" inside a value becomes a
    // plain quote. A missing or commented-out key gives an empty string.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseOsReleasePrettyName(c.text), c.pretty) << c.text;
    }
}

TEST(GetVersionExA, NeedsTheRecordSizeAndReportsThisKernel) {
    OSVERSIONINFOA info{};
    // The caller states the record's size in the record itself; a size that does not match is
    // refused with EINVAL.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));

    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExA(&info));
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    DWORD major, minor, build;
    ParseKernelRelease(names.release, major, minor, build);
    EXPECT_EQ(info.dwMajorVersion, major);
    EXPECT_EQ(info.dwMinorVersion, minor);
    EXPECT_EQ(info.dwBuildNumber, build);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    // A length below the array size proves that a terminator lies inside the array.
    EXPECT_LT(strnlen(info.szCSDVersion, sizeof(info.szCSDVersion)), sizeof(info.szCSDVersion));
}

TEST(GetSystemInfo, DescribesThisMachine) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_NE(info.dwActiveProcessorMask, 0u);
    EXPECT_LT(info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);
#if defined(__x86_64__)
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(info.dwProcessorType, PROCESSOR_AMD_X8664);
    EXPECT_GE(info.wProcessorLevel, 6) << "every x86-64 processor is family 6 or later";
    // Every x86-64 processor has these.
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_RDTSC_INSTRUCTION_AVAILABLE));
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_PAE_ENABLED));
#endif
    EXPECT_FALSE(IsProcessorFeaturePresent(1000));
}

TEST(GetSystemTime, IsTheCurrentUtcTime) {
    SYSTEMTIME t;
    time_t before = time(nullptr);
    GetSystemTime(&t);
    struct tm utc {};
    gmtime_r(&before, &utc);
    // tm_year counts from 1900, so 2024 is held there as 124, while wYear is the full year.
    EXPECT_EQ(t.wYear, utc.tm_year + 1900);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
    EXPECT_EQ(t.wDay, utc.tm_mday);
    EXPECT_EQ(t.wHour, utc.tm_hour) << "UTC, not local time";
    EXPECT_LT(t.wMilliseconds, 1000);
}

TEST(SystemFolders, TempPathFollowsTmpdirWithATrailingSlash) {
    const char* saved = getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards `saved`
    // only tells whether the variable was set; if it was not, the unsetenv below already leaves
    // the right state.
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(GetTempPath(), "/var/tmp/");
    setenv("TMPDIR", "/scratch/", 1);
    EXPECT_EQ(GetTempPath(), "/scratch/");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPath(), "/tmp/");
    if (saved) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    }

    EXPECT_EQ(GetWindowsDirectory(), "/usr");
    std::string system = GetSystemDirectory();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front(), '/');
    // Unlike the temp path, this folder comes without a trailing slash.
    EXPECT_NE(system.back(), '/');
    EXPECT_EQ(access((system).c_str(), R_OK), 0);
}
