// The structure check that decides which pictures' bytes may be copied as frames: real
// pictures edited in the ways hostile files are, each fault with libjpeg's own words, and
// what comes after EOI kept out of the frame.
#include "platform/jpeg/JpegStructure.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>


namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& path) {
    const std::string text = ReadTextFile(path);
    return Bytes(text.begin(), text.end());
}

// Offset and whole length (marker included) of the first segment with `marker` before
// the scan.
std::pair<size_t, size_t> segmentOf(const Bytes& jpeg, uint8_t marker) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
        if (jpeg[at + 1] == marker)
            return {at, length};
        at += length;
    }
    return {0, 0};
}

Bytes without(const Bytes& jpeg, uint8_t marker) {
    const auto [at, length] = segmentOf(jpeg, marker);
    Bytes out = jpeg;
    out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + length));
    return out;
}

Bytes withSegmentTwice(const Bytes& jpeg, uint8_t marker) {
    const auto [at, length] = segmentOf(jpeg, marker);
    Bytes out = jpeg;
    out.insert(out.begin() + static_cast<long>(at + length), jpeg.begin() + static_cast<long>(at),
               jpeg.begin() + static_cast<long>(at + length));
    return out;
}

// `edit` changes byte `offset` of the segment with `marker`.
Bytes withByte(const Bytes& jpeg, uint8_t marker, size_t offset, uint8_t value) {
    Bytes out = jpeg;
    out[segmentOf(jpeg, marker).first + offset] = value;
    return out;
}

Bytes withSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment) {
    Bytes out = jpeg;
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
}

