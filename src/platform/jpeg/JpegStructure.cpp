// The walk follows libjpeg's marker reader (jdmarker.c): the same segments, the same
// length rules and the same order, so a picture it passes is one libjpeg reads the same
// way, and the faults carry libjpeg's own messages. Every offset is checked against the
// bytes.
#include "platform/jpeg/JpegStructure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t MarkerSOI = 0xD8;
constexpr uint8_t MarkerEOI = 0xD9;
constexpr uint8_t MarkerSOS = 0xDA;
constexpr uint8_t MarkerDHT = 0xC4;
constexpr uint8_t MarkerDAC = 0xCC;
constexpr uint8_t MarkerDQT = 0xDB;
constexpr uint8_t MarkerDRI = 0xDD;
constexpr uint8_t MarkerCOM = 0xFE;
constexpr int MaxComponents = 10;       // libjpeg's MAX_COMPONENTS
constexpr int MaxComponentsInScan = 4;  // MAX_COMPS_IN_SCAN
constexpr int Tables = 4;               // NUM_HUFF_TBLS, NUM_QUANT_TBLS
constexpr size_t MaxDimension = 65500;  // JPEG_MAX_DIMENSION
constexpr int MaxSampling = 4;          // MAX_SAMP_FACTOR
constexpr int MaxBlocksInMcu = 10;      // D_MAX_BLOCKS_IN_MCU

bool isFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != MarkerDHT && marker != 0xC8 &&
           marker != MarkerDAC;
}

size_t bigEndian16(const uint8_t* p) {
    return (size_t{p[0]} << 8) | p[1];
}

