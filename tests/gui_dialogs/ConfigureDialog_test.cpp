/*
 * Runs the Configure dialog modally against an INI file in a temporary directory and checks both
 * directions: what the controls show for a stored text, and what the file holds after OK, Cancel
 * or Escape. A test typically writes the file, opens the dialog with a callback that reads, fills
 * and presses controls by numeric id (1 is OK, 2 is Cancel), then compares stored strings once the
 * modal call has returned. Folder browsing and shell opening go through hooks that record the
 * request and answer from fixture fields, and message boxes go to a recorder. Tests that loop over
 * cases clear the records they count.
 */
#include "DialogDriver.h"
#include "IniFile.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "resources/StringTable.h"
#include "settings/Config.h"
#include "settings/ConfigureDialog.h"
#include "settings/FolderBrowser.h"
#include "support/TestTools.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QSlider>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Compared with the recorded box text as a whole, line breaks included, so this string and the
// dialog's must change together.
const char* const DifferenceMessage =
    "The Difference must be between 0 and 441\r\n\r\n0 To display all frames\r\n\r25 is a good "
    "starting point!";

// What one browse asked of the chooser. Cancelled browses are kept too, so the index into
// `browseCalls_` is the number of the press.
struct BrowseCall {
    std::string startFolder;
    std::string title;
};

// gtest builds a new fixture for each test, so tests share no file and no records; several
// openings inside one test do share them.
class ConfigureDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no dialog runs on an
        // unusable path.
        ASSERT_TRUE(dir_.isValid());
        // This only names the file. A test that does not call writeSettings() therefore starts
        // without one, and the dialog shows its defaults.
        settings_.path = dir_.filePath("Kinoloom.ini").toStdString();
        // No real folder chooser in tests: each browse is recorded and answered from
        // `chosenFolders_` (nothing left means the user cancelled).
        previousChooser_ =
            SetFolderChooserHook([this](const std::string& start,
                                        const std::string& title) -> std::optional<std::string> {
                // Recorded before the answer is looked up, so that a cancelled browse is counted
                // as well.
                browseCalls_.push_back({start, title});
                if (chosenFolders_.empty()) {
                    return std::nullopt;
                }
                // Copied out before the erase, which destroys the front element. Answers are used
                // up in the order the test listed them.
                std::string chosen = chosenFolders_.front();
                chosenFolders_.erase(chosenFolders_.begin());
                return chosen;
            });
        // `shellAnswer_` is read at the time of the call, so a test can change the answer between
        // two openings without setting the hook again.
        previousShell_ = SetShellOpenHook([this](const std::string& target) {
            shellTargets_.push_back(target);
            return shellAnswer_;
        });
    }

    // Both hooks capture `this`. They must be replaced before the fixture is destroyed, or a later
    // browse would call into a dead object.
    void TearDown() override {
        SetFolderChooserHook(std::move(previousChooser_));
        SetShellOpenHook(std::move(previousShell_));
    }

    // Returns the dialog's own result after it has closed. The tests expect 1 after OK and after
    // Cancel alike, so only the file tells whether something was saved.
    int openDialog(const std::function<void(TemplateDialog&)>& drive) {
        return DriveModal([this] { return ShowConfigureDialog(nullptr, settings_); }, drive);
    }

    void writeSettings(const std::string& text) { WriteTextFile(settings_.path, text); }

    // std::nullopt means the key is absent, while "" means it is there with an empty value.
    // OkWritesWhatTheControlsHold depends on the difference.
    std::optional<std::string> stored(const char* key, const char* section = "Config") const {
        return IniValue(settings_.path, section, key);
    }

    static QLineEdit* edit(TemplateDialog& dialog, int id) {
        return dialog.controlAs<QLineEdit>(id);
    }
    // Replaces the whole text at once and sends no key events. The ASSERT leaves only this helper,
    // so the calling callback carries on after a failure.
    static void type(TemplateDialog& dialog, int id, const QString& text) {
        QLineEdit* field = edit(dialog, id);
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }

    // QTemporaryDir deletes the directory with its contents when the fixture goes.
    QTemporaryDir dir_;
    SettingsSource settings_;
    // Collects boxes over the whole test, across openings; a test that expects a count per case
    // clears it first.
    MessageBoxRecorder boxes_;
    std::vector<BrowseCall> browseCalls_;
    std::vector<std::string> chosenFolders_;
    std::vector<std::string> shellTargets_;
    // Above 32, the shell's mark of success, so by default opening a target works.
    int shellAnswer_ = 42;

