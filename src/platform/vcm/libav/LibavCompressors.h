// The compressors of the libavcodec module: every entry but Motion JPEG whose encoder this
// machine's libavcodec has.
#pragma once

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <vector>

// Their registrations, in table order; `dialog` shows their configuration dialogs.
std::vector<CompressorRegistration> LibavModuleCompressors(LibavConfigureDialog dialog);
