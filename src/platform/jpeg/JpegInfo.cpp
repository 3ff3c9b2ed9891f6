// A marker walk over the start of a JPEG file and a small EXIF reader for the APP1
// segment. Nothing here trusts a length: every offset is checked against what is there.
#include "platform/jpeg/JpegInfo.h"

#include "platform/files/FileBytes.h"
#include "platform/jpeg/JpegStructure.h"

#include <cstring>

namespace {

constexpr uint8_t MarkerSOI = 0xD8;
constexpr uint8_t MarkerEOI = 0xD9;
constexpr uint8_t MarkerSOS = 0xDA;
constexpr uint8_t MarkerAPP1 = 0xE1;

constexpr uint16_t TagOrientation = 0x0112;
constexpr uint16_t TagExifPointer = 0x8769;
constexpr uint16_t TagDateTimeOriginal = 0x9003;
constexpr uint16_t TagSubSecTimeOriginal = 0x9291;
constexpr uint16_t TypeAscii = 2;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr size_t MaxIfdEntries = 1024; // far more than any camera writes

bool isFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
           marker != 0xCC;
}

// Application segments and comments: libjpeg skips them by their length.
bool isSkippedSegment(uint8_t marker) {
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

JpegProcess processOf(uint8_t marker) {
    switch (marker) {
    case 0xC0:
        return JpegProcess::Baseline;
    case 0xC1:
        return JpegProcess::Extended;
    case 0xC2:
        return JpegProcess::Progressive;
    case 0xC3:
        return JpegProcess::Lossless;
    case 0xC9:
    case 0xCA:
    case 0xCB:
        return JpegProcess::Arithmetic;
    default:
        return JpegProcess::Other;
    }
}

uint16_t bigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// The TIFF structure inside an EXIF segment, with its byte order.
class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool start(uint32_t& firstIfd) {
        if (size_ < 8) {
            return false;
        }
        if (data_[0] == 'I' && data_[1] == 'I') {
            little_ = true;
        } else if (data_[0] == 'M' && data_[1] == 'M') {
            little_ = false;
        } else {
            return false;
        }
        if (read16(2) != 42) {
            return false;
        }
        firstIfd = read32(4);
        return true;
    }

    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        size_t valueOffset = 0; // where the value lies (inline or pointed to)
    };

    // Calls `visit` for each entry of the IFD at `offset` whose value lies inside the data.
    template <typename Visit>
    void walkIfd(uint32_t offset, Visit&& visit) const {
        if (offset > size_ || size_ - offset < 2) {
            return;
        }
        size_t entries = read16(offset);
        if (entries > MaxIfdEntries) {
            entries = MaxIfdEntries;
        }
        for (size_t i = 0; i < entries; ++i) {
            const uint64_t at = uint64_t{offset} + 2 + 12 * uint64_t{i};
            if (at + 12 > size_) {
                return;
            }
            Entry entry;
            entry.tag = read16(static_cast<size_t>(at));
            entry.type = read16(static_cast<size_t>(at) + 2);
            entry.count = read32(static_cast<size_t>(at) + 4);
            const uint64_t unit = entry.type == TypeShort ? 2 : entry.type == TypeLong ? 4 : 1;
            const uint64_t bytes = unit * entry.count;
            uint64_t value = at + 8;
            if (bytes > 4) {
                value = read32(static_cast<size_t>(at) + 8);
            }
            if (value > size_ || bytes > size_ - value) {
                continue;
            }
            entry.valueOffset = static_cast<size_t>(value);
            visit(entry);
        }
    }

    uint32_t number(const Entry& entry) const {
        if (entry.count < 1) {
            return 0;
        }
        if (entry.type == TypeShort) {
            return read16(entry.valueOffset);
        }
        if (entry.type == TypeLong) {
            return read32(entry.valueOffset);
        }
        return 0;
    }

    std::string text(const Entry& entry) const {
        if (entry.type != TypeAscii) {
            return {};
        }
        const char* start = reinterpret_cast<const char*>(data_ + entry.valueOffset);
        const size_t length = strnlen(start, entry.count);
        return std::string(start, length);
    }