private:
    // The hooks found by SetUp, kept so that TearDown can put back the same ones.
    FolderChooserHook previousChooser_;
    ShellOpenHook previousShell_;
};

// The five check boxes are stored as 1, 0, 1, 0, 1 in the order they are checked below, so a box
// tied to its neighbour's key would show. Sort order, frame rate, Difference and Max files all
// differ from the defaults.
TEST_F(ConfigureDialogTest, OpeningShowsTheStoredSettings) {
    writeSettings("[Config]\nJPGPath=/pictures/in\nOutputPath=/videos/out\nJPGSortOrder=2\n"
                  "KeepTempFiles=1\nCreateLogFile=0\nRememberCodec=1\nAutoRun=0\n"
                  "DisplayFileName=1\nFramesPerSec=12\nStandardDeviation=12.5\nMaxFiles=1234\n");
    const int result = openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Configure");
        EXPECT_EQ(dialog.GetDlgItemText(1008), "/pictures/in");
        EXPECT_EQ(dialog.GetDlgItemText(1014), "/videos/out");
        for (int id = 1010; id <= 1013; ++id) {
            // Orders 0 to 3 belong to ids 1010 to 1013, so the stored 2 must check 1010 + 2 = 1012
            // and no other of the four.
            EXPECT_EQ(dialog.IsDlgButtonChecked(id), id == 1012) << id;
        }
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1016));
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1020));
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1055));
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1021));
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1057));
        auto* slider = dialog.controlAs<QSlider>(1018);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), 1);
        EXPECT_EQ(slider->maximum(), 32);
        EXPECT_EQ(slider->value(), 12);
        EXPECT_EQ(dialog.GetDlgItemText(1019), "12");
        // The Difference is shown as stored, not as the number it reads as.
        EXPECT_EQ(dialog.GetDlgItemText(1056), "12.5");
        EXPECT_EQ(dialog.GetDlgItemText(1061), "1234");
        Press(dialog, 2);
    });
    EXPECT_EQ(result, 1);
}

