/*
 * Picks a folder through Qt's directory dialog, or through a hook installed in its place. Browse
 * takes the answer from one or the other and writes it back only when there is one;
 * SetFolderChooserHook swaps the hook and hands back the former, so a caller can restore it.
 */
#include "settings/FolderBrowser.h"

#include "platform/sync/Guarded.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QString>

namespace {

// Built on the first call, so the hook can be set at whatever point of start-up.
Guarded<FolderChooserHook>& chooserHook() {
    static Guarded<FolderChooserHook> hook;
    return hook;
}

std::optional<std::string> chooseWithQt(const std::string& startFolder, const std::string& title) {
    // Over the dialog that asks, so the desktop keeps it with the program's window; only
    // folders of the file system are offered.
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeModalWidget(),
                                                             QString::fromStdString(title),
                                                             QFile::decodeName(startFolder.c_str()),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(chosen).toStdString();
}

} // namespace

FolderBrowser::~FolderBrowser() = default;

int FolderBrowser::Browse(std::string& folder, const std::string& title, unsigned extraFlags) {
    (void)extraFlags;
    const FolderChooserHook hook = chooserHook().Copy();
    const std::optional<std::string> chosen =
        hook ? hook(folder, title) : chooseWithQt(folder, title);
    // An empty answer from a hook counts as a cancelled choice too.
    if (!chosen || chosen->empty()) {
        return 0;
    }
    folder = *chosen;
    return 1;
}

FolderChooserHook SetFolderChooserHook(FolderChooserHook hook) {
    return chooserHook().Replace(std::move(hook));
}
