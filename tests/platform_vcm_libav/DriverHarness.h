// Drives one compressor instance through a whole compression as the AVI layer does:
// open, one encode per frame, flush, close.
#pragma once

#include "TestFrames.h"
#include "platform/vcm/Vcm.h"

#include <set>
#include <string>
#include <vector>

struct Compressed {
    std::string error;                         // empty on success
    std::vector<uint8_t> format;               // BITMAPINFOHEADER + private data
    std::vector<std::vector<uint8_t>> packets; // one per frame
    std::vector<bool> keyFrames;
};

Compressed CompressFrames(Compressor& driver, const std::vector<TestFrame>& frames,
                          const std::set<int>& forceKeyFrames = {}, bool topDown = false,
                          DWORD quality = ICQUALITY_DEFAULT);

inline FOURCC Fourcc(const char (&s)[5]) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}
std::string FourccText(FOURCC code);
