// Frames as planes of YCbCr 4:2:0 (JpegPlanesCode) for a run whose frames only go to the
// Motion JPEG encoder: pictures stored so are decoded straight to them; any other picture
// (turned, another subsampling, grayscale, CMYK) is decoded to BGR and converted here, as
// libjpeg's encoder would convert and subsample it.
#pragma once

#include "pipeline/FrameBitmap.h"

// `bgr` as planes into `planes` (its buffer kept when large enough); false when the size
// does not fit. Full-range BT.601 as JPEG's, chroma the mean of each 2x2 block, the
// padding of the planes copies of their edge.
bool ConvertToJpegPlanes(const FrameBitmap& bgr, FrameBitmap& planes);

// The planes as BGR rows, as libjpeg's decoder turns YCbCr into RGB (each chroma sample
// over its 2x2 block); empty when the size does not fit.
FrameBitmap BgrOfJpegPlanes(const FrameBitmap& planes);

// Copies of the last column and row of each plane into its padding (whole 16x16 blocks).
void PadJpegPlanes(FrameBitmap& planes);