// Pins the defaults twice: as the controls show them and as OK writes them when nothing was
// touched.
TEST_F(ConfigureDialogTest, WithoutSettingsFileOkCreatesItWithEveryKeyInOrder) {
    ASSERT_FALSE(QFile::exists(QString::fromStdString(settings_.path)));
    const int result = openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(1008), "");
        EXPECT_EQ(dialog.GetDlgItemText(1014), "");
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1010));
        EXPECT_EQ(dialog.controlAs<QSlider>(1018)->value(), 5);
        EXPECT_EQ(dialog.GetDlgItemText(1019), "5");
        EXPECT_EQ(dialog.GetDlgItemText(1056), "0");
        EXPECT_EQ(dialog.GetDlgItemText(1061), "32700");
        Press(dialog, 1);
    });
    EXPECT_EQ(result, 1);

    std::vector<std::string> config;
    std::vector<std::string> codec;
    // Entries of every section but [Config] go to `codec`, so an unexpected section would make
    // that comparison fail.
    for (const IniEntry& entry : ReadIniEntries(settings_.path)) {
        (entry.section == "Config" ? config : codec).push_back(entry.key + "=" + entry.value);
    }
    // Comparing vectors checks order as well as values: a new key has to be added here at the
    // place where the dialog writes it. Empty settings are written too, as "JPGPath=" shows.
    const std::vector<std::string> expectedConfig{
        "JPGPath=",        "OutputPath=",         "JPGSortOrder=0",    "KeepTempFiles=0",
        "CreateLogFile=0", "AutoRun=0",           "DisplayFileName=0", "RememberCodec=0",
        "FramesPerSec=5",  "StandardDeviation=0", "MaxFiles=32700",
        "FollowOrientation=1", "KeepWarnedPictures=1", "ExpandGrayscale=1", "WriteSubtitles=0",
        "VideoSize=",      "OtherSizes=0",        "FitMode=0",         "VideoFormat=0",
        "AppendPictures=0"};
    EXPECT_EQ(config, expectedConfig);
    // Remember Codec is unticked by default, so even this first OK writes the compressor as 0.
    EXPECT_EQ(codec, std::vector<std::string>{"fccHandler=0"});
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ConfigureDialogTest, OkWritesWhatTheControlsHold) {
    writeSettings("[Config]\nJPGPath=/old\nMaxFiles=99\n");
    openDialog([](TemplateDialog& dialog) {
        type(dialog, 1008, "/typed/pictures");
        type(dialog, 1014, "/typed/output");
        Press(dialog, 1013);
        // The file names none of these five keys, so the boxes start unticked and one press each
        // turns them on.
        for (int id : {1016, 1020, 1055, 1021, 1057}) {
            Press(dialog, id);
        }
        type(dialog, 1061, "");
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("JPGPath"), "/typed/pictures");
    EXPECT_EQ(stored("OutputPath"), "/typed/output");
    EXPECT_EQ(stored("JPGSortOrder"), "3");
    for (const char* key :
         {"KeepTempFiles", "CreateLogFile", "RememberCodec", "AutoRun", "DisplayFileName"}) {
        EXPECT_EQ(stored(key), "1") << key;
    }
    // Remember Codec ticked: the remembered compressor is left alone.
    EXPECT_EQ(stored("fccHandler", "Codec"), std::nullopt);
    // A cleared Max files is stored empty, which every reader takes as the default.
    EXPECT_EQ(stored("MaxFiles"), "");
    // The typed reader turns the empty value into 32700, the same number the dialog shows without
    // a file.
    EXPECT_EQ(ReadConfigInt(settings_, Config::MaxFiles), 32700);
}

// The folders take any path the file system takes; they are not cut to 259 characters.
TEST_F(ConfigureDialogTest, FolderFieldsTakeLongPathsWhole) {
    // 1 + 300 + 1 + 4000 = 4302 characters. The stored output folder gets one more, the "o", so
    // that the two fields cannot be taken for each other.
    const std::string longFolder = "/" + std::string(300, 'p') + "/" + std::string(4000, 'q');
    writeSettings("[Config]\nOutputPath=" + longFolder + "o\n");
    openDialog([&](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(1014, std::string::npos), longFolder + "o");
        type(dialog, 1008, QString::fromStdString(longFolder));
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("JPGPath"), longFolder);
    EXPECT_EQ(stored("OutputPath"), longFolder + "o");
}

// The check uses the number the text reads as, but the text itself is stored: "12.5" passes as 0
// and is saved as "12.5", and a cleared field is saved empty. 441 and 442 sit on both sides of the
// upper limit; 99999999999 does not fit a 32-bit int and must be refused as well.
TEST_F(ConfigureDialogTest, DifferenceMustLieBetween0And441) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"441", true},  {"0", true},   {"", true},
        {"12.5", true}, // not a whole number: reads as 0
        {"442", false}, {"-1", false}, {"99999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts without a file, so a value found later was written by this case, and a
        // refused OK can be shown to have written nothing.
        QFile::remove(QString::fromStdString(settings_.path));
        boxes_.clear();
        bool stayedOpen = false;
        openDialog([&](TemplateDialog& dialog) {
            type(dialog, 1056, c.text);
            Press(dialog, 1);
            // Has to be read inside the callback: by the time openDialog() returns, the dialog is
            // closed in either case.
            stayedOpen = dialog.isVisible();
            if (stayedOpen) {
                QLineEdit* field = edit(dialog, 1056);
                // The refused text stays in the field, selected and focused, so that typing
                // replaces it.
                EXPECT_EQ(field->selectedText(), QString(c.text));
                EXPECT_EQ(dialog.focusWidget(), field);
                Press(dialog, 2);
            }
        });
        EXPECT_EQ(stayedOpen, !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes_.boxes().empty());
            EXPECT_EQ(stored("StandardDeviation"), c.text);
        } else {
            const auto boxes = boxes_.boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, DifferenceMessage);
            EXPECT_FALSE(boxes[0].hasCaption);
            EXPECT_EQ(boxes[0].flags, MB_ICONHAND);
            // The check comes before any writing: a refused Difference leaves no file at all, not
            // even one with the other settings.
            EXPECT_FALSE(QFile::exists(QString::fromStdString(settings_.path)));
        }
    }
}

