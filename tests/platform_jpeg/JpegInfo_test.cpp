// The marker walk and the EXIF reader: real pictures, pictures given tags with exiftool, and
// files damaged on purpose (cut at every length, lengths and offsets that point outside).
#include "platform/jpeg/JpegInfo.h"
#include "support/TestData.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> bytesOf(const std::string& path) {
    const std::string text = ReadTextFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string variety(const std::string& name) {
    return TestDataDir() + "/variety/" + name;
}

// A JPEG made of the given segments after SOI, each as marker byte and payload.
std::vector<uint8_t> jpegOf(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& segments) {
    std::vector<uint8_t> out{0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) {
        out.push_back(0xFF);
        out.push_back(marker);
        // The length counts its own two bytes but not the marker, and goes out high byte first:
        // the payload "hi" gives 4, written 00 04. Two bytes limit a payload to 65533.
        const size_t length = payload.size() + 2;
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length & 0xFF));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// An EXIF APP1 payload, little-endian, IFD0 holding the given 12-byte entries.
std::vector<uint8_t> exifOf(const std::vector<std::vector<uint8_t>>& entries,
                            const std::vector<uint8_t>& tail = {}) {
    // Six bytes of Exif heading, then the TIFF header: II for little-endian, 42, and 8 as the
    // offset of IFD0. Offsets count from the first I, so IFD0 begins at index 14 of this payload.
    std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // The count takes two bytes, low one first; with the high byte fixed at 0, up to 255 entries
    // can be described.
    out.push_back(static_cast<uint8_t>(entries.size()));
    out.push_back(0);
    for (const auto& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // A next-IFD offset of 0 ends the chain of directories.
    out.insert(out.end(), {0, 0, 0, 0});
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Each field goes out low byte first: entry(0x0112, 3, 1, 6) gives 12 01 03 00 01 00 00 00 06 00
// 00 00. A SHORT (type 3) fills just the first two value bytes, which is where this order puts it.
std::vector<uint8_t> entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return {static_cast<uint8_t>(tag),         static_cast<uint8_t>(tag >> 8),
            static_cast<uint8_t>(type),        static_cast<uint8_t>(type >> 8),
            static_cast<uint8_t>(count),       static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24),
            static_cast<uint8_t>(value),       static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

} // namespace

TEST(JpegInfo, TheFrameHeaderOfRealPictures) {
    const struct {
        const char* name;
        JpegProcess process;
        uint32_t width, height;
        int components, precision, orientation;
    } cases[] = {
        {"01_baseline420_oddwidth__testorig.jpg", JpegProcess::Baseline, 227, 149, 3, 8, 1},
        {"02_arithmetic__testimgari.jpg", JpegProcess::Arithmetic, 227, 149, 3, 8, 1},
        {"03_12bit__monkey12.jpg", JpegProcess::Extended, 149, 227, 3, 12, 1},
        {"06_progressive422_camera__32-lens_data.jpeg", JpegProcess::Progressive, 200, 133, 3, 8,
         1},
        {"08_gray__tower_grayscale.jpg", JpegProcess::Baseline, 512, 512, 1, 8, 1},
        {"09_gray_10x10__icc-after-SOF.jpg", JpegProcess::Baseline, 10, 10, 1, 8, 1},
        {"10_cmyk_adobe__jpg-cmyk-2.jpg", JpegProcess::Baseline, 256, 256, 4, 8, 1},
        {"12_exif_orientation6__landscape_6.jpg", JpegProcess::Baseline, 450, 600, 3, 8, 6},
        {"23_lossless_sof3__jpeg_lossless_sel1.jpg", JpegProcess::Lossless, 256, 256, 1, 16, 1},
    };
    for (const auto& c : cases) {
        // Both ways in, by path and by bytes in memory, must give the same answers.
        for (const JpegInfo& info :
             {ReadJpegInfoFromFile(variety(c.name)), ReadJpegInfo(bytesOf(variety(c.name)))}) {
            EXPECT_TRUE(info.isJpeg) << c.name;
            EXPECT_TRUE(info.hasFrame) << c.name;
            EXPECT_EQ(info.process, c.process) << c.name;
            EXPECT_EQ(info.width, c.width) << c.name;
            EXPECT_EQ(info.height, c.height) << c.name;
            EXPECT_EQ(info.components, c.components) << c.name;
            EXPECT_EQ(info.precision, c.precision) << c.name;
            EXPECT_EQ(info.orientation, c.orientation) << c.name;
            EXPECT_EQ(info.storedSize, bytesOf(variety(c.name)).size()) << c.name;
        }
    }
    const JpegInfo turned = ReadJpegInfoFromFile(variety("12_exif_orientation6__landscape_6.jpg"));
    // Orientation 6 stands for a quarter turn, so the stored 450 x 600 becomes 600 x 450 upright,
    // while width and height in the info stay as stored.
    EXPECT_EQ(UprightWidth(turned), 600u);
    EXPECT_EQ(UprightHeight(turned), 450u);
    // Content decides, not the name: a PNG called .jpg, an empty file and a path that does not
    // exist all give isJpeg false.
    EXPECT_FALSE(ReadJpegInfoFromFile(variety("19_not_jpeg_png__jpg-size-6x6.jpg")).isJpeg);
    EXPECT_FALSE(ReadJpegInfoFromFile(variety("20_not_jpeg_empty__empty.jpg")).isJpeg);
    EXPECT_FALSE(ReadJpegInfoFromFile(variety("no such file.jpg")).isJpeg);
}

TEST(JpegInfo, CaptureTimeAndOrientationWrittenByExiftool) {
    ScratchFolder folder;
    const std::string path = folder / "p.jpg";
    MakePicture(path, 32, 24);
    EXPECT_FALSE(ReadJpegInfoFromFile(path).captureTime.present);
    // With -n exiftool takes 8 as the raw tag value instead of a printed description.
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=8",
                          "-DateTimeOriginal=2024:05:01 12:34:56", "-SubSecTimeOriginal=50", path})
                  .exitCode,
              0);
    const JpegInfo info = ReadJpegInfoFromFile(path);
    EXPECT_EQ(info.orientation, 8);
    ASSERT_TRUE(info.captureTime.present);
    EXPECT_EQ(info.captureTime.year, 2024);
    EXPECT_EQ(info.captureTime.month, 5);
    EXPECT_EQ(info.captureTime.day, 1);
    EXPECT_EQ(info.captureTime.hour, 12);
    EXPECT_EQ(info.captureTime.minute, 34);
    EXPECT_EQ(info.captureTime.second, 56);
    // The digits are a decimal fraction, so they stay text: as a number, 05 and 5 would become the
    // same.
    EXPECT_EQ(info.captureTime.subSecondDigits, "50");

    // Big-endian EXIF, as many cameras write it.
    const std::string motorola = folder / "m.jpg";
    MakePicture(motorola, 32, 24);
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n", "-ExifByteOrder=MM",
                          "-Orientation=3", "-DateTimeOriginal=1999:12:31 23:59:59", motorola})
                  .exitCode,
              0);
    const JpegInfo big = ReadJpegInfoFromFile(motorola);
    EXPECT_EQ(big.orientation, 3);
    EXPECT_EQ(big.captureTime.year, 1999);
    // No sub-second tag was written to this picture, so the digits are empty while the rest of the
    // time is there.
    EXPECT_EQ(big.captureTime.subSecondDigits, "");
}

