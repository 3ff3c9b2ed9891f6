// The program icon, resource 105 ("APPICON"): a film strip with a loom's warp threads,
// drawn by the program itself at any size as 32-bit ARGB pixels (0xAARRGGBB, rows top
// down), so no image file has to travel with the executable.
#pragma once

#include <cstdint>
#include <vector>

constexpr int AppIconResourceId = 105;
extern const char* const AppIconName; // "APPICON"

// size x size pixels, row by row from the top.
std::vector<uint32_t> DrawAppIcon(int size);
