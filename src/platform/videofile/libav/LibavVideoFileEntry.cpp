// The libavcodec module's export for MP4 and Matroska files.
#include "platform/videofile/libav/LibavVideoFile.h"
#include "platform/videofile/libav/LibavVideoFileModule.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool
KinoloomLibavVideoFile(const LibavVideoFileRequest* request, CreatedVideoFile* created) {
    if (request == nullptr || created == nullptr || request->interface != kLibavVideoFileInterface ||
        request->requestSize != sizeof(LibavVideoFileRequest) ||
        request->createdSize != sizeof(CreatedVideoFile))
        return false;
    *created = CreateLibavVideoFile(request->container, request->target);
    return true;
}

// The program checks the export's type against its own.
static_assert(std::is_same_v<decltype(KinoloomLibavVideoFile), LibavVideoFileEntryFunction>);
