#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/sync/Guarded.h"

namespace {

constexpr int ShellOpenSucceeded = 42;   // any value above 32 means success
constexpr int ShellOpenFileNotFound = 2; // the platform's SE_ERR_FNF

Guarded<ShellOpenHook>& hook() {
    static Guarded<ShellOpenHook> current;
    return current;
}

// Links are taken as the platform's shell takes them: leniently, so the blank in an
// e-mail subject ("Kinoloom 1.05.0.0") is encoded rather than failing the whole link.
QUrl targetUrl(const std::string& target) {
    const QString text = QString::fromStdString(target);
    if (text.startsWith(QLatin1String("url:"), Qt::CaseInsensitive)) {
        return QUrl(text.mid(4), QUrl::TolerantMode);
    }
    if (text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        return QUrl(text, QUrl::TolerantMode);
    }
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
}

} // namespace

ShellOpenHook SetShellOpenHook(ShellOpenHook next) {
    return hook().Replace(std::move(next));
}

int ShellOpen(const std::string& target) {
    const ShellOpenHook current = hook().Copy();
    if (current) {
        return current(target);
    }
    const QUrl url = targetUrl(target);
    if (!url.isValid() || url.isEmpty()) {
        return ShellOpenFileNotFound;
    }
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        return ShellOpenFileNotFound;
    }
    // Qt hands the URL to the desktop's opener as one argument; no shell sees it.
    return QDesktopServices::openUrl(url) ? ShellOpenSucceeded : ShellOpenFileNotFound;
}
