#include "settings/FolderBrowser.h"

#include <QFile>
#include <QFileDialog>
#include <QString>

namespace {

FolderChooserHook& chooserHook() {
    static FolderChooserHook hook;
    return hook;
}

std::optional<std::string> chooseWithQt(const std::string& startFolder, const std::string& title) {
    // No owner window; only folders of the file system are offered.
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title),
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
    const std::optional<std::string> chosen =
        chooserHook() ? chooserHook()(folder, title) : chooseWithQt(folder, title);
    if (!chosen || chosen->empty()) {
        return 0;
    }
    folder = *chosen;
    return 1;
}

FolderChooserHook SetFolderChooserHook(FolderChooserHook hook) {
    FolderChooserHook previous = std::move(chooserHook());
    chooserHook() = std::move(hook);
    return previous;
}
