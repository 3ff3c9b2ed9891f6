/*
 * Defines the global codec selection variables, which start out zeroed.
 */
#include "compression/CodecChoice.h"

ICINFO SelectedCodec{};
int SelectedQuality = 0;
DWORD CodecDefaultQuality = 0;