std::string formatted(const char* format, int a, int b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// What the walk has read so far.
struct Walk {
    const uint8_t* data;
    size_t size;
    bool frameSeen = false;
    bool progressive = false;
    bool scanSeen = false;
    // Set by the first scan: whether more may follow (libjpeg's has_multiple_scans).
    bool multipleScans = false;
    int components = 0;
    std::array<int, MaxComponents> componentIds{};
    std::array<int, MaxComponents> quantTable{};
    std::array<int, MaxComponents> horizontal{}; // sampling factors
    std::array<int, MaxComponents> vertical{};
    std::array<bool, MaxComponents> quantLatched{};
    std::array<bool, Tables> quantDefined{};
    // Tables 0 and 1 of each class stand in for a Motion JPEG frame without its own
    // (libjpeg-turbo loads the standard ones); 2 and 3 must be defined.
    std::array<bool, Tables> dcDefined{true, true, false, false};
    std::array<bool, Tables> acDefined{true, true, false, false};
};

// Each reads the segment's payload (after the length bytes); empty when it is sound.
std::string readFrame(Walk& walk, uint8_t marker, const uint8_t* p, size_t length) {
    if (walk.frameSeen)
        return "Invalid JPEG file structure: two SOF markers";
    if (length < 6)
        return "Bogus marker length";
    const size_t height = bigEndian16(p + 1);
    const size_t width = bigEndian16(p + 3);
    const int components = p[5];
    if (height == 0 || width == 0 || components == 0)
        return "Empty JPEG image (DNL not supported)";
    if (length != 6 + size_t{3} * static_cast<size_t>(components))
        return "Bogus marker length";
    if (components > MaxComponents)
        return formatted("Too many color components: %d, max %d", components, MaxComponents);
    if (width > MaxDimension || height > MaxDimension)
        return formatted("Maximum supported image dimension is %d pixels", int{MaxDimension});
    walk.components = components;
    int widest = 1;
    int tallest = 1;
    for (int i = 0; i < components; ++i) {
        const size_t c = static_cast<size_t>(i);
        walk.componentIds[c] = p[6 + 3 * i];
        walk.horizontal[c] = p[7 + 3 * i] >> 4;
        walk.vertical[c] = p[7 + 3 * i] & 15;
        walk.quantTable[c] = p[8 + 3 * i];
        if (walk.horizontal[c] < 1 || walk.horizontal[c] > MaxSampling ||
            walk.vertical[c] < 1 || walk.vertical[c] > MaxSampling)
            return "Bogus sampling factors";
        widest = std::max(widest, walk.horizontal[c]);
        tallest = std::max(tallest, walk.vertical[c]);
    }
    // The decoder's upsampling takes whole multiples only.
    for (size_t c = 0; c < static_cast<size_t>(components); ++c)
        if (widest % walk.horizontal[c] != 0 || tallest % walk.vertical[c] != 0)
            return "Fractional sampling not implemented yet";
    walk.frameSeen = true;
    walk.progressive = (marker & 0x03) == 0x02; // SOF2, SOF6, SOF10, SOF14
    return {};
}

std::string readScan(Walk& walk, const uint8_t* p, size_t length) {
    if (!walk.frameSeen)
        return "Invalid JPEG file structure: SOS before SOF";
    if (length < 1)
        return "Bogus marker length";
    const int count = p[0];
    if (length != 4 + size_t{2} * static_cast<size_t>(count) || count < 1 ||
        count > MaxComponentsInScan)
        return "Bogus marker length";
    int blocksInMcu = 0;
    // libjpeg's own rule (get_sos): an entry may name one of the frame's first four
    // components whose index is not yet a filled place of this scan; the place filled is
    // the entry's. So a component named twice, and some orders, are refused.
    std::array<bool, MaxComponentsInScan> placeFilled{};
    for (int i = 0; i < count; ++i) {
        const int id = p[1 + 2 * i];
        const int tables = p[2 + 2 * i];
        int component = -1;
        for (int c = 0; c < walk.components && c < MaxComponentsInScan; ++c) {
            if (walk.componentIds[static_cast<size_t>(c)] == id &&
                !placeFilled[static_cast<size_t>(c)]) {
                component = c;
                break;
            }
        }
        if (component < 0)
            return formatted("Invalid component ID %d in SOS", id);
        placeFilled[static_cast<size_t>(i)] = true;
        const int dc = tables >> 4;
        const int ac = tables & 15;
        if (dc >= Tables || !walk.dcDefined[static_cast<size_t>(dc)])
            return formatted("Huffman table 0x%02x was not defined", dc);
        if (ac >= Tables || !walk.acDefined[static_cast<size_t>(ac)])
            return formatted("Huffman table 0x%02x was not defined", ac);
        // A component's quantisation table is taken at its first scan.
        const size_t c = static_cast<size_t>(component);
        blocksInMcu += walk.horizontal[c] * walk.vertical[c];
        if (!walk.quantLatched[c]) {
            const int table = walk.quantTable[c];
            if (table >= Tables || !walk.quantDefined[static_cast<size_t>(table)])
                return formatted("Quantization table 0x%02x was not defined", table);
            walk.quantLatched[c] = true;
        }
    }
    if (count > 1 && blocksInMcu > MaxBlocksInMcu)
        return "Sampling factors too large for interleaved scan";
    // A sequential picture whose first scan holds every component has no room for more.
    if (walk.scanSeen && !walk.multipleScans)
        return "Didn't expect more than one scan";
    if (!walk.scanSeen)
        walk.multipleScans = count < walk.components || walk.progressive;
    walk.scanSeen = true;
    return {};
}

std::string readHuffmanTables(Walk& walk, const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at < length) {
        if (length - at < 17)
            return "Bogus Huffman table definition";
        const bool ac = (p[at] & 0x10) != 0;
        const int table = p[at] & ~0x10;
        size_t symbols = 0;
        for (size_t i = 1; i <= 16; ++i)
            symbols += p[at + i];
        if (symbols > 256 || length - at - 17 < symbols)
            return "Bogus Huffman table definition";
        if (table >= Tables)
            return formatted("Bogus DHT index %d", table);
        // The counts must leave room for a prefix code without the all-ones word, and a
        // DC symbol is a size of at most 15 bits.
        size_t code = 0;
        size_t last = 16;
        while (last > 0 && p[at + last] == 0)
            --last;
        for (size_t bits = 1; bits <= last; ++bits) {
            code += p[at + bits];
            if (code >= (size_t{1} << bits))
                return "Bogus Huffman table definition";
            code <<= 1;
        }
        for (size_t i = 0; !ac && i < symbols; ++i)
            if (p[at + 17 + i] > 15)
                return "Bogus Huffman table definition";
        (ac ? walk.acDefined : walk.dcDefined)[static_cast<size_t>(table)] = true;
        at += 17 + symbols;
    }
    return {};
}

std::string readQuantTables(Walk& walk, const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at < length) {
        const int table = p[at] & 0x0F;
        const size_t entries = (p[at] >> 4) != 0 ? 128 : 64;
        if (table >= Tables)
            return formatted("Bogus DQT index %d", table);
        if (length - at - 1 < entries)
            return "Bogus marker length";
        walk.quantDefined[static_cast<size_t>(table)] = true;
        at += 1 + entries;
    }
    return {};
}

