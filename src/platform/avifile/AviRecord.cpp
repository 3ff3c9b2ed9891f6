/*
 * Turns a video record and its lists of name hashes into bytes and back. EncodeRecordSlot writes
 * the record as lines of key=value text behind a small head holding the text's length and
 * checksum; DecodeRecordSlot takes back only text whose head and lines all hold. A name block
 * carries no checksum itself: EncodeNameBlock hands it to the caller, and it travels in the
 * NameBlockRef inside the record. So a block is encoded before the slot that lists it, and on
 * reading the slot is decoded first.
 */
#include "platform/avifile/AviRecord.h"

#include <charconv>
#include <cstring>

namespace {

// Head layout: magic at bytes 0 to 7, text length at 8, checksum at 12, text from 16. Numbers are
// little-endian whatever the machine.
constexpr char kSlotMagic[8] = {'K', 'L', 'R', 'E', 'C', '0', '0', '1'};
// magic, text bytes, checksum of the text
constexpr size_t kSlotHead = sizeof kSlotMagic + 4 + 4;

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // shift into the sign bit.
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

bool needsEscape(char c) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and so escape all
    // non-ASCII text.
    return c == '%' || c == '\n' || c == '\r' || c == '=' || static_cast<unsigned char>(c) < 0x20;
}

// "a=b" becomes "a%3Db". Escaping '%' itself keeps the result reversible.
std::string escaped(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (needsEscape(c)) {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Upper case only, as escaped() writes it; -1 for anything else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the '%': "%4" has size 2, so at i = 0 it is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The whole text must be the number: "12x" and values too large for the type fail. *value may be
// written even then, so callers drop it on false.
template <class Number> bool parseNumber(std::string_view text, Number* value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// "offset,count,crc"
bool parseBlock(std::string_view text, NameBlockRef* block) {
    const size_t first = text.find(',');
    const size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos)
        return false;
    return parseNumber(text.substr(0, first), &block->offset) &&
           parseNumber(text.substr(first + 1, second - first - 1), &block->count) &&
           parseNumber(text.substr(second + 1), &block->crc);
}

} // namespace

// Bitwise CRC-32, reflected form. The inversions on entry and exit cancel between calls, so
// passing an earlier result as `crc` continues it over the next bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1) is all ones or zero, which applies the polynomial only when the bit
        // shifted out is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// 64-bit FNV-1a: XOR first, then multiply. Stored hashes depend on the constants and this order,
// so changing either would stop old names from matching.
uint64_t PictureNameHash(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::optional<std::vector<uint8_t>> EncodeRecordSlot(const VideoRecord& record) {
    std::string text = "sequence=" + std::to_string(record.sequence) + "\n" +
                       "frames=" + std::to_string(record.frames) + "\n";
    for (const NameBlockRef& block : record.nameBlocks) {
        text += "names=" + std::to_string(block.offset) + "," + std::to_string(block.count) + "," +
                std::to_string(block.crc) + "\n";
    }
    for (const auto& [key, value] : record.fields)
        text += "f." + escaped(key) + "=" + escaped(value) + "\n";
    // A record that does not fit is refused whole, never cut short.
    if (kSlotHead + text.size() > kRecordSlotBytes)
        return std::nullopt;
    std::vector<uint8_t> slot(kRecordSlotBytes, 0);
    std::memcpy(slot.data(), kSlotMagic, sizeof kSlotMagic);
    putU32(slot, sizeof kSlotMagic, static_cast<uint32_t>(text.size()));
    std::memcpy(slot.data() + kSlotHead, text.data(), text.size());
    // The checksum is taken from the slot, so the text must already be copied in. It leaves out
    // the zero padding.
    putU32(slot, sizeof kSlotMagic + 4,
           Crc32(slot.data() + kSlotHead, text.size()));
    return slot;
}

std::optional<VideoRecord> DecodeRecordSlot(const uint8_t* data, size_t size) {
    if (size < kSlotHead || std::memcmp(data, kSlotMagic, sizeof kSlotMagic) != 0)
        return std::nullopt;
    const uint32_t length = getU32(data + sizeof kSlotMagic);
    // The first check ensures the subtraction cannot wrap; comparing this way also avoids overflow
    // in adding the head to `length`.
    if (length > size - kSlotHead)
        return std::nullopt;
    if (Crc32(data + kSlotHead, length) != getU32(data + sizeof kSlotMagic + 4))
        return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(data + kSlotHead), length);
    VideoRecord record;
    bool sawSequence = false;
    bool sawFrames = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends with its line break
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The first '=' is the separator, since escaping leaves none inside a field's key.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "sequence") {
            if (sawSequence || !parseNumber(value, &record.sequence))
                return std::nullopt;
            sawSequence = true;
        } else if (key == "frames") {
            if (sawFrames || !parseNumber(value, &record.frames) || record.frames < 0)
                return std::nullopt;
            sawFrames = true;
        } else if (key == "names") {
            NameBlockRef block;
            if (!parseBlock(value, &block))
                return std::nullopt;
            record.nameBlocks.push_back(block);
        } else if (key.substr(0, 2) == "f.") {
            std::optional<std::string> name = unescaped(key.substr(2));
            std::optional<std::string> content = unescaped(value);
            // emplace reports a key already present, so a repeated field refuses the slot, even if
            // the two were escaped differently.
            if (!name || !content || !record.fields.emplace(*name, *content).second)
                return std::nullopt;
        } else {
            // An unknown key refuses the whole slot, so a new kind of line makes it unreadable to
            // this decoder; extra data fits under "f.".
            return std::nullopt;
        }
    }
    if (!sawSequence || !sawFrames)
        return std::nullopt;
    return record;
}

std::vector<uint8_t> EncodeNameBlock(const std::vector<uint64_t>& sortedHashes, uint32_t* crc) {
    // Tag, count, then 8 bytes a hash in the order given: three hashes take 32 bytes.
    std::vector<uint8_t> data(8 + sortedHashes.size() * 8);
    putU32(data, 0, kNameBlockTag);
    putU32(data, 4, static_cast<uint32_t>(sortedHashes.size()));
    for (size_t i = 0; i < sortedHashes.size(); ++i) {
        for (int b = 0; b < 8; ++b)
            data[8 + i * 8 + b] = static_cast<uint8_t>(sortedHashes[i] >> (8 * b));
    }
    *crc = Crc32(data.data() + 8, data.size() - 8);
    return data;
}

std::optional<std::vector<uint64_t>> DecodeNameBlock(const uint8_t* data, size_t size,
                                                     const NameBlockRef& ref) {
    // The count must agree with both the reference and the size: for 32 bytes, (32 - 8) / 8 = 3.
    // This bounds the allocation and the reads below.
    if (size < 8 || getU32(data) != kNameBlockTag || getU32(data + 4) != ref.count ||
        (size - 8) / 8 != ref.count || (size - 8) % 8 != 0)
        return std::nullopt;
    if (Crc32(data + 8, size - 8) != ref.crc)
        return std::nullopt;
    std::vector<uint64_t> hashes(ref.count);
    for (size_t i = 0; i < ref.count; ++i) {
        uint64_t value = 0;
        for (int b = 0; b < 8; ++b)
            value |= uint64_t{data[8 + i * 8 + b]} << (8 * b);
        hashes[i] = value;
    }
    return hashes;
}
