// The desktop's message-box presenter: every box, from any thread, is shown on the UI
// thread over the program's window (the desktop keeps it with that window, in its
// taskbar entry and its place), and the calling thread waits for the answer.
#pragma once

#include "platform/ui/MessageBox.h"

#include <functional>

class QWidget;

// The window a box belongs to when it is shown (nullptr: none), asked on the UI thread.
using MessageBoxOwner = std::function<QWidget*()>;

// Shows `request` (text, shown caption, icon from its flags, OK or Yes and No with the
// default button its flags name) over `owner` and returns the answer. MB_SYSTEMMODAL
// keeps the box above every other window of the program.
int GuiMessageBoxPresenter(const MessageBoxRequest& request, const MessageBoxOwner& owner);

// Makes GuiMessageBoxPresenter with `owner` the program's presenter; returns the previous one.
MessageBoxPresenter InstallGuiMessageBoxPresenter(MessageBoxOwner owner = {});
