/*
 * Builds minimal ELF images in memory and puts them on disk for the version tests. MakeElfFile
 * lays out the header, the section names, the optional extra section and finally the section
 * table, noting each offset as it goes. The file header is filled in last, when the table's
 * position is known.
 */
#include "ElfFixture.h"

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

std::vector<uint8_t> MakeElfFile(const std::optional<ElfSectionFixture>& section) {
    // The explicit length keeps the embedded zero bytes; without it the string would end at the
    // first one. Offset 0 is the empty name, .shstrtab starts at 1, and an extra name starts at
    // 11.
    std::string names("\0.shstrtab\0", 11);
    const auto extraName = static_cast<Elf64_Word>(names.size());
    if (section) {
        names += section->name;
        names += '\0';
    }
    // Reserves zeroed room for the header at offset 0.
    std::vector<uint8_t> file(sizeof(Elf64_Ehdr));
    auto append = [&file](const void* data, size_t size) {
        const size_t at = file.size();
        file.resize(at + size);
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes.
        if (size) {
            std::memcpy(file.data() + at, data, size);
        }
        return at;
    };
    const size_t namesAt = append(names.data(), names.size());
    size_t extraAt = 0;
    if (section) {
        // Rounds up to a multiple of 4: with the name .v the names end at 78, so the data starts
        // at 80.
        file.resize((file.size() + 3) & ~size_t{3});
        extraAt = append(section->bytes.data(), section->bytes.size());
    }
    file.resize((file.size() + 7) & ~size_t{7});

    // Entry 0 is the null section that ELF reserves, so the name table is entry 1 and the extra
    // section entry 2.
    std::vector<Elf64_Shdr> headers(section ? 3 : 2);
    std::memset(headers.data(), 0, headers.size() * sizeof(Elf64_Shdr));
    headers[1].sh_name = 1;
    headers[1].sh_type = SHT_STRTAB;
    headers[1].sh_offset = namesAt;
    headers[1].sh_size = names.size();
    headers[1].sh_addralign = 1;
    if (section) {
        headers[2].sh_name = extraName;
        headers[2].sh_type = SHT_PROGBITS;
        headers[2].sh_flags = SHF_ALLOC;
        headers[2].sh_offset = extraAt;
        headers[2].sh_size = section->bytes.size();
        headers[2].sh_addralign = 4;
    }
    const size_t headersAt = append(headers.data(), headers.size() * sizeof(Elf64_Shdr));

    Elf64_Ehdr header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_REL;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_shoff = headersAt;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = static_cast<Elf64_Half>(headers.size());
    // Index of the name table in the section table, not a file offset.
    header.e_shstrndx = 1;
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string MakeTestFolder(const std::string& tag) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kl_version_" + std::to_string(::getpid()) + "_" + tag);
    // Clears leftovers; calling again with the same tag in one process also empties the earlier
    // folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}
