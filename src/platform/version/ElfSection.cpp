/*
 * Finds one section of an ELF file by name and returns a copy of its bytes. The search goes from
 * the file header to the section header table, then to the table of section names, and last
 * through the sections in index order. Each stage supplies the offsets and counts for the next, so
 * the checks must stay ahead of the reads they guard. Failures come back as an empty result with
 * the reason in errno.
 */
#include "platform/version/ElfSection.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns the descriptor, so every early return closes it. Copying is deleted because two owners
// would close the same descriptor twice.
class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Loops because pread may deliver fewer bytes than asked for or be interrupted by a signal. True
// means that all `size` bytes arrived.
bool readAt(int fd, uint64_t offset, void* out, size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = ENOEXEC; // shorter than it said
            }
            return false;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// offset + size lies within a file of `fileSize` bytes (without overflowing).
bool fits(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // The subtraction runs only once offset <= fileSize, so it cannot wrap. With 100 bytes, offset
    // 90 and size 20 fail, since 20 > 10.
    return offset <= fileSize && size <= fileSize - offset;
}

std::nullopt_t fail(int code) {
    errno = code;
    return std::nullopt;
}

} // namespace

std::optional<std::vector<BYTE>> ReadElfSection(const std::string& path, const std::string& name,
                                                size_t maxSize) {
    File file(path);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(ENOEXEC);
    }
    const auto fileSize = static_cast<uint64_t>(info.st_size);

    Elf64_Ehdr header;
    if (fileSize < sizeof header || !readAt(file.fd(), 0, &header, sizeof header)) {
        return fail(ENOEXEC);
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr)) {
        return fail(ENOEXEC);
    }

    // Section 0 carries the real count and string-table index when they do not fit.
    Elf64_Shdr first;
    if (!fits(header.e_shoff, sizeof first, fileSize) ||
        !readAt(file.fd(), header.e_shoff, &first, sizeof first)) {
        return fail(ENOEXEC);
    }
    const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    const uint64_t namesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
    // Dividing first bounds count, which may be a 64-bit value from section 0, so the product on
    // the next line cannot overflow. With 6400 bytes and 64-byte entries, at most 100 sections
    // pass.
    if (count == 0 || namesIndex >= count || count > fileSize / header.e_shentsize ||
        !fits(header.e_shoff, count * header.e_shentsize, fileSize)) {
        return fail(ENOEXEC);
    }
    // Steps by the file's own entry size, which may exceed Elf64_Shdr; just the leading part is
    // read.
    auto sectionHeader = [&](uint64_t index, Elf64_Shdr& out) {
        return readAt(file.fd(), header.e_shoff + index * header.e_shentsize, &out, sizeof out);
    };

    Elf64_Shdr namesHeader;
    // A NOBITS section occupies no bytes in the file, so it can hold no names. The 64 MiB cap
    // limits the allocation below.
    if (!sectionHeader(namesIndex, namesHeader) || namesHeader.sh_type == SHT_NOBITS ||
        !fits(namesHeader.sh_offset, namesHeader.sh_size, fileSize) ||
        namesHeader.sh_size > (64u << 20)) {
        return fail(ENOEXEC);
    }
    std::vector<char> names(namesHeader.sh_size);
    if (!names.empty() && !readAt(file.fd(), namesHeader.sh_offset, names.data(), names.size())) {
        return fail(ENOEXEC);
    }

    // Index 0 is the reserved entry, never a named section.
    for (uint64_t index = 1; index < count; ++index) {
        Elf64_Shdr section;
        if (!sectionHeader(index, section)) {
            return fail(ENOEXEC);
        }
        if (section.sh_name >= names.size()) {
            continue;
        }
        const char* start = names.data() + section.sh_name;
        const size_t room = names.size() - section.sh_name;
        // strnlen stops at the table's end, so a result equal to room means no terminator was
        // found.
        const size_t length = strnlen(start, room);
        if (length == room || std::string(start, length) != name) {
            continue; // unterminated or another name
        }
        if (section.sh_type == SHT_NOBITS || !fits(section.sh_offset, section.sh_size, fileSize)) {
            return fail(ENOEXEC);
        }
        // Tested before the vector is made, so the caller's limit also bounds the memory used.
        if (section.sh_size > maxSize) {
            return fail(EFBIG);
        }
        std::vector<BYTE> bytes(section.sh_size);
        if (!bytes.empty() && !readAt(file.fd(), section.sh_offset, bytes.data(), bytes.size())) {
            return fail(ENOEXEC);
        }
        return bytes;
    }
    return fail(ENODATA);
}
