/*
 * Shows a message request as a modal Qt box on the UI thread, and can install itself as the
 * presenter that ShowMessageBox calls.
 */
#include "platform/ui/GuiMessageBox.h"

#include "platform/ui/UiThread.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon iconFor(unsigned flags) {
    // The masked field is compared as a whole because its values share bits: 0x30 contains 0x10,
    // yet means Warning, not Critical.
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int GuiMessageBoxPresenter(const MessageBoxRequest& request) {
    RunOnUiThread([&request] {
        QMessageBox box(iconFor(request.flags), QString::fromStdString(request.shownCaption()),
                        QString::fromStdString(request.text), QMessageBox::Ok);
        // Without this Qt guesses the format, and text that looks like HTML would lose its tags.
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        if (request.flags & MB_SYSTEMMODAL) {
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        box.exec();
    });
    // Closing the box by Escape or its close button also counts as IDOK.
    return IDOK;
}

MessageBoxPresenter InstallGuiMessageBoxPresenter() {
    return SetMessageBoxPresenter(GuiMessageBoxPresenter);
}
