// Asks the user for a folder with the desktop's folder chooser (file-system folders only).
#pragma once

#include <functional>
#include <optional>
#include <string>

class FolderBrowser {
public:
    FolderBrowser() = default;
    virtual ~FolderBrowser();

    // `folder` in: the folder the chooser opens at; out: the chosen folder. Returns 1 when
    // a folder was chosen and written to `folder`, 0 otherwise (buffer unchanged).
    // `extraFlags` is kept for callers' symmetry with the platform call; none are defined.
    int Browse(std::string& folder, const std::string& title, unsigned extraFlags);
};

// Tests answer instead of the chooser: given the start folder and the title, the chosen
// folder or nothing for a cancelled choice. Returns the previous hook.
using FolderChooserHook = std::function<std::optional<std::string>(const std::string& startFolder,
                                                                   const std::string& title)>;
FolderChooserHook SetFolderChooserHook(FolderChooserHook hook);
