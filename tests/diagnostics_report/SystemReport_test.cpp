/*
 * Checks the layout of the crash report byte by byte, and then that it really reaches the disk.
 * The formatting tests start from fixedFacts, a made-up machine, and change just the facts they
 * are about, so the expected text does not depend on the host. The writing tests gather facts from
 * the running system and therefore look mainly for labels and for values known in advance. The
 * helpers col and crlf rebuild the report's column width and line ends on the expected side.
 */
#include "diagnostics/SystemReport.h"

#include "settings/SettingsLocation.h"
#include "support/TestTools.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A label as "%-35s" leaves it.
std::string col(const std::string& label) {
    // Pads to 35 characters, so CPU gets 32 spaces. A longer label stays whole; the test before
    // the subtraction keeps the unsigned difference from wrapping.
    return label + std::string(label.size() < 35 ? 35 - label.size() : 0, ' ');
}

// The values are picked to show formatting mistakes: day 1 and month 2 reveal a swapped date, and
// single digits reveal missing zero padding. Several tests depend on these numbers, so a change
// here must be carried into their expected texts.
SystemReportFacts fixedFacts() {
    SystemReportFacts f;
    f.utc.wYear = 2004;
    f.utc.wMonth = 2;
    f.utc.wDay = 1;
    f.utc.wHour = 9;
    f.utc.wMinute = 5;
    f.modulePath = "/opt/kinoloom/kinoloom";
    f.fileVersion = "1.05.0.0";
    f.version.dwMajorVersion = 6;
    f.version.dwMinorVersion = 1;
    f.version.dwBuildNumber = 0xFFFFFFFF; // all 32 bits, shown signed as -1
    f.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    snprintf(f.version.szCSDVersion, sizeof(f.version.szCSDVersion), "%s",
             "Debian GNU/Linux 12 (bookworm)");
    f.system.dwPageSize = 4096;
    f.system.dwNumberOfProcessors = 8;
    f.system.dwProcessorType = PROCESSOR_AMD_X8664;
    f.system.wProcessorLevel = 0xFFFF; // 16 bits, widened with zeros
    f.system.wProcessorRevision = 0x9E0A;
    f.system.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    f.windowsDirectory = "/usr";
    f.systemDirectory = "/usr/lib/x86_64-linux-gnu";
    f.tempPath = "/tmp/";
    // A floppy-like removable disk, two fixed disks, an optical disc, in mount order.
    const char* mounts = "/dev/sdb /media/floppy vfat rw 0 0\n"
                         "/dev/sda1 / ext4 rw 0 0\n"
                         "/dev/sda2 /work xfs rw 0 0\n"
                         "/dev/sr0 /media/cdrom iso9660 ro 0 0\n";
    // Answers for the device names above instead of asking the host; /dev/sdb alone counts as
    // removable.
    DriveProbe probe{[](const std::string& device) { return device == "/dev/sdb"; }, {}};
    // The first drive parsed, the floppy, takes this amount and the later ones get 3 TiB. As
    // removable drives are left out of the report, 5000 MB does not show up in the whole text.
    uint64_t freeBytes = (uint64_t{5000} << 20) + 12345; // 5000 MB and a remainder
    for (const MountedDrive& d : ParseMountedDrives(mounts, probe)) {
        f.drives.push_back({d.root, d.driveType, freeBytes});
        freeBytes = uint64_t{3} << 40; // beyond 32 bits: 3 TiB
    }
    f.hasProcessorFeatures = true;
    // The order follows the PF_ lines of the report: MMX, XMMI, 3DNOW, RDTSC, PAE.
    BOOL answers[5] = {TRUE, TRUE, FALSE, 1, 0};
    std::copy(answers, answers + 5, f.processorFeatures);
    return f;
}

// Lines joined with "\r\n" after each.
std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        // An empty string yields a bare line end, which is how the expected texts spell a blank
        // line.
        text += line + "\r\n";
    }
    return text;
}

} // namespace

