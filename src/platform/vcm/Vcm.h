// The video compression manager: installed compressors listed, opened, asked and closed.
//
// Compressors are registered with the manager (RegisterCompressor); the program registers
// its built-in ones at start and names those a loadable module holds
// (RegisterDeferredCompressors), which is loaded the first time one of them is listed or
// opened; tests may register their own. ICInfo enumerates
// them by index in registration order. Streams use the typed Compressor an OpenCompressor
// gives; ICSendMessage remains for the questions the Select Codec dialog asks (information,
// format query, default quality, configuration), answered from the typed interface with
// ICERR_OK (0) or a negative ICERR_* code.
#pragma once

#include "platform/Types.h"
#include "platform/vcm/Compressor.h"

#include <functional>
#include <memory>
#include <vector>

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
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6; // p1 in BITMAPINFOHEADER*, p2 0
constexpr UINT ICM_RESERVED = 0x5000;
constexpr UINT ICM_GETINFO = ICM_RESERVED + 2;            // p1 ICINFO*, p2 size
constexpr UINT ICM_CONFIGURE = ICM_RESERVED + 10;         // p1 window or -1, p2 flags
constexpr UINT ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30; // p1 DWORD*, p2 sizeof(DWORD)
constexpr UINT ICM_GETDEFAULTKEYFRAMERATE = ICM_RESERVED + 22; // p1 DWORD*

constexpr WPARAM ICMF_CONFIGURE_QUERY = 0x00000001;

constexpr DWORD ICQUALITY_DEFAULT = 0xFFFFFFFFu;

struct CompressorRegistration {
    DWORD fccType = ICTYPE_VIDEO;
    DWORD fccHandler = 0;
    // What ICInfo reports before the compressor is opened (names, flags).
    ICINFO info{};
    // Makes one instance for the given mode, or returns nothing when it cannot.
    std::function<std::unique_ptr<Compressor>(UINT mode)> open;
};

// Adds a compressor at the end of the list; returns its enumeration index (counting the
// compressors still waiting in a module as they are named).
DWORD RegisterCompressor(CompressorRegistration registration);

// Compressors that come from a module: their handler codes are known without loading it,
// so a run with another compressor never loads it. `load` runs once, outside the list's
// lock, the first time one of them is listed or opened; what it returns takes their place
// in the list, in its order. A module that cannot be loaded returns none (and says why
// itself): its compressors are then simply not installed.
struct DeferredCompressors {
    DWORD fccType = ICTYPE_VIDEO;
    std::vector<DWORD> fccHandlers;
    std::function<std::vector<CompressorRegistration>()> load;
};
void RegisterDeferredCompressors(DeferredCompressors compressors);

// The registered handler code `code` names: that very code, else one that differs from it
// only in case (the last listed); 0 when none. A module is loaded only when one of its
// compressors could be the answer.
FOURCC FindCompressorHandler(DWORD fccType, FOURCC code);
// Removes every compressor whose handler code is `fccHandler` (tests use this to clean up).
void UnregisterCompressor(DWORD fccHandler);

// A new instance of the compressor registered under `fccHandler` (case ignored), or null.
std::unique_ptr<Compressor> OpenCompressor(DWORD fccType, DWORD fccHandler, UINT mode);

// The ICERR_* code that stands for a typed failure.
LRESULT IcErrorFor(const CompressorError& error);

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