// One dialog goes through both attempts. 500 is over 441 and brings up the box; 25 is taken. The
// single recorded box shows that the second OK raised none.
TEST_F(ConfigureDialogTest, RejectedDifferenceCanBeCorrected) {
    openDialog([](TemplateDialog& dialog) {
        type(dialog, 1056, "500");
        Press(dialog, 1);
        ASSERT_TRUE(dialog.isVisible());
        type(dialog, 1056, "25");
        Press(dialog, 1);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(stored("StandardDeviation"), "25");
}

// The slider ends at 32, so a stored 50 leaves it at 32 while the label still shows 50. OK saves
// the slider's position and not the label, so the file changes from 50 to 32 though nothing was
// moved.
TEST_F(ConfigureDialogTest, FrameRateOutsideTheSliderRange) {
    writeSettings("[Config]\nFramesPerSec=50\n");
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.controlAs<QSlider>(1018)->value(), 32);
        EXPECT_EQ(dialog.GetDlgItemText(1019), "50");
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("FramesPerSec"), "32");
}

// Starts from the same stored 50, with the slider held at 32. Left takes it one step to 31 and
// Home to its minimum of 1; the label leaves the stored number at the first move.
TEST_F(ConfigureDialogTest, MovingTheSliderShowsAndStoresItsPosition) {
    writeSettings("[Config]\nFramesPerSec=50\n");
    openDialog([](TemplateDialog& dialog) {
        QSlider* slider = dialog.controlAs<QSlider>(1018);
        QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_EQ(slider->value(), 31);
        EXPECT_EQ(dialog.GetDlgItemText(1019), "31");
        QTest::keyClick(slider, Qt::Key_Home);
        EXPECT_EQ(dialog.GetDlgItemText(1019), "1");
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("FramesPerSec"), "1");
}

// An order without a button is not mapped to the nearest one: 7 and -1 leave the group empty, and
// OK then stores 0. The valid orders 0 and 3 come back unchanged.
TEST_F(ConfigureDialogTest, SortOrderOutsideTheButtonsSelectsNoneAndStoresZero) {
    struct Case {
        const char* storedOrder;
        int checkedId; // 0: none
        const char* savedOrder;
    };
    const Case cases[] = {{"7", 0, "0"}, {"-1", 0, "0"}, {"0", 1010, "0"}, {"3", 1013, "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedOrder);
        writeSettings(std::string("[Config]\nJPGSortOrder=") + c.storedOrder + "\n");
        openDialog([&](TemplateDialog& dialog) {
            for (int id = 1010; id <= 1013; ++id) {
                EXPECT_EQ(dialog.IsDlgButtonChecked(id), id == c.checkedId) << id;
            }
            Press(dialog, 1);
        });
        EXPECT_EQ(stored("JPGSortOrder"), c.savedOrder);
    }
}

// Forgetting means writing fccHandler as 0. The rest of [Codec] stays, here dwQuality with 7500.
TEST_F(ConfigureDialogTest, RememberCodecUntickedForgetsTheCompressorOnEveryOk) {
    writeSettings("[Config]\nRememberCodec=1\n[Codec]\nfccHandler=1196444237\ndwQuality=7500\n");
    openDialog([](TemplateDialog& dialog) {
        // The box starts ticked from the file, so this one press unticks it.
        Press(dialog, 1055);
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("fccHandler", "Codec"), "0");
    EXPECT_EQ(stored("dwQuality", "Codec"), "7500");
    EXPECT_EQ(stored("RememberCodec"), "0");

    // A run saves a new choice; the next OK with the box still unticked forgets it again.
    WriteSetting(settings_, CodecSection, "fccHandler", "541215044");
    // RememberCodec is already 0 in the file and the box is not touched. The reset therefore
    // follows the state of the box at OK, not a change of it.
    openDialog([](TemplateDialog& dialog) { Press(dialog, 1); });
    EXPECT_EQ(stored("fccHandler", "Codec"), "0");
}

// Compares the whole file text, so adding default keys or rewriting the same values in another
// layout would fail too.
TEST_F(ConfigureDialogTest, CancelAndEscapeWriteNothing) {
    const std::string before = "[Config]\nJPGPath=/kept\nFramesPerSec=9\n";
    writeSettings(before);
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) {
                  type(dialog, 1008, "/changed");
                  Press(dialog, 1016);
                  Press(dialog, 2);
              }),
              1);
    EXPECT_EQ(ReadTextFile(settings_.path), before);

    // Taken in the callback to show that the Escape key itself closed the dialog.
    bool closed = false;
    EXPECT_EQ(openDialog([&](TemplateDialog& dialog) {
                  type(dialog, 1008, "/changed");
                  QTest::keyClick(&dialog, Qt::Key_Escape);
                  closed = !dialog.isVisible();
              }),
              1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(ReadTextFile(settings_.path), before);
}

// The chooser opens at the folder a field names where it is one, else at the user's
// pictures folder (never at the program's current folder).
TEST_F(ConfigureDialogTest, BrowseStartsAtTheFieldsFolderElseThePicturesFolder) {
    const std::string typed = dir_.filePath("typed").toStdString();
    // The folder must really exist, because the dialog takes a field's text as the start only if
    // it is a folder.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(typed)));
    const std::string pictures =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
    writeSettings("[Config]\nJPGPath=/stored/pictures\nOutputPath=" + typed + "\n");
    // Two answers for four browses: the first two presses use them up, the last two find the list
    // empty and count as cancelled.
    chosenFolders_ = {"/chosen/pictures", "/chosen/output"};
    openDialog([&typed](TemplateDialog& dialog) {
        Press(dialog, 1009); // a stored folder that is not there
        EXPECT_EQ(dialog.GetDlgItemText(1008), "/chosen/pictures");
        Press(dialog, 1015); // the field's folder
        EXPECT_EQ(dialog.GetDlgItemText(1014), "/chosen/output");
        // A cancelled browse leaves the field alone.
        type(dialog, 1008, QString::fromStdString(typed));
        // At this point the typed folder is in the field only, not under JPGPath in the file, so a
        // start there proves that the field is what counts.
        Press(dialog, 1009);
        EXPECT_EQ(dialog.GetDlgItemText(1008), typed);
        type(dialog, 1008, "");
        Press(dialog, 1009);
        Press(dialog, 1);
    });
    ASSERT_EQ(browseCalls_.size(), 4u);
    EXPECT_EQ(browseCalls_[0].startFolder, pictures);
    EXPECT_EQ(browseCalls_[0].title, "Kinoloom");
    EXPECT_EQ(browseCalls_[1].startFolder, typed);
    EXPECT_EQ(browseCalls_[2].startFolder, typed);
    // The empty field also falls back to the pictures folder. That start folder is not copied into
    // the field, which is why JPGPath is stored empty below.
    EXPECT_EQ(browseCalls_[3].startFolder, pictures);
    // OK stores the fields as they stand.
    EXPECT_EQ(stored("JPGPath"), "");
    EXPECT_EQ(stored("OutputPath"), "/chosen/output");
}

// A chosen folder lives only in the field until OK. The second opening must show the file's value
// again, so nothing of the first choice may be kept between openings.
TEST_F(ConfigureDialogTest, CancelAfterBrowseSavesNothingAndTheNextOpeningReadsTheFile) {
    const std::string before = "[Config]\nJPGPath=/stored/pictures\n";
    writeSettings(before);
    chosenFolders_ = {"/chosen/pictures"};
    openDialog([](TemplateDialog& dialog) {
        Press(dialog, 1009);
        EXPECT_EQ(dialog.GetDlgItemText(1008), "/chosen/pictures");
        Press(dialog, 2);
    });
    EXPECT_EQ(ReadTextFile(settings_.path), before);
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(1008), "/stored/pictures");
        Press(dialog, 1009);
        Press(dialog, 2);
    });
    // The record runs over both openings, with one browse in each; the second found no answer left
    // and was cancelled.
    ASSERT_EQ(browseCalls_.size(), 2u);
}

