// The configuration dialog of MPEG-4 Part 2 and H.264, driven offscreen: what the user
// sets is kept for later compressions, Cancel keeps nothing.
#include "platform/vcm/libav/ConfigureDialog.h"
#include "platform/vcm/libav/LibavDriver.h"
#include "platform/vcm/libav/LibavSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Runs `act` on the dialog once it is shown modally.
void WhenDialogShows(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

class LibavConfigureTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetLibavSettings(mmioFOURCC('H', '2', '6', '4'), {});
        SetLibavSettings(mmioFOURCC('F', 'M', 'P', '4'), {});
    }
};

LRESULT Configure(LibavDriver& driver, QWidget* owner) {
    return driver.Message(ICM_CONFIGURE, reinterpret_cast<LPARAM>(owner), 0);
}

TEST_F(LibavConfigureTest, OkKeepsTheIntervalAndPresetForLaterCompressions) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('H', '2', '6', '4'));
    ASSERT_NE(entry, nullptr);
    LibavDriver driver(*entry);
    QWidget owner;
    WhenDialogShows([](QDialog* dialog) {
        auto* interval = dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl);
        auto* preset = dialog->findChild<QComboBox*>(kSpeedPresetControl);
        ASSERT_NE(interval, nullptr);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(interval->value(), 25);
        EXPECT_EQ(preset->currentText(), "medium");
        interval->setValue(50);
        preset->setCurrentIndex(preset->findText("veryfast"));
        dialog->accept();
    });
    EXPECT_EQ(Configure(driver, &owner), ICERR_OK);
    const LibavSettings kept = GetLibavSettings(entry->fourcc);
    EXPECT_EQ(kept.keyFrameInterval, 50);
    EXPECT_EQ(kept.preset, "veryfast");

    // Another instance (a later compression) sees it, and so does the dialog next time.
    LibavDriver later(*entry);
    DWORD rate = 0;
    EXPECT_EQ(later.Message(ICM_GETDEFAULTKEYFRAMERATE, reinterpret_cast<LPARAM>(&rate), 4),
              ICERR_OK);
    EXPECT_EQ(rate, 50u);
    WhenDialogShows([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl)->value(), 50);
        EXPECT_EQ(dialog->findChild<QComboBox*>(kSpeedPresetControl)->currentText(), "veryfast");
        dialog->reject();
    });
    EXPECT_EQ(Configure(later, nullptr), ICERR_OK) << "no owner is fine";
}

TEST_F(LibavConfigureTest, CancelKeepsNothingAndMpeg4HasNoSpeedChoice) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('F', 'M', 'P', '4'));
    ASSERT_NE(entry, nullptr);
    LibavDriver driver(*entry);
    WhenDialogShows([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QComboBox*>(kSpeedPresetControl), nullptr);
        dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl)->setValue(3);
        dialog->reject();
    });
    EXPECT_EQ(Configure(driver, nullptr), ICERR_OK);
    EXPECT_EQ(GetLibavSettings(entry->fourcc).keyFrameInterval, 0);
}

TEST_F(LibavConfigureTest, CompressorsWithoutOptionsShowNoDialog) {
    LibavDriver driver(*FindLibavEntry(mmioFOURCC('M', 'J', 'P', 'G')));
    EXPECT_EQ(driver.Message(ICM_CONFIGURE, -1, ICMF_CONFIGURE_QUERY), ICERR_UNSUPPORTED);
    EXPECT_EQ(Configure(driver, nullptr), ICERR_UNSUPPORTED);
}

TEST_F(LibavConfigureTest, OffTheInterfaceThreadNoDialogIsShown) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('F', 'M', 'P', '4'));
    LRESULT answer = ICERR_OK;
    std::thread worker([&] {
        LibavDriver driver(*entry);
        answer = Configure(driver, nullptr);
    });
    worker.join();
    EXPECT_EQ(answer, ICERR_UNSUPPORTED);
}

} // namespace
