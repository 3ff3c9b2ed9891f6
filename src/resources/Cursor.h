// The pointing-hand cursor, resource 110: 32 x 32 pixels in two colours with a
// transparent background, hot spot at the tip of the finger (0, 0).
#pragma once

#include <array>

constexpr int HandCursorResourceId = 110;
constexpr int HandCursorSize = 32;
constexpr int HandCursorHotX = 0;
constexpr int HandCursorHotY = 0;

// One text row per pixel row: '#' black outline, '.' white fill, ' ' transparent.
extern const std::array<const char*, HandCursorSize> HandCursorRows;
