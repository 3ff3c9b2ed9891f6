/*
 * Looks up one named string in a file's version resource. GetValue supplies the running
 * executable's path to GetValueFromFile, which sizes, loads and queries the version block under
 * one language and two code pages.
 */
#include "diagnostics/VersionInfo.h"

#include "platform/files/ExecutablePath.h"
#include "platform/version/FileVersionInfo.h"
#include "resources/VersionResource.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// Referring to the block makes the linker take it into every program that reads its own
// version (see VersionResource.h).
[[maybe_unused]] __attribute__((used)) auto* const kKeepVersionBlock = &ProgramVersionBlock;

// Language 0x0809, code page 0x04B0 and key "FileVersion" give
// "\StringFileInfo\080904B0\FileVersion". The masks hold each number to four digits, so the eight
// digits and the closing zero fit in `table`.
std::string queryPath(DWORD language, DWORD codePage, const std::string& key) {
    char table[16];
    std::snprintf(table, sizeof table, "%04X%04X", static_cast<unsigned>(language & 0xFFFF),
                  static_cast<unsigned>(codePage & 0xFFFF));
    return std::string("\\StringFileInfo\\") + table + "\\" + key;
}

} // namespace

VersionInfo::VersionInfo() : language_(0x0809) {}

VersionInfo::~VersionInfo() = default;

void VersionInfo::GetValue(const std::string& key, std::string& value) {
    GetValueFromFile(GetModuleFileName(), key, value);
}

void VersionInfo::GetValueFromFile(const std::string& path, const std::string& key,
                                   std::string& value) {
    // Set first, so each early return below leaves this text in `value`.
    value = "Failure getting " + key;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) {
        return;
    }
    // The nothrow form turns a lack of memory into the failure text instead of an exception.
    const std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block) {
        return;
    }
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.get())) {
        return;
    }
    // Unicode tables first, then the Western European ANSI code page 1252.
    std::string text;
    // The second table is queried only when the first lacks the key.
    if (VerQueryValueA(block.get(), queryPath(language_, 0x04B0, key).c_str(), text) ||
        VerQueryValueA(block.get(), queryPath(language_, 0x04E4, key).c_str(), text)) {
        value = text;
    }
}