private:
    uint16_t read16(size_t at) const {
        return little_ ? static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8))
                       : static_cast<uint16_t>((data_[at] << 8) | data_[at + 1]);
    }
    uint32_t read32(size_t at) const {
        const uint32_t a = data_[at], b = data_[at + 1], c = data_[at + 2], d = data_[at + 3];
        return little_ ? (a | (b << 8) | (c << 16) | (d << 24))
                       : ((a << 24) | (b << 16) | (c << 8) | d);
    }

    const uint8_t* data_;
    size_t size_;
    bool little_ = true;
};

bool twoDigits(const std::string& text, size_t at, int low, int high, int& out) {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
        text[at + 1] > '9') {
        return false;
    }
    out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return out >= low && out <= high;
}

// "YYYY:MM:DD HH:MM:SS"; cameras without a clock write blanks or zeros: not a time.
bool parseDateTime(const std::string& text, JpegCaptureTime& time) {
    if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    int century = 0, year = 0;
    if (!twoDigits(text, 0, 0, 99, century) || !twoDigits(text, 2, 0, 99, year) ||
        !twoDigits(text, 5, 1, 12, time.month) || !twoDigits(text, 8, 1, 31, time.day) ||
        !twoDigits(text, 11, 0, 23, time.hour) || !twoDigits(text, 14, 0, 59, time.minute) ||
        !twoDigits(text, 17, 0, 60, time.second)) {
        return false;
    }
    time.year = century * 100 + year;
    return true;
}

std::string subSecondDigits(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c != ' ') {
            break;
        }
    }
    return digits;
}

} // namespace

void ReadJpegExif(std::span<const uint8_t> app1, JpegInfo& info) {
    const uint8_t* segment = app1.data();
    const size_t length = app1.size();
    static constexpr uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length < sizeof ExifHeader || std::memcmp(segment, ExifHeader, sizeof ExifHeader) != 0) {
        return;
    }
    TiffReader tiff(segment + sizeof ExifHeader, length - sizeof ExifHeader);
    uint32_t first = 0;
    if (!tiff.start(first)) {
        return;
    }
    uint32_t exifIfd = 0;
    tiff.walkIfd(first, [&](const TiffReader::Entry& entry) {
        if (entry.tag == TagOrientation) {
            const uint32_t value = tiff.number(entry);
            info.orientation = value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        } else if (entry.tag == TagExifPointer) {
            exifIfd = tiff.number(entry);
        }
    });
    if (exifIfd == 0 || exifIfd == first) {
        return;
    }
    std::string dateTime, subSeconds;
    tiff.walkIfd(exifIfd, [&](const TiffReader::Entry& entry) {
        if (entry.tag == TagDateTimeOriginal) {
            dateTime = tiff.text(entry);
        } else if (entry.tag == TagSubSecTimeOriginal) {
            subSeconds = tiff.text(entry);
        }
    });
    JpegCaptureTime time;
    if (parseDateTime(dateTime, time)) {
        time.present = true;
        time.subSecondDigits = subSecondDigits(subSeconds);
        info.captureTime = time;
    }
}

