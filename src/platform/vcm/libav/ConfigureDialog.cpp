/*
 * Builds a modal options dialog from a compressor entry, fills it from the caller's settings and
 * copies the fields back only when the user accepts. The result tells the caller which way it
 * went: -1 when no dialog could be shown, 0 when it was dismissed, 1 when the settings were
 * written.
 */
#include "platform/vcm/libav/ConfigureDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QThread>

#include <algorithm>

namespace {
// What a title bar takes besides its text: the frame's buttons and margins.
constexpr int kTitleBarExtra = 160;
} // namespace

int ShowLibavConfigureDialog(void* owner, const LibavEntry& entry, LibavSettings& settings) {
    // Widgets live on the application's thread only.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return -1;

    QDialog dialog(static_cast<QWidget*>(owner));
    dialog.setWindowTitle(QString::fromUtf16(entry.description) + QStringLiteral(" options"));
    // The dialog owns the layout and widgets, so the raw pointers stay valid after exec() and
    // nothing needs deleting.
    auto* form = new QFormLayout(&dialog);

    auto* interval = new QSpinBox(&dialog);
    interval->setObjectName(kKeyFrameIntervalControl);
    interval->setRange(1, kMaxKeyFrameInterval);
    // A stored interval of 0 shows as 1, and accepting the dialog untouched then saves that 1.
    interval->setValue(std::clamp(settings.keyFrameInterval, 1, kMaxKeyFrameInterval));
    interval->setSuffix(QStringLiteral(" frames"));
    form->addRow(QStringLiteral("&Key frame every"), interval);

    QComboBox* preset = nullptr;
    if (entry.configure == ConfigureOptions::KeyFramesAndSpeed) {
        preset = new QComboBox(&dialog);
        preset->setObjectName(kSpeedPresetControl);
        for (const char* name : X264Presets())
            preset->addItem(QString::fromLatin1(name));
        const QString current = QString::fromStdString(
            settings.preset.empty() ? std::string(X264DefaultPreset) : settings.preset);
        // findText() gives -1 for a name not in the list; max() turns that into 0, the first
        // preset.
        preset->setCurrentIndex(std::max(0, preset->findText(current)));
        form->addRow(QStringLiteral("&Speed"), preset);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    // Wide enough for its whole title beside the frame's buttons: a dialog sized to its
    // two fields would show "H.264 (x...) options".
    const int titleWidth = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle());
    dialog.setMinimumWidth(std::max(dialog.sizeHint().width(), titleWidth + kTitleBarExtra));

    // exec() runs a nested event loop, so `entry` and `settings` must outlive it.
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    settings.keyFrameInterval = interval->value();
    // Without a speed field, the stored preset is left as it was.
    if (preset)
        settings.preset = preset->currentText().toStdString();
    return 1;
}
