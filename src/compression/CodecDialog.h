#pragma once

#include "compression/CodecChoice.h"
#include "platform/Types.h"
#include "settings/RunSettings.h"

#include <optional>

class QWidget;

// The modal Select Codec dialog (template 113) for a run's first frame: the choice after
// OK, nothing after Cancel. The list holds the compressors the video's container takes,
// in its order (MP4: H.264 first). UI thread only.
std::optional<CodecChoice> ShowCodecDialog(QWidget* owner, const BITMAPINFOHEADER& firstFrame,
                                           VideoFormat format = VideoFormat::Avi);
