// Builds a version block (see FileVersionInfo.h) from its parts, in the layout the
// platform's resource compiler gives it. Usable at compile time, so a program can carry
// its block as constant bytes, and at run time, for blocks made by tests.
//
// Keys and values are UTF-8 and are stored as UTF-16LE with a terminator; a String's
// wValueLength counts UTF-16 units including the terminator. A block whose nodes would
// not fit their 16-bit lengths comes out empty.
#pragma once

#include "platform/version/FileVersionInfo.h"

#include <span>
#include <string_view>
#include <vector>

struct VersionString {
    std::string_view key;
    std::string_view value;
};

struct VersionStringTable {
    std::string_view key; // language and code page in hexadecimal, e.g. "080904b0"
    std::span<const VersionString> strings;
};

struct VersionBlockParts {
    VS_FIXEDFILEINFO fixed;
    std::span<const VersionStringTable> tables;
    // One entry per language: language in the low word, code page in the high word.
    std::span<const DWORD> translations;
};

// Version number a.b.c.d as the fixed part's MS and LS halves.
constexpr DWORD VersionHigh(WORD a, WORD b) {
    return (DWORD{a} << 16) | b;
}
constexpr DWORD VersionLow(WORD c, WORD d) {
    return (DWORD{c} << 16) | d;
}

namespace version_block_detail {

class Writer {
public:
    constexpr void put16(WORD value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>(value >> 8));
    }
    constexpr void put32(DWORD value) {
        put16(static_cast<WORD>(value & 0xFFFF));
        put16(static_cast<WORD>(value >> 16));
    }
    constexpr void align() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
    // UTF-8 to UTF-16LE, with a terminator; a malformed sequence becomes U+FFFD. Returns
    // the number of units written, the terminator included.
    constexpr size_t putText(std::string_view text) {
        size_t units = 0;
        size_t i = 0;
        while (i < text.size()) {
            const auto lead = static_cast<unsigned char>(text[i]);
            uint32_t code = 0xFFFD;
            size_t extra = 0;
            if (lead < 0x80) {
                code = lead;
            } else if ((lead & 0xE0) == 0xC0) {
                code = lead & 0x1F;
                extra = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                code = lead & 0x0F;
                extra = 2;
            } else if ((lead & 0xF8) == 0xF0) {
                code = lead & 0x07;
                extra = 3;
            }
            ++i;
            for (size_t k = 0; k < extra; ++k) {
                if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                    code = 0xFFFD;
                    break;
                }
                code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
                ++i;
            }
            if (code >= 0x10000 && code <= 0x10FFFF) {
                code -= 0x10000;
                put16(static_cast<WORD>(0xD800 + (code >> 10)));
                put16(static_cast<WORD>(0xDC00 + (code & 0x3FF)));
                units += 2;
            } else {
                put16(static_cast<WORD>(code > 0xFFFF ? 0xFFFD : code));
                ++units;
            }
        }
        put16(0);
        return units + 1;
    }
    // Starts a node: header with a length to be patched, key, padding before the value.
    constexpr size_t begin(std::string_view key, WORD valueLength, WORD type) {
        align();
        const size_t start = bytes.size();
        put16(0);
        put16(valueLength);
        put16(type);
        putText(key);
        align();
        return start;
    }
    constexpr void end(size_t start) {
        const size_t length = bytes.size() - start;
        if (length > 0xFFFF) {
            tooLong = true;
            return;
        }
        bytes[start] = static_cast<BYTE>(length & 0xFF);
        bytes[start + 1] = static_cast<BYTE>(length >> 8);
    }
    constexpr void patch16(size_t at, WORD value) {
        bytes[at] = static_cast<BYTE>(value & 0xFF);
        bytes[at + 1] = static_cast<BYTE>(value >> 8);
    }

    std::vector<BYTE> bytes;
    bool tooLong = false;
};

} // namespace version_block_detail

constexpr std::vector<BYTE> BuildVersionBlock(const VersionBlockParts& parts) {
    version_block_detail::Writer out;
    const size_t root = out.begin("VS_VERSION_INFO", sizeof(VS_FIXEDFILEINFO), 0);
    const VS_FIXEDFILEINFO& f = parts.fixed;
    for (DWORD value :
         {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
          f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags, f.dwFileOS,
          f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS}) {
        out.put32(value);
    }

    const size_t stringInfo = out.begin("StringFileInfo", 0, 1);
    for (const VersionStringTable& table : parts.tables) {
        const size_t tableStart = out.begin(table.key, 0, 1);
        for (const VersionString& entry : table.strings) {
            const size_t stringStart = out.begin(entry.key, 0, 1);
            const size_t units = out.putText(entry.value);
            out.patch16(stringStart + 2, static_cast<WORD>(units));
            out.end(stringStart);
        }
        out.end(tableStart);
    }
    out.end(stringInfo);

    const size_t varInfo = out.begin("VarFileInfo", 0, 1);
    const size_t translation =
        out.begin("Translation", static_cast<WORD>(parts.translations.size() * sizeof(DWORD)), 0);
    for (DWORD entry : parts.translations) {
        out.put32(entry);
    }
    out.end(translation);
    out.end(varInfo);
    out.end(root);
    out.align();
    if (out.tooLong) {
        return {};
    }
    return out.bytes;
}
