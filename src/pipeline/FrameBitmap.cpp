// The frame type and the BMP loader. Every size and offset taken from a header is worked
// out in 64 bits and checked against the bytes before anything is read, so a damaged or
// hostile file is refused instead of being read past its end.
#include "pipeline/FrameBitmap.h"

#include "platform/files/FileBytes.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t FileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr size_t InfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr WORD BitmapSignature = 0x4D42; // "BM"
constexpr uint64_t LargestBmpFile = uint64_t{1} << 32;

BITMAPINFOHEADER frameHeader(LONG width, LONG height, uint64_t imageBytes) {
    BITMAPINFOHEADER header{};
    header.biSize = InfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageBytes);
    return header;
}

// One source pixel as blue, green, red.
struct SourceLayout {
    const BYTE* pixels = nullptr; // the first stored row
    uint64_t stride = 0;
    WORD bits = 0;
    const BYTE* table = nullptr; // colour table (blue, green, red, 0 per entry)
    uint64_t tableEntries = 0;
};

void convertRow(const SourceLayout& source, const BYTE* row, uint64_t width, BYTE* out) {
    const WORD bits = source.bits;
    if (bits == 24) {
        std::memcpy(out, row, static_cast<size_t>(width * 3));
        return;
    }
    for (uint64_t x = 0; x < width; ++x, out += 3) {
        if (bits <= 8) {
            const uint64_t bitOffset = x * bits;
            const unsigned shift = static_cast<unsigned>(8 - bits - bitOffset % 8);
            const unsigned index = (row[bitOffset / 8] >> shift) & ((1u << bits) - 1);
            if (index < source.tableEntries) {
                std::memcpy(out, source.table + 4 * index, 3);
            } else {
                std::memset(out, 0, 3); // an index past the table is black
            }
        } else if (bits == 16) {
            // 5-5-5: x rrrrr ggggg bbbbb, each widened to eight bits.
            const unsigned value = row[2 * x] | (row[2 * x + 1] << 8);
            const auto widen = [](unsigned five) {
                return static_cast<BYTE>((five << 3) | (five >> 2));
            };
            out[0] = widen(value & 0x1F);
            out[1] = widen((value >> 5) & 0x1F);
            out[2] = widen((value >> 10) & 0x1F);
        } else {
            std::memcpy(out, row + x * 4, 3);
        }
    }
}

} // namespace

bool FrameBitmap::SizeFits(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide) {
        return false;
    }
    return BitmapRowStride(width, 24) * static_cast<uint64_t>(height) <= MaxImageBytes;
}

FrameBitmap FrameBitmap::Make(LONG width, LONG height) {
    FrameBitmap frame;
    if (!frame.Reshape(width, height)) {
        return FrameBitmap{};
    }
    std::memset(frame.pixels_.data(), 0, frame.pixels_.size());
    return frame;
}

BITMAPINFOHEADER FrameBitmap::HeaderFor(LONG width, LONG height, bool planes) {
    if (!planes) {
        return frameHeader(width, height, BitmapRowStride(width, 24) * static_cast<uint64_t>(height));
    }
    BITMAPINFOHEADER header = frameHeader(width, height, JpegPlanesLayoutFor(width, height).bytes);
    header.biCompression = JpegPlanesCode;
    header.biBitCount = JpegPlanesBitCount;
    return header;
}

bool FrameBitmap::ReshapePlanes(LONG width, LONG height) {
    const JpegPlanesLayout layout = JpegPlanesLayoutFor(width, height);
    if (!SizeFits(width, height) || layout.bytes > MaxImageBytes) {
        *this = FrameBitmap{};
        return false;
    }
    try {
        pixels_.resize(static_cast<size_t>(layout.bytes));
    } catch (const std::bad_alloc&) {
        *this = FrameBitmap{};
        return false;
    }
    header_ = HeaderFor(width, height, true);
    stride_ = static_cast<size_t>(layout.lumaStride);
    return true;
}

bool FrameBitmap::Reshape(LONG width, LONG height) {
    if (!SizeFits(width, height)) {
        *this = FrameBitmap{};
        return false;
    }
    const uint64_t stride = BitmapRowStride(width, 24);
    const uint64_t image = stride * static_cast<uint64_t>(height);
    try {
        pixels_.resize(static_cast<size_t>(image));
    } catch (const std::bad_alloc&) {
        *this = FrameBitmap{};
        return false;
    }
    header_ = frameHeader(width, height, image);
    stride_ = static_cast<size_t>(stride);
    // Row padding is never left as it was: encoders and the measure read whole rows.
    const size_t used = static_cast<size_t>(width) * 3;
    if (used != stride_) {
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            std::memset(pixels_.data() + y * stride_ + used, 0, stride_ - used);
        }
    }
    return true;
}

