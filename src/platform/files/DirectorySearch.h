// Directory search with the platform's semantics: a pattern of '*' and '?' matched without
// regard to case against the file names of one folder, entries in the order the file
// system returns them, one WIN32_FIND_DATAA record per entry.
#pragma once

#include "platform/Types.h"

#include <string>

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

#pragma pack(push, 4)
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};
#pragma pack(pop)
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

struct DirectorySearch;
using HANDLE_FIND = DirectorySearch*;

// `searchString` is a folder (ending in '/' or '\', or empty for the current one) followed
// by the pattern. nullptr when nothing matches or the folder cannot be read.
HANDLE_FIND FindFirstFileA(const std::string& searchString, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE_FIND search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE_FIND search);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
