#include "platform/sockets/LocalSocketPath.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Qt binds in a private folder "PATH-XXXXXX/s" beside the socket, then renames it into place.
constexpr size_t QtSetUpRoom = 9;

bool fits(const std::string& path) {
    return !path.empty() && path.size() + QtSetUpRoom <= LongestSocketPath();
}

} // namespace

size_t LongestSocketPath() {
    return sizeof(sockaddr_un::sun_path) - 1;
}

SocketFolder::SocketFolder(const std::string& folder)
    // O_PATH: a handle for reaching into the folder, not for reading it.
    : folder_(folder), handle_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

SocketFolder::~SocketFolder() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

std::string SocketFolder::SocketPath(const std::string& name) const {
    const std::string plain = folder_ + "/" + name;
    if (fits(plain)) {
        return plain;
    }
    if (handle_ < 0) {
        return {};
    }
    const std::string throughHandle = "/proc/self/fd/" + std::to_string(handle_) + "/" + name;
    return fits(throughHandle) ? throughHandle : std::string();
}

bool SocketPeerIsThisUser(intptr_t descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer) {
        return false;
    }
    return peer.uid == ::geteuid();
}
