// The BMP loader. Every size and offset taken from a header is worked out in 64 bits and
// checked against the block before anything is read, so a damaged or hostile file is
// refused instead of being read past its end.
//
// Rows stored top-down (negative biHeight) are accepted as they are: biSizeImage is the
// row length times the number of rows, |biHeight|, and the height field keeps its sign, so
// a later frame of the other orientation does not pass the run's size check.
#include "pipeline/FrameBitmap.h"

#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t FileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr size_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr WORD BitmapSignature = 0x4D42; // "BM"

uint64_t rowLength(int64_t width, uint64_t bitCount) {
    return ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
}

uint64_t rowCount(LONG height) {
    return height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                      : static_cast<uint64_t>(height);
}

// The image size of a header, or nothing when the header cannot describe pixels that fit
// in `available` bytes after the header and colour table.
bool checkLayout(const BITMAPINFOHEADER& header, uint64_t available, uint64_t& imageSize) {
    if (header.biSize < InfoHeaderSize || header.biWidth <= 0 || header.biHeight == 0) {
        return false;
    }
    const uint64_t image = rowLength(header.biWidth, header.biBitCount) * rowCount(header.biHeight);
    if (image > UINT32_MAX) {
        return false;
    }
    const uint64_t needed =
        static_cast<uint64_t>(header.biSize) + 4 * static_cast<uint64_t>(header.biClrUsed) + image;
    if (needed > available) {
        return false;
    }
    imageSize = image;
    return true;
}

bool readFully(int fd, void* buffer, size_t length) {
    auto* out = static_cast<BYTE*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t count = read(fd, out + done, length - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

FrameBitmap* load(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    // The block's size is a 32-bit quantity for everything downstream: larger files are no
    // bitmap this program can use.
    const uint64_t fileLength = static_cast<uint64_t>(info.st_size);
    if (fileLength > UINT32_MAX) {
        return nullptr;
    }
    BITMAPFILEHEADER fileHeader{};
    if (!readFully(fd, &fileHeader, FileHeaderSize) || fileHeader.bfType != BitmapSignature) {
        return nullptr;
    }
    const size_t length = static_cast<size_t>(fileLength);
    if (length < FileHeaderSize) {
        return nullptr; // the file shrank under us
    }
    const size_t rest = length - FileHeaderSize;
    auto* block = static_cast<BYTE*>(std::malloc(length));
    if (block == nullptr) {
        return nullptr;
    }
    if (rest < InfoHeaderSize || !readFully(fd, block, rest)) {
        std::free(block);
        return nullptr;
    }
    std::memset(block + rest, 0, FileHeaderSize); // the spare tail, never left undefined

    auto& header = *reinterpret_cast<BITMAPINFOHEADER*>(block);
    uint64_t imageSize = 0;
    if (!checkLayout(header, rest, imageSize)) {
        std::free(block);
        return nullptr;
    }
    header.biSizeImage = static_cast<DWORD>(imageSize);

    const uint64_t colours =
        header.biClrUsed != 0 ? header.biClrUsed
                              : (header.biBitCount >= 63 ? UINT64_MAX : 1ull << header.biBitCount);
    if (colours <= 256) {
        ShowMessageBox("Must be 24 or 32 bit BMP file", nullptr, MB_OK);
    }
    return new FrameBitmap{block, length};
}

// A new bitmap block the size of `like` at 24 bits, as long as its BMP file would be.
FrameBitmap* newTwentyFourBitFrame(const BITMAPINFOHEADER& like, uint64_t imageSize) {
    const uint64_t length = InfoHeaderSize + imageSize + FileHeaderSize;
    auto* block = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(length)));
    if (block == nullptr) {
        return nullptr;
    }
    auto& header = *reinterpret_cast<BITMAPINFOHEADER*>(block);
    header = like;
    header.biSize = InfoHeaderSize;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    return new FrameBitmap{block, static_cast<size_t>(length)};
}

} // namespace

FrameBitmap* LoadFrameBitmap(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    FrameBitmap* bitmap = load(fd);
    close(fd);
    return bitmap;
}

void FreeFrameBitmap(FrameBitmap* bitmap) {
    if (bitmap == nullptr) {
        return;
    }
    std::free(bitmap->block);
    delete bitmap;
}

FrameBitmap* ExpandFrameBitmapTo24Bits(const FrameBitmap& source) {
    if (source.block == nullptr || source.blockSize < InfoHeaderSize) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = source.header();
    const WORD bits = header.biBitCount;
    const bool palette = bits == 1 || bits == 4 || bits == 8;
    if (!(palette || bits == 16 || bits == 24 || bits == 32) || header.biCompression != BI_RGB) {
        return nullptr;
    }
    uint64_t sourceImage = 0;
    if (!checkLayout(header, source.blockSize, sourceImage)) {
        return nullptr;
    }
    if (palette && header.biClrUsed == 0) {
        return nullptr; // no colour table in the block to look the indices up in
    }
    const uint64_t width = static_cast<uint64_t>(header.biWidth);
    const uint64_t rows = rowCount(header.biHeight);
    const uint64_t sourceRow = rowLength(header.biWidth, bits);
    const uint64_t targetRow = rowLength(header.biWidth, 24);
    const uint64_t targetImage = targetRow * rows;
    if (targetImage > UINT32_MAX) {
        return nullptr;
    }
    FrameBitmap* target = newTwentyFourBitFrame(header, targetImage);
    if (target == nullptr) {
        return nullptr;
    }

    const BYTE* table = source.block + header.biSize;
    const uint64_t tableEntries = header.biClrUsed;
    const BYTE* in = source.pixels();
    BYTE* out = target->block + InfoHeaderSize;
    for (uint64_t y = 0; y < rows; ++y) {
        const BYTE* row = in + y * sourceRow;
        BYTE* pixel = out + y * targetRow;
        for (uint64_t x = 0; x < width; ++x, pixel += 3) {
            if (palette) {
                const uint64_t bitOffset = x * bits;
                const unsigned shift = static_cast<unsigned>(8 - bits - bitOffset % 8);
                const unsigned index = (row[bitOffset / 8] >> shift) & ((1u << bits) - 1);
                if (index < tableEntries) {
                    std::memcpy(pixel, table + 4 * index, 3); // blue, green, red
                }                                             // an index past the table stays black
            } else if (bits == 16) {
                // 5-5-5: x rrrrr ggggg bbbbb, each widened to eight bits.
                const unsigned value = row[2 * x] | (row[2 * x + 1] << 8);
                const auto widen = [](unsigned five) {
                    return static_cast<BYTE>((five << 3) | (five >> 2));
                };
                pixel[0] = widen(value & 0x1F);
                pixel[1] = widen((value >> 5) & 0x1F);
                pixel[2] = widen((value >> 10) & 0x1F);
            } else {
                std::memcpy(pixel, row + x * (bits / 8), 3);
            }
        }
    }
    return target;
}

uint32_t FramePixelCount(const BITMAPINFOHEADER& header) {
    return static_cast<uint32_t>(static_cast<uint64_t>(header.biWidth < 0 ? 0 : header.biWidth) *
                                 rowCount(header.biHeight));
}
