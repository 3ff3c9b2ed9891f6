// The steps both AVI writers behind the seam take alike, whether the file is new or one we
// go on with: the AVIFile layer's answer as the seam's, a frame's name as a text sample,
// and completing the file.
#pragma once

#include "platform/avifile/AviFile.h"
#include "platform/videofile/VideoFile.h"

#include <cstdint>
#include <string>
#include <string_view>

VideoFileStatus AviVideoFileStatus(const AviStatus& status);

// A position the AVIFile calls take, clamped to 32 bits.
LONG ClampToLong(int64_t value);

// The name of the frame at `framePosition` (counted in the whole file) at its place in the
// text stream, with its terminating zero; `buffer` keeps the text while the writer holds it.
VideoFileStatus WriteAviName(PAVISTREAM textStream, std::string& buffer, int64_t framePosition,
                             int framesPerSec, std::string_view text);

// Completes the file; `framesOnDisk` becomes the frames it holds beyond `framesBefore` (those
// of earlier runs). A failure here is the file's own: told as a failed write.
VideoFileStatus CompleteAviFile(PAVIFILE file, PAVISTREAM videoStream, int64_t framesBefore,
                                int64_t& framesOnDisk);
