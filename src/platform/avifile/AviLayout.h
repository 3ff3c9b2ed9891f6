// The records of a RIFF AVI file as they lie on disk (little-endian, packed), with the
// OpenDML 2.0 extensions used past the first gigabyte.
#pragma once

#include "platform/Types.h"

constexpr FOURCC ckidRIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC formtypeAVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC formtypeAVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr FOURCC listtypeHDRL = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC listtypeSTRL = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC listtypeMOVI = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC listtypeODML = mmioFOURCC('o', 'd', 'm', 'l');
constexpr FOURCC ckidAVIMAINHDR = mmioFOURCC('a', 'v', 'i', 'h');
constexpr FOURCC ckidSTREAMHEADER = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC ckidSTREAMFORMAT = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC ckidAVINEWINDEX = mmioFOURCC('i', 'd', 'x', '1');
constexpr FOURCC ckidJUNK = mmioFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC ckidSUPERINDEX = mmioFOURCC('i', 'n', 'd', 'x');
constexpr FOURCC ckidODMLHEADER = mmioFOURCC('d', 'm', 'l', 'h');
constexpr FOURCC streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

constexpr DWORD AVIF_HASINDEX = 0x00000010;
constexpr BYTE AVI_INDEX_OF_INDEXES = 0x00;
constexpr BYTE AVI_INDEX_OF_CHUNKS = 0x01;
// In a standard index entry the top bit of the size marks a frame that is not a key frame.
constexpr DWORD AVISTDINDEX_DELTAFRAME = 0x80000000u;

#pragma pack(push, 1)

struct MainAviHeader {
    DWORD dwMicroSecPerFrame;
    DWORD dwMaxBytesPerSec;
    DWORD dwPaddingGranularity;
    DWORD dwFlags;
    DWORD dwTotalFrames;
    DWORD dwInitialFrames;
    DWORD dwStreams;
    DWORD dwSuggestedBufferSize;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwReserved[4];
};
static_assert(sizeof(MainAviHeader) == 56);

struct AviStreamHeader {
    FOURCC fccType;
    FOURCC fccHandler;
    DWORD dwFlags;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwInitialFrames;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    int16_t rcFrame[4]; // left, top, right, bottom
};
static_assert(sizeof(AviStreamHeader) == 56);

struct AviIndexEntry {
    DWORD ckid;
    DWORD dwFlags;
    DWORD dwChunkOffset; // from the 'movi' list type
    DWORD dwChunkLength;
};
static_assert(sizeof(AviIndexEntry) == 16);

// Shared head of the super index ('indx') and the standard index ('ix##'), after the
// chunk header.
struct AviMetaIndexHead {
    WORD wLongsPerEntry;
    BYTE bIndexSubType;
    BYTE bIndexType;
    DWORD nEntriesInUse;
    DWORD dwChunkId;
    DWORD dwReserved[3]; // standard index: qwBaseOffset (two) and one reserved
};
static_assert(sizeof(AviMetaIndexHead) == 24);

struct AviSuperIndexEntry {
    uint64_t qwOffset; // of the ix## chunk header
    DWORD dwSize;      // of the ix## chunk, header included
    DWORD dwDuration;  // samples it covers
};
static_assert(sizeof(AviSuperIndexEntry) == 16);

struct AviStdIndexEntry {
    DWORD dwOffset; // of the chunk's data, from qwBaseOffset
    DWORD dwSize;   // top bit set: not a key frame
};
static_assert(sizeof(AviStdIndexEntry) == 8);

struct AviExtHeader {
    DWORD dwGrandFrames;
    DWORD dwFuture[61];
};
static_assert(sizeof(AviExtHeader) == 248);

#pragma pack(pop)