TEST(FormatSystemReport, WholeTextWithoutExceptionRecord) {
    // The date line is spelled out because its label column is narrower than col's. Spaces inside
    // a col label belong to the label and count towards the 35. Both fixed drives show 3 TiB
    // divided by 1 MiB, 3145728 MB; the floppy and the optical disc have no line.
    std::string expected = crlf({
        "Date (UTC)                09:05 01/02/2004",
        "",
        col("GetModuleFileName") + " /opt/kinoloom/kinoloom",
        col("FileVersion") + " 1.05.0.0",
        "",
        "EXCEPTION_RECORD                   ",
        "EXCEPTION_RECORD                    No exception information",
        "",
        col("OSVERSIONINFO"),
        col("dwMajorVersion ") + " 0x00000006 - 6",
        col("dwMinorVersion ") + " 0x00000001 - 1",
        col("dwBuildNumber  ") + " 0xffffffff - -1",
        col("dwPlatformId   ") + " 0x00000002 - 2",
        col("szCSDVersion   ") + " Debian GNU/Linux 12 (bookworm)",
        "",
        col("SYSTEM_INFO"),
        col("dwPageSize           ") + " 0x00001000 - 4096",
        col("dwNumberOfProcessors ") + " 0x00000008 - 8",
        col("dwProcessorType       ") + " 0x000021d8 - 8664",
        col("wProcessorLevel       ") + " 0x0000ffff - 65535",
        col("wProcessorRevision    ") + " 0x00009e0a - 40458",
        col("wProcessorArchitecture") + " 0x00000009 - 9",
        "",
        col("GetWindowsDirectory") + " /usr",
        col("GetSystemDirectory") + " /usr/lib/x86_64-linux-gnu",
        col("GetTempPath") + " /tmp/",
        col("Free space on drive") + " / = 3145728 MB",
        col("Free space on drive") + " /work = 3145728 MB",
        "",
        col("CPU"),
        col("PF_MMX_INSTRUCTIONS_AVAILABLE") + " TRUE",
        col("PF_XMMI_INSTRUCTIONS_AVAILABLE") + " TRUE",
        col("PF_3DNOW_INSTRUCTIONS_AVAILABLE") + " FALSE",
        col("PF_RDTSC_INSTRUCTION_AVAILABLE") + " TRUE",
        col("PF_PAE_ENABLED") + " FALSE",
    });
    EXPECT_EQ(FormatSystemReport(fixedFacts()), expected);
}

TEST(FormatSystemReport, OnlyFixedDrivesInTheirOrderInWholeMegabytes) {
    SystemReportFacts f = fixedFacts();
    // The root drive has one byte less than 5001 MB free, so rounding up would show as 5001
    // instead of 5000. The other drive types carry sizes too, to prove that the type is what
    // excludes them.
    f.drives = {{"/media/floppy", DRIVE_REMOVABLE, 1 << 20},
                {"/", DRIVE_FIXED, (uint64_t{5000} << 20) + (1 << 20) - 1},
                {"/net", DRIVE_REMOTE, 1 << 30},
                {"/run", DRIVE_RAMDISK, 1 << 30},
                {"/work", DRIVE_FIXED, (uint64_t{3} << 40)},
                {"/media/cdrom", DRIVE_CDROM, 0}};
    std::string text = FormatSystemReport(f);
    std::string lines = col("Free space on drive") + " / = 5000 MB\r\n" +
                        col("Free space on drive") + " /work = 3145728 MB\r\n\r\n" + col("CPU");
    // Anchored between the GetTempPath line and the CPU heading, so an extra drive line anywhere
    // in the block breaks the match.
    EXPECT_NE(text.find(col("GetTempPath") + " /tmp/\r\n" + lines), std::string::npos) << text;
}

