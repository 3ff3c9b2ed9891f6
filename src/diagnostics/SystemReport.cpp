// The system information report "CrashInfo.txt": the facts are gathered, formatted as the
// report's lines, and written in one go.
#include "diagnostics/SystemReport.h"

#include "resources/FormatText.h"

#include "diagnostics/VersionInfo.h"
#include "platform/files/ExecutablePath.h"
#include "settings/SettingsLocation.h"

#include <cstdarg>
#include <cstdio>

namespace {

// printf into the report, with each "\n" becoming "\r\n" as a text-mode file would have it.
__attribute__((format(printf, 2, 3))) void appendLine(std::string& out, const char* format, ...) {
    // FormatTextV takes the started va_list, and va_end must follow in this same function whatever
    // the text turns out to be.
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    // The conversion runs over the finished text, so a line break inside an argument is converted
    // as well as those in the format. It has to happen here because the report file is opened in
    // binary mode, where nothing later would add the "\r".
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
}

// Shows the same 32 bits twice, in hexadecimal and as a signed decimal, so a value with its top
// bit set reads as negative: 0xC0000005 gives "0xc0000005 - -1073741819".
void appendNumber(std::string& out, const char* label, DWORD value) {
    appendLine(out, "%-35s 0x%08x - %d\n", label, value, static_cast<int32_t>(value));
}

const char* trueOrFalse(BOOL answer) {
    return answer != 0 ? "TRUE" : "FALSE";
}

} // namespace

// Works from `facts` alone and asks the system nothing, so equal facts give equal text. The
// sections come in a fixed order, and `out` grows line by line through appendLine.
std::string FormatSystemReport(const SystemReportFacts& facts) {
    std::string out;
    const SYSTEMTIME& t = facts.utc;
    // The day comes before the month, so 03/07 is the third of July. This label is padded to 25
    // characters where the other lines use 35.
    appendLine(out, "%-25s %02d:%02d %02d/%02d/%04d\n\n", "Date (UTC)", t.wHour, t.wMinute, t.wDay,
               t.wMonth, t.wYear);
    appendLine(out, "%-35s %s\n", "GetModuleFileName", facts.modulePath.c_str());
    appendLine(out, "%-35s %s\n", "FileVersion", facts.fileVersion.c_str());
    appendLine(out, "\n");

    appendLine(out, "%-35s\n", "EXCEPTION_RECORD");
    if (facts.hasException) {
        const EXCEPTION_RECORD& e = facts.exception;
        appendNumber(out, "ExceptionCode", e.ExceptionCode);
        appendNumber(out, "ExceptionFlags", e.ExceptionFlags);
        // The report keeps the address's low 32 bits, as its format has room for.
        appendNumber(out, "ExceptionAddress",
                     static_cast<DWORD>(reinterpret_cast<uintptr_t>(e.ExceptionAddress)));
    } else {
        // Without an exception the heading is kept and followed by a line with the same label, so
        // the section is present in either case.
        appendLine(out, "%-35s %s\n", "EXCEPTION_RECORD", "No exception information");
    }
    appendLine(out, "\n");

    const OSVERSIONINFOA& v = facts.version;
    appendLine(out, "%-35s\n", "OSVERSIONINFO");
    // The spaces at the ends of these labels do not move the values, since appendNumber pads each
    // label to 35 characters anyway.
    appendNumber(out, "dwMajorVersion ", v.dwMajorVersion);
    appendNumber(out, "dwMinorVersion ", v.dwMinorVersion);
    appendNumber(out, "dwBuildNumber  ", v.dwBuildNumber);
    appendNumber(out, "dwPlatformId   ", v.dwPlatformId);
    // The precision in "%.*s" stops the read at the end of the array even if its text fills it
    // with no closing zero; a shorter text ends at its zero as usual.
    appendLine(out, "%-35s %.*s\n", "szCSDVersion   ", static_cast<int>(sizeof(v.szCSDVersion)),
               v.szCSDVersion);
    appendLine(out, "\n");

    const SYSTEM_INFO& s = facts.system;
    appendLine(out, "%-35s\n", "SYSTEM_INFO");
    appendNumber(out, "dwPageSize           ", s.dwPageSize);
    appendNumber(out, "dwNumberOfProcessors ", s.dwNumberOfProcessors);
    appendNumber(out, "dwProcessorType       ", s.dwProcessorType);
    appendNumber(out, "wProcessorLevel       ", s.wProcessorLevel);
    appendNumber(out, "wProcessorRevision    ", s.wProcessorRevision);
    appendNumber(out, "wProcessorArchitecture", s.wProcessorArchitecture);
    appendLine(out, "\n");

    appendLine(out, "%-35s %s\n", "GetWindowsDirectory", facts.windowsDirectory.c_str());
    appendLine(out, "%-35s %s\n", "GetSystemDirectory", facts.systemDirectory.c_str());
    appendLine(out, "%-35s %s\n", "GetTempPath", facts.tempPath.c_str());
    // `drives` holds other kinds of drive too, but those carry no measured free space, so only
    // fixed ones get a line.
    for (const SystemReportDrive& drive : facts.drives) {
        if (drive.driveType == DRIVE_FIXED) {
            // Shifting by 20 divides by 1,048,576 and drops the remainder: 5,000,000,000 free
            // bytes show as 4768 MB.
            appendLine(out, "%-35s %s = %llu MB\n", "Free space on drive", drive.root.c_str(),
                       static_cast<unsigned long long>(drive.freeBytes >> 20));
        }
    }
    appendLine(out, "\n");

    appendLine(out, "%-35s\n", "CPU");
    if (facts.hasProcessorFeatures) {
        // The names are matched to the answers by position alone, so this list must keep the order
        // and length of `features` in GatherSystemReportFacts.
        const char* names[] = {"PF_MMX_INSTRUCTIONS_AVAILABLE", "PF_XMMI_INSTRUCTIONS_AVAILABLE",
                               "PF_3DNOW_INSTRUCTIONS_AVAILABLE", "PF_RDTSC_INSTRUCTION_AVAILABLE",
                               "PF_PAE_ENABLED"};
        for (int i = 0; i < 5; ++i) {
            appendLine(out, "%-35s %s\n", names[i], trueOrFalse(facts.processorFeatures[i]));
        }
    } else {
        appendLine(out, "%-35s %s\n", "Information not available", "");
    }
    return out;
}