TEST(JpegInfo, DamagedExifIsIgnoredNeverReadOutside) {
    // A frame header payload: precision 8, height 16, width 16, then three components of three
    // bytes each. Height comes before width.
    const std::vector<uint8_t> frame{8, 0, 16, 0, 16, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    // An expected 1 is the default, kept when the tag cannot be used. Orientation (0x0112) is
    // defined from 1 to 8, so 9 and 0 are turned down. A count of 0x40000000 two-byte values
    // claims 2 GiB. Tag 0x8769 points to the Exif IFD: 8 leads back to IFD0, which a reader
    // following it without a limit would circle forever, and 0xFFFFFFF0 plus a small length can
    // wrap round in 32 bits.
    const struct {
        const char* name;
        std::vector<uint8_t> exif;
        int orientation;
    } cases[] = {
        {"plain", exifOf({entry(0x0112, 3, 1, 6)}), 6},
        {"value out of range", exifOf({entry(0x0112, 3, 1, 9)}), 1},
        {"value zero", exifOf({entry(0x0112, 3, 1, 0)}), 1},
        {"wrong type", exifOf({entry(0x0112, 2, 1, 6)}), 1},
        {"count past the end", exifOf({entry(0x0112, 3, 0x40000000, 6)}), 1},
        {"exif pointer far away", exifOf({entry(0x8769, 4, 1, 0xFFFFFFF0)}), 1},
        {"exif pointer to itself", exifOf({entry(0x8769, 4, 1, 8)}), 1},
        {"date pointing outside",
         exifOf({entry(0x8769, 4, 1, 26), entry(0x9003, 2, 20, 0xFFFFFF00)}), 1},
        {"not exif", {'E', 'x', 'i', 'x', 0, 0, 'I', 'I', 42, 0}, 1},
        {"tiff header cut", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42}, 1},
        {"bad byte order", {'E', 'x', 'i', 'f', 0, 0, 'I', 'M', 42, 0, 8, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        // The EXIF segment stands before the frame header, so finding the frame shows that bad
        // EXIF does not end the marker walk.
        const std::vector<uint8_t> file = jpegOf({{0xE1, c.exif}, {0xC0, frame}});
        const JpegInfo info = ReadJpegInfo(file);
        EXPECT_EQ(info.orientation, c.orientation) << c.name;
        EXPECT_TRUE(info.hasFrame) << c.name;
        EXPECT_EQ(info.width, 16u) << c.name;
        // Cut at every length: never a read past the end (AddressSanitizer watches).
        for (size_t length = 0; length < file.size(); ++length) {
            // Copied at the exact length instead of viewed as a span of file: a read past the cut
            // then leaves the allocation, where it can be noticed, and does not land on the bytes
            // that follow in file.
            const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
            ReadJpegInfo(cut);
        }
    }
    // An IFD that claims 65535 entries in a few bytes.
    std::vector<uint8_t> many = exifOf({entry(0x0112, 3, 1, 6)});
    // Indices 14 and 15 hold the entry count, right after the 6 + 8 header bytes. The one real
    // entry comes first and must still be read.
    many[14] = 0xFF;
    many[15] = 0xFF;
    EXPECT_EQ(ReadJpegInfo(jpegOf({{0xE1, many}})).orientation, 6);
    // A segment length below 2, and one running past the end.
    EXPECT_FALSE(ReadJpegInfo(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01}).hasFrame);
    // Here the length field says 65535 while a single byte follows it.
    EXPECT_FALSE(
        ReadJpegInfo(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0xFF, 0xFF, 8}).hasFrame);
}

