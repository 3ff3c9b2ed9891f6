// What the program and its libavcodec module (kinoloom-libav.so, in the program's folder)
// hand each other. The module is built with the program, from the same sources, so the
// C++ types may cross; the interface number and the sizes catch a module of another build.
#pragma once

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <cstddef>
#include <vector>

inline constexpr unsigned kLibavModuleInterface = 1;

struct LibavModuleHost {
    unsigned interface = kLibavModuleInterface;
    size_t hostSize = sizeof(LibavModuleHost);
    size_t registrationSize = sizeof(CompressorRegistration);
    size_t entrySize = sizeof(LibavEntry);
    LibavConfigureDialog showConfigureDialog = nullptr; // null: no configuration dialogs
};

inline constexpr const char* kLibavModuleFile = "kinoloom-libav.so";
inline constexpr const char* kLibavModuleEntry = "KinoloomLibavCompressors";

// The module's one export: the compressors of the entries this machine's libavcodec has
// an encoder for, in table order, into `compressors`. False when `host` is not what this
// build of the module was made for.
using LibavModuleEntryFunction = bool(const LibavModuleHost* host,
                                      std::vector<CompressorRegistration>* compressors);
