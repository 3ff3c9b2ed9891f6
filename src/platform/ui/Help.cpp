#include "platform/ui/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Beside the program in its build folder; under share/ when installed (the program itself
// then lies in bin/ or lib/kinoloom/).
QString findHelpPage(const std::string& topic) {
    const QString relative = QString::fromStdString(topic);
    if (relative.isEmpty() || relative.contains(QLatin1String(".."))) {
        return {};
    }
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& folder : {QStringLiteral("help"), QStringLiteral("../share/kinoloom/help"),
                                  QStringLiteral("../../share/kinoloom/help")}) {
        const QFileInfo page(programDir.filePath(folder + QLatin1Char('/') + relative));
        if (page.isFile()) {
            return page.canonicalFilePath();
        }
    }
    return {};
}

} // namespace

void ShowHelpTopic(const std::string& topic) {
    const QString page = findHelpPage(topic);
    if (!page.isEmpty()) {
        ShellOpen(page.toStdString());
    }
}
