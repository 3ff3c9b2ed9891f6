// Private-profile (INI) files with the platform's semantics.
//
// A file is ANSI text: "[Section]" lines open sections, "Key=Value" lines hold values.
// Sections and keys are found without regard to case; the first of several equal ones
// wins. Lines before the first section, lines starting with ';' and unknown lines are
// kept but never match; a '[' line without its ']' opens no section. Files with LF or
// CRLF line ends are read alike.
//
// Reads: a missing file, section or key gives the default. Blanks around a key and its
// value do not count, and one pair of matching quotes ('...' or "...") around a text
// value is removed. Section and key must be given (no listing of names).
//
// Writes create the file, the section or the key as needed, replace an existing value on
// its own line and keep every other line of the file byte for byte. New lines take the
// file's own line end (CRLF when its first line has one, else LF). The new content is
// written to a file beside the old one and renamed over it, so a reader sees either the
// old file or the new one, never a part. A failed write returns 0 and reports nothing;
// so does a write of a section, key or value that holds a line break (it would add lines
// of its own to the file), a section with ']', or a key that could not be read back: one
// that starts with '[' or ';' or holds '='.
#pragma once

#include "platform/Types.h"

#include <string>
#include <string_view>

// Copies at most size - 1 characters of the value (or of the default, nullptr meaning "")
// into `buffer`, terminates it and returns the number of characters copied. Trailing
// blanks of the default are dropped, as the platform does.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                               char* buffer, DWORD size, const char* fileName);

// The decimal number at the start of the value (blanks, then an optional sign, then
// digits; "12.5" gives 12, "abc" gives 0). Missing key or empty value: `defaultNumber`.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultNumber,
                           const char* fileName);

// Stores `value` under `key`. A null `value` removes the key; a null `key` removes the
// whole section. Non-zero on success.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// Whether WritePrivateProfileStringA takes this section, key and value (null key or value:
// a removal): each would be read back as written, none adds a line of its own.
bool ProfileEntryWritable(const char* section, const char* key, const char* value);

// The text a stored value reads as: blanks around it removed, then one pair of matching
// quotes. For values that do not come from a file but must read as if they did.
std::string ProfileValueText(std::string_view stored);

// The number that GetPrivateProfileIntA reads from a non-empty value text.
UINT ProfileValueNumber(std::string_view text);
