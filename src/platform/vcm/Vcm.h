// The video compression manager: installed compressors listed, opened, asked and closed.
//
// Compressors are drivers registered with the manager (RegisterCompressor); the program
// registers the libavcodec-backed ones at start, tests may register their own. ICInfo
// enumerates them by index in registration order. A driver answers messages through
// ICSendMessage exactly as the platform's compressors do: ICERR_OK (0) or a negative
// ICERR_* code, or a size for the *_GET_FORMAT / *_GET_SIZE queries.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <memory>

struct IcInstance;
using HIC = IcInstance*;

constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');

constexpr UINT ICMODE_COMPRESS = 1;
constexpr UINT ICMODE_QUERY = 4;

constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_ERROR = -100;

constexpr UINT ICM_USER = 0x4000;
constexpr UINT ICM_COMPRESS_GET_FORMAT = ICM_USER + 4; // p1 in BITMAPINFOHEADER*, p2 out or 0
constexpr UINT ICM_COMPRESS_GET_SIZE = ICM_USER + 5;   // p1 in, p2 out: largest frame size
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;      // p1 in, p2 out or 0
constexpr UINT ICM_COMPRESS_BEGIN = ICM_USER + 7;      // p1 in, p2 out
constexpr UINT ICM_COMPRESS = ICM_USER + 8;            // p1 ICCOMPRESS*, p2 sizeof
constexpr UINT ICM_COMPRESS_END = ICM_USER + 9;
constexpr UINT ICM_RESERVED = 0x5000;
constexpr UINT ICM_GETINFO = ICM_RESERVED + 2;            // p1 ICINFO*, p2 size
constexpr UINT ICM_CONFIGURE = ICM_RESERVED + 10;         // p1 window or -1, p2 flags
constexpr UINT ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30; // p1 DWORD*, p2 sizeof(DWORD)
constexpr UINT ICM_SETQUALITY = ICM_RESERVED + 49;        // p1 quality 0..10000
constexpr UINT ICM_GETDEFAULTKEYFRAMERATE = ICM_RESERVED + 22;

constexpr WPARAM ICMF_CONFIGURE_QUERY = 0x00000001;

constexpr DWORD VIDCF_QUALITY = 0x0001;
constexpr DWORD VIDCF_CRUNCH = 0x0002;
constexpr DWORD VIDCF_TEMPORAL = 0x0004;
constexpr DWORD VIDCF_FASTTEMPORALC = 0x0020;

constexpr DWORD ICCOMPRESS_KEYFRAME = 0x00000001;
constexpr DWORD ICQUALITY_DEFAULT = 0xFFFFFFFFu;

// 568 bytes: the names are UTF-16.
struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    char16_t szName[16];
    char16_t szDescription[128];
    char16_t szDriver[128];
};
static_assert(sizeof(ICINFO) == 568);

// One frame to compress (ICM_COMPRESS). The driver writes the compressed bytes to
// lpOutput, their count to lpbiOutput->biSizeImage, and AVIIF_KEYFRAME or 0 to *lpdwFlags.
struct ICCOMPRESS {
    DWORD dwFlags;                // ICCOMPRESS_KEYFRAME: the caller asks for a key frame
    BITMAPINFOHEADER* lpbiOutput; // output format; biSizeImage receives the frame's size
    void* lpOutput;
    const BITMAPINFOHEADER* lpbiInput;
    const void* lpInput;
    DWORD* lpckid;
    DWORD* lpdwFlags; // receives AVIIF_KEYFRAME for a key frame
    LONG lFrameNum;
    DWORD dwFrameSize;
    DWORD dwQuality; // 0..10000, or ICQUALITY_DEFAULT
    const BITMAPINFOHEADER* lpbiPrev;
    const void* lpPrev;
};

// One open compressor instance; the manager owns it between ICOpen and ICClose.
class CompressorDriver {
public:
    virtual ~CompressorDriver() = default;
    virtual LRESULT Message(UINT message, LPARAM param1, LPARAM param2) = 0;
};

struct CompressorRegistration {
    DWORD fccType = ICTYPE_VIDEO;
    DWORD fccHandler = 0;
    // What ICInfo reports before the compressor is opened (names, flags).
    ICINFO info{};
    // Opens one instance in the given mode, or returns nothing when it cannot.
    std::function<std::unique_ptr<CompressorDriver>(UINT mode)> open;
};

// Adds a compressor at the end of the list; returns its enumeration index.
DWORD RegisterCompressor(CompressorRegistration registration);
// Removes every compressor whose handler code is `fccHandler` (tests use this to clean up).
void UnregisterCompressor(DWORD fccHandler);

BOOL ICInfo(DWORD fccType, DWORD index, ICINFO* info);
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
LRESULT ICSendMessage(HIC compressor, UINT message, LPARAM param1, LPARAM param2);
LRESULT ICGetInfo(HIC compressor, ICINFO* info, DWORD size);
LRESULT ICClose(HIC compressor);

inline LRESULT ICCompressQuery(HIC hic, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    return ICSendMessage(hic, ICM_COMPRESS_QUERY, reinterpret_cast<LPARAM>(in),
                         reinterpret_cast<LPARAM>(out));
}
inline bool ICQueryConfigure(HIC hic) {
    return ICSendMessage(hic, ICM_CONFIGURE, -1, ICMF_CONFIGURE_QUERY) == ICERR_OK;
}
// `window` is the owner of the compressor's own dialog (a QWidget* on this platform).
inline LRESULT ICConfigure(HIC hic, void* window) {
    return ICSendMessage(hic, ICM_CONFIGURE, reinterpret_cast<LPARAM>(window), 0);
}
