#include "app/DesktopProgram.h"

#include "app/MainDialog.h"
#include "app/SingleInstance.h"
#include "platform/avifile/AviFile.h"
#include "platform/process/StopSignals.h"
#include "platform/ui/DrawnPictures.h"
#include "platform/ui/GuiMessageBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiThread.h"
#include "resources/Icon.h"
#include "resources/StringTable.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr DWORD OldestVideoForWindows = 0x010A; // 1.10

// For screenshots and manual checks: KINOLOOM_OPEN_AT_START=<command id> presses one
// of the main window's buttons once it is up (1000 Help, 1004 About, 1005 Run, 1008
// Configure).
void pressRequestedButton(MainDialog& dialog) {
    const char* value = std::getenv("KINOLOOM_OPEN_AT_START");
    if (!value || !*value) {
        return;
    }
    const int id = std::atoi(value);
    if (id == 1004 || id == 1005 || id == 1008 || id == 1000) {
        QTimer::singleShot(300, &dialog, [&dialog, id] { dialog.PostCommand(id); });
    }
}

} // namespace

int RunDesktopProgram(int argc, char** argv) {
    std::unique_ptr<QApplication> ownApplication;
    if (!QApplication::instance()) {
        ownApplication = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Kinoloom"));
    QApplication::setDesktopFileName(QStringLiteral("kinoloom"));
    QApplication::setWindowIcon(DrawnWindowIcon(DrawAppIcon));
    MainDialog* mainWindow = nullptr;
    // A box belongs to the dialog open over the main window, else to the main window.
    InstallGuiMessageBoxPresenter([&mainWindow]() -> QWidget* {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            return modal;
        }
        return mainWindow;
    });

    if ((VideoForWindowsVersion() >> 16) < OldestVideoForWindows) {
        const std::string caption = LoadString(2);
        QApplication::beep();
        ShowMessageBox(LoadString(3), caption.c_str(), MB_ICONHAND);
        return 0;
    }

    SingleInstance instance(LoadString(1));
    if (!instance.Claim()) {
        QApplication::beep(); // the running copy has been asked to come forward
        return 0;
    }
    MainDialog dialog(DefaultMainDialogServices());
    mainWindow = &dialog;
    instance.onShowRequest = [&dialog] { dialog.ShowFromOtherInstance(); };
    pressRequestedButton(dialog);
    // SIGTERM (the end of a desktop session, a service manager) closes the window as the
    // session's end does: a run is stopped and its video closed whole, without a question.
    StopSignalWatch endSignals;
    std::thread signalWatcher([&endSignals, window = QPointer<MainDialog>(&dialog)] {
        while (endSignals.Wait() == StopSignalWatch::Event::Stop) {
            PostToUiThread([window] {
                if (window) {
                    window->CloseWithoutAsking();
                }
            });
        }
    });
    dialog.RunAsWindow();
    endSignals.Done();
    signalWatcher.join();
    // A quit from an AutoRun run ends the window while its worker finishes its last steps.
    dialog.WaitForWorker(10000);
    mainWindow = nullptr;
    InstallGuiMessageBoxPresenter(); // no window left to own a box
    return 0;
}
