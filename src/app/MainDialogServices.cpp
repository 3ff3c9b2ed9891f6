#include "app/MainDialogServices.h"

#include "about/AboutDialog.h"
#include "app/DifferencePreview.h"
#include "compression/CodecDialog.h"
#include "pipeline/ConversionRun.h"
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
    services.showCodec = [](QWidget* owner, const BITMAPINFOHEADER& frame) {
        return ShowCodecDialog(owner, frame);
    };
    services.conversionRun = [](RunWindow& window, RunSummary& summary) {
        return ConversionRun(window, &summary);
    };
    services.showHelp = ShowHelpTopic;
    services.playSound = PlayEventSound;
    return services;
}