std::vector<BYTE> FrameBitmap::BmpFile() const {
    std::vector<BYTE> file;
    if (empty()) {
        return file;
    }
    const uint64_t total = FileHeaderSize + InfoHeaderSize + pixels_.size();
    file.resize(static_cast<size_t>(total));
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = BitmapSignature;
    fileHeader.bfSize = static_cast<DWORD>(total);
    fileHeader.bfOffBits = static_cast<DWORD>(FileHeaderSize + InfoHeaderSize);
    std::memcpy(file.data(), &fileHeader, FileHeaderSize);
    std::memcpy(file.data() + FileHeaderSize, &header_, InfoHeaderSize);
    std::memcpy(file.data() + FileHeaderSize + InfoHeaderSize, pixels_.data(), pixels_.size());
    return file;
}

bool operator==(const FrameBitmap& a, const FrameBitmap& b) {
    return std::memcmp(&a.header_, &b.header_, InfoHeaderSize) == 0 && a.pixels_ == b.pixels_;
}

FrameBitmap LoadFrameBitmap(std::span<const BYTE> file) {
    if (file.size() < FileHeaderSize + InfoHeaderSize || file.size() > LargestBmpFile) {
        return {};
    }
    BITMAPFILEHEADER fileHeader{};
    std::memcpy(&fileHeader, file.data(), FileHeaderSize);
    if (fileHeader.bfType != BitmapSignature) {
        return {};
    }
    // The rest of the file, as the old block held it: the info header at byte 0.
    const std::span<const BYTE> rest = file.subspan(FileHeaderSize);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, rest.data(), InfoHeaderSize);
    const WORD bits = header.biBitCount;
    const bool knownDepth =
        bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (header.biSize < InfoHeaderSize || header.biCompression != BI_RGB || !knownDepth ||
        !FrameBitmap::SizeFits(header.biWidth,
                               static_cast<int64_t>(BitmapAbsoluteHeight(header)))) {
        return {};
    }
    // Pixels start after the header and colour table; the file header's offset field is
    // not consulted.
    const uint64_t tableEntries = header.biClrUsed != 0 ? header.biClrUsed
                                  : bits <= 8           ? (uint64_t{1} << bits)
                                                        : 0;
    const uint64_t pixelOffset = uint64_t{header.biSize} + 4 * uint64_t{header.biClrUsed};
    const uint64_t stride = BitmapRowStride(header);
    const uint64_t rows = BitmapAbsoluteHeight(header);
    if (pixelOffset > rest.size() || stride * rows > rest.size() - pixelOffset) {
        return {};
    }
    SourceLayout source;
    source.pixels = rest.data() + pixelOffset;
    source.stride = stride;
    source.bits = bits;
    source.table = rest.data() + header.biSize;
    // Only entries that lie in the file count; the header may claim a bigger table.
    const uint64_t storedEntries = (pixelOffset - header.biSize) / 4;
    source.tableEntries = tableEntries < storedEntries ? tableEntries : storedEntries;

    FrameBitmap frame;
    if (!frame.Reshape(header.biWidth, static_cast<LONG>(rows))) {
        return {};
    }
    const bool topDown = header.biHeight < 0;
    for (uint64_t y = 0; y < rows; ++y) {
        // Stored row y is, bottom-up, the frame's row y; top-down, the frame's row from the top.
        const BYTE* in = source.pixels + y * stride;
        BYTE* out = topDown ? frame.rowFromTop(static_cast<uint32_t>(y))
                            : frame.pixels() + y * frame.stride();
        convertRow(source, in, static_cast<uint64_t>(header.biWidth), out);
    }
    return frame;
}

FrameBitmap LoadFrameBitmap(const std::string& path) {
    const FileBytes file = ReadFileBytes(path, LargestBmpFile);
    if (!file.ok) {
        return {};
    }
    return LoadFrameBitmap(std::span<const BYTE>(file.bytes));
}

uint32_t FramePixelCount(const BITMAPINFOHEADER& header) {
    const uint64_t count = static_cast<uint64_t>(header.biWidth < 0 ? 0 : header.biWidth) *
                           BitmapAbsoluteHeight(header);
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}
