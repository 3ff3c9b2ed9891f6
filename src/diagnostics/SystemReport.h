// The system information report "CrashInfo.txt".
#pragma once

#include <string>

struct EXCEPTION_RECORD;

// Writes the report, with the exception's code, flags and address when `record` is given.
// When `pathOut` is given it receives the report's full path, before the file is created,
// even when the file then cannot be written.
void WriteSystemReport(const EXCEPTION_RECORD* record, std::string* pathOut);

// The pieces of the report, so that its text can be checked with fixed facts.
#include "platform/faults/FaultGuard.h"
#include "platform/sysinfo/SystemInfo.h"

#include <vector>

struct SystemReportDrive {
    std::string root;
    UINT driveType = DRIVE_UNKNOWN;
    uint64_t freeBytes = 0; // all free bytes, not only those the caller may use
};

struct SystemReportFacts {
    SYSTEMTIME utc{};
    std::string modulePath;
    std::string fileVersion;
    bool hasException = false;
    EXCEPTION_RECORD exception{};
    OSVERSIONINFOA version{};
    SYSTEM_INFO system{};
    std::string windowsDirectory;
    std::string systemDirectory;
    std::string tempPath;
    std::vector<SystemReportDrive> drives; // every drive in the platform's order
    bool hasProcessorFeatures = false;
    // Answers for PF_MMX, PF_XMMI, PF_3DNOW, PF_RDTSC and PF_PAE, in this order.
    BOOL processorFeatures[5] = {};
};

// This computer's facts now; `record` as for WriteSystemReport.
SystemReportFacts GatherSystemReportFacts(const EXCEPTION_RECORD* record);

// The report's bytes as they go into the file: lines end in "\r\n".
std::string FormatSystemReport(const SystemReportFacts& facts);

// Writes the report to `path`; returns non-zero when the file was written.
int WriteSystemReportTo(const std::string& path, const EXCEPTION_RECORD* record);
