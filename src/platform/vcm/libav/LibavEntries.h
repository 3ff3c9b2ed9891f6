// The table of libavcodec-backed compressors: what each one is called, which encoder and
// pixel format it uses, which frame sizes it takes, and how its quality and key frames are
// set. One entry becomes one registered compressor (when this machine has the encoder).
// Only the table is built into the program; the encoders themselves are in the libavcodec
// module, and Motion JPEG is compressed by libjpeg-turbo.
#pragma once

#include "platform/Types.h"
#include "platform/vcm/Compressor.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <span>
#include <string>
#include <vector>

// How the encoder's own quality scale is reached from the platform's 0..10000.
enum class QualityScale {
    None,   // no quality setting (lossless or fixed-quality encoders)
    QScale, // mpegvideo-style quantiser 1..31, via global_quality and AV_CODEC_FLAG_QSCALE
    Crf,    // x264's constant rate factor 0..51
};

// Threads that keep chunk N equal to frame N: libavcodec's frame threads hold frames back,
// so only slice threads (or the encoder's own zero-latency threads) are allowed.
enum class ThreadMode {
    Slice,  // automatic thread count, slice threads only
    Single, // the encoder has no slice threads: one thread
    X264,   // x264's sliced threads (tune zerolatency: no lookahead, no B-frames)
};

// How the encoder is told the key-frame interval, and whether it takes a forced key frame
// (AV_PICTURE_TYPE_I) or must be restarted for one.
enum class KeyFrameControl {
    GopSize,          // gop_size; a picture type I forces a key frame
    X264,             // x264's keyint; a picture type I forces an IDR frame
    KeyIntMin,        // counted by keyint_min (cinepak, zmbv); restarted to force one
    KeyIntMinPlusOne, // a key frame after keyint_min others (msvideo1); restarted to force
};

// Which options the compressor's configuration dialog offers.
enum class ConfigureOptions {
    None,
    KeyFrames,         // key-frame interval
    KeyFramesAndSpeed, // key-frame interval and the x264 speed preset
};

struct LibavEntry {
    FOURCC fourcc;               // stream handler and biCompression
    const char16_t* name;        // szName, at most 15 characters
    const char16_t* description; // szDescription, shown in the Select Codec list
    const char* encoder;         // avcodec_find_encoder_by_name
    AVPixelFormat pixelFormat;   // what the encoder is fed
    int sizeMultiple;            // width and height must be multiples of this
    QualityScale quality;
    DWORD defaultQuality; // ICM_GETDEFAULTQUALITY, 0..10000
    int keyFrameInterval; // default frames between key frames; 1 for intra-only
    bool temporal;        // frames may depend on earlier ones
    ThreadMode threads;
    KeyFrameControl keyFrames;
    ConfigureOptions configure;
    int maxDimension; // the widest and tallest frame its encoder opens for
};

std::span<const LibavEntry> LibavEntries();
// ICINFO as the list of compressors describes an entry.
ICINFO LibavInfo(const LibavEntry& entry);
const LibavEntry* FindLibavEntry(FOURCC fourcc);

// Motion JPEG is compressed by libjpeg-turbo in the program itself; every other entry's
// encoder is in the libavcodec module.
inline constexpr FOURCC kMotionJpegCode = mmioFOURCC('M', 'J', 'P', 'G');
// The handler codes the module may register, in table order.
std::vector<DWORD> LibavModuleCodes();

// The x264 speed presets offered by the configuration dialog, fastest first.
std::span<const char* const> X264Presets();
inline constexpr const char* X264DefaultPreset = "medium";

// What the user set in a compressor's configuration dialog.
struct LibavSettings {
    int keyFrameInterval = 0; // frames between forced key frames; 0 = the entry's default
    std::string preset;       // x264 speed preset; empty = the default preset
};

// Shows an entry's configuration dialog over `owner` (a QWidget* or null) with `settings`
// and leaves the user's choice in it: 1 after OK, 0 after Cancel, -1 when no dialog can be
// shown. The program hands it to the compressors, which have no user interface of theirs.
using LibavConfigureDialog = int (*)(void* owner, const LibavEntry& entry,
                                     LibavSettings& settings);

// dwQuality 0..10000 (ICQUALITY_DEFAULT taken as the entry's default) on the encoder's scale.
int QScaleForQuality(DWORD quality); // 31 (worst) .. 1 (best)
double CrfForQuality(DWORD quality); // 51 (worst) .. 0 (lossless)

// Largest compressed frame any entry may produce for a frame of this size, in bytes.
size_t LargestFrameBytes(int width, int height);
// Whether the entry's encoder opens and encodes at this size (its multiple aside): within
// its widest and tallest, within libavcodec's limit on the picture's area, and a frame of
// our 24-bit rows that the AVI layer can take as one sample.
bool FitsEntryLimits(const LibavEntry& entry, long width, long height);
// libavcodec opens no encoder for a picture whose (width + 128) x (height + 128) reaches this.
inline constexpr long long kLibavAreaLimit = 0x7FFFFFFF / 8;
