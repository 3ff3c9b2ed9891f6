// Directory search with the platform's semantics: patterns of '*' and '?' matched without
// regard to case against the file names of one folder, entries in the order the file
// system returns them, one FolderEntry per entry.
#pragma once

#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct FolderEntry {
    std::string name; // without its folder, as long as the file system allows
    DWORD attributes = 0;
    FILETIME created{};
    FILETIME accessed{};
    FILETIME modified{};
    uint64_t size = 0;
};

// The entries of `folder` (empty for the current one; it may end in '/' or '\') whose names
// match at least one of `patterns`, each listed once, in the file system's order. Empty
// when nothing matches or the folder cannot be read.
std::vector<FolderEntry> SearchFolder(const std::string& folder,
                                      const std::vector<std::string>& patterns);

// -1, 0 or 1 as a is earlier than, equal to or later than b.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
