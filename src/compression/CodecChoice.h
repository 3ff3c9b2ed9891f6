// The Select Codec dialog's choice, carried to the run as a value.
#pragma once

#include "platform/Types.h"

struct CodecChoice {
    FOURCC fccHandler = 0; // the chosen compressor; 'DIB ' for uncompressed frames
    int quality = 0;       // the slider's position 1..100 at OK
};
