#include "pipeline/InfoList.h"

#include "platform/videofile/avi/AviVideoFile.h"
#include "resources/Endpoints.h"

#include <algorithm>

std::string InfoListCopyright(int year) {
    std::string text = "Copyright (c) " + std::to_string(year) + " " + SupportAddress;
    if (text.size() > kInfoEntrySize - 1) {
        text.resize(kInfoEntrySize - 1);
    }
    return text;
}

std::vector<VideoTag> VideoInfoTags(int year) {
    return {VideoTag{"ICOP", "copyright", InfoListCopyright(year)},
            VideoTag{"ISBJ", "subject", "Kinoloom"}};
}

InfoListPayload MakeInfoList(int year) {
    const std::vector<BYTE> bytes = AviInfoPayload(VideoInfoTags(year));
    InfoListPayload payload{};
    // A shorter list leaves zeros from `payload{}` at the end; a longer one is cut to the block's
    // size.
    std::copy_n(bytes.begin(), std::min(bytes.size(), payload.size()), payload.begin());
    return payload;
}
