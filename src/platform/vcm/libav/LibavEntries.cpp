/*
 * Holds the fixed table of compressors and the functions that read it. Lookup, description and
 * size checks take their facts from one LibavEntry, so a new compressor is mostly a new row.
 * FindLibavEntry and LibavEntries hand out pointers and spans into that table, which lives as long
 * as the program and is never changed. The quality functions turn the platform's 0..10000 into an
 * encoder's own scale. They know nothing of entries, so a caller must replace ICQUALITY_DEFAULT
 * with the entry's default first.
 */
#include "platform/vcm/libav/LibavEntries.h"

extern "C" {
#include <libavcodec/version.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The array size of 5 means four characters and the closing zero, so a code of any other length
// does not compile. Case counts: "cvid" and "CVID" are different codes.
constexpr FOURCC cc(const char (&s)[5]) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// Lossy entries start at 75%: Motion JPEG then runs at quantiser 3, the usual "good" setting.
constexpr DWORD kLossyDefault = 7500;
// For entries with QualityScale::None, where no quality is passed on to the encoder.
constexpr DWORD kFixed = 10000;
constexpr int kGop = 25; // about one key frame a second at common rates
// The largest sizes the encoders open for (measured by opening them, checked by a test).
constexpr int kShortMax = 65535; // a 16-bit size field
constexpr int kJpegMax = 65500;  // libjpeg's JPEG_MAX_DIMENSION

// Fields are positional, in the order LibavEntry declares them. Two of them go together:
// intra-only rows have interval 1 and temporal false, the others kGop and true. Codes must stay
// distinct, since FindLibavEntry returns the first match. Row order is also the order
// LibavModuleCodes gives.
const std::array kEntries = {
    LibavEntry{cc("MJPG"), u"MJPEG", u"Motion JPEG", "mjpeg", AV_PIX_FMT_YUVJ420P, 1,
               QualityScale::QScale, kLossyDefault, 1, false, ThreadMode::Slice,
               KeyFrameControl::GopSize, ConfigureOptions::None, kJpegMax},
    LibavEntry{cc("FMP4"), u"MPEG-4", u"MPEG-4 Part 2", "mpeg4", AV_PIX_FMT_YUV420P, 1,
               QualityScale::QScale, kLossyDefault, kGop, true, ThreadMode::Slice,
               KeyFrameControl::GopSize, ConfigureOptions::KeyFrames, 8191},
    LibavEntry{cc("MP43"), u"MS MPEG-4 v3", u"MPEG-4 v3 (MS)", "msmpeg4", AV_PIX_FMT_YUV420P, 1,
               QualityScale::QScale, kLossyDefault, kGop, true, ThreadMode::Single,
               KeyFrameControl::GopSize, ConfigureOptions::None, kShortMax},
    LibavEntry{cc("H264"), u"x264", u"H.264 (x264)", "libx264", AV_PIX_FMT_YUV420P, 2,
               QualityScale::Crf, kLossyDefault, kGop, true, ThreadMode::X264,
               KeyFrameControl::X264, ConfigureOptions::KeyFramesAndSpeed, 16384},
    LibavEntry{cc("FFV1"), u"FFV1", u"FFV1 lossless", "ffv1", AV_PIX_FMT_BGR0, 1,
               QualityScale::None, kFixed, 1, false, ThreadMode::Slice, KeyFrameControl::GopSize,
               ConfigureOptions::None, kShortMax},
    LibavEntry{cc("HFYU"), u"HuffYUV", u"HuffYUV lossless", "huffyuv", AV_PIX_FMT_RGB24, 1,
               QualityScale::None, kFixed, 1, false, ThreadMode::Single, KeyFrameControl::GopSize,
               ConfigureOptions::None, kShortMax},
    LibavEntry{cc("ULRG"), u"Ut Video", u"Ut Video lossless", "utvideo", AV_PIX_FMT_GBRP, 1,
               QualityScale::None, kFixed, 1, false, ThreadMode::Single, KeyFrameControl::GopSize,
               ConfigureOptions::None, kShortMax},
    LibavEntry{cc("M8RG"), u"MagicYUV", u"MagicYUV lossless", "magicyuv", AV_PIX_FMT_GBRP, 1,
               QualityScale::None, kFixed, 1, false, ThreadMode::Single, KeyFrameControl::GopSize,
               ConfigureOptions::None, kShortMax},
    LibavEntry{cc("MPNG"), u"PNG", u"PNG frames lossless", "png", AV_PIX_FMT_RGB24, 1,
               QualityScale::None, kFixed, 1, false, ThreadMode::Single, KeyFrameControl::GopSize,
               ConfigureOptions::None, kShortMax},
    LibavEntry{cc("MSVC"), u"MS Video 1", u"Microsoft Video 1", "msvideo1", AV_PIX_FMT_RGB555LE, 4,
               QualityScale::None, kFixed, kGop, true, ThreadMode::Single,
               KeyFrameControl::KeyIntMinPlusOne, ConfigureOptions::None, kShortMax},
    LibavEntry{cc("cvid"), u"Cinepak", u"Cinepak", "cinepak", AV_PIX_FMT_RGB24, 4,
               QualityScale::None, kFixed, kGop, true, ThreadMode::Single,
               KeyFrameControl::KeyIntMin, ConfigureOptions::None, kShortMax},
    LibavEntry{cc("ZMBV"), u"ZMBV", u"Zip Motion Blocks", "zmbv", AV_PIX_FMT_BGR0, 1,
               QualityScale::None, kFixed, kGop, true, ThreadMode::Single,
               KeyFrameControl::KeyIntMin, ConfigureOptions::None, kShortMax},
};

constexpr DWORD kIcVersion = 0x0104;

// Cuts a name that is too long instead of overrunning the target: at most N - 1 characters are
// copied.
template <size_t N> void CopyName(char16_t (&target)[N], const char16_t* source) {
    size_t i = 0;
    for (; source[i] != 0 && i + 1 < N; ++i)
        target[i] = source[i];
    // The loop stops with i at N - 1 or lower, so the closing zero always has room.
    target[i] = 0;
}

// Contains "medium", the name X264DefaultPreset holds, so the default is one of the choices.
const std::array<const char*, 9> kPresets = {
    "ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"};

// Anything above 10000 counts as 10000, so the result stays within 0..1.
double Fraction(DWORD quality) {
    return std::min<DWORD>(quality, 10000) / 10000.0;
}

} // namespace

