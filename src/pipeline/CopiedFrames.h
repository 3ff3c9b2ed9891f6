// "Motion JPEG (pictures as they are)": which pictures' own JPEG bytes can be a frame of
// the Motion JPEG stream unchanged, and why the others are compressed again.
#pragma once

#include "pipeline/DecodePicture.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Empty when a JPEG with these facts can be a frame as it is stored: baseline 8-bit colour,
// upright (or with its orientation ignored). Otherwise why not.
std::string WhyNotCopiedAsStored(const JpegInfo& info, bool followOrientation);

// The picture's size as a frame: its frame's, or as stored when it was only parsed (such a
// picture is upright).
struct PictureSize {
    LONG width = 0;
    LONG height = 0;
};
PictureSize SizeOfPicture(const DecodedPicture& picture);

// Empty when the picture's bytes can be the frame: a whole baseline 8-bit colour JPEG
// (its markers as libjpeg reads them, see CheckJpegStructure),
// stored at the video's size and upright (or with its orientation ignored). Otherwise why
// not, for the run log.
std::string WhyNotCopied(const DecodedPicture& picture, bool followOrientation, LONG width,
                         LONG height);

// WhyNotCopied's reason for a picture whose stored size is not the video's.
inline constexpr char StoredAtAnotherSize[] = "stored at another size";

// The run log's line for a picture compressed again instead of copied.
std::string ReencodedLine(const std::string& reason);
// Its line, written once, for the first picture compressed again because the video is of
// another size than the pictures (a chosen video size): so is every such picture after it.
std::string OtherSizeReencodedLine(LONG width, LONG height);

// The bytes a copied picture's frame is made of: SOI up to and including EOI. What follows
// EOI (a motion photo's video, a camera's padding) is no part of the picture.
std::span<const uint8_t> CopiedFrameBytes(const DecodedPicture& picture);

// The run log's line for a copied picture whose bytes after EOI were left out.
std::string TrailingBytesLine(const std::string& name, size_t trailingBytes);
