/*
 * Builds unusual JPEG byte streams in memory and moves whole files to and from byte vectors. Two
 * of the builders edit a copy of a finished picture: one walks its segments to the frame header,
 * the other inserts bytes right behind SOI. The third writes a progressive picture from nothing,
 * with segment() laying down the headers and a BitWriter per scan appending coded bits to the same
 * vector. Because they share that vector, a scan's bits must be finished before the next marker is
 * written.
 */
#include "support/HostileJpegs.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

void put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The length field counts its own two bytes but not the marker, so the 65-byte quantisation table
// is written with length 67. A payload may hold at most 65533 bytes, or the 16-bit length wraps.
void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& payload) {
    out.push_back(0xFF);
    out.push_back(marker);
    put16(out, static_cast<unsigned>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Entropy-coded bits, most significant first, with 0xFF stuffed and the last byte padded
// with ones.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8) {
                flush();
            }
        }
    }
    // `count` zero bits, fast.
    void zeros(uint64_t count) {
        // Single bits only up to the next byte boundary, then whole zero bytes, which need no
        // stuffing. With 3 bits pending, 20 zeros become 5 bits, one byte and 7 bits.
        while (filled_ != 0 && count > 0) {
            put(0, 1);
            --count;
        }
        out_.insert(out_.end(), static_cast<size_t>(count / 8), 0);
        put(0, static_cast<int>(count % 8));
    }
    // Must be called before anything else is appended: up to 7 pending bits exist only in this
    // object, and its destruction does not write them.
    void finish() {
        while (filled_ != 0) {
            put(1, 1);
        }
    }

private:
    void flush() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) {
            out_.push_back(0x00);
        }
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

} // namespace

// A file that cannot be opened gives an empty vector, not an exception, unlike WriteFileBytes.
std::vector<uint8_t> ReadFileBytesWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        // C4, C8 and CC lie in the same range but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= jpeg.size()) {
            jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<uint8_t>(height);
            jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<uint8_t>(width);
            return jpeg;
        }
        // The walk stops at a length of 0: it lands on the length bytes, finds no 0xFF and throws.
        // So change the size before applying WithEmptyCommentFirst, not after.
        at += 2 + length;
    }
    throw std::runtime_error("no frame header");
}

std::vector<uint8_t> WithEmptyCommentFirst(std::vector<uint8_t> jpeg) {
    static const uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x00};
    jpeg.insert(jpeg.begin() + 2, std::begin(comment), std::end(comment));
    return jpeg;
}

std::vector<uint8_t> ManyScanJpeg(uint16_t side, int scans) {
    std::vector<uint8_t> out{0xFF, 0xD8};
    std::vector<uint8_t> quant{0x00};
    quant.insert(quant.end(), 64, 1);
    segment(out, 0xDB, quant);
    segment(out, 0xC2, {8, static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side),
                        static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side), 1, 1, 0x11, 0});
    // DC: one symbol (difference category 0) coded "0". AC: the end-of-band runs EOB14 down
    // to EOB0, coded "0", "10", "110" and so on.
    std::vector<uint8_t> dc{0x00, 1};
    dc.insert(dc.end(), 15, 0);
    dc.push_back(0x00);
    segment(out, 0xC4, dc);
    std::vector<uint8_t> ac{0x10};
    // One code for each length from 1 to 15 bits and none of 16; the symbols follow in that order,
    // EOB14 first.
    ac.insert(ac.end(), 15, 1);
    ac.push_back(0);
    for (int r = 14; r >= 0; --r) {
        ac.push_back(static_cast<uint8_t>(r << 4));
    }
    segment(out, 0xC4, ac);

    const uint64_t blocks = uint64_t{side / 8u} * (side / 8u);
    segment(out, 0xDA, {1, 1, 0x00, 0, 0, 0x00});
    {
        BitWriter bits(out);
        bits.zeros(blocks); // every DC difference 0, one bit each
        bits.finish();
    }
    for (int scan = 1; scan < scans; ++scan) {
        segment(out, 0xDA, {1, 1, 0x00, 1, 63, 0x00});
        BitWriter bits(out);
        uint64_t left = blocks;
        while (left > 0) {
            // 32767 is the longest run one code can express: EOB14 covers 16384 blocks plus up to
            // 16383 in its 14 extra bits.
            const uint64_t run = left >= 32767 ? 32767 : left;
            int r = 14;
            while ((uint64_t{1} << r) > run) {
                --r;
            }
            const int length = 15 - r; // EOBr's code: length - 1 ones, then a zero
            // For side 800 there are 10000 blocks: r is 13, the code is "10", and 10000 - 8192 =
            // 1808 follows in 13 bits. The whole scan is 15 bits, padded to two bytes.
            bits.put((1u << length) - 2, length);
            bits.put(static_cast<uint32_t>(run - (uint64_t{1} << r)), r);
            left -= run;
        }
        bits.finish();
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
