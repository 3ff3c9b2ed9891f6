// The video's metadata tags: a copyright entry and a subject entry, as the AVI's LIST INFO
// chunk holds them and as the other containers' tags.
#pragma once

#include "platform/Types.h"
#include "platform/videofile/VideoFile.h"

#include <array>
#include <string>
#include <vector>

constexpr size_t InfoListSize = 148;
using InfoListPayload = std::array<BYTE, InfoListSize>;

// "Copyright (c) <year> <SupportAddress>", cut so that it ends with its zero byte inside
// the 64 bytes of its entry.
std::string InfoListCopyright(int year);

// The copyright (ICOP) and the subject (ISBJ, "Kinoloom"), in that order.
std::vector<VideoTag> VideoInfoTags(int year);

// "INFO", then ICOP (64 bytes: the copyright text) and ISBJ (64 bytes: "Kinoloom").
InfoListPayload MakeInfoList(int year);
