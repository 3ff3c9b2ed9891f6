// The program's icon and pointing-hand cursor as Qt objects, made from the drawings in
// resources/ (Icon.h, Cursor.h). UI thread only.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

// The program icon (resource 105, "APPICON") at `size` x `size` pixels.
QImage AppIconImage(int size);
// The program icon at 16, 32 and 48 pixels, for window icons.
QIcon AppIcon();
// The 32 x 32 two-colour pointing hand (resource 110), hot spot (0, 0).
QCursor HandCursor();
