#pragma once

#include "compression/CodecChoice.h"
#include "platform/Types.h"

#include <optional>

class QWidget;

// The modal Select Codec dialog (template 113) for a run's first frame: the choice after
// OK, nothing after Cancel. UI thread only.
std::optional<CodecChoice> ShowCodecDialog(QWidget* owner, const BITMAPINFOHEADER& firstFrame);
