// Version resources: the platform's VS_VERSIONINFO block, and reading it from a file.
//
// On this platform a program carries its block in an ELF section of its own,
// VersionSectionName, as the bytes the platform's resource compiler would produce: a tree
// of nodes { WORD wLength; WORD wValueLength; WORD wType; UTF-16LE key; value; children },
// each node and each value starting on a 32-bit boundary, little-endian. The root
// "VS_VERSION_INFO" holds a VS_FIXEDFILEINFO; its children are "StringFileInfo" (string
// tables such as "080904b0" holding the String nodes) and "VarFileInfo" ("Translation").
//
// GetFileVersionInfoSizeA gives the size of the block of any file given by path: 0 when
// the file cannot be read, is not a 64-bit little-endian ELF file, has no such section or
// the section does not hold a whole root node (errno tells which). GetFileVersionInfoA
// copies the block into memory of at least that size; non-zero on success.
//
// VerQueryValueA walks a block that GetFileVersionInfoA filled, by a path of node keys
// separated by '\' ("\StringFileInfo\080904B0\FileVersion"), keys compared without regard
// to case; every step is checked against the sizes of the enclosing nodes. "\" gives the
// VS_FIXEDFILEINFO. The raw form gives a pointer into the block and the value's length
// (bytes for binary values, UTF-16 units for text values); the text form gives a String
// node's value converted to single-byte text (UTF-8, which is ASCII for ASCII values).
// Both return 0 when the path names no node (the text form also for nodes that are not a
// String leaf).
#pragma once

#include "platform/Types.h"

#include <string>

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 0x00000001;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The ELF section that holds a program's version block (the macro is for section
// attributes, which take a literal).
#define KINOLOOM_VERSION_SECTION ".kinoloom_version"
constexpr const char* VersionSectionName = KINOLOOM_VERSION_SECTION;

constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD size, void* data);

BOOL VerQueryValueA(const void* block, const char* subBlock, const void** buffer, UINT* length);
BOOL VerQueryValueA(const void* block, const char* subBlock, std::string& text);
