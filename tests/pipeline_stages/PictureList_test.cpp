#include "pipeline/PictureList.h"
#include "pipeline_stages/StageFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

WIN32_FIND_DATAA record(const std::string& name, uint64_t written = 0, uint64_t created = 0) {
    WIN32_FIND_DATAA data{};
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    std::strncpy(data.cFileName, name.c_str(), sizeof(data.cFileName) - 1);
    data.ftLastWriteTime = {static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
    data.ftCreationTime = {static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    return data;
}

std::vector<std::string> namesOf(const std::vector<WIN32_FIND_DATAA>& list, size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(list[i].cFileName);
    }
    return names;
}

std::vector<std::string> sorted(std::vector<WIN32_FIND_DATAA> list, int order) {
    SortPictureList(list.data(), static_cast<uint32_t>(list.size()), order);
    return namesOf(list, list.size());
}

void touch(const std::string& path) {
    close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
}

// The names of `folder` matching *.jpg in the order the file system gives them.
std::vector<std::string> directoryOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

class PictureListTest : public ::testing::Test {
protected:
    void SetUp() override { MaxFiles = 32700; }
    void TearDown() override { MaxFiles = 32700; }

    // Fills a list of `capacity` records from the scratch folder.
    std::vector<std::string> fill(uint32_t capacity, const std::string& folder,
                                  const std::string& pattern = "*.jpg") {
        WIN32_FIND_DATAA* list = AllocatePictureList(capacity);
        EXPECT_NE(list, nullptr);
        const uint32_t count = FillPictureList(list, folder, pattern);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            names.push_back(list[i].cFileName);
        }
        ReleasePictureList(list);
        return names;
    }

    StageFolder folder_;
};

std::vector<size_t> requests;
void* failingAllocator(size_t bytes) {
    requests.push_back(bytes);
    return nullptr;
}
void* secondTimeLucky(size_t bytes) {
    requests.push_back(bytes);
    return requests.size() == 2 ? std::malloc(bytes) : nullptr;
}

} // namespace

TEST(PictureListSort, NamesCompareByteWiseWithOnlyAsciiLettersFolded) {
    const std::vector<WIN32_FIND_DATAA> list{record("img2.jpg"), record("IMG_1.jpg"),
                                             record("b.jpg"),    record("img10.jpg"),
                                             record("_x.jpg"),   record("\xc3\xa9t\xc3\xa9.jpg"),
                                             record("A.jpg"),    record("z.jpg")};
    // '_' lies before the letters, digits compare as characters, and a byte above 127
    // compares unsigned, after every ASCII letter.
    const std::vector<std::string> ascending{
        "_x.jpg",   "A.jpg",     "b.jpg", "img10.jpg",
        "img2.jpg", "IMG_1.jpg", "z.jpg", "\xc3\xa9t\xc3\xa9.jpg"};
    EXPECT_EQ(sorted(list, 2), ascending);
    EXPECT_EQ(sorted(list, 3), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST(PictureListSort, ByModificationOrCreationTimeAndOtherwiseNotAtAll) {
    const std::vector<WIN32_FIND_DATAA> list{
        record("b.jpg", 30, 1), record("a.jpg", 10, 3), record("c.jpg", 20, 2),
        record("d.jpg", 1ull << 33, 0)}; // the high half counts first
    EXPECT_EQ(sorted(list, 0), (std::vector<std::string>{"a.jpg", "c.jpg", "b.jpg", "d.jpg"}));
    EXPECT_EQ(sorted(list, 1), (std::vector<std::string>{"d.jpg", "b.jpg", "c.jpg", "a.jpg"}));
    for (int order : {4, -1, 99}) {
        EXPECT_EQ(sorted(list, order),
                  (std::vector<std::string>{"b.jpg", "a.jpg", "c.jpg", "d.jpg"}));
    }
}

TEST_F(PictureListTest, PlainSubfoldersAreLeftOutOthersListedLikeFiles) {
    touch(folder_.path + "a.jpg");
    touch(folder_.path + "B.JPG");
    touch(folder_.path + "c.png");
    mkdir((folder_.path + "plain.jpg").c_str(), 0755);
    mkdir((folder_.path + "locked.jpg").c_str(), 0555); // read-only: not exactly 0x10
    std::vector<std::string> names = fill(100, folder_.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.JPG", "a.jpg", "locked.jpg"}));
}

TEST_F(PictureListTest, TheLimitKeepsTheFirstEntriesInDirectoryOrder) {
    for (int i = 0; i < 7; ++i) {
        touch(folder_.path + "pic" + std::to_string(i * 37 % 11) + ".jpg");
    }
    const std::vector<std::string> order = directoryOrder(folder_.path);
    ASSERT_EQ(order.size(), 7u);

    EXPECT_EQ(fill(7, folder_.path), order); // exactly the limit: all of them
    EXPECT_EQ(MaxFiles.load(), 7u);
    EXPECT_EQ(fill(4, folder_.path), std::vector<std::string>(order.begin(), order.begin() + 4));
    EXPECT_EQ(fill(1, folder_.path), std::vector<std::string>(order.begin(), order.begin() + 1));
}

TEST_F(PictureListTest, NothingToListGivesZero) {
    EXPECT_TRUE(fill(10, folder_.path).empty());
    EXPECT_TRUE(fill(10, folder_.path + "missing/").empty());
    EXPECT_EQ(FillPictureList(nullptr, folder_.path, "*.jpg"), 0u);
}

TEST_F(PictureListTest, LongSearchStringsAreSearchedNotRefused) {
    std::string folder = folder_.path;
    while (folder.size() < 300) {
        folder += "abcdefghijklmnopqrstuvwxyz/";
        mkdir(folder.c_str(), 0755);
    }
    touch(folder + "deep.jpg");
    EXPECT_EQ(fill(10, folder), (std::vector<std::string>{"deep.jpg"}));
}

TEST_F(PictureListTest, AllocationRetriesInStepsOf1024) {
    requests.clear();
    EXPECT_EQ(AllocatePictureList(2048, failingAllocator), nullptr);
    EXPECT_EQ(requests, (std::vector<size_t>{2048 * 320, 1024 * 320}));
    EXPECT_EQ(MaxFiles.load(), 0u);

    requests.clear();
    EXPECT_EQ(AllocatePictureList(1000, failingAllocator), nullptr);
    EXPECT_EQ(requests, (std::vector<size_t>{1000 * 320}));
    EXPECT_EQ(MaxFiles.load(), 0u); // never wraps round

    requests.clear();
    WIN32_FIND_DATAA* list = AllocatePictureList(3000, secondTimeLucky);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(requests, (std::vector<size_t>{3000 * 320, 1976 * 320}));
    EXPECT_EQ(MaxFiles.load(), 1976u);
    ReleasePictureList(list);

    requests.clear();
    EXPECT_EQ(AllocatePictureList(0xFFFFFFFFu, failingAllocator), nullptr);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), size_t{0xFFFFFFFFu} * 320); // 64-bit, not cut to 32
}
