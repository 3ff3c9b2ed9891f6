#pragma once

#include "settings/Config.h"

class QWidget;

// The modal Configure dialog (template 104) over `settings`; owner may be nullptr. Always
// returns 1; callers learn the outcome by reading the settings again. UI thread only.
int ShowConfigureDialog(QWidget* owner, const SettingsSource& settings);
