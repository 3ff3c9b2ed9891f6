// The program's dialog templates: the main window, About, Configure and Select Codec.
#pragma once

#include "platform/ui/DialogTemplate.h"

// Templates 102 (main window), 103 (About), 104 (Configure), 113 (Select Codec); nullptr
// for any other id.
const DialogTemplate* FindDialogTemplate(int id);
