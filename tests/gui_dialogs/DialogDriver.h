// Drives a real modal dialog from inside its own modal loop, by control id.
#pragma once

#include "platform/ui/TemplateDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Runs `open`, which shows a modal TemplateDialog and returns its result, and `drive` on
// that dialog once it is up. A dialog that `drive` leaves open is cancelled, so a failing
// test never hangs.
inline int DriveModal(const std::function<int()>& open,
                      const std::function<void(TemplateDialog&)>& drive) {
    QTimer::singleShot(0, [&drive] {
        QPointer<TemplateDialog> dialog =
            qobject_cast<TemplateDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog is open";
            return;
        }
        drive(*dialog);
        if (dialog && dialog->isVisible()) {
            static_cast<QDialog*>(dialog.data())->reject();
        }
    });
    return open();
}

// Presses a push button, check box or radio button as the user would (not when disabled).
inline void Press(TemplateDialog& dialog, int id) {
    auto* button = dialog.controlAs<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->click();
}
