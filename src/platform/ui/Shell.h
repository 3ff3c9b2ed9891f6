// The desktop's shell services: open a document or link, the help viewer, event sounds.
#pragma once

#include <functional>
#include <string>

// Opens a file, a "url:<address>" or "mailto:..." link with the desktop's program for it,
// passed as one argument, never through a shell. Returns a value above 32 on success and
// 32 or less on failure, as the platform's ShellExecute.
int ShellOpen(const std::string& target);

// Tests capture what would be opened: while a hook is installed it answers instead.
using ShellOpenHook = std::function<int(const std::string& target)>;
ShellOpenHook SetShellOpenHook(ShellOpenHook hook);

// Shows `topic` ("index.html", "configure/index.html") of the program's help pages in the
// desktop's browser; nothing happens when there is no help or no browser.
void ShowHelpTopic(const std::string& topic);

// Plays the application sound event (e.g. "KinoloomFinished") without waiting; the theme's
// default sound when none is assigned; no sound system is not an error.
void PlayEventSound(const std::string& eventName);
