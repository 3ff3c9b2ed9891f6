// The payload of the video's LIST INFO chunk: a copyright entry and a subject entry.
#pragma once

#include "platform/Types.h"

#include <array>
#include <string>

constexpr size_t InfoListSize = 148;
using InfoListPayload = std::array<BYTE, InfoListSize>;

// "Copyright (c) <year> <SupportAddress>", cut so that it ends with its zero byte inside
// the 64 bytes of its entry.
std::string InfoListCopyright(int year);

// "INFO", then ICOP (64 bytes: the copyright text) and ISBJ (64 bytes: "Kinoloom").
InfoListPayload MakeInfoList(int year);
