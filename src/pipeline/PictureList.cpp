#include "pipeline/PictureList.h"

#include "platform/files/DirectorySearch.h"
#include "platform/jpeg/JpegInfo.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <thread>

namespace {

// Folds to lower case, and the direction affects the order: '_' (0x5F) comes before 'a' (0x61) but
// would come after 'A' (0x41).
unsigned char foldUpper(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A FILETIME counts 100-nanosecond ticks from 1601. Whole seconds are moved to the 1970 epoch, and
// the ticks left over give the nanoseconds: 5000000 of them are 500000000, half a second. Times
// before 1970 come out with negative seconds.
PictureTime fromFileTime(const FILETIME& time) {
    constexpr uint64_t TicksPerSecond = 10000000;
    constexpr int64_t EpochSeconds = 11644473600LL; // 1601 to 1970
    const uint64_t ticks =
        (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return {static_cast<int64_t>(ticks / TicksPerSecond) - EpochSeconds,
            static_cast<uint32_t>(ticks % TicksPerSecond) * 100};
}

int compareTimes(const FILETIME& a, const FILETIME& b) {
    return CompareFileTime(&a, &b);
}

// Equal moments fall back to the natural name order, so pictures taken within one recorded second
// still come as IMG2, IMG10.
int compareTaken(const PictureFile& a, const PictureFile& b) {
    const PictureTime x = TakenOrModified(a);
    const PictureTime y = TakenOrModified(b);
    if (x != y) {
        return x < y ? -1 : 1;
    }
    return CompareNamesNaturally(a.name, b.name);
}

// The camera's capture time: DateTimeOriginal as local time, SubSecTimeOriginal as the
// digits of a decimal fraction ("5" and "50" are both half a second). Nothing for a time
// no calendar has.
std::optional<PictureTime> captureTime(const JpegCaptureTime& taken) {
    if (!taken.present || taken.year < 1900 || taken.year > 9999 || taken.month < 1 ||
        taken.month > 12 || taken.day < 1 || taken.day > 31 || taken.hour < 0 ||
        taken.hour > 23 || taken.minute < 0 || taken.minute > 59 || taken.second < 0 ||
        taken.second > 60) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = taken.year - 1900;
    local.tm_mon = taken.month - 1;
    local.tm_mday = taken.day;
    local.tm_hour = taken.hour;
    local.tm_min = taken.minute;
    local.tm_sec = taken.second;
    local.tm_isdst = -1; // whatever the zone's rules say for that day
    const std::time_t seconds = std::mktime(&local);
    // mktime reports failure as -1, which is also the valid time one second before the 1970 epoch.
    // That second lies in local year 1969 or 1970 whatever the zone, so only there is -1 taken as
    // a time.
    if (seconds == static_cast<std::time_t>(-1) && !(taken.year == 1969 || taken.year == 1970)) {
        return std::nullopt;
    }
    uint32_t nanoseconds = 0;
    uint32_t scale = 100000000;
    // Each digit is worth a tenth of the one before: "25" gives 200000000 + 50000000. After nine
    // digits the scale is 0 and the rest is dropped, so the sum stays below one second.
    for (const char digit : taken.subSecondDigits) {
        if (digit < '0' || digit > '9' || scale == 0) {
            break;
        }
        nanoseconds += static_cast<uint32_t>(digit - '0') * scale;
        scale /= 10;
    }
    return PictureTime{static_cast<int64_t>(seconds), nanoseconds};
}

} // namespace

void ReadTakenTimes(PictureList& list, const std::string& folder) {
    // Names are appended straight to this text, so `folder` must end in its separator.
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() == '\\') {
        prefix.back() = '/';
    }
    // Only each file's first markers are read, but a large folder has many files: several
    // readers at once, each on its own share of the list.
    const size_t readers =
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
    // With 4 readers, reader 1 handles entries 1, 5, 9 and so on. No entry belongs to two readers
    // and the list is not resized meanwhile, so the writes need no lock.
    const auto readShare = [&](size_t first) {
        for (size_t i = first; i < list.size(); i += readers) {
            list[i].taken = captureTime(ReadJpegInfoFromFile(prefix + list[i].name).captureTime);
        }
    };
    // Declared after the lambda and the prefix it refers to: the jthreads join when this vector is
    // destroyed, so they never outlive what they use, and their shares are done before the
    // function returns.
    std::vector<std::jthread> others;
    for (size_t reader = 1; reader < readers && reader < list.size(); ++reader) {
        others.emplace_back(readShare, reader);
    }
    readShare(0);
}

int CompareNamesIgnoringCase(const std::string& a, const std::string& b) {
    // Only 'A'-'Z' fold; every other byte compares by its unsigned value, so '_' sorts before
    // the letters and digits compare as characters.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int x = foldUpper(static_cast<unsigned char>(a[i]));
        const int y = foldUpper(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x - y;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareNamesNaturally(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (isDigit(x) && isDigit(y)) {
            // Numbers of any length: leading zeros dropped, then the longer is larger, then
            // digit by digit. No conversion, so nothing overflows.
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(static_cast<unsigned char>(a[endA]))) {
                ++endA;
            }
            while (endB < b.size() && isDigit(static_cast<unsigned char>(b[endB]))) {
                ++endB;
            }
            size_t startA = i;
            size_t startB = j;
            // Stops at the last digit, so a number made only of zeros keeps one: "000" compares as
            // "0".
            while (startA + 1 < endA && a[startA] == '0') {
                ++startA;
            }
            while (startB + 1 < endB && b[startB] == '0') {
                ++startB;
            }
            // For "img2" and "img10" the lengths are 1 and 2, so "img2" comes first without
            // looking at the digits.
            if (endA - startA != endB - startB) {
                return endA - startA < endB - startB ? -1 : 1;
            }
            const int digits = a.compare(startA, endA - startA, b, startB, endB - startB);
            if (digits != 0) {
                return digits;
            }
            i = endA;
            j = endB;
            continue;
        }
        const int fx = foldUpper(x);
        const int fy = foldUpper(y);
        if (fx != fy) {
            return fx - fy;
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    // Equal but for case or leading zeros: the byte order decides, so the order never
    // depends on how the folder happened to list them.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Both sources count seconds from 1970 in UTC, so pictures with and without a capture time can be
// sorted together.
PictureTime TakenOrModified(const PictureFile& picture) {
    return picture.taken ? *picture.taken : fromFileTime(picture.modified);
}

PictureList ListPictures(const std::string& folder, const std::vector<std::string>& patterns) {
    PictureList list;
    for (FolderEntry& entry : SearchFolder(folder, patterns)) {
        if (entry.attributes == FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        PictureFile picture;
        picture.name = std::move(entry.name);
        picture.attributes = entry.attributes;
        picture.created = entry.created;
        picture.modified = entry.modified;
        list.push_back(std::move(picture));
    }
    return list;
}

int ComparePictures(const PictureFile& a, const PictureFile& b, int order) {
    switch (order) {
    case 0:
        return compareTimes(a.modified, b.modified);
    case 1:
        return compareTimes(a.created, b.created);
    case 2:
        return CompareNamesIgnoringCase(a.name, b.name);
    case 3:
        return CompareNamesIgnoringCase(b.name, a.name);
    case 4:
        return CompareNamesNaturally(a.name, b.name);
    case SortByTakenTime:
        return compareTaken(a, b);
    default:
        return 0;
    }
}

bool IsKnownOrder(int order) {
    return order >= 0 && order <= SortByTakenTime;
}

void SortPictures(PictureList& list, int order) {
    if (!IsKnownOrder(order)) {
        return;
    }
    // Stable, so pictures of equal keys come in the same order in every run.
    std::stable_sort(list.begin(), list.end(), [order](const PictureFile& a, const PictureFile& b) {
        return ComparePictures(a, b, order) < 0;
    });
}

size_t OrderAndLimitPictures(PictureList& list, const std::string& folder, int order,
                             uint32_t maxFiles) {
    if (order == SortByTakenTime) {
        ReadTakenTimes(list, folder);
    }
    SortPictures(list, order);
    return KeepFirstPictures(list, maxFiles);
}

// A limit of 0 is taken literally and empties the list. With 10 pictures and a limit of 4, the
// result is 6.
size_t KeepFirstPictures(PictureList& list, uint32_t maxFiles) {
    if (list.size() <= maxFiles) {
        return 0;
    }
    const size_t leftOut = list.size() - maxFiles;
    list.resize(maxFiles);
    return leftOut;
}
