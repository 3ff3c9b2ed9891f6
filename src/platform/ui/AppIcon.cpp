/*
 * Copies the program icon's drawn pixels into a QImage, combines three sizes of it into one QIcon,
 * and turns the hand's text rows into a QCursor.
 */
#include "platform/ui/AppIcon.h"

#include "resources/Cursor.h"
#include "resources/Icon.h"

#include <QBitmap>
#include <QPixmap>

QImage AppIconImage(int size) {
    const std::vector<uint32_t> pixels = DrawAppIcon(size);
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Rows lie end to end, so pixel (3, 2) at size 16 is element 2 * 16 + 3 = 35. This
            // relies on DrawAppIcon returning size * size values.
            image.setPixel(x, y, pixels[static_cast<size_t>(y) * size + x]);
        }
    }
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    }
    return icon;
}

QCursor HandCursor() {
    QImage image(HandCursorSize, HandCursorSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < HandCursorSize; ++y) {
        const char* row = HandCursorRows[static_cast<size_t>(y)];
        for (int x = 0; x < HandCursorSize && row[x] != '\0'; ++x) {
            if (row[x] == '#') {
                image.setPixel(x, y, 0xFF000000u);
            } else if (row[x] == '.') {
                image.setPixel(x, y, 0xFFFFFFFFu);
            }
        }
    }
    return QCursor(QPixmap::fromImage(image), HandCursorHotX, HandCursorHotY);
}