// Starts from zeroed or empty facts and fills them in one pass, so the result is a snapshot that
// FormatSystemReport can use later without further queries.
SystemReportFacts GatherSystemReportFacts(const EXCEPTION_RECORD* record) {
    SystemReportFacts facts;
    GetSystemTime(&facts.utc);
    facts.modulePath = GetModuleFileName();
    VersionInfo versionInfo;
    // If the version cannot be read, the string becomes "Failure getting FileVersion", and that
    // text goes into the report in its place.
    versionInfo.GetValue("FileVersion", facts.fileVersion);
    // The record is copied, so the facts do not depend on the caller's pointer afterwards.
    if (record != nullptr) {
        facts.hasException = true;
        facts.exception = *record;
    }
    // GetVersionExA reads this size to learn which structure it was handed, so it must be set
    // before the call.
    facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&facts.version);
    GetSystemInfo(&facts.system);
    facts.windowsDirectory = GetWindowsDirectory();
    facts.systemDirectory = GetSystemDirectory();
    facts.tempPath = GetTempPath();
    for (const MountedDrive& drive : ListMountedDrives()) {
        // Drives that are not fixed keep the 0 given here; they are never asked for their free
        // space.
        SystemReportDrive entry{drive.root, drive.driveType, 0};
        if (drive.driveType == DRIVE_FIXED) {
            // A drive whose free space cannot be had shows 0.
            GetDiskFreeSpaceExA(drive.root, nullptr, nullptr, &entry.freeBytes);
        }
        facts.drives.push_back(entry);
    }
    // The feature query always exists here.
    facts.hasProcessorFeatures = true;
    // The position in this list is the index into `processorFeatures`; a feature added here also
    // needs a larger array, new loop bounds and a name in FormatSystemReport.
    const DWORD features[] = {PF_MMX_INSTRUCTIONS_AVAILABLE, PF_XMMI_INSTRUCTIONS_AVAILABLE,
                              PF_3DNOW_INSTRUCTIONS_AVAILABLE, PF_RDTSC_INSTRUCTION_AVAILABLE,
                              PF_PAE_ENABLED};
    for (int i = 0; i < 5; ++i) {
        facts.processorFeatures[i] = IsProcessorFeaturePresent(features[i]);
    }
    return facts;
}

// The file is opened before the facts are gathered, so a path that cannot be opened returns 0 at
// once. Binary mode keeps the "\r\n" endings exactly as formatted.
int WriteSystemReportTo(const std::string& path, const EXCEPTION_RECORD* record) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::string text = FormatSystemReport(GatherSystemReportFacts(record));
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only now, and a full disk can show up here
    // first.
    written = std::fclose(file) == 0 && written;
    return written ? 1 : 0;
}

// The success value is not passed on; a caller that needs it can use WriteSystemReportTo with its
// own path.
void WriteSystemReport(const EXCEPTION_RECORD* record, std::string* pathOut) {
    std::string path = SystemReportPath();
    if (pathOut != nullptr) {
        *pathOut = path;
    }
    WriteSystemReportTo(path, record);
}
