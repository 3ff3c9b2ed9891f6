// Turning failures into words for the user.
#pragma once

#include "platform/Types.h"

#include <string>

// The system's wording of `code`, cut to size - 1 characters; empty for 0 and for codes
// the system has no text for.
std::string GetErrorText(DWORD code, size_t size = 512);

// Reports the system call `api` that has just failed (reads the last error itself); shown
// only when `shown` (the run's Verbose setting), else silent.
void ReportApiError(const char* api, bool shown);

// Reports a failed AVIFile call with its result code and, for interface errors, the hint
// to try another compressor.
void ReportAviError(const char* function, DWORD lastError, HRESULT result);