// The shell's answer follows the Windows ShellExecute rule that values above 32 mean success. 32
// and 33 test the exact limit: with 32 the box names the report's path, with 33 no box appears.
TEST_F(ConfigureDialogTest, SysInfoTellsWhereTheReportIsOnlyWhenTheShellCannotOpenIt) {
    struct Case {
        int shellAnswer;
        bool boxShown;
    };
    for (const Case c : {Case{2, true}, Case{32, true}, Case{33, false}}) {
        SCOPED_TRACE(c.shellAnswer);
        shellAnswer_ = c.shellAnswer;
        // Both records are cleared for each case, because the checks below expect exactly one
        // shell call and at most one box.
        shellTargets_.clear();
        boxes_.clear();
        bool stayedOpen = false;
        openDialog([&](TemplateDialog& dialog) {
            Press(dialog, 1023);
            stayedOpen = dialog.isVisible();
            Press(dialog, 2);
        });
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(shellTargets_.size(), 1u);
        // The path is taken from the shell call, so the box is checked to name the very file that
        // was to be opened.
        const std::string reportPath = shellTargets_[0];
        EXPECT_NE(reportPath.find("CrashInfo.txt"), std::string::npos) << reportPath;
        const auto boxes = boxes_.boxes();
        if (!c.boxShown) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "A file containing system information has been  written to:-\n\n" + reportPath);
        EXPECT_EQ(boxes[0].shownCaption(), LoadString(5));
        EXPECT_EQ(boxes[0].flags, MB_ICONINFORMATION);
    }
}

