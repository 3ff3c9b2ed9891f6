/*
 * Fills a MainDialogServices with the real dialogs, run, help and sound, each held as a
 * std::function. Two entries do more than pass their arguments on: the Configure entry hands its
 * dialog a callback that opens the difference preview, and the run entry looks at the outcome
 * before it returns.
 */
#include "app/MainDialogServices.h"

#include "about/AboutDialog.h"
#include "app/DifferencePreview.h"
#include "app/TerminalRunWindow.h"
#include "compression/CodecDialog.h"
#include "pipeline/ConversionRun.h"
#include "platform/faults/EndProgram.h"
#include "platform/ui/Shell.h"
#include "settings/ConfigureDialog.h"

MainDialogServices DefaultMainDialogServices() {
    MainDialogServices services;
    services.settings = DefaultSettingsSource();
    services.showConfigure = [](QWidget* owner, const SettingsSource& settings) {
        return ShowConfigureDialog(owner, settings,
                                   [](QWidget* previewOwner, const SettingsSource& shown) {
                                       return ShowDifferencePreview(previewOwner, shown);
                                   });
    };
    services.showAbout = [](QWidget* owner) { return ShowAboutDialog(owner); };
    services.showCodec = [](QWidget* owner, const BITMAPINFOHEADER& frame, VideoFormat format) {
        return ShowCodecDialog(owner, frame, format);
    };
    services.conversionRun = [](RunWindow& window, RunSummary& summary) {
        // The call fills in the summary, so the outcome is read after it. RunExitStatus gives 1
        // for a Fault, which never counts as a made video.
        const int result = ConversionRun(window, &summary);
        if (summary.outcome == RunOutcome::Fault) {
            // The user has seen the fault's message; a thread parked by it still holds
            // what it was using, so the program ends here.
            EndProgramNow(RunExitStatus(summary));
        }
        return result;
    };
    services.showHelp = ShowHelpTopic;
    services.playSound = PlayEventSound;
    return services;
}
