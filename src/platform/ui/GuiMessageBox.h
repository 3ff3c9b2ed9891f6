// The desktop's message-box presenter: every box, from any thread, is shown on the UI
// thread as a box without an owner window, and the calling thread waits for the answer.
#pragma once

#include "platform/ui/MessageBox.h"

// Shows `request` (text, shown caption, icon from its flags, one OK button) and returns
// IDOK. MB_SYSTEMMODAL keeps the box above every other window of the program.
int GuiMessageBoxPresenter(const MessageBoxRequest& request);

// Makes GuiMessageBoxPresenter the program's presenter; returns the previous one.
MessageBoxPresenter InstallGuiMessageBoxPresenter();
