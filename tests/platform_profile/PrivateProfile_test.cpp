/*
 * Exercises the private-profile functions on a real settings.ini in a scratch folder. The
 * fixture's put and content touch the file directly, while text, number and write go through the
 * functions under test, so a test can fix the exact bytes on one side and check the other. Reading
 * rules come first, then where written lines land, removal and refused names, and last what
 * replacing the file does to permissions, parallel readers, links and failures. GoogleTest builds
 * a new fixture object for each test, so no settings carry over from one to the next.
 */
#include "platform/profile/PrivateProfile.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PrivateProfileTest : public ::testing::Test {
protected:
    // A test may leave the folder read-only; the scratch folder must still go.
    void TearDown() override {
        // Runs before scratch_ is destroyed, so the folder is writable again by then, even when a
        // test stopped before restoring the rights itself.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    }

    void put(const std::string& content) { WriteTextFile(path_, content); }
    std::string content() const { return ReadTextFile(path_); }
    // The '#' filling makes the count check meaningful: strlen equals the returned count only if
    // the terminator stands right behind the copied text. Reading "x" must return 1 and leave x,
    // NUL, then '#'. size must be at least 1, as with 0 no terminator is written.
    std::string text(const char* section, const char* key, const char* defaultText = "dflt",
                     DWORD size = 260) {
        std::vector<char> buffer(size + 1, '#');
        const DWORD count =
            GetPrivateProfileStringA(section, key, defaultText, buffer.data(), size, path_.c_str());
        EXPECT_EQ(count, std::strlen(buffer.data()));
        return buffer.data();
    }
    // The platform call returns an unsigned number, so a stored -3 arrives as 4294967293 and the
    // cast turns it back. The default of -7 keeps "default used" apart from "read as 0".
    int number(const char* section, const char* key, int defaultNumber = -7) {
        return static_cast<int>(GetPrivateProfileIntA(section, key, defaultNumber, path_.c_str()));
    }
    // A null value removes the key, and a null key removes the whole section.
    bool write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, path_.c_str()) != 0;
    }

    // Must stay the first member: folder_ and path_ are initialised from it, and members are built
    // in the order they are declared.
    ScratchFolder scratch_;
    fs::path folder_ = scratch_.path();
    std::string path_ = scratch_ / "settings.ini";
};

TEST_F(PrivateProfileTest, SectionsAndKeysAreFoundWithoutRegardToCase) {
    put("[config]\njpgpath=C:\\Pictures\n[Codec]\nfccHandler=1234\n");
    EXPECT_EQ(text("Config", "JPGPath"), "C:\\Pictures");
    EXPECT_EQ(text("CONFIG", "JpgPath"), "C:\\Pictures");
    EXPECT_EQ(number("codec", "FCCHANDLER"), 1234);
}

TEST_F(PrivateProfileTest, MissingFileSectionOrKeyGiveTheDefault) {
    EXPECT_EQ(text("Config", "JPGPath"), "dflt") << "no file";
    EXPECT_EQ(number("Config", "MaxFiles", 32700), 32700);
    // MaxFiles stands in the section after Config, so a search that ran past the end of Config
    // would return 5 instead of the default.
    put("[Config]\nJPGPath=x\n[Other]\nMaxFiles=5\n");
    EXPECT_EQ(text("Missing", "JPGPath"), "dflt") << "no section";
    EXPECT_EQ(text("Config", "Missing"), "dflt") << "no key";
    EXPECT_EQ(number("Config", "MaxFiles", 32700), 32700) << "key of another section";
    EXPECT_EQ(text("Config", "JPGPath", nullptr), "x");
    EXPECT_EQ(text("Config", "Missing", nullptr), "") << "null default";
    EXPECT_EQ(text("Config", "Missing", "*.jpg   "), "*.jpg") << "trailing blanks of a default";
    EXPECT_FALSE(fs::exists(folder_ / "nothing.ini"));
}

