// How much memory a run's pictures may take, how it is shared out, and what one picture
// needs: one rule for a run and for an analysis.
#pragma once

#include <cstdint>
#include <string>

// The memory limit of a run: `MemoryLimit` in MB, or with 0 (automatic) a quarter of the
// machine's memory and no more than a quarter of the control group's limit, where one is
// set. Never less than the smallest limit the settings allow.
uint64_t RunMemoryLimitBytes(int memoryLimitMB);
// The automatic limit from the machine's memory and the control group's limit (0: none).
uint64_t AutomaticMemoryLimitBytes(uint64_t physicalBytes, uint64_t controlGroupBytes);

// What the run keeps in flight within its limit: the pictures decoding or decoded and
// waiting for the loop (each reserves what it needs before it allocates), the frames
// being compressed, and the frames kept for reuse. Half goes to the pictures; a quarter
// keeps frames for reuse, since a frame made new costs as much as a fifth of its decode
// (every page of it faulted in and cleared), so even a tight limit keeps one or two.
struct MemoryShares {
    uint64_t decoding = 0;
    uint64_t encoding = 0;
    uint64_t reuse = 0;
};
// A limit of 0 is the automatic one.
MemoryShares ShareMemoryLimit(uint64_t limitBytes);

// What one picture needs while it decodes, from what its header says:
// - fileBytes: the file held while it decodes (and after it, for copying);
// - decoderBytes: what the decoder sets aside beside the frames (libjpeg's coefficients
//   and strips at the scale it decodes at; for a child decoder, its own copy of its frame);
// - frameBytes: every frame the picture is made into while it is held: the frame the
//   decode writes, its turned copy, the frames it is resampled and placed into, a
//   scaler's strip (FittedFrameBytes, PictureFrameBytes).
struct DecodeNeed {
    uint64_t fileBytes = 0;
    uint64_t decoderBytes = 0;
    uint64_t frameBytes = 0;
};
// The bytes of a 24-bit frame of that size.
uint64_t FrameBytes(uint32_t width, uint32_t height);
// A picture decoded at its own size: its frame, and its turned copy when it is turned.
uint64_t PictureFrameBytes(uint32_t width, uint32_t height, bool turned);
uint64_t DecodeNeedBytes(const DecodeNeed& need);

// "The picture needs 4.1 GB, more than the 2 GB the run may use."
std::string MoreThanTheLimitText(uint64_t needBytes, uint64_t limitBytes);
