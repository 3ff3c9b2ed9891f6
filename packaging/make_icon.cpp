// Writes the program icon as PNG files for the desktop's icon theme:
// make_icon <folder> writes <folder>/kinoloom-<size>.png for 16, 32, 48 and 256 pixels.
#include "platform/ui/DrawnPictures.h"
#include "resources/Icon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 32, 48, 256}) {
        const QString path = folder.filePath(QStringLiteral("kinoloom-%1.png").arg(size));
        if (!DrawnImage(DrawAppIcon, size).save(path, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
