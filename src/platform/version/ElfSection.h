// Reads one named section of a 64-bit little-endian ELF file. Every offset and size taken
// from the file is checked against the file's length before it is used.
#pragma once

#include "platform/Types.h"

#include <optional>
#include <string>
#include <vector>

// The section's bytes, or nothing (errno: the open/read error, ENOEXEC for a file that is
// not such an ELF file or is damaged, ENODATA when it has no such section, EFBIG for a
// section larger than `maxSize`).
std::optional<std::vector<BYTE>> ReadElfSection(const std::string& path, const std::string& name,
                                                size_t maxSize);
