// For tests: the built-in compressors and the libavcodec module's, linked in rather than
// loaded, registered at once.
#pragma once

#include "platform/vcm/libav/LibavEntries.h"

// Safe to call more than once (registers once); `dialog` shows configuration dialogs.
void RegisterLibavcodecCompressors(LibavConfigureDialog dialog = nullptr);
