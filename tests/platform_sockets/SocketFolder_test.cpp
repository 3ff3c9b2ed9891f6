// Local sockets in folders of any length: a real socket bound and reached at the path
// SocketFolder gives, which lands in the folder itself however deep it is.
#include "platform/sockets/LocalSocketPath.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns a listening descriptor that the caller closes. The path must fit sun_path together with
// its NUL, which the copy includes.
int boundSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

// Succeeds without anyone calling accept: the kernel completes a stream connection once it is
// queued in the listener's backlog.
bool connects(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST(SocketFolder, ASocketLandsInTheFolderWhateverItsLength) {
    ScratchFolder scratch;
    std::string deep = scratch / "runtime";
    // Ends at 300 characters or more, far beyond what sun_path can hold, while each single folder
    // name stays short enough for the file system.
    while (deep.size() < 300) {
        deep += "/deeper-than-a-socket-address-holds";
    }
    for (const std::string& folder : {std::string(scratch.path()), deep}) {
        SCOPED_TRACE(std::to_string(folder.size()) + " characters");
        fs::create_directories(folder);
        const SocketFolder sockets(folder);
        const std::string path = sockets.SocketPath("Kinoloom-:0");
        ASSERT_FALSE(path.empty());
        EXPECT_LE(path.size(), LongestSocketPath());
        // Checks both directions: a folder below 64 characters gets the plain joined path, and a
        // longer one must get a different path.
        EXPECT_EQ(path == folder + "/Kinoloom-:0", folder.size() < 64) << path;
        const int listener = boundSocket(path);
        struct stat info {};
        // Looks under the folder's real name, however long, because the length limit applies to
        // socket addresses and not to ordinary file calls. This proves that a substitute path
        // leads to the same place.
        ASSERT_EQ(lstat((folder + "/Kinoloom-:0").c_str(), &info), 0) << "not in the folder";
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_TRUE(connects(path));
        close(listener);
    }
    EXPECT_TRUE(SocketFolder(deep + "/missing").SocketPath("x").empty())
        << "too long a path to a folder that cannot be opened";
}

TEST(SocketFolder, APeerOfThisProcessIsOfThisUser) {
    int pair[2];
    // This process creates both ends, so the peer's user is its own.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(SocketPeerIsThisUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(SocketPeerIsThisUser(-1)) << "no socket, no peer";
}

} // namespace
