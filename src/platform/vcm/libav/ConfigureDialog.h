// The configuration dialog of the libavcodec compressors that have options worth setting:
// the key-frame interval, and for x264 the speed preset. Modal, OK and Cancel.
#pragma once

#include "platform/vcm/libav/LibavEntries.h"

// `owner` is a QWidget* or null. Shows the dialog with `settings` and, after OK, leaves
// the user's choice in it. Returns 1 after OK, 0 after Cancel, and -1 when no dialog can
// be shown here (no application object, or not called on the user-interface thread).
int ShowLibavConfigureDialog(void* owner, const LibavEntry& entry, LibavSettings& settings);

// Object names of the dialog's controls, for tests that drive it.
inline constexpr const char* kKeyFrameIntervalControl = "keyFrameInterval";
inline constexpr const char* kSpeedPresetControl = "speedPreset";
inline constexpr int kMaxKeyFrameInterval = 1000;
