// Decoding a JPEG picture in memory with libjpeg-turbo, the library djpeg is built on, with
// the settings djpeg uses, so the pixels are the ones `djpeg -bmp` writes. The rows go
// straight where the caller wants them. Each call has its own state: calls on any number of
// threads at once are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

// Where the decoded rows go: the top row of the picture (as stored) and the distance from
// one row to the next one down, negative for a bottom-up bitmap. Each row gets width x 3
// bytes, blue, green, red.
struct JpegRows {
    uint8_t* topRow = nullptr;
    ptrdiff_t step = 0;
};
// Asked once the picture's size is known; a null topRow refuses that size.
using JpegRowsFor = std::function<JpegRows(uint32_t width, uint32_t height)>;

enum class JpegDecodeStatus {
    Decoded,  // every row written (warnings may have been given, see below)
    Failed,   // a fatal error: `messages` ends with it
    Refused,  // the destination refused the size
    Stopped,  // the stop token was seen between rows
};

struct JpegDecodeOutcome {
    JpegDecodeStatus status = JpegDecodeStatus::Failed;
    uint32_t width = 0;
    uint32_t height = 0;
    int warnings = 0;           // how many the library gave
    bool onlyExtraneous = true; // all of them were "extraneous bytes before marker"
    // What djpeg would have printed: the first warning, then a fatal error, each on a line.
    std::string messages;
};

// How subsampled colour is brought up to every pixel. Smooth: libjpeg's interpolation, as
// djpeg writes it. Replicated: each colour sample covers its block of pixels, as
// `djpeg -nosmooth` writes it; for frames that only go to a JPEG encoder subsampling as
// the picture did, which then gets the picture's colour back as it was stored.
enum class JpegChroma { Smooth, Replicated };

// Decodes `jpeg` into 24-bit rows. Grayscale pictures become gray rows (as `djpeg -rgb`
// writes them); CMYK and YCCK pictures are turned into RGB as djpeg does.
JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsFor& rowsFor,
                                  std::stop_token stop);
// A destination that holds only `rows` rows (set by the time rowsFor returns; 0: the whole
// picture): picture row y goes to row y modulo rows, and `filled` is told each time the
// strip is full (or the picture's last row is in) with the picture row the strip starts
// at and how many rows it holds. False from it ends the decode as Refused.
struct JpegStrip {
    uint32_t rows = 0;
    std::function<bool(uint32_t firstRow, uint32_t count)> filled;
};

// The same at `eighths`/8 of the stored size (1 to 8), scaled in the DCT domain by the
// library (the rows asked for are JpegScaledSide of each side), into `strip` when given.
JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, unsigned eighths,
                                  const JpegRowsFor& rowsFor, const JpegStrip* strip,
                                  std::stop_token stop, JpegChroma chroma = JpegChroma::Smooth);

// A side of `side` pixels decoded at eighths/8, as the library rounds it (up).
uint32_t JpegScaledSide(uint32_t side, unsigned eighths);
// The smallest scale (in eighths, 1 to 8) at which a width x height picture still has at
// least targetWidth x targetHeight pixels; 8 when only the full size has (or not even it).
unsigned JpegScaleFor(uint32_t width, uint32_t height, uint32_t targetWidth,
                      uint32_t targetHeight);

// How one line of libjpeg's (or djpeg's) messages reads.
enum class JpegMessageKind {
    ExtraneousData, // "Corrupt JPEG data: N extraneous bytes before marker 0xNN"
    OtherWarning,   // any other warning of the library
    Error,          // one of its fatal errors
    Other,          // trace output, banners, anything else
};
JpegMessageKind ClassifyJpegMessage(std::string_view line);
