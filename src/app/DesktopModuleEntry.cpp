// The one symbol the desktop module exports.
#include "app/DesktopModule.h"
#include "app/DesktopProgram.h"
#include "app/DifferenceChart.h"
#include "platform/vcm/libav/BuiltInCompressors.h"
#include "platform/vcm/libav/ConfigureDialog.h"

#include <QApplication>

#include <memory>
#include <type_traits>

namespace {

int RunDesktop(int argc, char** argv) {
    // The compressors' own dialogs are widgets: they can be shown from now on.
    SetLibavConfigureDialog(&ShowLibavConfigureDialog);
    return RunDesktopProgram(argc, argv);
}

// Charts need an application object; the offscreen platform needs no display.
bool SavePlot(const DifferenceAnalysis& analysis, const std::string& path) {
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "kinoloom";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    return SaveDifferencePlot(analysis, analysis.threshold, QString::fromStdString(path));
}

} // namespace

extern "C" __attribute__((visibility("default"))) const DesktopEntries*
KinoloomDesktopEntries(unsigned interface) {
    static const DesktopEntries entries{&RunDesktop, &SavePlot};
    return interface == kDesktopModuleInterface ? &entries : nullptr;
}

// The program checks the export's type against its own.
static_assert(std::is_same_v<decltype(KinoloomDesktopEntries), DesktopModuleEntryFunction>);
