// The system information report "CrashInfo.txt".
#pragma once

#include <string>

struct EXCEPTION_RECORD;

// Writes the report, with the exception's code, flags and address when `record` is given.
// When `pathOut` is given it receives the report's full path, before the file is created,
// even when the file then cannot be written.
void WriteSystemReport(const EXCEPTION_RECORD* record, std::string* pathOut);
