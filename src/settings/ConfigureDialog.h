#pragma once

#include "settings/Config.h"

#include <functional>
#include <optional>

class QWidget;

// What the Preview button does, handed in by the program (this dialog knows nothing of how
// pictures are measured): it measures the pictures that `settings` name (the dialog's
// values as they stand, not yet saved), shows what each Difference would keep, and returns
// the Difference the user chose there, if any. Runs modally on the UI thread.
using DifferencePreview =
    std::function<std::optional<int>(QWidget* owner, const SettingsSource& settings)>;

// The modal Configure dialog (template 104) over `settings`; owner may be nullptr. Always
// returns 1; callers learn the outcome by reading the settings again. UI thread only.
// Without a preview the Preview button is disabled.
int ShowConfigureDialog(QWidget* owner, const SettingsSource& settings,
                        DifferencePreview preview = {});
