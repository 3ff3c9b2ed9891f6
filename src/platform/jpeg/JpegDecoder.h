// Decoding a JPEG picture in memory with libjpeg-turbo, the library djpeg is built on, with
// the settings djpeg uses, so the pixels are the ones `djpeg -bmp` writes. The rows go
// straight where the caller wants them. Each call has its own state: calls on any number of
// threads at once are safe.
#pragma once

#include "platform/jpeg/JpegInfo.h"

#include <chrono>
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

// What libjpeg read from the picture's header, known before it sets aside anything large.
struct JpegHeader {
    // As libjpeg reads the file: its size, components, precision and coding, and the EXIF
    // facts of the first EXIF segment libjpeg passes over. Where our own marker walk
    // (ReadJpegInfo) would read the file otherwise, this is what counts.
    JpegInfo info;
    uint32_t outputWidth = 0; // the rows the decode writes
    uint32_t outputHeight = 0;
    // What libjpeg itself takes to decode it into rows of that size: the whole-image
    // coefficient buffer of a progressive (or multi-scan) picture, its strips, and room for
    // its tables. libjpeg is held to it (max_memory_to_use).
    uint64_t libraryBytes = 0;
    // The fewest bytes the file can take and hold every block its header claims: one bit a
    // block of Huffman-coded data. 0 for arithmetic coding, which can take less.
    uint64_t fewestFileBytes = 0;
};
// Asked once the header is read, before libjpeg sets aside its buffers: where the rows go.
// A null topRow refuses the picture (the caller knows why).
using JpegRowsForHeader = std::function<JpegRows(const JpegHeader& header)>;

// libjpeg-turbo's advice for pictures from outside: no more scans than this (djpeg's
// -maxscans). A legal progressive picture has a few dozen.
constexpr int MostJpegScans = 500;

struct JpegDecodeLimits {
    int mostScans = MostJpegScans;
    std::chrono::milliseconds timeLimit{0}; // from the start of decoding; 0: none
};

enum class JpegDecodeStatus {
    Decoded,  // every row written (warnings may have been given, see below)
    Failed,   // a fatal error: `messages` ends with it
    Refused,  // the destination refused the picture
    Stopped,  // the stop token was seen
    TimedOut, // the decode ran past the time limit: `messages` ends with that
};

struct JpegDecodeOutcome {
    JpegDecodeStatus status = JpegDecodeStatus::Failed;
    uint32_t width = 0;
    uint32_t height = 0;
    bool headerRead = false;    // `info` holds what libjpeg read
    JpegInfo info;
    int warnings = 0;           // how many the library gave
    bool onlyExtraneous = true; // all of them were "extraneous bytes before marker"
    // What djpeg would have printed: the first warning, then a fatal error, each on a line.
    std::string messages;
};

// A destination that holds only `rows` rows (set by the time rowsFor returns; 0: the whole
// picture): picture row y goes to row y modulo rows, and `filled` is told each time the
// strip is full (or the picture's last row is in) with the picture row the strip starts
// at and how many rows it holds. False from it ends the decode as Refused.
struct JpegStrip {
    uint32_t rows = 0;
    std::function<bool(uint32_t firstRow, uint32_t count)> filled;
};

// How subsampled colour is brought up to every pixel. Smooth: libjpeg's interpolation, as
// djpeg writes it. Replicated: each colour sample covers its block of pixels, as
// `djpeg -nosmooth` writes it; for frames that only go to a JPEG encoder subsampling as
// the picture did, which then gets the picture's colour back as it was stored.
enum class JpegChroma { Smooth, Replicated };

// Where the planes of a picture stored as 4:2:0 YCbCr go, for a JPEG encoder that takes
// them so: luma, Cb, Cr, each its top row and the distance between rows, laid out as
// JpegPlanesLayoutFor (platform/BitmapLayout.h) says: whole 16-row bands, rows as long as
// the blocks. `rowsInstead`: the caller wants this picture as rows after all (rowsFor is
// asked); otherwise a null luma refuses the picture.
struct JpegPlanes {
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    size_t stride[3] = {0, 0, 0};
    bool rowsInstead = false;
};
using JpegPlanesForHeader = std::function<JpegPlanes(const JpegHeader& header)>;

