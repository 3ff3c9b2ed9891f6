// The Select Codec dialog's choice, carried to the run: program-wide values used on one
// thread at a time (the run's, or the UI thread while the run waits for the dialog).
#pragma once

#include "platform/vcm/Vcm.h"

extern ICINFO SelectedCodec;      // after OK: fccHandler is the chosen compressor
extern int SelectedQuality;       // slider position 1..100 at OK
extern DWORD CodecDefaultQuality; // last answered default quality, 0..10000
