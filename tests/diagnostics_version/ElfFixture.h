// Small ELF files made by the tests: a valid 64-bit little-endian header, a section header
// table, ".shstrtab" and, when given, one more section with the given bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ElfSectionFixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The file's bytes.
std::vector<uint8_t> MakeElfFile(const std::optional<ElfSectionFixture>& section);

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh empty folder for one test, removed by the caller.
std::string MakeTestFolder(const std::string& tag);
