// The Configure dialog from the keyboard, as a user without a mouse meets it: each mnemonic
// lands on its control, Tab goes through the dialog in reading order and reaches the sort
// group, and the video's options show and save their keys.
#include "DialogDriver.h"
#include "IniFile.h"

#include "platform/ui/MessageBox.h"
#include "resources/ControlIds.h"
#include "resources/DialogTemplate.h"
#include "settings/ConfigureDialog.h"
#include "support/TestTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

namespace C = ConfigureControl;

int focusedId() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->property("controlId").toInt() : 0;
}

// The mnemonic letter of a text ('&x'), upper case; 0 when it has none.
char mnemonicOf(const char* text) {
    for (const char* at = text; *at && at[1]; ++at) {
        if (*at == '&') {
            if (at[1] != '&') {
                return static_cast<char>(std::toupper(static_cast<unsigned char>(at[1])));
            }
            ++at;
        }
    }
    return 0;
}

class ConfigureKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_.path = dir_.filePath("Kinoloom.ini").toStdString();
    }

    // The dialog up and active, as the keyboard needs it; with a preview, so Preview is on.
    int openDialog(const std::function<void(TemplateDialog&)>& drive) {
        return DriveModal(
            [this] {
                return ShowConfigureDialog(nullptr, settings_,
                                           [](QWidget*, const SettingsSource&) {
                                               return std::optional<int>();
                                           });
            },
            [&drive](TemplateDialog& dialog) {
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
                drive(dialog);
            });
    }

    std::optional<std::string> stored(const char* key) const {
        return IniValue(settings_.path, "Config", key);
    }

    QTemporaryDir dir_;
    SettingsSource settings_;
    MessageBoxRecorder boxes_;
};

struct Mnemonic {
    Qt::Key key;
    int lands; // the control that takes the focus
};

// Labels lead to the field to their right, group boxes to the first control inside, buttons
// and boxes to themselves.
const Mnemonic Mnemonics[] = {
    {Qt::Key_J, C::PictureFolder},      {Qt::Key_K, C::KeepTempFiles},
    {Qt::Key_R, C::RememberCodec},      {Qt::Key_U, C::AutoRun},
    {Qt::Key_D, C::DisplayFileName},    {Qt::Key_T, C::SortCreationTime},
    {Qt::Key_A, C::SortNameAToZ},       {Qt::Key_Z, C::SortNameZToA},
    {Qt::Key_I, C::Difference},         {Qt::Key_F, C::FramesPerSec},
    {Qt::Key_W, C::FollowOrientation},  {Qt::Key_P, C::KeepWarnedPictures},
    {Qt::Key_X, C::ExpandGrayscale},    {Qt::Key_B, C::WriteSubtitles},
    {Qt::Key_N, C::SortNatural},        {Qt::Key_E, C::SortTaken},
    {Qt::Key_G, C::VideoSize},          {Qt::Key_Q, C::OtherSizes},
    {Qt::Key_Y, C::FitMode},            {Qt::Key_4, C::VideoFormat},
    {Qt::Key_L, C::AppendPictures},
};

TEST_F(ConfigureKeyboardTest, EachMnemonicLandsOnItsControl) {
    openDialog([](TemplateDialog& dialog) {
        for (const Mnemonic& mnemonic : Mnemonics) {
            SCOPED_TRACE(QKeySequence(mnemonic.key).toString().toStdString());
            dialog.control(C::Help)->setFocus(); // somewhere else first
            QTest::keyClick(QApplication::focusWidget(), mnemonic.key, Qt::AltModifier);
            EXPECT_EQ(focusedId(), mnemonic.lands);
        }
        // Letters two texts share move to one, then the other, as they always did.
        const std::pair<Qt::Key, std::set<int>> shared[] = {
            {Qt::Key_O, {C::OutputFolder, IDOK}},
            {Qt::Key_M, {C::MaxFiles, C::SortModifiedTime}},
            {Qt::Key_C, {C::CreateLogFile, IDCANCEL}},
        };
        for (const auto& [key, both] : shared) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            std::set<int> reached;
            for (int press = 0; press < 2; ++press) {
                QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
                reached.insert(focusedId());
            }
            EXPECT_EQ(reached, both);
        }
        EXPECT_TRUE(dialog.isVisible());
    });
}

// The video's options have letters of their own: no other text of the dialog uses them.
TEST(ConfigureTemplate, VideoOptionsHaveMnemonicsNoOtherControlUses) {
    std::map<char, int> uses;
    for (const ControlTemplate& item : FindDialogTemplate(C::TemplateId)->controls) {
        if (const char letter = mnemonicOf(item.text)) {
            ++uses[letter];
        }
    }
    for (const char letter : {'G', 'Q', 'Y', '4', 'L'}) {
        EXPECT_EQ(uses[letter], 1) << letter;
    }
}

