// The pictures of one run, in the order in which they become frames.
#pragma once

#include "platform/files/DirectorySearch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program-wide picture limit: 32700 at start, loaded by the window and by every run
// from the MaxFiles setting, lowered by the run in steps of 1024 when memory is short.
extern std::atomic<uint32_t> MaxFiles;

using PictureAllocator = void* (*)(size_t bytes);

// Room for `capacity` records, retrying with 1024 fewer (stored in MaxFiles) while memory
// cannot be had; nullptr when no capacity above 0 could be had.
WIN32_FIND_DATAA* AllocatePictureList(uint32_t capacity, PictureAllocator allocate = nullptr);
// Lists folder + pattern into `list`, at most MaxFiles records; returns the count.
uint32_t FillPictureList(WIN32_FIND_DATAA* list, const std::string& folder,
                         const std::string& pattern);
// The same for several patterns (JPGSuffix "*.jpg;*.jpeg"): each entry that matches any of
// them once, in the file system's order.
uint32_t FillPictureList(WIN32_FIND_DATAA* list, const std::string& folder,
                         const std::vector<std::string>& patterns);
// 0 modified time, 1 creation time, 2 name A-Z, 3 name Z-A (ignoring case); others: no sort.
void SortPictureList(WIN32_FIND_DATAA* list, uint32_t count, int order);
void ReleasePictureList(WIN32_FIND_DATAA* list);
