// Texts filled in like the platform's printf-like formatter, into a string of whatever
// length the text needs (never cut). String-table templates take their values through
// %s, %d and %x only, never as the format itself.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list arguments);
// String `id` of the string table as the format.
std::string FormatStringId(unsigned id, ...);