TEST_F(ConfigureKeyboardTest, TabGoesInReadingOrderWithTheSortGroupAsOneStop) {
    WriteTextFile(settings_.path, "[Config]\nJPGSortOrder=2\n");
    openDialog([](TemplateDialog& dialog) {
        const std::vector<int> expected{
            C::PictureFolder, C::BrowsePictureFolder, C::OutputFolder, C::BrowseOutputFolder,
            C::KeepTempFiles, C::CreateLogFile, C::RememberCodec, C::AutoRun, C::DisplayFileName,
            C::MaxFiles, C::FollowOrientation, C::KeepWarnedPictures, C::ExpandGrayscale,
            C::WriteSubtitles, C::VideoSize, C::OtherSizes, C::FitMode, C::VideoFormat,
            C::AppendPictures, C::Difference, C::Preview, C::FramesPerSec,
            C::SortNameAToZ, // the checked sort button, the group's one stop
            IDOK, IDCANCEL, C::SysInfo, C::Help,
            C::PictureFolder}; // and round again
        dialog.control(C::PictureFolder)->setFocus();
        std::vector<int> visited{focusedId()};
        for (size_t i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(focusedId());
        }
        EXPECT_EQ(visited, expected);

        // Shift+Tab goes back the same way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(focusedId(), C::Help);

        // Within the group the arrow keys move and check; the stop follows the check.
        dialog.control(C::SortNameAToZ)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focusedId(), C::SortNameZToA);
        EXPECT_TRUE(dialog.IsDlgButtonChecked(C::SortNameZToA));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(focusedId(), C::SortCreationTime);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusedId(), IDOK);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(focusedId(), C::SortCreationTime);
    });
}

TEST_F(ConfigureKeyboardTest, VideoOptionsShowAndSaveTheirKeys) {
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(C::VideoSize), "Pictures' own size");
        EXPECT_EQ(dialog.GetDlgItemText(C::OtherSizes), "Skip");
        EXPECT_EQ(dialog.GetDlgItemText(C::FitMode), "Letterbox");
        EXPECT_EQ(dialog.GetDlgItemText(C::VideoFormat), "AVI");
        EXPECT_FALSE(dialog.IsDlgButtonChecked(C::AppendPictures));
        Press(dialog, IDOK);
    });
    EXPECT_EQ(stored("VideoSize"), "");
    EXPECT_EQ(stored("OtherSizes"), "0");

    WriteTextFile(settings_.path, "[Config]\nVideoSize=1920x1080\nOtherSizes=1\nFitMode=2\n"
                                  "VideoFormat=1\nAppendPictures=1\n");
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(C::VideoSize), "1920x1080");
        EXPECT_EQ(dialog.GetDlgItemText(C::OtherSizes), "Fit");
        EXPECT_EQ(dialog.GetDlgItemText(C::FitMode), "Stretch");
        EXPECT_EQ(dialog.GetDlgItemText(C::VideoFormat), "MP4");
        EXPECT_TRUE(dialog.IsDlgButtonChecked(C::AppendPictures));
        // From the keyboard: a typed size, the lists moved with the arrow keys.
        QTest::keyClick(&dialog, Qt::Key_G, Qt::AltModifier);
        auto* size = dialog.controlAs<QComboBox>(C::VideoSize);
        size->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), "1000x500");
        QTest::keyClick(&dialog, Qt::Key_Y, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(&dialog, Qt::Key_4, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
        QTest::qWait(300); // the mnemonic's click is animated
        Press(dialog, IDOK);
    });
    EXPECT_EQ(stored("VideoSize"), "1000x500");
    EXPECT_EQ(stored("OtherSizes"), "1");
    EXPECT_EQ(stored("FitMode"), "1");
    EXPECT_EQ(stored("VideoFormat"), "2");
    EXPECT_EQ(stored("AppendPictures"), "0");
}

TEST_F(ConfigureKeyboardTest, TypedVideoSizeOfNoSizeKeepsTheDialogOpen) {
    WriteTextFile(settings_.path, "[Config]\nVideoSize=1280x720\n");
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.GetDlgItemText(C::VideoSize), "1280x720");
        dialog.controlAs<QComboBox>(C::VideoSize)->setEditText("1920x");
        Press(dialog, IDOK);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(focusedId(), C::VideoSize);
        dialog.controlAs<QComboBox>(C::VideoSize)->setCurrentIndex(0);
        Press(dialog, IDOK);
        EXPECT_FALSE(dialog.isVisible());
    });
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text,
              "The video size must be WIDTHxHEIGHT or WIDTH, each from 16 to 16384.");
    EXPECT_EQ(stored("VideoSize"), "") << "the pictures' own size";
}

} // namespace
