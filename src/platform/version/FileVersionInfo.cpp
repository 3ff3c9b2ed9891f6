/*
 * Serves version queries in two stages: the file functions fetch the block out of an ELF section,
 * and the query functions walk a block already in memory. A caller asks for the size, provides
 * that much memory, has it filled and then queries it. Nothing is kept between calls, so the size
 * call and the copy call each read the file afresh. Only the file functions report a reason
 * through errno.
 */
#include "platform/version/FileVersionInfo.h"

#include "platform/version/ElfSection.h"
#include "platform/version/VersionBlockNodes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A root node's wLength is a WORD, so no real block is larger; the room above it allows
// for section padding.
constexpr size_t kLargestSection = 1u << 20;

// The section of a version block, when it holds at least a whole root node.
std::optional<std::vector<BYTE>> readBlock(const char* fileName) {
    // Must come before ReadElfSection, whose std::string parameter cannot be built from a null
    // pointer.
    if (!fileName) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto bytes = ReadElfSection(fileName, VersionSectionName, kLargestSection);
    if (!bytes) {
        return std::nullopt;
    }
    // Taking the section's size as the limit proves that the root's wLength stays within the bytes
    // read, which later walks depend on.
    if (bytes->size() < 6 || !ReadVersionNode(bytes->data(), 0, bytes->size())) {
        errno = ENOEXEC;
        return std::nullopt;
    }
    return bytes;
}

WORD read16(const BYTE* at) {
    return static_cast<WORD>(at[0] | (at[1] << 8));
}

// Writes one code point as one to four bytes: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) {
    if (handle) {
        *handle = 0;
    }
    // The size is that of the whole section, including any padding after the root node.
    const auto bytes = readBlock(fileName);
    return bytes ? static_cast<DWORD>(bytes->size()) : 0;
}

BOOL GetFileVersionInfoA(const char* fileName, DWORD /*handle*/, DWORD size, void* data) {
    if (!data) {
        errno = EINVAL;
        return FALSE;
    }
    const auto bytes = readBlock(fileName);
    if (!bytes) {
        return FALSE;
    }
    // The walk trusts the root's wLength, so the copy must hold the whole root.
    if (size < read16(bytes->data())) {
        errno = ERANGE;
        return FALSE;
    }
    // A size between the root's wLength and the section's size loses only bytes after the root; a
    // larger one leaves the rest of the caller's memory untouched.
    std::memcpy(data, bytes->data(), std::min<size_t>(size, bytes->size()));
    return TRUE;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, const void** buffer, UINT* length) {
    if (!block || !subBlock) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(block);
    const auto node = FindVersionNode(bytes, subBlock);
    if (!node) {
        return FALSE;
    }
    // The pointer refers into the caller's block, so it lasts only as long as that memory.
    if (buffer) {
        *buffer = bytes + node->valueStart;
    }
    if (length) {
        *length = node->type == 1 ? static_cast<UINT>(node->valueBytes / 2)
                                  : static_cast<UINT>(node->valueBytes);
    }
    return TRUE;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, std::string& text) {
    if (!block || !subBlock) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(block);
    const auto node = FindVersionNode(bytes, subBlock);
    // A String is a text leaf; a table or StringFileInfo has no value of its own.
    if (!node || node->type != 1 || node->childrenStart < node->end) {
        return FALSE;
    }
    // A value was declared but the node ends before it. A String declaring length 0 passes and
    // gives empty text.
    if (node->valueBytes == 0 && node->valueLength != 0) {
        return FALSE;
    }
    // Cleared only after the checks, so a failed call leaves the caller's string as it was.
    text.clear();
    const size_t units = node->valueBytes / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = read16(bytes + node->valueStart + 2 * i);
        if (unit == 0) {
            break;
        }
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Testing i +
        // 1 keeps the second read inside the value.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const uint32_t low = read16(bytes + node->valueStart + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            unit = '?'; // a lone half of a pair
        }
        appendUtf8(text, unit);
    }
    return TRUE;
}
