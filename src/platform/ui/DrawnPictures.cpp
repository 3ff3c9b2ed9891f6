/*
 * Turns pixel arrays and text rows into Qt images, icons and cursors. DrawnImage paints one square
 * picture from a drawing callback, and DrawnWindowIcon runs it once per size, so the callback
 * draws each size afresh. DrawnCursor needs no callback and reads its pixels from the rows.
 */
#include "platform/ui/DrawnPictures.h"

#include <QPixmap>

QImage DrawnImage(const PictureDrawing& draw, int size) {
    const std::vector<uint32_t> pixels = draw(size);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Too few pixels give a fully transparent picture instead of a read past the vector's end;
    // size 16 needs 256.
    if (pixels.size() < static_cast<size_t>(size) * static_cast<size_t>(size)) {
        return image;
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            image.setPixel(x, y, pixels[static_cast<size_t>(y) * size + x]);
        }
    }
    return image;
}

QIcon DrawnWindowIcon(const PictureDrawing& draw) {
    QIcon icon;
    // The larger sizes keep the icon sharp on screens at scale 2 and in task switchers.
    for (int size : {16, 32, 48, 64, 96, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(DrawnImage(draw, size)));
    }
    return icon;
}

QCursor DrawnCursor(std::span<const char* const> rows, int hotX, int hotY) {
    const int size = static_cast<int>(rows.size());
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < size; ++y) {
        const char* row = rows[static_cast<size_t>(y)];
        // The row count is also the width: a shorter row leaves transparent pixels, a longer one
        // is cut.
        for (int x = 0; x < size && row[x] != '\0'; ++x) {
            if (row[x] == '#') {
                image.setPixel(x, y, 0xFF000000u);
            } else if (row[x] == '.') {
                image.setPixel(x, y, 0xFFFFFFFFu);
            }
        }
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}
