/*
 * Checks how pictures are found in a folder, put in order and cut to a limit. The sorting tests
 * build their lists in memory with chosen names and times, sort a copy and compare the resulting
 * names, so they need no files. The listing tests create real entries in a scratch folder and look
 * at which names come back. Where the file system decides the order, a test either sorts the names
 * first or reads the directory itself to learn what to expect.
 */
#include "pipeline/PictureList.h"
#include "pipeline_stages/StageFixtures.h"
#include "platform/files/DirectorySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Times are 64-bit tick counts split into a low and a high half, low half first. A time of 1 << 33
// becomes low 0 and high 2.
PictureFile record(const std::string& name, uint64_t written = 0, uint64_t created = 0) {
    PictureFile picture;
    picture.attributes = FILE_ATTRIBUTE_ARCHIVE;
    picture.name = name;
    picture.modified = {static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
    picture.created = {static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    return picture;
}

std::vector<std::string> namesOf(const PictureList& list) {
    std::vector<std::string> names;
    for (const PictureFile& picture : list) {
        names.push_back(picture.name);
    }
    return names;
}

// Takes the list by value, so the caller's list keeps its order and each sort order can be tried
// from the same start.
std::vector<std::string> sorted(PictureList list, int order) {
    SortPictures(list, order);
    return namesOf(list);
}

void touch(const std::string& path) {
    // The files stay empty: the tests that use them look at names, never at contents.
    close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
}

// The names of `folder` matching *.jpg in the order the file system gives them.
std::vector<std::string> directoryOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A bare ".jpg" is left out by the length check. The comparison is case-sensitive, so this
        // helper suits only folders whose pictures end in lower-case .jpg.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

// GoogleTest makes a new fixture object for each test, so each one starts with a scratch folder of
// its own.
class PictureListTest : public ::testing::Test {
protected:
    std::vector<std::string> list(const std::string& folder,
                                  std::vector<std::string> patterns = {"*.jpg"}) {
        return namesOf(ListPictures(folder, patterns));
    }

    StageFolder folder_;
};

} // namespace

TEST(PictureListSort, NamesCompareByteWiseWithOnlyAsciiLettersFolded) {
    const PictureList list{record("img2.jpg"), record("IMG_1.jpg"),
                           record("b.jpg"),    record("img10.jpg"),
                           record("_x.jpg"),   record("\xc3\xa9t\xc3\xa9.jpg"),
                           record("A.jpg"),    record("z.jpg")};
    // '_' lies before the letters, digits compare as characters, and a byte above 127
    // compares unsigned, after every ASCII letter.
    const std::vector<std::string> ascending{
        "_x.jpg",   "A.jpg",     "b.jpg", "img10.jpg",
        "img2.jpg", "IMG_1.jpg", "z.jpg", "\xc3\xa9t\xc3\xa9.jpg"};
    EXPECT_EQ(sorted(list, 2), ascending);
    // No two names are equal here, so the descending order must be the exact reverse of the
    // ascending one.
    EXPECT_EQ(sorted(list, 3), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST(PictureListSort, ByModificationOrCreationTimeAndOtherwiseNotAtAll) {
    // The modification times rise in the order a, c, b, d, the creation times in the order d, b,
    // c, a. The low half of d's modification time is 0, so comparing low halves first would
    // wrongly put it in front.
    const PictureList list{record("b.jpg", 30, 1), record("a.jpg", 10, 3), record("c.jpg", 20, 2),
                           record("d.jpg", 1ull << 33, 0)}; // the high half counts first
    EXPECT_EQ(sorted(list, 0), (std::vector<std::string>{"a.jpg", "c.jpg", "b.jpg", "d.jpg"}));
    EXPECT_EQ(sorted(list, 1), (std::vector<std::string>{"d.jpg", "b.jpg", "c.jpg", "a.jpg"}));
    // With these values the list keeps the order it came in, b before a, rather than falling back
    // to sorting by name.
    for (int order : {6, -1, 99}) {
        EXPECT_EQ(sorted(list, order),
                  (std::vector<std::string>{"b.jpg", "a.jpg", "c.jpg", "d.jpg"}));
    }
}

TEST(PictureListSort, NaturalOrderTakesNumbersAsNumbersAndIgnoresCase) {
    const PictureList list{record("img10.jpg"),  record("IMG2.jpg"),     record("img1.jpg"),
                           record("img02b.jpg"), record("img2a.jpg"),    record("b.jpg"),
                           record("A.jpg"),      record("img002.jpg"),
                           record("img99999999999999999999999.jpg"),     record("img100.jpg")};
    // The digits of IMG2, img002, img2a and img02b are all worth 2, so what follows decides: '.'
    // comes before 'a', and 'a' before 'b'. IMG2.jpg and img002.jpg still tie after that and are
    // settled by their bytes, 'I' before 'i'. The long row of nines doesn't fit in 64 bits and
    // must still sort as the largest number.
    EXPECT_EQ(sorted(list, 4),
              (std::vector<std::string>{"A.jpg", "b.jpg", "img1.jpg", "IMG2.jpg", "img002.jpg",
                                        "img2a.jpg", "img02b.jpg", "img10.jpg", "img100.jpg",
                                        "img99999999999999999999999.jpg"}));
}

TEST(PictureListSort, NaturalComparisonCases) {
    struct Case {
        const char* a;
        const char* b;
        // The expected sign: -1 when a comes first, 1 when b does, 0 for the same name. For "7"
        // and "07" the numbers are equal, and the byte '7' is above '0', hence 1.
        int sign;
    };
    for (const Case& c : std::vector<Case>{{"img2", "img10", -1},
                                           {"IMG2", "img10", -1},
                                           {"a", "B", -1},
                                           {"x9y", "x9", 1},
                                           {"7", "07", 1}, // equal numbers: bytes decide
                                           {"same", "same", 0},
                                           {"", "a", -1},
                                           {"a1b2", "a1b10", -1}}) {
        const int result = CompareNamesNaturally(c.a, c.b);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST(PictureListSort, TakenOrderUsesTheCaptureTimeThenTheModifiedTimeThenTheName) {
    constexpr uint64_t TicksPerSecond = 10000000;
    // File times count ticks of 100 ns from 1601. This is the distance from there to 1970, where
    // Unix seconds start.
    constexpr uint64_t Epoch = 11644473600ull * TicksPerSecond;
    // noexif.jpg has no capture time, so its modified time, second 1500 after 1970, places it
    // between the pictures taken at 1000 and 2000. The other records keep a modified time of 0,
    // which must not count because they have a capture time.
    PictureList list{record("c.jpg"), record("b10.jpg"), record("b9.jpg"),
                     record("noexif.jpg", Epoch + 1500 * TicksPerSecond), record("early.jpg")};
    list[0].taken = PictureTime{1000, 600000000}; // .6
    list[1].taken = PictureTime{2000, 0};
    list[2].taken = PictureTime{2000, 0};         // a tie: natural name order
    list[4].taken = PictureTime{1000, 500000000}; // .50, before .6
    EXPECT_EQ(sorted(list, SortByTakenTime),
              (std::vector<std::string>{"early.jpg", "c.jpg", "noexif.jpg", "b9.jpg", "b10.jpg"}));
}

TEST_F(PictureListTest, PlainSubfoldersAreLeftOutOthersListedLikeFiles) {
    touch(folder_.path + "a.jpg");
    touch(folder_.path + "B.JPG");
    touch(folder_.path + "c.png");
    mkdir((folder_.path + "plain.jpg").c_str(), 0755);
    mkdir((folder_.path + "locked.jpg").c_str(), 0555); // read-only: not exactly 0x10
    std::vector<std::string> names = list(folder_.path);
    // Directory order is up to the file system, so the names are sorted by bytes before comparing;
    // that puts 'B' before 'a'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.JPG", "a.jpg", "locked.jpg"}));
}

TEST_F(PictureListTest, SeveralPatternsEachIgnoringCase) {
    touch(folder_.path + "a.jpg");
    touch(folder_.path + "b.JPEG");
    touch(folder_.path + "c.png");
    std::vector<std::string> names = list(folder_.path, {"*.jpg", "*.jpeg"});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.JPEG"}));
    // The same folder with one pattern shows that "*.jpg" doesn't match b.JPEG; it was the second
    // pattern that brought it in.
    EXPECT_EQ(list(folder_.path, {"*.jpg"}), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(PictureListTest, TheLimitKeepsTheFirstInTheListsOrder) {
    for (int i = 0; i < 7; ++i) {
        // The numbers come out as 0, 4, 8, 1, 5, 9, 2: seven different names, not created in
        // ascending order.
        touch(folder_.path + "pic" + std::to_string(i * 37 % 11) + ".jpg");
    }
    const std::vector<std::string> order = directoryOrder(folder_.path);
    ASSERT_EQ(order.size(), 7u);

    // The limits cover exactly the number of files, one more than that, a cut in the middle and a
    // single picture. Limit 8 leaves out 0, limit 4 leaves out 3.
    for (uint32_t limit : {7u, 8u, 4u, 1u}) {
        PictureList pictures = ListPictures(folder_.path, {"*.jpg"});
        // The list must come in directory order before the cut, since the cut keeps whatever
        // stands first.
        EXPECT_EQ(namesOf(pictures), order);
        const size_t leftOut = KeepFirstPictures(pictures, limit);
        const size_t kept = std::min<size_t>(limit, 7);
        EXPECT_EQ(leftOut, 7 - kept);
        EXPECT_EQ(namesOf(pictures),
                  std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(kept)));
    }
}

// An empty folder, a missing folder and an empty set of patterns all give an empty list, not an
// error.
TEST_F(PictureListTest, NothingToListGivesAnEmptyList) {
    EXPECT_TRUE(list(folder_.path).empty());
    EXPECT_TRUE(list(folder_.path + "missing/").empty());
    EXPECT_TRUE(list(folder_.path, {}).empty());
}

TEST_F(PictureListTest, LongFoldersAreSearchedNotRefused) {
    std::string folder = folder_.path;
    // Each round adds 27 characters until the path has at least 300, beyond the 260 of Windows'
    // MAX_PATH. The folders are made one at a time because mkdir creates a single level per call.
    while (folder.size() < 300) {
        folder += "abcdefghijklmnopqrstuvwxyz/";
        mkdir(folder.c_str(), 0755);
    }
    touch(folder + "deep.jpg");
    EXPECT_EQ(list(folder), (std::vector<std::string>{"deep.jpg"}));
}