TEST(JpegStructure, FaultsInTheMarkersCarryLibjpegsWords) {
    const Bytes picture = bytesOf(TestDataDir() + "/sequence/in000941.jpg");
    ASSERT_NE(segmentOf(picture, 0xC0).second, 0u);
    ASSERT_NE(segmentOf(picture, 0xC4).second, 0u);
    const struct {
        const char* name;
        Bytes bytes;
        const char* fault; // empty: whole
    } cases[] = {
        {"as stored", picture, ""},
        {"two frame headers", withSegmentTwice(picture, 0xC0),
         "Invalid JPEG file structure: two SOF markers"},
        {"no frame header", without(picture, 0xC0), "Invalid JPEG file structure: SOS before SOF"},
        {"no quantisation tables", without(picture, 0xDB),
         "Quantization table 0x00 was not defined"},
        {"frame header a byte short", withByte(picture, 0xC0, 3, 16), "Bogus marker length"},
        {"segment length 0", withByte(withByte(picture, 0xE0, 2, 0), 0xE0, 3, 0),
         "Bogus marker length"},
        {"Huffman table 5", withByte(picture, 0xC4, 4, 0x05), "Bogus DHT index 5"},
        {"a second SOI", [&] {
             Bytes b = picture;
             b.insert(b.begin() + 2, {0xFF, 0xD8});
             return b;
         }(),
         "Invalid JPEG file structure: two SOI markers"},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G'}, "Not a JPEG file: starts with 0x89 0x50"},
        // The frame header's component entries start at byte 10 (identifier, sampling
        // factors, quantisation table), so Y's factors are byte 11 and Cb's byte 14.
        {"a sampling factor of 9", withByte(picture, 0xC0, 17, 0x19), "Bogus sampling factors"},
        {"factors 3 and 2 across", withByte(withByte(picture, 0xC0, 11, 0x32), 0xC0, 14, 0x21),
         "Fractional sampling not implemented yet"},
        {"18 blocks in an interleaved MCU", withByte(picture, 0xC0, 11, 0x44),
         "Sampling factors too large for interleaved scan"},
        {"65535 pixels wide", withByte(withByte(picture, 0xC0, 7, 0xFF), 0xC0, 8, 0xFF),
         "Maximum supported image dimension is 65500 pixels"},
        // Arithmetic-coding conditioning is checked though a Huffman picture never uses it.
        {"conditioning L above U", withSegmentAfterSoi(picture, {0xFF, 0xCC, 0, 4, 0x01, 0x01}),
         "Bogus DAC value 0x1"},
        {"conditioning table 32", withSegmentAfterSoi(picture, {0xFF, 0xCC, 0, 4, 0x20, 0x11}),
         "Bogus DAC index 32"},
        {"conditioning half a pair", withSegmentAfterSoi(picture, {0xFF, 0xCC, 0, 5, 0x01, 0x11, 0}),
         "Bogus marker length"},
        {"conditioning as it may be", withSegmentAfterSoi(picture, {0xFF, 0xCC, 0, 6, 1, 0x11, 0x11, 5}),
         ""},
        {"one component twice in the scan", [&] {
             // The scan header's component entries: Y, Cb, Cr; Cr's identifier becomes Cb's.
             size_t sos = 2;
             while (!(picture[sos] == 0xFF && picture[sos + 1] == 0xDA))
                 sos += 2 + ((size_t{picture[sos + 2]} << 8) | picture[sos + 3]);
             Bytes b = picture;
             b[sos + 9] = b[sos + 7];
             return b;
         }(),
         "Invalid component ID 2 in SOS"},
        {"the scan's components as Y, Cr, Cb", [&] {
             size_t sos = 2;
             while (!(picture[sos] == 0xFF && picture[sos + 1] == 0xDA))
                 sos += 2 + ((size_t{picture[sos + 2]} << 8) | picture[sos + 3]);
             Bytes b = picture;
             std::swap(b[sos + 7], b[sos + 9]);
             std::swap(b[sos + 8], b[sos + 10]);
             return b;
         }(),
         "Invalid component ID 2 in SOS"},
        {"a second scan after one of every component", [&] {
             // The scan (SOS up to EOI) once more before EOI.
             size_t sos = 2;
             while (!(picture[sos] == 0xFF && picture[sos + 1] == 0xDA))
                 sos += 2 + ((size_t{picture[sos + 2]} << 8) | picture[sos + 3]);
             Bytes b = picture;
             b.insert(b.end() - 2, picture.begin() + static_cast<long>(sos), picture.end() - 2);
             return b;
         }(),
         "Didn't expect more than one scan"},
        {"cut in the scan", Bytes(picture.begin(), picture.end() - 100), "Premature end of JPEG file"},
    };
    for (const auto& c : cases) {
        const JpegStructure structure = CheckJpegStructure(c.bytes);
        EXPECT_EQ(structure.fault, c.fault) << c.name;
        EXPECT_EQ(structure.whole, std::string(c.fault).empty()) << c.name;
    }
    // Without DHT (a Motion JPEG frame) the standard tables 0 and 1 stand in.
    Bytes noHuffman = picture;
    while (segmentOf(noHuffman, 0xC4).second != 0)
        noHuffman = without(noHuffman, 0xC4);
    EXPECT_TRUE(CheckJpegStructure(noHuffman).whole);
    // Every cut of a whole picture is not whole (AddressSanitizer watches the reads).
    for (size_t length = 0; length + 1 < picture.size(); length += 7)
        EXPECT_FALSE(CheckJpegStructure(std::span<const uint8_t>(picture.data(), length)).whole)
            << length;
}

TEST(JpegStructure, TheImageEndsAtEoiWhateverFollows) {
    const Bytes picture = bytesOf(TestDataDir() + "/sequence/in000941.jpg");
    const JpegStructure plain = CheckJpegStructure(picture);
    ASSERT_TRUE(plain.whole) << plain.fault;
    EXPECT_EQ(plain.imageBytes, picture.size());
    EXPECT_EQ(plain.trailingBytes, 0u);
    for (const Bytes& after : {Bytes(65536, 0x5A), Bytes{0xFF, 0xD8, 0xFF, 0xC0}, Bytes{0}}) {
        Bytes motion = picture;
        motion.insert(motion.end(), after.begin(), after.end());
        const JpegStructure structure = CheckJpegStructure(motion);
        EXPECT_TRUE(structure.whole) << structure.fault;
        EXPECT_EQ(structure.imageBytes, picture.size());
        EXPECT_EQ(structure.trailingBytes, after.size());
    }
}

} // namespace
