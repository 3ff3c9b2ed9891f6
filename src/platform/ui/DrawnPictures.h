// Pictures the program draws itself (icons as 0xAARRGGBB pixels, rows top down; cursors as
// text rows) made into Qt objects. The drawings themselves are the program's resources.
// UI thread only.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Draws a picture at size x size pixels.
using PictureDrawing = std::function<std::vector<uint32_t>(int size)>;

QImage DrawnImage(const PictureDrawing& draw, int size);
// The picture at 16 to 256 pixels, for window icons at any scale.
QIcon DrawnWindowIcon(const PictureDrawing& draw);
// A two-colour cursor, one text row per pixel row: '#' black, '.' white, ' ' transparent.
QCursor DrawnCursor(std::span<const char* const> rows, int hotX, int hotY);
