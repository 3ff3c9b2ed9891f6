// The system's version from the kernel release and the distribution's os-release file.
#include "platform/sysinfo/SystemInfo.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace {

std::string readWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One os-release value: shell-like quoting with double or single quotes, backslash escapes
// inside double quotes.
std::string unquote(std::string_view value) {
    // `quote` holds the quote character now open, or 0 outside quotes. The value "Debian 12" in
    // double quotes followed by a blank and a comment yields Debian 12: the inner blank is kept,
    // the one after the closing quote ends the value.
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == '"' && c == '\\' && i + 1 < value.size()) {
            // Takes the escaped character directly, so an escaped quote does not close the text.
            out += value[++i];
        } else if (quote == 0 && (c == '#' || std::isspace(static_cast<unsigned char>(c)))) {
            break;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void ParseKernelRelease(std::string_view release, DWORD& major, DWORD& minor, DWORD& build) {
    DWORD* parts[] = {&major, &minor, &build};
    for (DWORD* part : parts) {
        *part = 0;
    }
    size_t i = 0;
    for (DWORD* part : parts) {
        // Stops at the first part that is not a number, leaving the rest at the 0 set above:
        // "6.1-rc1" gives 6, 1, 0, because the '-' after the 1 ends the parse.
        if (i >= release.size() || !std::isdigit(static_cast<unsigned char>(release[i]))) {
            break;
        }
        DWORD value = 0;
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
            value = value * 10 + static_cast<DWORD>(release[i] - '0');
            ++i;
        }
        *part = value;
        if (i >= release.size() || release[i] != '.') {
            break;
        }
        ++i;
    }
}

std::string ParseOsReleasePrettyName(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
            line.remove_prefix(1);
        }
        // The key must open the line, so a commented-out "#PRETTY_NAME=" does not match; the first
        // match wins.
        if (line.substr(0, key.size()) == key) {
            return unquote(line.substr(key.size()));
        }
        // For a last line without a newline this passes the text's end and stops the loop.
        start = end + 1;
    }
    return {};
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller must set the size before the call; the check keeps the writes below from running
    // past a smaller record. A larger size is accepted.
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    struct utsname names {};
    if (uname(&names) != 0) {
        return FALSE;
    }
    ParseKernelRelease(names.release, info->dwMajorVersion, info->dwMinorVersion,
                       info->dwBuildNumber);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;

    std::string osRelease = readWholeFile("/etc/os-release");
    // The second path is tried only when the first file is missing or empty, not when it merely
    // lacks PRETTY_NAME.
    if (osRelease.empty()) {
        osRelease = readWholeFile("/usr/lib/os-release");
    }
    std::string pretty = ParseOsReleasePrettyName(osRelease);
    // At most 127 bytes are copied, so a name of 200 bytes is cut and the zero still fits in the
    // 128-byte field.
    size_t length = std::min(pretty.size(), sizeof(info->szCSDVersion) - 1);
    std::memcpy(info->szCSDVersion, pretty.data(), length);
    info->szCSDVersion[length] = '\0';
    return TRUE;
}
