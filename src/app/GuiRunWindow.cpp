/*
 * Turns a run's reports and questions into calls on the main window. Each update or post is
 * wrapped in a lambda that looks the window up in the shared WorkerLink only once it runs on the
 * UI thread, and does nothing if the window has gone. Updates and dialogs hold the worker until
 * the UI thread has handled them, so that thread must keep handling events while it waits for the
 * worker. The stop event, settings and notices are handed out directly, without a thread change.
 */
#include "app/GuiRunWindow.h"

#include "app/MainDialog.h"
#include "compression/ContainerCompressors.h"
#include "platform/ui/UiThread.h"

#include <QPalette>
#include <QProgressBar>

GuiRunWindow::GuiRunWindow(std::shared_ptr<WorkerLink> link, const MainDialogServices& services)
    : link_(std::move(link)), settings_(services.settings), showConfigure_(services.showConfigure),
      showCodec_(services.showCodec), notices_(services.notices) {}

namespace {

// Runs `change` on the window on the UI thread, if the window is still there.
template <class Change> void onWindow(const std::shared_ptr<WorkerLink>& link, Change change) {
    // Capturing by reference is sound here because the call returns only after the lambda has run.
    RunOnUiThread([&] {
        if (MainDialog* dialog = link->dialog.data()) {
            change(*dialog);
        }
    });
}

// The caller does not wait, so the lambda owns its link and a copy of `change`; a `change` passed
// here must capture by value too.
template <class Change> void postToWindow(std::shared_ptr<WorkerLink> link, Change change) {
    PostToUiThread([link = std::move(link), change] {
        if (MainDialog* dialog = link->dialog.data()) {
            change(*dialog);
        }
    });
}

} // namespace

void GuiRunWindow::SetStatusLine(const std::string& text) {
    onWindow(link_, [&](MainDialog& d) { d.SetDlgItemText(MainControl::StatusLine, text); });
}

void GuiRunWindow::SetProgressText(const std::string& text) {
    onWindow(link_, [&](MainDialog& d) { d.SetDlgItemText(MainControl::ProgressText, text); });
}

void GuiRunWindow::SetProgressBarColour(int red, int green, int blue) {
    onWindow(link_, [&](MainDialog& d) {
        if (auto* bar = d.controlAs<QProgressBar>(MainControl::ProgressBar)) {
            QPalette palette = bar->palette();
            palette.setColor(QPalette::Highlight, QColor(red, green, blue));
            bar->setPalette(palette);
        }
    });
}

void GuiRunWindow::SetProgressRange(int low, int high) {
    onWindow(link_, [&](MainDialog& d) {
        if (auto* bar = d.controlAs<QProgressBar>(MainControl::ProgressBar)) {
            bar->setRange(low, high);
        }
    });
}

void GuiRunWindow::SetProgressPosition(int position) {
    onWindow(link_, [&](MainDialog& d) {
        if (auto* bar = d.controlAs<QProgressBar>(MainControl::ProgressBar)) {
            bar->setValue(position);
        }
    });
}

void GuiRunWindow::PostRunEnded(int result) {
    postToWindow(link_, [result](MainDialog& d) { d.HandleRunEnded(result); });
}

// Posted because the click leads to MainDialog::stop, which waits for this very worker to end; a
// worker held here could not end before that wait timed out.
void GuiRunWindow::PostStopClick() {
    postToWindow(link_, [](MainDialog& d) { d.HandleStopClick(); });
}

void GuiRunWindow::PostQuit(int exitCode) {
    postToWindow(link_, [exitCode](MainDialog& d) { d.HandleQuit(exitCode); });
}

void GuiRunWindow::ShowConfigureDialog() {
    // Over the main window, so the desktop keeps it with the program's window.
    RunOnUiThread([&] {
        if (showConfigure_) {
            // Unlike the updates, this still runs when the window has gone, with a null owner.
            showConfigure_(link_->dialog.data(), settings_);
        }
    });
}

std::optional<CodecChoice> GuiRunWindow::ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) {
    std::optional<CodecChoice> result; // cancelled when there is no dialog to ask
    RunOnUiThread([&] {
        if (showCodec_) {
            result = showCodec_(link_->dialog.data(), firstFrame, ReadVideoFormat(settings_));
        }
    });
    return result;
}

AutoResetEvent& GuiRunWindow::StopEvent() {
    // The same event the window sets in stop and endWindow; the link's share keeps the reference
    // valid.
    return *link_->stopEvent;
}

SettingsSource GuiRunWindow::Settings() const {
    return settings_;
}

ProgramNotices& GuiRunWindow::Notices() {
    return *notices_;
}
