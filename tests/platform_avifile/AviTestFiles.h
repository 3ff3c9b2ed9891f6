// Frames and files for the AVIFile tests: 24-bit bottom-up frames with a pattern per
// frame, what a reader should decode from them, and a file that deletes itself.
#pragma once

#include "platform/avifile/AviFile.h"
#include "support/FrameFormat.h"

#include <ostream>
#include <string>
#include <vector>

// How a failed expectation shows a status: its code, system error and call.
void PrintTo(const AviStatus& status, std::ostream* out);

struct TestFile {
    explicit TestFile(const std::string& name);
    ~TestFile();
    std::string path;
};

// Bottom-up rows padded to 4 bytes, as the frame loader hands them over.
std::vector<uint8_t> makeFrame(int width, int height, int index);
// The same frame as a reader gives it back: top row first, no padding.
std::vector<uint8_t> decodedFrame(int width, int height, int index);

AVISTREAMINFOA videoHeader(int width, int height, DWORD framesPerSec);

// A file opened for writing, with an uncompressed 24-bit video stream written directly (no
// compressed stream between) and, when asked for, a text stream.
struct OpenedVideo {
    PAVIFILE avi = nullptr;
    PAVISTREAM video = nullptr;
    PAVISTREAM text = nullptr;
};
// Fails the calling test where a step fails: call it inside ASSERT_NO_FATAL_FAILURE.
void openUncompressedVideo(const std::string& path, int width, int height, DWORD framesPerSec,
                           bool withText, OpenedVideo& opened);
AVISTREAMINFOA textHeader(int width, int height);
AVICOMPRESSOPTIONS optionsFor(FOURCC handler, DWORD quality = 10000);
// The 148-byte LIST INFO payload with a copyright and a subject entry.
std::vector<uint8_t> infoList(const std::string& copyright, const std::string& subject);