TEST(FormatSystemReport, ExceptionRecordShowsCodeSignedFlagsAndAddress) {
    SystemReportFacts f = fixedFacts();
    f.hasException = true;
    // The code is printed as hex and again as a signed 32-bit number: 0xc0000005 is 3221225477,
    // less 4294967296 gives -1073741819.
    f.exception.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    f.exception.ExceptionFlags = 0;
    f.exception.ExceptionAddress = reinterpret_cast<void*>(uintptr_t{0x0040a1b2});
    std::string text = FormatSystemReport(f);
    std::string block = crlf({
        "",
        "EXCEPTION_RECORD                   ",
        "ExceptionCode                       0xc0000005 - -1073741819",
        "ExceptionFlags                      0x00000000 - 0",
        "ExceptionAddress                    0x0040a1b2 - 4235698",
        "",
        col("OSVERSIONINFO"),
    });
    // The block runs from the blank line before the heading to the next section, so the record
    // must replace the placeholder line and not merely follow it.
    EXPECT_NE(text.find(block), std::string::npos) << text;
    EXPECT_EQ(text.find("No exception information"), std::string::npos);
}

TEST(FormatSystemReport, WithoutTheFeatureQueryAndWithEmptyTexts) {
    SystemReportFacts f = fixedFacts();
    // Clearing the flag is enough: the five answers are still filled in but must not be printed.
    f.hasProcessorFeatures = false;
    f.version.szCSDVersion[0] = '\0';
    // With no drives the blank line comes straight after GetTempPath.
    f.drives.clear();
    std::string text = FormatSystemReport(f);
    std::string tail = crlf(
        {col("GetTempPath") + " /tmp/", "", col("CPU"), col("Information not available") + " "});
    // Guards the subtraction below, which would wrap for a text shorter than the tail and make
    // substr throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "no empty line at the end";
    EXPECT_NE(text.find(col("szCSDVersion   ") + " \r\n"), std::string::npos);
}

TEST(FormatSystemReport, EveryLineEndsInCarriageReturnLineFeed) {
    std::string text = FormatSystemReport(fixedFacts());
    ASSERT_FALSE(text.empty());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // A line feed as the very first byte has no predecessor to look at.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], '\r') << "at byte " << i;
        }
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Exactly one line end closes the report, with no blank line after it.
    EXPECT_NE(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST(WriteSystemReportTo, WritesThisSystemsReport) {
    std::string path = testing::TempDir() + "kinoloom-report-" + std::to_string(getpid()) + ".txt";
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
    record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t{0x1234});
    // Nonzero means that the report was written; reading the file makes no sense otherwise.
    ASSERT_NE(WriteSystemReportTo(path, &record), 0);
    std::string text = ReadTextFile(path);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Date (UTC)                ", 0), 0u);
    EXPECT_NE(text.find("ExceptionCode                       0xc0000094 - -1073741676\r\n"),
              std::string::npos);
    // Paths, version and processor answers vary between hosts, so these checks stop at the label
    // or the first slash.
    EXPECT_NE(text.find(col("GetModuleFileName") + " /"), std::string::npos);
    EXPECT_NE(text.find(col("FileVersion") + " "), std::string::npos);
    EXPECT_NE(text.find(col("dwPlatformId   ") + " 0x00000002 - 2\r\n"), std::string::npos);
    EXPECT_NE(text.find(col("Free space on drive") + " /"), std::string::npos)
        << "the root file system is a fixed disk here";
    EXPECT_NE(text.find(col("PF_MMX_INSTRUCTIONS_AVAILABLE") + " "), std::string::npos);
    std::remove(path.c_str());
}

TEST(WriteSystemReportTo, AnUnwritablePlaceWritesNothing) {
    // The folder is never created, so opening the file has to fail; the access check then shows
    // that the call did not create the path itself.
    std::string folder = testing::TempDir() + "no-such-folder-" + std::to_string(getpid());
    std::string path = folder + "/CrashInfo.txt";
    EXPECT_EQ(WriteSystemReportTo(path, nullptr), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(WriteSystemReport, HandsBackThePathOfTheFileItWrote) {
    std::string path;
    // This goes to the real report location rather than a temporary one, so a report already there
    // is replaced.
    WriteSystemReport(nullptr, &path);
    EXPECT_EQ(path, SystemReportPath());
    EXPECT_NE(path.find("CrashInfo.txt"), std::string::npos);
    std::string text = ReadTextFile(path);
    EXPECT_NE(text.find("EXCEPTION_RECORD                    No exception information\r\n"),
              std::string::npos);
    WriteSystemReport(nullptr, nullptr); // no buffer: still fine
}
