#pragma once

#include "platform/Types.h"

class QWidget;

// The modal Select Codec dialog (template 113) for a run's first frame. 1 after OK, with
// the choice in SelectedCodec and SelectedQuality; 2 after Cancel. UI thread only.
int ShowCodecDialog(QWidget* owner, const BITMAPINFOHEADER& firstFrame);
