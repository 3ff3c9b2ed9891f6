/*
 * Runs SearchFolder against real files, folders, links and a pipe in a scratch folder, and checks
 * FILETIME conversion and comparison. The fixture's make() or direct system calls fill the folder;
 * search() then turns the returned list into a map keyed by name and fails on a name returned
 * twice. That map sorts by name, so the test about listing order calls SearchFolder itself.
 */
#include "platform/files/DirectorySearch.h"
#include "platform/files/FileTimes.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class DirectorySearchTest : public ::testing::Test {
protected:
    // Creates or empties the file, writes the content in one call and returns the full path, so
    // that a caller can go on to change mode, length or times. Empty content works too: write() of
    // zero bytes returns 0, which equals the size.
    std::string make(const std::string& name, const std::string& content = "x") {
        const std::string path = folder_ + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        return path;
    }

    // Searches `folder` (ending in '/') for one pattern or several.
    static std::map<std::string, FolderEntry> search(const std::string& folder,
                                                     std::vector<std::string> patterns) {
        std::map<std::string, FolderEntry> found;
        for (const FolderEntry& entry : SearchFolder(folder, patterns)) {
            // Has to come before the assignment: operator[] creates the key, and a second entry of
            // the same name would silently replace the first.
            EXPECT_EQ(found.count(entry.name), 0u) << "returned twice: " << entry.name;
            found[entry.name] = entry;
        }
        return found;
    }
    static std::map<std::string, FolderEntry> search(const std::string& folder,
                                                     const std::string& pattern) {
        return search(folder, std::vector<std::string>{pattern});
    }

    // Keys come out in byte order, so expected lists must be written that way: '.' (0x2E) before
    // 'I' (0x49) before 'a' (0x61).
    static std::vector<std::string> names(const std::map<std::string, FolderEntry>& found) {
        std::vector<std::string> list;
        for (const auto& [name, data] : found) {
            list.push_back(name);
        }
        return list;
    }

    ScratchFolder scratch_;
    // Must stay declared after scratch_: members are initialised in order of declaration, and this
    // one reads scratch_.path().
    std::string folder_ = scratch_.path() + '/';
};

uint64_t ticks(const FILETIME& time) {
    return FileTimeToUint64(time);
}

} // namespace

TEST_F(DirectorySearchTest, FindsMatchingEntriesIgnoringCase) {
    make("a.jpg");
    make("IMG_0001.JPG");
    make("c.png");
    make("d.jpeg");
    make(".hidden.jpg");
    mkdir((folder_ + "sub.jpg").c_str(), 0755);
    mkdir((folder_ + "other").c_str(), 0755);

    EXPECT_EQ(names(search(folder_, "*.jpg")),
              (std::vector<std::string>{".hidden.jpg", "IMG_0001.JPG", "a.jpg", "sub.jpg"}));
    EXPECT_EQ(names(search(folder_, "?.PNG")), (std::vector<std::string>{"c.png"}));
    // "." and ".." are never returned, whatever the pattern.
    EXPECT_EQ(search(folder_, "*").size(), 7u);
    // Of the seven entries, five files and two folders, just .hidden.jpg starts with a dot; a
    // count of 3 would mean that "." and ".." had slipped in.
    EXPECT_EQ(search(folder_, ".*").size(), 1u);
}

TEST_F(DirectorySearchTest, SeveralPatternsListEachMatchOnce) {
    make("a.jpg");
    make("b.JPEG");
    make("c.png");
    // a.jpg fits both *.jpg and a.*, which is the case that could list it twice.
    EXPECT_EQ(names(search(folder_, {"*.jpg", "*.jpeg", "a.*"})),
              (std::vector<std::string>{"a.jpg", "b.JPEG"}));
}

