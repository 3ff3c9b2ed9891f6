// The JPEG targets' seeds: the smaller shared pictures as they are, and edits of them that
// each reach a case a parser must take care of (markers the walks could read differently
// from libjpeg, frames that lie about their size, EXIF in both byte orders, cut files).
#include "fuzz/FuzzSeeds.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t NotFound = static_cast<size_t>(-1);

// Where the segment of `marker` starts (at its 0xFF), walking the segments from SOI up to
// the first scan; NotFound when there is none.
size_t findSegment(const Bytes& jpeg, uint8_t marker) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] == marker) {
            return at;
        }
        if (jpeg[at + 1] == 0xDA) {
            return NotFound;
        }
        at += 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
    }
    return NotFound;
}

size_t segmentLength(const Bytes& jpeg, size_t at) {
    return 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
}

Bytes inserted(const Bytes& jpeg, size_t at, const Bytes& what) {
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), what.begin(), what.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

Bytes without(const Bytes& jpeg, size_t at, size_t length) {
    Bytes out = jpeg;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
              out.begin() + static_cast<std::ptrdiff_t>(at + length));
    return out;
}

// An APP1 EXIF segment: IFD0 with Orientation and the pointer to the EXIF IFD, which holds
// DateTimeOriginal and SubSecTimeOriginal.
class Tiff {
public:
    explicit Tiff(bool little) : little_(little) {}
    void u16(uint16_t v) {
        little_ ? bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8)})
                : bytes_.insert(bytes_.end(), {uint8_t(v >> 8), uint8_t(v)});
    }
    void u32(uint32_t v) {
        little_ ? (u16(uint16_t(v)), u16(uint16_t(v >> 16))) : (u16(uint16_t(v >> 16)), u16(uint16_t(v)));
    }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(uint16_t(value)); // a SHORT sits in the first two bytes of the field
            u16(0);
        } else {
            u32(value);
        }
    }
    void text(const char* s, size_t length) { bytes_.insert(bytes_.end(), s, s + length); }
    Bytes& bytes() { return bytes_; }

private:
    bool little_;
    Bytes bytes_;
};

Bytes exifSegment(bool little, int orientation, const char* taken, const char* subSecond) {
    Tiff tiff(little);
    tiff.text(little ? "II" : "MM", 2);
    tiff.u16(42);
    tiff.u32(8);
    // IFD0 at 8: two entries; the EXIF IFD at 38; the date at 68.
    tiff.u16(2);
    tiff.entry(0x0112, 3, 1, static_cast<uint32_t>(orientation));
    tiff.entry(0x8769, 4, 1, 38);
    tiff.u32(0);
    tiff.u16(2);
    tiff.entry(0x9003, 2, 20, 68);
    uint32_t inlineText = 0;
    std::memcpy(&inlineText, subSecond, std::min<size_t>(std::strlen(subSecond) + 1, 4));
    tiff.u16(0x9291);
    tiff.u16(2);
    tiff.u32(static_cast<uint32_t>(std::strlen(subSecond) + 1));
    tiff.text(reinterpret_cast<const char*>(&inlineText), 4);
    tiff.u32(0);
    tiff.text(taken, 20);
    const Bytes& body = tiff.bytes();
    const size_t length = 2 + 6 + body.size();
    Bytes segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), body.begin(), body.end());
    return segment;
}

const FuzzSeeds::SharedFile* named(const std::vector<FuzzSeeds::SharedFile>& files,
                                   std::string_view prefix) {
    for (const FuzzSeeds::SharedFile& file : files) {
        if (file.name.starts_with(prefix)) {
            return &file;
        }
    }
    return nullptr;
}