TEST_F(PrivateProfileTest, KeysBeforeAnySectionAndCommentsNeverMatch) {
    // Asking for ";JPGPath" by its full name must fail too: a comment line is no key, whatever
    // name is looked up.
    put("JPGPath=stray\n[Config]\n;JPGPath=commented\n  ; MaxFiles=1\n");
    EXPECT_EQ(text("Config", "JPGPath"), "dflt");
    EXPECT_EQ(text("Config", ";JPGPath"), "dflt");
    EXPECT_EQ(number("Config", "MaxFiles"), -7);

    put("[Config]\nA=1\n[Codec\nB=2\n");
    EXPECT_EQ(text("Config", "B"), "2") << "an unclosed '[' opens no section";
    EXPECT_EQ(text("Codec", "B"), "dflt");
}

TEST_F(PrivateProfileTest, FirstOfEqualSectionsAndKeysWins) {
    // The sections are equal apart from case and are not merged: B exists only in the second one,
    // so it stays out of reach.
    put("[Config]\nA=1\na=2\n[CONFIG]\nA=3\nB=4\n");
    EXPECT_EQ(text("Config", "A"), "1");
    EXPECT_EQ(text("Config", "B"), "dflt") << "only the first section is searched";
}

TEST_F(PrivateProfileTest, TextValuesAreTrimmedAndUnquoted) {
    struct Case {
        const char* stored;
        const char* read;
    };
    // Blanks are trimmed first, then one matching pair of quotes is removed, and nothing is
    // trimmed after that, which is why " inner blanks " keeps its blanks. A lone or mixed quote is
    // no pair and stays. In "x=y" only the first '=' of the line separates key from value.
    const Case cases[] = {
        {"plain", "plain"},
        {"  padded\t ", "padded"},
        {"\"quoted value\"", "quoted value"},
        {"'single'", "single"},
        {"  \" inner blanks \"  ", " inner blanks "},
        {"\"unbalanced", "\"unbalanced"},
        {"\"mixed'", "\"mixed'"},
        {"\"", "\""},
        {"a \"b\" c", "a \"b\" c"},
        {"x=y", "x=y"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The blanks around Key check in every case that the stored name is trimmed as well.
        put(std::string("[S]\n  Key  =") + c.stored + "\n");
        EXPECT_EQ(text("S", "Key"), c.read) << "stored: [" << c.stored << "]";
    }
}

TEST_F(PrivateProfileTest, KeyWithoutEqualsSignReadsEmpty) {
    // The key counts as present with an empty value: the text is "" rather than "dflt", whereas an
    // integer read from an empty value falls back to its default.
    put("[S]\nLonely\n");
    EXPECT_EQ(text("S", "Lonely"), "");
    EXPECT_EQ(number("S", "Lonely", 9), 9);
}

TEST_F(PrivateProfileTest, TextIsCutToTheBufferLessOne) {
    const std::string longValue(300, 'v');
    put("[S]\nKey=" + longValue + "\n");
    // The default size of 260 leaves room for 259 characters and the terminator, so 41 of the 300
    // are cut. The later value of exactly 259 must come back whole.
    EXPECT_EQ(text("S", "Key"), std::string(259, 'v'));
    EXPECT_EQ(text("S", "Key", "", 1), "");
    EXPECT_EQ(text("S", "Missing", "abcdef", 4), "abc") << "the default is cut too";
    put("[S]\nKey=" + std::string(259, 'w') + "\n");
    EXPECT_EQ(text("S", "Key"), std::string(259, 'w'));
    char untouched = '#';
    // Called directly because size 0 writes nothing, not even a terminator, and text() would then
    // run strlen over unterminated memory.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", &untouched, 0, path_.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST_F(PrivateProfileTest, IntegerIsTheDecimalNumberAtTheStart) {
    struct Case {
        const char* stored;
        int read;
    };
    // Only an empty or blank value gives the default -7; text without a leading number gives 0.
    // Reading stops at the first character that is no digit, so "0x10" is 0, and a sign must touch
    // its digits, so "- 4" is 0. Quotes are removed first, as for text. 4294967297 is 2^32 + 1 and
    // wraps to 1.
    const Case cases[] = {
        {"42", 42},       {"12.5", 12},   {"abc", 0},        {"7abc", 7}, {"-3", -3}, {"+8", 8},
        {"  15  ", 15},   {"\"21\"", 21}, {"0x10", 0},       {"- 4", 0},  {"", -7},   {"   ", -7},
        {"32700", 32700}, {"-", 0},       {"4294967297", 1}, // wraps like the platform's 32-bit
                                                             // reading
    };
    for (const Case& c : cases) {
        put(std::string("[S]\nKey=") + c.stored + "\n");
        EXPECT_EQ(number("S", "Key"), c.read) << "stored: [" << c.stored << "]";
    }
}

TEST_F(PrivateProfileTest, CrlfFilesReadLikeLfFiles) {
    // The blank before the CR must go as well, so the CR may not shield it from trimming.
    put("[Config]\r\nJPGPath=/pics/ \r\nFramesPerSec=12\r\n");
    EXPECT_EQ(text("Config", "JPGPath"), "/pics/");
    EXPECT_EQ(number("Config", "FramesPerSec"), 12);
}

TEST_F(PrivateProfileTest, FirstWriteCreatesTheFile) {
    EXPECT_TRUE(write("Config", "JPGPath", "/pictures/"));
    EXPECT_EQ(content(), "[Config]\nJPGPath=/pictures/\n");
    EXPECT_TRUE(write("Codec", "fccHandler", "0"));
    // A new section is set off from the one before by an empty line; the first section of a new
    // file gets none.
    EXPECT_EQ(content(), "[Config]\nJPGPath=/pictures/\n\n[Codec]\nfccHandler=0\n");
    EXPECT_EQ(text("Codec", "fccHandler"), "0");
}

TEST_F(PrivateProfileTest, WriteReplacesInPlaceAndKeepsEveryOtherLine) {
    const std::string before = "; written by hand\n"
                               "[Config]\n"
                               "JPGPath=/old/\n"
                               "Unknown = kept as is \n"
                               "; a comment in the section\n"
                               "\n"
                               "[Codec]\n"
                               "fccHandler=1145656899\n";
    put(before);
    // The names are given in lower case on purpose: the line found keeps its stored spelling
    // JPGPath and only the value changes.
    EXPECT_TRUE(write("config", "jpgpath", "/new/"));
    EXPECT_EQ(content(), "; written by hand\n"
                         "[Config]\n"
                         "JPGPath=/new/\n"
                         "Unknown = kept as is \n"
                         "; a comment in the section\n"
                         "\n"
                         "[Codec]\n"
                         "fccHandler=1145656899\n");
}

TEST_F(PrivateProfileTest, NewKeyGoesAfterTheLastKeyOfItsSection) {
    // The comment and the empty line at the end of Config belong to what follows, so the new key
    // goes right behind A=1 and not directly before [Codec].
    put("[Config]\nA=1\n; about B\n\n[Codec]\nC=3\n");
    EXPECT_TRUE(write("Config", "New", "x"));
    EXPECT_EQ(content(), "[Config]\nA=1\nNew=x\n; about B\n\n[Codec]\nC=3\n");
    EXPECT_TRUE(write("Codec", "D", "4"));
    EXPECT_EQ(content(), "[Config]\nA=1\nNew=x\n; about B\n\n[Codec]\nC=3\nD=4\n");
}

TEST_F(PrivateProfileTest, WriteIntoAnEmptySectionAndAfterAnUnterminatedLastLine) {
    // The missing line end has to be added before the new text, or the result would be
    // "[Config]A=1".
    put("[Config]");
    EXPECT_TRUE(write("Config", "A", "1"));
    EXPECT_EQ(content(), "[Config]\nA=1\n");
    put("[Config]\nA=1");
    EXPECT_TRUE(write("Other", "B", "2"));
    EXPECT_EQ(content(), "[Config]\nA=1\n\n[Other]\nB=2\n");
}

TEST_F(PrivateProfileTest, CrlfFileKeepsCrlf) {
    // The line ending is taken from the file, also for the lines a write adds: the new key, the
    // empty separator line and the new section header.
    put("[Config]\r\nA=1\r\n");
    EXPECT_TRUE(write("Config", "A", "2"));
    EXPECT_TRUE(write("Config", "B", "3"));
    EXPECT_TRUE(write("Codec", "C", "4"));
    EXPECT_EQ(content(), "[Config]\r\nA=2\r\nB=3\r\n\r\n[Codec]\r\nC=4\r\n");
}

TEST_F(PrivateProfileTest, NullValueRemovesKeyAndNullKeyRemovesSection) {
    put("[Config]\nA=1\nB=2\n[Codec]\nC=3\n");
    EXPECT_TRUE(write("Config", "A", nullptr));
    EXPECT_EQ(content(), "[Config]\nB=2\n[Codec]\nC=3\n");
    EXPECT_TRUE(write("Config", nullptr, nullptr));
    EXPECT_EQ(content(), "[Codec]\nC=3\n");
    EXPECT_TRUE(write("Nowhere", "X", nullptr)) << "removing what is not there is no failure";
    EXPECT_EQ(content(), "[Codec]\nC=3\n");
}

TEST_F(PrivateProfileTest, ValuesWithLineBreaksAreRefusedAndChangeNothing) {
    put("[Config]\nJPGPath=/old/\n");
    // Written as it stands, this value would add a second line that reads back as a key Verbose of
    // its own.
    EXPECT_FALSE(write("Config", "JPGPath", "/evil/\nVerbose=1"));
    EXPECT_FALSE(write("Config", "JPGPath", "/evil/\r"));
    EXPECT_FALSE(write("Config", "Bad\nKey", "1"));
    EXPECT_FALSE(write("Con]fig", "A", "1"));
    // This would be stored as "A=B=1" and read back as key A with the value "B=1".
    EXPECT_FALSE(write("Config", "A=B", "1"));
    EXPECT_EQ(content(), "[Config]\nJPGPath=/old/\n");
}

// Each of these keys would be read back as something else: a section, a comment, a key
// cut at its '=', a second line.
TEST_F(PrivateProfileTest, KeysThatCannotBeReadBackAreRefused) {
    put("[Config]\nA=1\n");
    for (const char* key : {"[Codec]", "[x", " [x", ";comment", "\t;x", "=", "A=B", "x\ny", "x\r"}) {
        EXPECT_FALSE(write("Config", key, "1")) << key;
        // Removal is refused for the same names, so the key is checked whether or not there is a
        // value to store.
        EXPECT_FALSE(write("Config", key, nullptr)) << key;
    }
    EXPECT_EQ(content(), "[Config]\nA=1\n");
    EXPECT_TRUE(write("Config", "x[y;z", "2")) << "'[' and ';' inside a key are fine";
    EXPECT_EQ(GetPrivateProfileIntA("Config", "x[y;z", 0, path_.c_str()), 2u);
}

// The writer judges a key by the same blanks the reader trims: with any of them in front,
// a key that would read back as a section or a comment is refused, and any other key
// reads back as itself.
TEST_F(PrivateProfileTest, EveryBlankTheReaderTrimsCountsWhenAKeyIsChecked) {
    put("[Config]\nA=1\n");
    // The stored line would be "\v[Injected=x]"; once the reader trims the \v, it starts with '['
    // and ends with ']' and so opens a section.
    EXPECT_FALSE(write("Config", "\v[Injected", "x]"));
    EXPECT_EQ(content(), "[Config]\nA=1\n");
    for (const char blank : {' ', '\t', '\v', '\f'}) {
        const std::string prefix(1, blank);
        for (const std::string& key : {prefix + "[x", prefix + prefix + ";x", prefix + "[x]"}) {
            EXPECT_FALSE(write("Config", key.c_str(), "1")) << "blank " << int{blank};
            EXPECT_FALSE(write("Config", key.c_str(), nullptr)) << "blank " << int{blank};
        }
        EXPECT_EQ(content(), "[Config]\nA=1\n");
        // The blanks around this key are harmless: it must be found both by its bare name and by
        // the padded one, so the name asked for is trimmed too.
        const std::string key = prefix + "Padded" + prefix;
        ASSERT_TRUE(write("Config", key.c_str(), "7")) << "blank " << int{blank};
        EXPECT_EQ(number("Config", "Padded"), 7) << "blank " << int{blank};
        EXPECT_EQ(number("Config", key.c_str()), 7) << "blank " << int{blank};
        // Brings the file back to its starting content, which the comparison in the next round
        // relies on.
        ASSERT_TRUE(write("Config", "Padded", nullptr));
    }
    EXPECT_EQ(text("Injected", "\v"), "dflt") << "no section was opened";
}

TEST_F(PrivateProfileTest, WriteGoesThroughANewFileRenamedOverTheOld) {
    put("[Config]\nA=1\n");
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    ::chmod(path_.c_str(), 0640);
    EXPECT_TRUE(write("Config", "A", "2"));
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    // The old file still exists while the new one is being written, so the two cannot share an
    // inode number.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file replaced the old one";
    // The mask drops the file type bits and leaves the permission bits, including set-id and
    // sticky.
    EXPECT_EQ(after.st_mode & 07777, 0640u) << "the file keeps its permissions";
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(PrivateProfileTest, ReaderDuringManyWritesAlwaysSeesAWholeFile) {
    // The long value makes the file big enough for a partial write to show, and A stands behind it
    // so that a cut anywhere loses one of the two. The reader passes 5000 as size so the buffer
    // does not cut the 4000 characters itself.
    const std::string filler(4000, 'f');
    put("[Config]\nFiller=" + filler + "\nA=0\n");
    bool stop = false;
    std::thread reader([&] {
        while (!stop) {
            // A half-written file would lose the filler or the key after it.
            EXPECT_EQ(text("Config", "Filler", "", 5000), filler);
            EXPECT_NE(number("Config", "A", -1), -1);
        }
    });
    for (int i = 1; i <= 200; ++i) {
        ASSERT_TRUE(write("Config", "A", std::to_string(i).c_str()));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(number("Config", "A"), 200);
}

TEST_F(PrivateProfileTest, FailedWriteReturnsZeroAndKeepsTheFile) {
    EXPECT_FALSE(WritePrivateProfileStringA("Config", "A", "1",
                                            (folder_ / "no" / "such" / "x.ini").c_str()));
    // A folder already holding the target's name must make the write fail and must itself survive.
    fs::create_directory(folder_ / "folder.ini");
    EXPECT_FALSE(WritePrivateProfileStringA("Config", "A", "1", (folder_ / "folder.ini").c_str()));
    EXPECT_TRUE(fs::is_directory(folder_ / "folder.ini"));
    // The two failures above hold for root as well, so only the part that depends on permissions
    // is skipped.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into read-only folders";
    }
    put("[Config]\nA=1\n");
    // Without write permission on the folder no new file can be created in it, though settings.ini
    // itself stays writable. Overwriting it in place as a fallback would therefore show up here.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write("Config", "A", "2"));
    fs::permissions(folder_, fs::perms::owner_all);
    EXPECT_EQ(content(), "[Config]\nA=1\n");
}

TEST_F(PrivateProfileTest, WriteThroughASymbolicLinkKeepsTheLink) {
    const std::string real = (folder_ / "real.ini").string();
    WriteTextFile(real, "[Config]\nA=1\n");
    // Renaming a new file over path_ itself would replace the link by a plain file and leave
    // real.ini at A=1, so the write has to reach the link's target.
    fs::create_symlink(real, path_);
    EXPECT_TRUE(write("Config", "A", "2"));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(content(), "[Config]\nA=2\n");
}

TEST_F(PrivateProfileTest, Utf8MarkAtTheStartDoesNotHideTheFirstSection) {
    // The three bytes are the UTF-8 byte order mark. Taken as part of the line, they would keep it
    // from starting with '[', and A would then belong to no section. A write has to leave them in
    // place.
    put("\xEF\xBB\xBF[Config]\nA=1\n");
    EXPECT_EQ(number("Config", "A"), 1);
    EXPECT_TRUE(write("Config", "A", "2"));
    EXPECT_EQ(content(), "\xEF\xBB\xBF[Config]\nA=2\n");
}

} // namespace
