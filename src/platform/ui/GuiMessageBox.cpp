/*
 * Shows a request as a modal QMessageBox on the UI thread and turns the button pressed back into
 * an answer code. The installed presenter keeps the owner callback and asks it anew for each box.
 */
#include "platform/ui/GuiMessageBox.h"

#include "platform/ui/UiThread.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon iconFor(unsigned flags) {
    // The icon values share bits, so the masked field is compared whole: 0x0030 is a warning
    // although it contains the bits of 0x0010 and 0x0020.
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int GuiMessageBoxPresenter(const MessageBoxRequest& request, const MessageBoxOwner& owner) {
    int answer = IDOK;
    // The lambda writes answer by reference, so RunOnUiThread must not return before it has
    // finished.
    RunOnUiThread([&] {
        const bool question = (request.flags & MB_TYPEMASK) == MB_YESNO;
        QMessageBox box(iconFor(request.flags), QString::fromStdString(request.shownCaption()),
                        QString::fromStdString(request.text),
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        owner ? owner() : nullptr);
        if (question) {
            box.setDefaultButton(DefaultAnswer(request.flags) == IDNO ? QMessageBox::No
                                                                      : QMessageBox::Yes);
            // Escape counts as No even when Yes is the default button.
            box.setEscapeButton(QMessageBox::No);
        }
        // Left to itself, Qt guesses the format and may render text that looks like markup.
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        if (request.flags & MB_SYSTEMMODAL) {
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        box.exec();
        if (question) {
            answer = box.clickedButton() == box.button(QMessageBox::Yes) ? IDYES : IDNO;
        }
    });
    return answer;
}

MessageBoxPresenter InstallGuiMessageBoxPresenter(MessageBoxOwner owner) {
    return SetMessageBoxPresenter([owner = std::move(owner)](const MessageBoxRequest& request) {
        return GuiMessageBoxPresenter(request, owner);
    });
}
