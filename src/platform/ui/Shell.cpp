#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace {

constexpr int ShellOpenSucceeded = 42;   // any value above 32 means success
constexpr int ShellOpenFileNotFound = 2; // the platform's SE_ERR_FNF

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

ShellOpenHook& hook() {
    static ShellOpenHook current;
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
    std::lock_guard lock(hookMutex());
    ShellOpenHook previous = std::move(hook());
    hook() = std::move(next);
    return previous;
}

int ShellOpen(const std::string& target) {
    ShellOpenHook current;
    {
        std::lock_guard lock(hookMutex());
        current = hook();
    }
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