// Arithmetic-coding conditioning: read and checked even in a picture that does not use it.
std::string readConditioning(const uint8_t* p, size_t length) {
    size_t at = 0;
    for (; at + 1 < length; at += 2) {
        const int index = p[at];
        const int value = p[at + 1];
        if (index >= 2 * 16) // NUM_ARITH_TBLS of each class
            return formatted("Bogus DAC index %d", index);
        if (index < 16 && (value & 0x0F) > (value >> 4))
            return formatted("Bogus DAC value 0x%x", value);
    }
    return at == length ? std::string() : "Bogus marker length";
}

std::string readSegment(Walk& walk, uint8_t marker, const uint8_t* p, size_t length) {
    if (isFrameMarker(marker))
        return readFrame(walk, marker, p, length);
    switch (marker) {
    case MarkerSOS:
        return readScan(walk, p, length);
    case MarkerDHT:
        return readHuffmanTables(walk, p, length);
    case MarkerDQT:
        return readQuantTables(walk, p, length);
    case MarkerDRI:
        return length == 2 ? std::string() : "Bogus marker length";
    case MarkerDAC:
        return readConditioning(p, length);
    default:
        return {}; // APPn, COM: skipped by their length
    }
}

JpegStructure faulty(std::string fault) {
    JpegStructure structure;
    structure.fault = std::move(fault);
    return structure;
}

} // namespace

JpegStructure CheckJpegStructure(std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 2 || data[0] != 0xFF || data[1] != MarkerSOI) {
        return faulty(formatted("Not a JPEG file: starts with 0x%02x 0x%02x",
                                size > 0 ? data[0] : 0, size > 1 ? data[1] : 0));
    }
    Walk walk{data, size};
    size_t at = 2;
    for (;;) {
        // A marker must come next: a stray byte here is what the decoder warns about.
        if (at >= size)
            return faulty("Premature end of JPEG file");
        if (data[at] != 0xFF)
            return faulty("Corrupt JPEG data: extraneous bytes before a marker");
        while (at < size && data[at] == 0xFF)
            ++at; // fill bytes
        if (at >= size)
            return faulty("Premature end of JPEG file");
        const uint8_t marker = data[at++];
        if (marker == MarkerEOI) {
            if (!walk.scanSeen)
                return faulty("JPEG datastream contains no image");
            JpegStructure structure;
            structure.whole = true;
            structure.imageBytes = at;
            structure.trailingBytes = size - at;
            return structure;
        }
        if (marker == MarkerSOI)
            return faulty("Invalid JPEG file structure: two SOI markers");
        // Only the segments a sequential picture holds; anything else (DNL, a restart
        // marker between segments, a reserved one) is for the decoder to judge.
        const bool segment = isFrameMarker(marker) || marker == MarkerDHT ||
                             marker == MarkerDAC || marker == MarkerDQT ||
                             marker == MarkerDRI || marker == MarkerSOS ||
                             (marker >= 0xE0 && marker <= 0xEF) || marker == MarkerCOM;
        if (!segment)
            return faulty(formatted("Unsupported marker type 0x%02x", marker));
        if (size - at < 2)
            return faulty("Premature end of JPEG file");
        const size_t length = bigEndian16(data + at);
        if (length < 2)
            return faulty("Bogus marker length");
        if (size - at < length)
            return faulty("Premature end of JPEG file");
        if (std::string fault = readSegment(walk, marker, data + at + 2, length - 2);
            !fault.empty())
            return faulty(std::move(fault));
        at += length;
        if (marker != MarkerSOS)
            continue;
        // The coded data: 0xFF is followed by a stuffed 0x00 or a restart marker, or it
        // starts the next marker.
        for (;;) {
            const auto* next = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at));
            if (next == nullptr)
                return faulty("Premature end of JPEG file");
            at = static_cast<size_t>(next - data);
            size_t after = at + 1;
            while (after < size && data[after] == 0xFF)
                ++after;
            if (after >= size)
                return faulty("Premature end of JPEG file");
            const uint8_t code = data[after];
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
                at = after + 1;
                continue;
            }
            break; // at points to the 0xFF of the next marker
        }
    }
}