TEST_F(ConfigureDialogTest, HelpKeepsTheDialogOpen) {
    bool stayedOpen = false;
    openDialog([&](TemplateDialog& dialog) {
        Press(dialog, 1000);
        stayedOpen = dialog.isVisible();
        Press(dialog, 2);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(boxes_.boxes().empty());
    // The shell need not have been asked at all, but a target it did receive must be the help page
    // of this dialog.
    for (const std::string& target : shellTargets_) {
        EXPECT_NE(target.find("configure/index.html"), std::string::npos) << target;
    }
}

} // namespace

namespace {

// A check box id, the [Config] key behind it, and its state when the file has no such key.
struct NewCheckBox {
    int id;
    const char* key;
    bool byDefault;
};
// This table drives the defaults only. The stored and clicked states in the test below are spelled
// out by id, so a new row needs lines there too.
const NewCheckBox NewCheckBoxes[] = {
    {1070, "FollowOrientation", true},
    {1071, "KeepWarnedPictures", true},
    {1072, "ExpandGrayscale", true},
    {1073, "WriteSubtitles", false},
};

// The later controls: ids no template used before, reading and writing their keys.
TEST_F(ConfigureDialogTest, NewCheckBoxesShowAndSaveTheirKeys) {
    openDialog([](TemplateDialog& dialog) {
        for (const NewCheckBox& box : NewCheckBoxes) {
            ASSERT_NE(dialog.controlAs<QCheckBox>(box.id), nullptr) << box.key;
            EXPECT_EQ(dialog.IsDlgButtonChecked(box.id), box.byDefault) << box.key;
        }
        Press(dialog, 2);
    });
    // Reverses the two defaults that are on at 1070 and 1071 and the one that is off at 1073. The
    // 7 tests that a number other than 0 and 1 still ticks the box.
    writeSettings("[Config]\nFollowOrientation=0\nKeepWarnedPictures=0\nExpandGrayscale=7\n"
                  "WriteSubtitles=1\n");
    openDialog([](TemplateDialog& dialog) {
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1070));
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1071));
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1072)) << "not 0 is on";
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1073));
        // Clicks turn 1070 from off to on and 1073 from on to off. The other two are left alone,
        // so the saved values must be 1, 0, 1, 0 in table order.
        QTest::mouseClick(dialog.controlAs<QCheckBox>(1070), Qt::LeftButton);
        QTest::mouseClick(dialog.controlAs<QCheckBox>(1073), Qt::LeftButton);
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("FollowOrientation"), "1");
    EXPECT_EQ(stored("KeepWarnedPictures"), "0");
    // The stored 7 comes back as 1: OK writes the state of the box, not the number that was read.
    EXPECT_EQ(stored("ExpandGrayscale"), "1");
    EXPECT_EQ(stored("WriteSubtitles"), "0");
}

