// The pictures of one run, in the order in which they become frames.
//
// The list is made in three steps: every matching file of the folder, then sorted, then cut
// to the first MaxFiles in that order, so the limit takes the first pictures of the chosen
// order rather than whichever the file system happened to list first.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A moment as seconds since 1970 (UTC) and nanoseconds, for ordering by time.
struct PictureTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    auto operator<=>(const PictureTime&) const = default;
};

struct PictureFile {
    std::string name; // without its folder
    uint32_t attributes = 0;
    FILETIME created{};
    FILETIME modified{};
    std::optional<PictureTime> taken; // the camera's capture time, read for the `taken` order
};

using PictureList = std::vector<PictureFile>;

// JPGSortOrder: 0 modified, 1 created, 2 name A-Z, 3 name Z-A (both ignoring case),
// 4 natural (numbers in number order, ignoring case), 5 taken; any other value keeps the
// file system's order.
constexpr int SortByTakenTime = 5;

// Every entry of `folder` matching one of `patterns` (ignoring case), in the file system's
// order; sub-folders whose only attribute is the directory attribute are left out.
PictureList ListPictures(const std::string& folder, const std::vector<std::string>& patterns);

// Sorts by `order`. Entries equal by the order's key keep their listed order. For the
// taken order, each picture's `taken` must have been filled in (see ReadTakenTimes).
void SortPictures(PictureList& list, int order);

// <0, 0 or >0 as `a` comes before, with or after `b` in `order` (0 for any order outside
// the known ones); what SortPictures sorts by.
int ComparePictures(const PictureFile& a, const PictureFile& b, int order);
bool IsKnownOrder(int order);

// Fills in `taken` from each picture's EXIF capture time where it has one.
void ReadTakenTimes(PictureList& list, const std::string& folder);

// Keeps the first `maxFiles`; returns how many were left out.
size_t KeepFirstPictures(PictureList& list, uint32_t maxFiles);

// The run's order and limit in one step (the capture times read from `folder` for the
// taken order, sorted by `order`, then the first `maxFiles`), so a run and an analysis of
// the same folder take the same pictures in the same order; returns how many were left out.
size_t OrderAndLimitPictures(PictureList& list, const std::string& folder, int order,
                             uint32_t maxFiles);

// Name comparisons of the orders, <0, 0 or >0: byte-wise with only 'A'-'Z' folded
// (orders 2 and 3), and natural (runs of digits compared as numbers, the rest ignoring case).
int CompareNamesIgnoringCase(const std::string& a, const std::string& b);
int CompareNamesNaturally(const std::string& a, const std::string& b);

// A picture's moment for the taken order: its capture time, else its modified time.
PictureTime TakenOrModified(const PictureFile& picture);