TEST(JpegInfo, EveryCutOfARealPictureIsSafe) {
    const std::vector<uint8_t> file = bytesOf(variety("12_exif_orientation6__landscape_6.jpg"));
    const size_t limit = std::min<size_t>(file.size(), 20000); // the markers lie in the start
    for (size_t length = 0; length < limit; ++length) {
        const JpegInfo info = ReadJpegInfo(std::span<const uint8_t>(file.data(), length));
        // A short cut may end before the frame header, but a frame that is reported must carry the
        // true width and not one put together from half-read fields.
        if (info.hasFrame) {
            EXPECT_EQ(info.width, 450u);
        }
    }
}

// The walk that tells a whole picture (copied without decoding) from one the decoder must
// judge: real pictures of every kind, and every cut of a whole one.
TEST(JpegIsWhole, RealPicturesAndTheirDamage) {
    // Being whole concerns structure, not the kind of JPEG: baseline and progressive files both
    // qualify, with or without restart markers, while a missing end or stray bytes rule a file
    // out.
    const struct {
        const char* name;
        bool whole;
    } cases[] = {
        {"01_baseline420_oddwidth__testorig.jpg", true},
        {"04_422_restart_camera__fujifilm-mx1700.jpg", true},
        {"05_444_restart_camera__nikon-e950.jpg", true},
        {"06_progressive422_camera__32-lens_data.jpeg", true}, // whole, though not copyable
        {"13_tiny_1x1__jpg-size-1x1.jpg", true},
        {"16_truncated_progressive__truncated_jpeg.jpg", false}, // no EOI
        {"17_truncated_photo__32d08f4a5eb10332506ebedbb9bc7257.jpg", false},
        {"18_corrupt_exit1_bmp_written__40bb78b1ac031125a6d8466b374962a8.jpg", false}, // 0xF7
        {"19_not_jpeg_png__jpg-size-6x6.jpg", false},
        {"20_not_jpeg_empty__empty.jpg", false},
        {"21_warning_extraneous_bytes__junk_jpeg_header.jpg", false}, // stray bytes
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = bytesOf(variety(c.name));
        EXPECT_EQ(JpegIsWhole(std::span<const uint8_t>(file)), c.whole) << c.name;
    }

    // Small enough to try cut by cut. It is not const because bytes are appended to it further
    // down.
    std::vector<uint8_t> file = bytesOf(variety("13_tiny_1x1__jpg-size-1x1.jpg"));
    // The longest cut has size - 2 bytes, so each one lacks at least as many bytes as an EOI
    // marker takes.
    for (size_t length = 0; length + 1 < file.size(); ++length) {
        EXPECT_FALSE(JpegIsWhole(std::span<const uint8_t>(file.data(), length))) << length;
    }
    // Bytes after EOI are not read by the decoder either.
    file.insert(file.end(), {0x12, 0x34});
    // The two added bytes must leave the answer unchanged, so the walk has to end at EOI and not
    // demand that the data end there too.
    EXPECT_TRUE(JpegIsWhole(std::span<const uint8_t>(file)));
    // A segment without a frame or a scan is not a picture.
    EXPECT_FALSE(JpegIsWhole(std::span<const uint8_t>(jpegOf({{0xFE, {'h', 'i'}}}))));
}
