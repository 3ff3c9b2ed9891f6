/*
 * Turns the AVI layer's answers into VideoFileStatus, and writes names and completes files on
 * streams the caller owns. Nothing is kept between calls.
 */
#include "platform/videofile/avi/AviStreamWrites.h"

#include "platform/videofile/avi/AviVideoFile.h"

#include <algorithm>

VideoFileStatus AviVideoFileStatus(const AviStatus& status) {
    VideoFileStatus result;
    result.code = status.code;
    result.systemError = status.systemError;
    result.call = status.ok() ? "" : AviCallName(status.call);
    return result;
}

// Stops at the 32-bit limits, where a plain cast would wrap.
LONG ClampToLong(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

VideoFileStatus WriteAviName(PAVISTREAM textStream, std::string& buffer, int64_t framePosition,
                             int framesPerSec, std::string_view text) {
    buffer.assign(text);
    const LONG at = NameSamplePosition(ClampToLong(framePosition), framesPerSec);
    // The terminator is stored too: "cat" goes in as 4 bytes.
    return AviVideoFileStatus(AVIStreamWrite(textStream, at, 1, buffer.c_str(),
                                             static_cast<LONG>(buffer.size() + 1), AVIIF_KEYFRAME,
                                             nullptr, nullptr));
}

VideoFileStatus CompleteAviFile(PAVIFILE file, PAVISTREAM videoStream, int64_t framesBefore,
                                int64_t& framesOnDisk) {
    const AviStatus completed = AviFileComplete(file);
    // Read after completion, so it counts what the finished stream holds: 120 frames with 100
    // before gives 20.
    framesOnDisk = videoStream ? AVIStreamLength(videoStream) - framesBefore : 0;
    VideoFileStatus result = AviVideoFileStatus(completed);
    result.fileWrite = !completed.ok();
    return result;
}