void addEdits(FuzzSeeds& seeds, const std::string& stem, const Bytes& base) {
    // A comment of length 0 right after SOI: a walk that stops there misses the frame.
    seeds.Add(stem + "-empty-comment.jpg", inserted(base, 2, {0xFF, 0xFE, 0x00, 0x00}));
    // Bytes after EOI: a video of a "motion photo", a second picture.
    Bytes trailing = base;
    for (int i = 0; i < 4096; ++i) {
        trailing.push_back(static_cast<uint8_t>(i * 7));
    }
    seeds.Add(stem + "-after-eoi.jpg", trailing);
    Bytes twice = base;
    twice.insert(twice.end(), base.begin(), base.end());
    seeds.Add(stem + "-two-pictures.jpg", twice);

    if (const size_t sof = findSegment(base, 0xC0); sof != NotFound) {
        const size_t length = segmentLength(base, sof);
        seeds.Add(stem + "-two-frames.jpg",
                  inserted(base, sof, Bytes(base.begin() + static_cast<std::ptrdiff_t>(sof),
                                            base.begin() + static_cast<std::ptrdiff_t>(sof + length))));
        // A frame header claiming 30000x23000 over a few hundred bytes of data.
        Bytes huge = base;
        huge[sof + 5] = 23000 >> 8;
        huge[sof + 6] = 23000 & 0xFF;
        huge[sof + 7] = 30000 >> 8;
        huge[sof + 8] = 30000 & 0xFF;
        seeds.Add(stem + "-huge-frame.jpg", huge);
    }
    if (const size_t dqt = findSegment(base, 0xDB); dqt != NotFound) {
        seeds.Add(stem + "-no-quantisation.jpg", without(base, dqt, segmentLength(base, dqt)));
        Bytes longer = base;
        longer[dqt + 2] = 0xFF;
        longer[dqt + 3] = 0xFF;
        seeds.Add(stem + "-segment-too-long.jpg", longer);
    }
    if (const size_t sos = findSegment(base, 0xDA); sos != NotFound) {
        const size_t end = std::min(base.size(), sos + segmentLength(base, sos));
        seeds.Add(stem + "-cut-after-scan-header.jpg",
                  Bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    seeds.Add(stem + "-cut-in-half.jpg",
              Bytes(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(base.size() / 2)));
}

} // namespace

void MakeSeeds(FuzzSeeds& seeds) {
    const std::vector<FuzzSeeds::SharedFile> variety = seeds.SharedFiles("variety", 64 * 1024);
    for (const FuzzSeeds::SharedFile& file : variety) {
        seeds.Add(file.name, file.bytes);
    }
    const std::vector<FuzzSeeds::SharedFile> sequence = seeds.SharedFiles("sequence", 64 * 1024);
    for (size_t i = 0; i < sequence.size() && i < 2; ++i) {
        seeds.Add(sequence[i].name, sequence[i].bytes);
    }

    // Edits of a square picture and of one wider than tall (orientation shows on it).
    const FuzzSeeds::SharedFile* square = named(variety, "14_");
    const FuzzSeeds::SharedFile* wide = named(variety, "01_");
    const FuzzSeeds::SharedFile* gray = named(variety, "09_");
    if (square) {
        addEdits(seeds, "square", square->bytes);
    }
    if (wide) {
        addEdits(seeds, "wide", wide->bytes);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const bool little = orientation % 2 == 0;
            seeds.Add("wide-orientation-" + std::to_string(orientation) + ".jpg",
                      inserted(wide->bytes, 2,
                               exifSegment(little, orientation, "2024:02:29 23:59:59", "50")));
        }
        // The orientation behind an empty comment: lost to a walk that stops there.
        seeds.Add("wide-hidden-orientation-6.jpg",
                  inserted(wide->bytes, 2,
                           inserted(exifSegment(true, 6, "2024:02:29 23:59:59", "50"), 0,
                                    {0xFF, 0xFE, 0x00, 0x00})));
        // Dates a reader must refuse, and an orientation out of range.
        seeds.Add("wide-bad-exif.jpg",
                  inserted(wide->bytes, 2, exifSegment(false, 9, "2024:13:32 24:60:61", "x")));
    }
    if (gray) {
        seeds.Add("gray-orientation-6.jpg",
                  inserted(gray->bytes, 2, exifSegment(true, 6, "1999:12:31 00:00:00", "123")));
    }
}