TEST_F(DirectorySearchTest, LongFoldersAndNamesAreListed) {
    std::string folder = folder_;
    // Each level adds 51 bytes, so the loop ends with a path of at least 600 bytes.
    while (folder.size() < 600) {
        folder += std::string(50, 'f') + '/';
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string name = std::string(250, 'n') + ".jpg"; // as long as a name may be
    close(open((folder + name).c_str(), O_WRONLY | O_CREAT, 0644));
    EXPECT_EQ(names(search(folder, "*.jpg")), (std::vector<std::string>{name}));
}

TEST_F(DirectorySearchTest, EntriesComeInTheFileSystemsOrder) {
    for (int i = 0; i < 40; ++i) {
        // 101 is prime and 7919 leaves 41 modulo it, so the 40 values of i give 40 different names
        // in scattered order: p0, p41, p82, p22 and so on.
        make("p" + std::to_string(i * 7919 % 101) + ".jpg");
    }
    std::vector<std::string> expected;
    // Nothing is created or removed between this listing and the one by SearchFolder, so both can
    // be expected to show the same order.
    DIR* dir = opendir(folder_.c_str());
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            expected.push_back(entry->d_name);
        }
    }
    closedir(dir);

    std::vector<std::string> order;
    for (const FolderEntry& entry : SearchFolder(folder_, {"*.jpg"})) {
        order.push_back(entry.name);
    }
    EXPECT_EQ(order, expected);
}

TEST_F(DirectorySearchTest, NothingMatchingOrNoFolderGivesNoSearch) {
    make("a.png");
    // A file that does not fit, a folder that does not exist and a list without patterns all give
    // an empty result.
    EXPECT_TRUE(SearchFolder(folder_, {"*.jpg"}).empty());
    EXPECT_TRUE(SearchFolder(folder_ + "missing/", {"*.jpg"}).empty());
    EXPECT_TRUE(SearchFolder(folder_, {}).empty());
}

TEST_F(DirectorySearchTest, AttributesFollowTheKindAndModeOfTheEntry) {
    make("plain.jpg");
    make(".dot.jpg");
    // The mode changes after the content is written, because make() needs to open the file for
    // writing.
    chmod(make("locked.jpg").c_str(), 0444);
    mkdir((folder_ + "dir.jpg").c_str(), 0755);
    mkdir((folder_ + ".dotdir.jpg").c_str(), 0755);
    mkdir((folder_ + "lockeddir.jpg").c_str(), 0555);

    const auto found = search(folder_, "*.jpg");
    // Flags add up: a file has ARCHIVE and a folder has DIRECTORY without it; a leading dot adds
    // HIDDEN, and a mode without write bits (0444, 0555) adds READONLY.
    const std::map<std::string, DWORD> expected{
        {"plain.jpg", FILE_ATTRIBUTE_ARCHIVE},
        {".dot.jpg", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"locked.jpg", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"dir.jpg", FILE_ATTRIBUTE_DIRECTORY},
        {".dotdir.jpg", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        {"lockeddir.jpg", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
    };
    // Equal sizes rule out extra entries; at() below throws for a missing name.
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [name, attributes] : expected) {
        EXPECT_EQ(found.at(name).attributes, attributes) << name;
    }
}

TEST_F(DirectorySearchTest, LinksAreFollowedAndOtherKindsLeftOut) {
    const std::string target = make("target.bin", "12345");
    symlink(target.c_str(), (folder_ + "link.jpg").c_str());
    symlink((folder_ + "nowhere").c_str(), (folder_ + "dangling.jpg").c_str());
    mkfifo((folder_ + "pipe.jpg").c_str(), 0644);

    const auto found = search(folder_, "*.jpg");
    // target.bin does not fit the pattern, the dangling link has nothing behind it and the pipe is
    // neither file nor folder, which leaves one link.
    ASSERT_EQ(names(found), (std::vector<std::string>{"link.jpg"}));
    EXPECT_EQ(found.at("link.jpg").attributes, FILE_ATTRIBUTE_ARCHIVE);
    // Five is the length of the target's content; the link's own size would be the length of the
    // path it holds.
    EXPECT_EQ(found.at("link.jpg").size, 5u);
}

TEST_F(DirectorySearchTest, SizesKeepAll64Bits) {
    make("small.jpg", "abcdef");
    const std::string big = make("big.jpg", "");
    // 5 GiB + 7 is 5368709127, above the 32-bit limit of 4294967295; cut to 32 bits it would read
    // 1073741831.
    ASSERT_EQ(truncate(big.c_str(), (5LL << 30) + 7), 0); // sparse: costs no disk
    const auto found = search(folder_, "*.jpg");
    EXPECT_EQ(found.at("small.jpg").size, 6u);
    EXPECT_EQ(found.at("big.jpg").size, (5ull << 30) + 7);
}

TEST_F(DirectorySearchTest, TimesAreHundredNanosecondsSince1601AndOrderCorrectly) {
    const std::string older = make("older.jpg");
    const std::string newer = make("newer.jpg");
    // Parts below 100 ns are dropped: 123456789 ns becomes 1234567 ticks and 250 ns becomes 2. The
    // newer mtime lies 100 ns later, the smallest step a FILETIME can show.
    const timespec olderTimes[2] = {{1000000000, 250}, {1200000000, 123456789}}; // atime, mtime
    const timespec newerTimes[2] = {{1000000000, 0}, {1200000000, 123456889}};
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), olderTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), newerTimes, 0), 0);

    const auto found = search(folder_, "*.jpg");
    const FolderEntry& a = found.at("older.jpg");
    const FolderEntry& b = found.at("newer.jpg");
    // 11644473600 is the number of seconds from 1601 to 1970, and 10000000 the number of ticks in
    // a second.
    EXPECT_EQ(ticks(a.modified), (1200000000ull + 11644473600ull) * 10000000ull + 1234567);
    EXPECT_EQ(ticks(a.accessed), (1000000000ull + 11644473600ull) * 10000000ull + 2);
    EXPECT_EQ(CompareFileTime(&a.modified, &b.modified), -1);
    EXPECT_EQ(CompareFileTime(&b.modified, &a.modified), 1);
    EXPECT_EQ(CompareFileTime(&a.modified, &a.modified), 0);
}

