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
// The same for a failed call into any video file: `reason` in the library's or the
// system's words, the box captioned with the video's name.
void ReportVideoError(const char* function, const std::string& reason, HRESULT result,
                      const std::string& caption);
