// The compressors of the program: Motion JPEG (libjpeg-turbo) and its copying variant are
// built in; the libavcodec ones are in a module beside the program, loaded the first time
// one of them is listed or opened.
#pragma once

#include "platform/vcm/libav/LibavEntries.h"

#include <string>

// Registers Motion JPEG and "Motion JPEG (pictures as they are)". Registers once.
void RegisterBuiltInCompressors();

// The built-in compressors, then the module's in `programFolder` (with a trailing '/'),
// named now and loaded on first need. A module that is missing or broken leaves its
// compressors out with one line on standard error.
void RegisterProgramCompressors(const std::string& programFolder);

// The configuration dialog the module's compressors show from now on (the desktop sets it
// when it starts; until then, and on the command line, they have none to show).
void SetLibavConfigureDialog(LibavConfigureDialog dialog);