// How a decode goes: at `eighths`/8 of the stored size (1 to 8, scaled in the DCT domain by
// the library: the rows asked for are JpegScaledSide of each side), into `strip` when
// given, its colour brought up as `chroma` says, within `limits`. With `planes`, a picture
// stored as 4:2:0 YCbCr and decoded at its full size goes to its planes as the library
// holds them (its raw data: no upsampling, no colour conversion); any other to rows.
struct JpegDecodeSetup {
    unsigned eighths = 8;
    const JpegStrip* strip = nullptr;
    JpegChroma chroma = JpegChroma::Smooth;
    JpegDecodeLimits limits;
    const JpegPlanesForHeader* planes = nullptr;
    // Optional: told now and then, while the picture decodes, how far into `jpeg` the
    // library has read; the bytes before that are never read again by this decode.
    std::function<void(size_t readUpTo)> read;
};

// Decodes `jpeg` into 24-bit rows. Grayscale pictures become gray rows (as `djpeg -rgb`
// writes them); CMYK and YCCK pictures are turned into RGB as djpeg does.
// Before anything large is set aside, a picture fails that cannot be what its header says:
// Huffman-coded data too short to hold one bit for each block, or more scans than the
// limit. While it decodes, a progress monitor sees the stop token, the scan limit and the
// time limit, every row of every scan, so none of them waits for a long decode to end.
JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsForHeader& rowsFor,
                                  const JpegDecodeSetup& setup, std::stop_token stop);
// The same with the default limits, asking only for the size.
JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsFor& rowsFor,
                                  std::stop_token stop);
JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, unsigned eighths,
                                  const JpegRowsFor& rowsFor, const JpegStrip* strip,
                                  std::stop_token stop, JpegChroma chroma = JpegChroma::Smooth);

// A side of `side` pixels decoded at eighths/8, as the library rounds it (up).
uint32_t JpegScaledSide(uint32_t side, unsigned eighths);
// The smallest scale (in eighths, 1 to 8) at which a width x height picture still has at
// least targetWidth x targetHeight pixels; 8 when only the full size has (or not even it).
unsigned JpegScaleFor(uint32_t width, uint32_t height, uint32_t targetWidth,
                      uint32_t targetHeight);

// The header as DecodeJpegToBgr reads it, from the start of a file (enough of it to reach
// the first scan), without decoding: for a decoder that runs elsewhere. ok is false when
// libjpeg cannot read the header; `messages` then says why (or that the bytes ended first).
struct JpegHeaderReading {
    bool ok = false;
    bool endedEarly = false; // the bytes ended before the first scan: more may tell more
    JpegHeader header;
    std::string messages;
};
// The output size and libraryBytes are those of a decode at `eighths`/8.
JpegHeaderReading ReadJpegHeader(std::span<const uint8_t> start, unsigned eighths = 8);
// The same from a file, reading no more of its start than the header needs (up to a few
// MiB); info.storedSize is the file's length. Not ok when it cannot be read.
JpegHeaderReading ReadJpegHeaderFromFile(const std::string& path, unsigned eighths = 8);

// "A file of N bytes cannot hold the WxH picture its header claims (...)": the reason a
// Huffman-coded file smaller than header.fewestFileBytes fails.
std::string TooSmallForItsBlocksMessage(uint64_t fileBytes, const JpegHeader& header);

// "Scan number N exceeds maximum scans (M)", as djpeg -maxscans says it.
std::string TooManyScansMessage(int scan, int mostScans);

// How one line of libjpeg's (or djpeg's) messages reads.
enum class JpegMessageKind {
    ExtraneousData, // "Corrupt JPEG data: N extraneous bytes before marker 0xNN"
    OtherWarning,   // any other warning of the library
    Error,          // one of its fatal errors
    Other,          // trace output, banners, anything else
};
JpegMessageKind ClassifyJpegMessage(std::string_view line);