// Orders 4 and 5 do not continue the run from 1010: they belong to ids 1074 and 1075, so an id
// cannot be computed as 1010 plus the order.
TEST_F(ConfigureDialogTest, NaturalAndTakenAreTwoMoreButtonsOfTheSortGroup) {
    const std::pair<const char*, int> cases[] = {{"4", 1074}, {"5", 1075}};
    // The trailing underscore keeps this name from hiding the fixture's stored(), which the loop
    // calls below.
    for (const auto& [stored_, id] : cases) {
        writeSettings(std::string("[Config]\nJPGSortOrder=") + stored_ + "\n");
        // `id = id` makes a copy for the lambda, since C++17 does not allow a structured binding
        // to be captured by name.
        openDialog([id = id](TemplateDialog& dialog) {
            for (int other : {1010, 1011, 1012, 1013, 1074, 1075}) {
                EXPECT_EQ(dialog.IsDlgButtonChecked(other), other == id) << other;
            }
            Press(dialog, 1);
        });
        EXPECT_EQ(stored("JPGSortOrder"), stored_);
    }
    // Choosing one of them unchecks the four older ones: one group.
    writeSettings("[Config]\nJPGSortOrder=2\n");
    openDialog([](TemplateDialog& dialog) {
        QTest::mouseClick(dialog.controlAs<QRadioButton>(1075), Qt::LeftButton);
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1012));
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1075));
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("JPGSortOrder"), "5");
    // 6 is the first number past the last button, so all six stay unchecked.
    writeSettings("[Config]\nJPGSortOrder=6\n");
    openDialog([](TemplateDialog& dialog) {
        for (int id : {1010, 1011, 1012, 1013, 1074, 1075}) {
            EXPECT_FALSE(dialog.IsDlgButtonChecked(id)) << id;
        }
        Press(dialog, 1);
    });
    EXPECT_EQ(stored("JPGSortOrder"), "0") << "no order selected stores 0";
}

// The new controls lie inside the dialog and overlap no other control.
TEST_F(ConfigureDialogTest, NewControlsHaveTheirOwnPlaces) {
    openDialog([](TemplateDialog& dialog) {
        // rect() and the geometry() of a direct child use the same coordinates, those of the
        // dialog. For widgets nested deeper the comparison would not hold.
        const QRect client = dialog.rect();
        for (int id : {1070, 1071, 1072, 1073, 1074, 1075}) {
            QWidget* control = dialog.control(id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_TRUE(client.contains(control->geometry())) << id;
            // Each new control is compared with every direct child, the other new ones included.
            for (QWidget* other : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Group boxes are left out because they surround other controls, hidden widgets
                // because they take no visible place, and the control itself because it would
                // always overlap. isVisible() is meaningful here as the dialog is on screen during
                // the callback.
                if (other == control || qobject_cast<QGroupBox*>(other) || !other->isVisible()) {
                    continue;
                }
                // Rectangles intersect when they share at least one pixel, so controls that merely
                // touch are accepted.
                EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                    << id << " overlaps " << other->objectName().toStdString();
            }
        }
        Press(dialog, 2);
    });
}

} // namespace
