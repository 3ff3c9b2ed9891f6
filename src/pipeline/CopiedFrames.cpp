/*
 * Tests a decoded picture against the conditions for using its JPEG bytes as a frame, and builds
 * the matching log lines. The checks return a reason as text, and an empty string means the
 * picture passes. CopiedFrameBytes makes none of these checks itself, so WhyNotCopied has to come
 * first.
 */
#include "pipeline/CopiedFrames.h"

#include <algorithm>

std::string WhyNotCopiedAsStored(const JpegInfo& info, bool followOrientation) {
    if (info.process == JpegProcess::Progressive)
        return "progressive";
    if (info.process != JpegProcess::Baseline)
        return "not baseline";
    if (info.components != 3 || info.precision != 8)
        return "not 8-bit colour";
    // Orientation 1 is upright and 0 passes too; from 2 up the stored pixels would show turned or
    // mirrored.
    if (followOrientation && info.orientation >= 2)
        return "turned by its orientation";
    return {};
}

PictureSize SizeOfPicture(const DecodedPicture& picture) {
    if (picture.parsedOnly) {
        return {static_cast<LONG>(picture.info.width), static_cast<LONG>(picture.info.height)};
    }
    const BITMAPINFOHEADER& header = picture.frame.header();
    // The height keeps its sign, negative for a top-down bitmap.
    return {header.biWidth, header.biHeight};
}

std::string WhyNotCopied(const DecodedPicture& picture, bool followOrientation, LONG width,
                         LONG height) {
    const JpegInfo& info = picture.info;
    if (picture.jpegBytes.empty())
        return "its bytes were not kept";
    if (picture.result != DecodeResult::Decoded)
        return "it decoded only with a warning";
    // The fault text must not be empty here, or the picture would count as copyable.
    if (!picture.structure.whole)
        return picture.structure.fault;
    std::string why = WhyNotCopiedAsStored(info, followOrientation);
    if (!why.empty())
        return why;
    // A height of -1080 matches a JPEG stored 1080 high.
    const LONG absoluteHeight = height < 0 ? -height : height;
    // Tested last, so this reason means that every other check passed.
    if (static_cast<LONG>(info.width) != width || static_cast<LONG>(info.height) != absoluteHeight)
        return StoredAtAnotherSize;
    return {};
}

std::string OtherSizeReencodedLine(LONG width, LONG height) {
    const LONG absoluteHeight = height < 0 ? -height : height;
    return "Compressed again as baseline Motion JPEG, not copied: this picture and every later "
           "one stored at another size than the video's " +
           std::to_string(width) + "x" + std::to_string(absoluteHeight) + "\n";
}

std::string ReencodedLine(const std::string& reason) {
    return "Compressed again as baseline Motion JPEG, not copied: " + reason + "\n";
}

std::span<const uint8_t> CopiedFrameBytes(const DecodedPicture& picture) {
    // The span points into the picture's own buffer, so the picture must outlive it. The minimum
    // keeps first() within the buffer, as a larger count is undefined behaviour.
    return std::span<const uint8_t>(picture.jpegBytes).first(
        std::min(picture.structure.imageBytes, picture.jpegBytes.size()));
}

std::string TrailingBytesLine(const std::string& name, size_t trailingBytes) {
    return name + ": " + std::to_string(trailingBytes) +
           (trailingBytes == 1 ? " byte" : " bytes") +
           " after the end of the picture (EOI) left out of its frame\n";
}
