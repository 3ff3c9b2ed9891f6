// Local (Unix) sockets in a folder of any length. A socket's address holds at most 107
// bytes of path, and a session's runtime folder may be longer than that. The socket still
// lives in that folder, so the folder's own permissions keep other users out: it is
// reached through a handle on the folder (/proc/self/fd/N/NAME), a path of the same file
// that does not spell the folder out. No abstract-namespace names, which anyone may take.
#pragma once

#include <cstdint>
#include <string>

class SocketFolder {
public:
    explicit SocketFolder(const std::string& folder);
    ~SocketFolder();
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;

    // A path for socket `name` in the folder that fits a socket address, with room for
    // what Qt adds while it sets a socket up (a private folder "NAME-XXXXXX/s" beside it):
    // the plain path when it fits, else one through the folder's handle. Empty when
    // neither fits or the folder cannot be opened.
    std::string SocketPath(const std::string& name) const;

private:
    std::string folder_;
    int handle_ = -1; // the folder, for paths through it; -1 when it cannot be opened
};

// The longest path a socket address takes.
size_t LongestSocketPath();

// Whether the process at the other end of the connected local socket `descriptor` runs
// as this process's user (as the kernel recorded it when the peer connected or listened).
bool SocketPeerIsThisUser(intptr_t descriptor);
