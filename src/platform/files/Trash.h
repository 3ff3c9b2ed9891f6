// Moving a file to the user's trash, as the desktop's file manager does.
//
// The freedesktop.org trash: the file goes to $XDG_DATA_HOME/Trash/files (default
// ~/.local/share/Trash) under a free name, with a matching info/<name>.trashinfo that
// records its original path and the deletion time, so the desktop can restore it. Where
// there is no usable trash (no home, a relative data folder, the file on another file
// system than the trash) the file is deleted instead. No messages, no questions.
#pragma once

#include <string>

// Non-zero when the file is gone from `path` (moved to the trash or deleted); 0 when it
// is still there (it did not exist, or could not be removed).
int MoveFileToTrash(const std::string& path);

// The trash folder this user's files go to, or empty when there is none. Holds "files/"
// and "info/".
std::string UserTrashFolder();