namespace {

// Walks the markers; true when it reached the first scan, the end of the picture, or a
// point past which nothing can be read; false when it ran off the end of `bytes` and more
// of the file might tell more.
bool walkMarkers(std::span<const uint8_t> bytes, JpegInfo& info) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 2) {
        return size == 0 || data[0] != 0xFF;
    }
    if (data[0] != 0xFF || data[1] != MarkerSOI) {
        return true;
    }
    info.isJpeg = true;
    bool exifSeen = false;
    size_t at = 2;
    for (;;) {
        // Anything before the next 0xFF is extraneous; fill bytes 0xFF are skipped.
        while (at < size && data[at] != 0xFF) {
            ++at;
        }
        while (at < size && data[at] == 0xFF) {
            ++at;
        }
        if (at >= size) {
            return false;
        }
        const uint8_t marker = data[at++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // no length
        }
        if (marker == MarkerEOI || marker == MarkerSOS) {
            return true;
        }
        if (size - at < 2) {
            return false;
        }
        const size_t length = bigEndian16(data + at);
        if (length < 2) {
            // libjpeg reads an application or comment segment's length and skips what it
            // says is left, nothing when it is too short; any other segment it refuses.
            if (isSkippedSegment(marker)) {
                at += 2;
                continue;
            }
            return true;
        }
        if (size - at < length) {
            return false;
        }
        const uint8_t* payload = data + at + 2;
        const size_t payloadLength = length - 2;
        if (isFrameMarker(marker) && !info.hasFrame && payloadLength >= 6) {
            info.hasFrame = true;
            info.process = processOf(marker);
            info.precision = payload[0];
            info.height = bigEndian16(payload + 1);
            info.width = bigEndian16(payload + 3);
            info.components = payload[5];
        } else if (marker == MarkerAPP1 && !exifSeen && payloadLength >= 6 &&
                   std::memcmp(payload, "Exif", 4) == 0) {
            exifSeen = true; // the first EXIF segment counts, as readers take it
            ReadJpegExif(std::span<const uint8_t>(payload, payloadLength), info);
        }
        at += length;
    }
}

} // namespace

bool JpegIsWhole(std::span<const uint8_t> bytes) {
    return CheckJpegStructure(bytes).whole;
}

size_t CountJpegScans(std::span<const uint8_t> bytes, size_t mostToCount) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 2 || data[0] != 0xFF || data[1] != MarkerSOI) {
        return 0;
    }
    size_t scans = 0;
    size_t at = 2;
    while (scans < mostToCount) {
        // As libjpeg looks for the next marker: anything up to an 0xFF is skipped.
        const uint8_t* next =
            at < size ? static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at))
                      : nullptr;
        if (next == nullptr) {
            return scans;
        }
        at = static_cast<size_t>(next - data);
        while (at < size && data[at] == 0xFF) {
            ++at;
        }
        if (at >= size) {
            return scans;
        }
        const uint8_t marker = data[at++];
        if (marker == MarkerEOI) {
            return scans;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // no length: stuffing, restart markers
        }
        if (size - at < 2) {
            return scans;
        }
        const size_t length = bigEndian16(data + at);
        if (length < 2 && !isSkippedSegment(marker)) {
            return scans; // libjpeg stops here
        }
        at += length < 2 ? 2 : length;
        if (marker == MarkerSOS) {
            ++scans; // its coded data follows; the search for the next marker skips it
        }
    }
    return scans;
}

JpegInfo ReadJpegInfo(std::span<const uint8_t> bytes) {
    JpegInfo info;
    info.storedSize = bytes.size();
    walkMarkers(bytes, info);
    return info;
}

JpegInfo ReadJpegInfoFromFile(const std::string& path) {
    // Most files tell all in their first few KiB; large APP segments (profiles, previews)
    // can push the frame header further. Read more only when the walk needs it.
    static constexpr uint64_t Steps[] = {64 * 1024, 1024 * 1024, 16 * 1024 * 1024};
    JpegInfo info;
    for (uint64_t step : Steps) {
        uint64_t fileLength = 0;
        const FileBytes start = ReadFileStart(path, step, fileLength);
        if (!start.ok) {
            return JpegInfo{};
        }
        info = JpegInfo{};
        const bool done = walkMarkers(std::span<const uint8_t>(start.bytes), info);
        info.storedSize = fileLength;
        if (done || start.bytes.size() >= fileLength) {
            break;
        }
    }
    return info;
}