TEST_F(DirectorySearchTest, CreationTimeIsTheBirthTimeWhereTheFileSystemKeepsOne) {
    const std::string path = make("born.jpg");
    const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}}; // year 2000
    // utimensat sets the access and modification times but not the birth time, so modified ends up
    // long before created.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    struct statx info {};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info), 0);

    const FolderEntry data = search(folder_, "*.jpg").at("born.jpg");
    // The bit is set in stx_mask only when a birth time was supplied; without it the modification
    // time is expected in its place.
    if (info.stx_mask & STATX_BTIME) {
        const FILETIME birth = UnixTimeToFileTime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
        EXPECT_EQ(ticks(data.created), ticks(birth));
        EXPECT_EQ(CompareFileTime(&data.modified, &data.created), -1);
    } else {
        EXPECT_EQ(ticks(data.created), ticks(data.modified));
    }
}

TEST_F(DirectorySearchTest, FolderMayEndInEitherSeparatorOrBeEmpty) {
    make("one.jpg");
    std::string withBackslash = folder_;
    withBackslash.back() = '\\';
    EXPECT_EQ(names(search(withBackslash, "*.jpg")), (std::vector<std::string>{"one.jpg"}));

    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    // An empty folder means the current directory. That directory belongs to the whole process, so
    // the test goes back before it checks the result.
    const auto here = search("", "*.JPG");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(names(here), (std::vector<std::string>{"one.jpg"}));
}

TEST(FileTimes, ConversionAndComparison) {
    // The first value is 11644473600 * 10000000. The start of 1601 itself is 0, and one second
    // earlier is also held at 0 instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(FileTimeToUint64(UnixTimeToFileTime(0, 0)), 116444736000000000ull);
    EXPECT_EQ(FileTimeToUint64(UnixTimeToFileTime(-11644473600LL, 0)), 0u);
    EXPECT_EQ(FileTimeToUint64(UnixTimeToFileTime(-11644473601LL, 0)), 0u);
    // The high half decides before the low half.
    const FILETIME a{0xFFFFFFFFu, 1};
    const FILETIME b{0, 2};
    // a is 2^33 - 1 and b is 2^33, one tick apart; comparing the low halves first would put a
    // after b.
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
}
