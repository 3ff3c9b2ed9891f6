#pragma once

class QWidget;

// The modal About dialog (template 103). Returns 1. UI thread only.
int ShowAboutDialog(QWidget* owner);
