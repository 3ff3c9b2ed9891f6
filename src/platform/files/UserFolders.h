// The account's folders: its home, whether a folder can be written, and making folders
// only the user can enter.
#pragma once

#include <string>

// $HOME, else the account's home from the user database; empty when neither is known.
std::string UserHomeFolder();

// True when the user may create files in `folder`.
bool FolderWritable(const std::string& folder);

// Makes `folder` and the folders above it that are missing, each readable by the user
// alone (0700). A failure shows later, as a failed write into it.
void CreatePrivateFolders(const std::string& folder);