std::span<const LibavEntry> LibavEntries() {
    return kEntries;
}

// Null for a code the table lacks; callers must check. The pointer stays valid for the whole
// program.
const LibavEntry* FindLibavEntry(FOURCC fourcc) {
    for (const LibavEntry& entry : kEntries) {
        if (entry.fourcc == fourcc)
            return &entry;
    }
    return nullptr;
}

// Also the starting point for TurboJpegCompressor::describe, which then puts its own driver name
// over the one set here.
ICINFO LibavInfo(const LibavEntry& entry) {
    ICINFO info{};
    info.dwSize = sizeof(ICINFO);
    info.fccType = mmioFOURCC('v', 'i', 'd', 'c');
    info.fccHandler = entry.fourcc;
    if (entry.quality != QualityScale::None)
        info.dwFlags |= VIDCF_QUALITY;
    // Temporal entries keep their own reference frames: no previous frame needs passing.
    if (entry.temporal)
        info.dwFlags |= VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC;
    // The version of the headers this was compiled with, not one asked of a loaded library.
    info.dwVersion = LIBAVCODEC_VERSION_INT;
    info.dwVersionICM = kIcVersion;
    CopyName(info.szName, entry.name);
    CopyName(info.szDescription, entry.description);
    CopyName(info.szDriver, u"libavcodec");
    return info;
}

std::vector<DWORD> LibavModuleCodes() {
    std::vector<DWORD> codes;
    for (const LibavEntry& entry : LibavEntries()) {
        // Motion JPEG has a row in the table but no encoder in the module, so 11 of the 12 codes
        // are returned.
        if (entry.fourcc != kMotionJpegCode)
            codes.push_back(entry.fourcc);
    }
    return codes;
}

std::span<const char* const> X264Presets() {
    return kPresets;
}

// Quadratic, so the upper half of the slider spends its travel on the useful
// quantisers 1..8: 100% gives 1, 75% gives 3, 50% gives 9, 0% gives 31.
int QScaleForQuality(DWORD quality) {
    // At 7500 the loss is 0.25, giving 1 + 30 * 0.0625 = 2.875, rounded to 3. At 5000 it is 0.5,
    // giving 8.5, which lround takes away from zero to 9.
    const double loss = 1.0 - Fraction(quality);
    return std::clamp(static_cast<int>(std::lround(1.0 + 30.0 * loss * loss)), 1, 31);
}

// Two straight pieces: 75% is x264's "visually good" CRF 20, 100% is lossless CRF 0,
// 0% is the worst, 51.
double CrfForQuality(DWORD quality) {
    // Both pieces give 20 at 7500, so there is no jump where they meet. 9000 gives 20 * 1000 /
    // 2500 = 8, and 3000 gives 20 + 31 * 4500 / 7500 = 38.6.
    const double q = Fraction(quality) * 10000.0;
    if (q >= 7500.0)
        return 20.0 * (10000.0 - q) / 2500.0;
    return 20.0 + 31.0 * (7500.0 - q) / 7500.0;
}

// Raw RGB is 3 bytes a pixel, but entropy coders on noise can exceed it: huffyuv reserves
// 12 bytes a pixel for its worst case, and no other entry needs more.
size_t LargestFrameBytes(int width, int height) {
    // Widened before multiplying, because the product can pass the range of int. The extra 1 MiB
    // covers headers of tiny pictures: 640 x 480 gives 3,686,400 + 1,048,576 = 4,734,976.
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 12u + (1u << 20);
}

bool FitsEntryLimits(const LibavEntry& entry, long width, long height) {
    // Zero and negative sizes must go first, as the casts to unsigned below would turn them into
    // huge numbers.
    if (width <= 0 || height <= 0 || width > entry.maxDimension || height > entry.maxDimension)
        return false;
    // A size can pass the entry's own maximum and still fail here: 16384 x 16384 gives 16512 *
    // 16512 = 272,646,144, above the limit of 268,435,455.
    if ((static_cast<long long>(width) + 128) * (static_cast<long long>(height) + 128) >=
        kLibavAreaLimit)
        return false;
    // Rows are padded to 4 bytes: a width of 5 takes 15 bytes, rounded up to 16.
    const unsigned long long row = (static_cast<unsigned long long>(width) * 3 + 3) & ~3ull;
    return row * static_cast<unsigned long long>(height) <= 0x7FFFFFFFull;
}
