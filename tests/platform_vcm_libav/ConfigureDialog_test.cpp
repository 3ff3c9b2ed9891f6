// The configuration dialog of MPEG-4 Part 2 and H.264, driven offscreen: what the user
// sets is kept for later compressions, Cancel keeps nothing.
#include "platform/vcm/libav/ConfigureDialog.h"
#include "platform/vcm/libav/LibavCompressor.h"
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
    // The timer only fires once an event loop runs, which here is the modal dialog's own. This
    // must therefore be called before configure(), which blocks until the dialog closes, and `act`
    // has to accept or reject the dialog or the test hangs.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

class LibavConfigureTest : public ::testing::Test {
protected:
    // Settings are kept per code outside the drivers, so they would carry over into the next test
    // unless reset.
    void TearDown() override {
        SetLibavSettings(mmioFOURCC('H', '2', '6', '4'), {});
        SetLibavSettings(mmioFOURCC('F', 'M', 'P', '4'), {});
    }
};

// 1 after OK, 0 after Cancel, -1 when no dialog was shown.
int Configure(LibavCompressor& driver, QWidget* owner) {
    return driver.configure(owner);
}

TEST_F(LibavConfigureTest, OkKeepsTheIntervalAndPresetForLaterCompressions) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('H', '2', '6', '4'));
    ASSERT_NE(entry, nullptr);
    LibavCompressor driver(*entry, &ShowLibavConfigureDialog);
    QWidget owner;
    WhenDialogShows([](QDialog* dialog) {
        auto* interval = dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl);
        auto* preset = dialog->findChild<QComboBox*>(kSpeedPresetControl);
        ASSERT_NE(interval, nullptr);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(interval->value(), 25);
        EXPECT_EQ(preset->currentText(), "medium");
        // Its whole title fits beside the frame's buttons, not just its two fields.
        const QString title = dialog->windowTitle();
        EXPECT_TRUE(title.endsWith(" options")) << title.toStdString();
        EXPECT_GT(dialog->width(), dialog->fontMetrics().horizontalAdvance(title) + 100);
        interval->setValue(50);
        preset->setCurrentIndex(preset->findText("veryfast"));
        dialog->accept();
    });
    EXPECT_EQ(Configure(driver, &owner), 1);
    const LibavSettings kept = GetLibavSettings(entry->fourcc);
    EXPECT_EQ(kept.keyFrameInterval, 50);
    EXPECT_EQ(kept.preset, "veryfast");

    // Another instance (a later compression) sees it, and so does the dialog next time.
    LibavCompressor later(*entry, &ShowLibavConfigureDialog);
    EXPECT_EQ(later.defaultKeyFrameRate(), 50u);
    WhenDialogShows([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl)->value(), 50);
        EXPECT_EQ(dialog->findChild<QComboBox*>(kSpeedPresetControl)->currentText(), "veryfast");
        dialog->reject();
    });
    EXPECT_EQ(Configure(later, nullptr), 0) << "no owner is fine";
}

TEST_F(LibavConfigureTest, CancelKeepsNothingAndMpeg4HasNoSpeedChoice) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('F', 'M', 'P', '4'));
    ASSERT_NE(entry, nullptr);
    LibavCompressor driver(*entry, &ShowLibavConfigureDialog);
    WhenDialogShows([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QComboBox*>(kSpeedPresetControl), nullptr);
        // The value is changed before the dialog is rejected, so the 0 read below shows that the 3
        // was dropped and not that nothing was entered.
        dialog->findChild<QSpinBox*>(kKeyFrameIntervalControl)->setValue(3);
        dialog->reject();
    });
    EXPECT_EQ(Configure(driver, nullptr), 0);
    EXPECT_EQ(GetLibavSettings(entry->fourcc).keyFrameInterval, 0);
}

TEST_F(LibavConfigureTest, CompressorsWithoutOptionsShowNoDialog) {
    LibavCompressor driver(*FindLibavEntry(mmioFOURCC('M', 'J', 'P', 'G')),
                           &ShowLibavConfigureDialog);
    // Without options the answer is -1 even though a dialog function was passed in, so no handler
    // needs to be queued.
    EXPECT_FALSE(driver.configurable());
    EXPECT_EQ(Configure(driver, nullptr), -1);
    // A compressor that was handed no dialog has none to show, whatever its options.
    LibavCompressor without(*FindLibavEntry(mmioFOURCC('F', 'M', 'P', '4')));
    // Being configurable depends on the entry alone; showing a dialog also takes the function
    // handed to the constructor.
    EXPECT_TRUE(without.configurable());
    EXPECT_EQ(Configure(without, nullptr), -1);
}

TEST_F(LibavConfigureTest, OffTheInterfaceThreadNoDialogIsShown) {
    const LibavEntry* entry = FindLibavEntry(mmioFOURCC('F', 'M', 'P', '4'));
    // Starts at 0, the answer for Cancel, so the -1 below must have come from the worker's call.
    int answer = 0;
    std::thread worker([&] {
        LibavCompressor driver(*entry, &ShowLibavConfigureDialog);
        answer = Configure(driver, nullptr);
    });
    // Qt widgets belong to the main thread, which is blocked here, so the worker's call has to
    // return without it. The join also makes `answer` ready to read.
    worker.join();
    EXPECT_EQ(answer, -1);
}

} // namespace
