/*
 * Answers which compressors fit a container and words the messages about it. The limits come from
 * the list in ContainerCompressors, where an empty list means no limit at all, not that nothing
 * fits. A new limited container needs its list, its default and its message text changed together,
 * since each is decided separately.
 */
#include "compression/ContainerCompressors.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr FOURCC kH264 = mmioFOURCC('H', '2', '6', '4');
constexpr FOURCC kMotionJpeg = mmioFOURCC('M', 'J', 'P', 'G');
constexpr FOURCC kCopiedJpeg = mmioFOURCC('M', 'J', 'P', 'C');

// The first character sits in the lowest byte, as mmioFOURCC packs it: 0x47504A4D reads "MJPG".
// Unprintable bytes become '?', and padding spaces at the end are dropped, so "DIB " gives "DIB".
std::string CodeText(FOURCC code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

VideoFormat ReadVideoFormat(const SettingsSource& settings) {
    const int stored = ReadConfigInt(settings, Config::VideoFormat);
    // Relies on Avi and Matroska being the lowest and highest enumerators; the range is tested
    // before the cast.
    if (stored < static_cast<int>(VideoFormat::Avi) || stored > static_cast<int>(VideoFormat::Matroska))
        return VideoFormat::Avi;
    return static_cast<VideoFormat>(stored);
}

std::vector<FOURCC> ContainerCompressors(VideoFormat format) {
    if (format == VideoFormat::Mp4)
        return {kH264, kMotionJpeg, kCopiedJpeg};
    return {};
}

bool ContainerTakesCompressor(VideoFormat format, FOURCC handler) {
    const std::vector<FOURCC> taken = ContainerCompressors(format);
    return taken.empty() || std::find(taken.begin(), taken.end(), handler) != taken.end();
}

FOURCC ContainerDefaultCompressor(VideoFormat format) {
    return format == VideoFormat::Mp4 ? kH264 : kMotionJpeg;
}

const char* ContainerName(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return "MP4";
    case VideoFormat::Matroska:
        return "Matroska";
    case VideoFormat::Avi:
        // Leaves the switch for the return below, which also gives values outside the enumeration
        // a name.
        break;
    }
    return "AVI";
}

std::string ContainerCompressorText(VideoFormat format) {
    if (format != VideoFormat::Mp4)
        return {};
    return "H264 (H.264), MJPG (Motion JPEG) and copy (the pictures' own JPEG bytes)";
}

std::string RememberedCompressorNotTaken(VideoFormat format, FOURCC remembered, FOURCC used) {
    return "The remembered compressor " + CodeText(remembered) + " does not go into " +
           ContainerName(format) + ", so " + CodeText(used) + " is used.";
}
