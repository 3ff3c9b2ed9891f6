/*
 * Drives the codec selection dialog as a user would, with compressors made up by each test, and
 * checks what it shows and what it returns. A test registers fakes through the fixture and opens
 * the dialog with a callback that selects entries, presses buttons and checks the controls. The
 * dialog reaches a fake only through the registered factory, which hands out short-lived drivers
 * that read their answers from the fake and write down what they were asked. The returned choice
 * stays in the fixture, so it can be checked after the dialog has closed. Fakes must be registered
 * before the dialog opens and are unregistered after each test.
 */
#include "DialogDriver.h"

#include "compression/CodecChoice.h"
#include "compression/CodecDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "support/FrameFormat.h"
#include "support/QuestionOnlyCompressor.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A compressor of the test's own, described by what it answers.
struct FakeCompressor {
    // Having a constructor lets the tests write a fake as one braced list, with the two records
    // below left empty at the start.
    FakeCompressor(FOURCC handler, std::u16string description, DWORD flags, bool acceptsFrame,
                   bool configurable, std::optional<DWORD> defaultQuality)
        : handler(handler), description(std::move(description)), flags(flags),
          acceptsFrame(acceptsFrame), configurable(configurable), defaultQuality(defaultQuality) {}

    FOURCC handler = 0;
    std::u16string description;
    DWORD flags = 0;
    bool acceptsFrame = true;
    bool configurable = false;
    // In hundredths of a percent: 7500 shows as 75 on the slider.
    std::optional<DWORD> defaultQuality; // nothing: does not answer the question

    // What the dialog asked.
    std::vector<LPARAM> configureOwners;
    // One entry for each format question, so an empty list means the dialog never asked.
    std::vector<LPARAM> queryOutputs;
};

// Holds only a reference, so answers and records outlive the driver however often the dialog opens
// and drops one. The reference also lets the const accepts() write to the fake's records.
class FakeDriver : public QuestionOnlyCompressor {
public:
    explicit FakeDriver(FakeCompressor& fake) : fake_(fake) {}

    ICINFO describe() const override {
        ICINFO info{};
        info.dwFlags = fake_.flags;
        // copy() writes no terminator; the zero after a shorter text comes from the
        // value-initialised struct, and the limit of 127 keeps a long text bounded.
        fake_.description.copy(info.szDescription, 127);
        return info;
    }
    std::optional<DWORD> defaultQuality() const override { return fake_.defaultQuality; }
    CompressorStatus accepts(const BITMAPINFOHEADER& in) const override {
        fake_.queryOutputs.push_back(0); // the typed question has no output format
        // Even a willing fake takes only 24-bit frames, so the fixture's frame must stay 24-bit or
        // the fakes vanish from the list.
        if (fake_.acceptsFrame && in.biBitCount == 24)
            return Done{};
        return CompressorError{CompressorFailure::BadFormat, "accepts"};
    }
    bool configurable() const override { return fake_.configurable; }
    // Opens no window, which would wait for input; it only notes the owner for the test to
    // compare.
    int configure(void* owner) override {
        fake_.configureOwners.push_back(reinterpret_cast<LPARAM>(owner));
        return 1;
    }

private:
    FakeCompressor& fake_;
};

class CodecDialogTest : public ::testing::Test {
protected:
    // The registered factories refer to the fakes, so they must be gone before the fixture's
    // members are destroyed. TearDown runs ahead of that, even when a test has failed.
    void TearDown() override {
        for (const auto& fake : fakes_) {
            UnregisterCompressor(fake->handler);
        }
    }

    // Registers a compressor; the enumeration describes it with neutral names until opened.
    FakeCompressor& add(FakeCompressor description) {
        // Held by pointer because the factory and the test keep references: a later add() may make
        // the vector move its elements, but the fakes themselves stay put.
        fakes_.push_back(std::make_unique<FakeCompressor>(std::move(description)));
        FakeCompressor& fake = *fakes_.back();
        CompressorRegistration registration;
        registration.fccHandler = fake.handler;
        // Only the flags go into the registration; the description is left for describe() to give
        // once a driver is opened.
        registration.info.dwFlags = fake.flags;
        registration.open = [&fake](UINT mode) -> std::unique_ptr<Compressor> {
            if (mode != ICMODE_QUERY) {
                // A non-fatal failure, since the fatal assertions return without a value and
                // cannot be used in a function that returns one.
                ADD_FAILURE() << "opened in mode " << mode;
            }
            return std::make_unique<FakeDriver>(fake);
        };
        RegisterCompressor(std::move(registration));
        return fake;
    }

    // Returns 1 when the dialog gave a choice and 2 when it gave none, the same numbers as the
    // buttons the tests press. Each call overwrites choice_, so a cancelled dialog also clears the
    // choice of the one before. The callbacks here end the dialog themselves, by a button, Escape
    // or closing it.
    int openDialog(const std::function<void(TemplateDialog&)>& drive,
                   VideoFormat format = VideoFormat::Avi) {
        return DriveModal(
            [this, format] {
                choice_ = ShowCodecDialog(nullptr, frame_, format);
                return choice_ ? 1 : 2;
            },
            drive);
    }

    static QComboBox* list(TemplateDialog& dialog) { return dialog.controlAs<QComboBox>(1057); }
    static QSlider* slider(TemplateDialog& dialog) { return dialog.controlAs<QSlider>(1058); }

    // Chooses an entry as the user does, which is what the list reports.
    static void choose(TemplateDialog& dialog, int entry) {
        QComboBox* box = list(dialog);
        // A failure here leaves only this helper; the calling callback goes on.
        ASSERT_LT(entry, box->count());
        box->setCurrentIndex(entry);
        // Qt emits activated only for a user's action, not for setCurrentIndex, so it is sent by
        // hand. It also goes out when the entry was already the current one.
        emit box->activated(entry);
    }

    static std::vector<std::string> entries(TemplateDialog& dialog) {
        std::vector<std::string> texts;
        for (int i = 0; i < list(dialog)->count(); ++i) {
            texts.push_back(list(dialog)->itemText(i).toStdString());
        }
        return texts;
    }

    // True only when all three controls are in the wanted state. With a mixed state it is false
    // for either value of `enabled`, so expecting true for "disabled" says more than expecting
    // false for "enabled".
    static bool qualityControlsEnabled(TemplateDialog& dialog, bool enabled) {
        bool all = true;
        for (int id : {1058, 1059, 1060}) {
            all = all && dialog.control(id)->isEnabled() == enabled;
        }
        return all;
    }

    BITMAPINFOHEADER frame_ = Bgr24FrameFormat(64, 48);
    std::optional<CodecChoice> choice_; // what the last dialog returned
    std::vector<std::unique_ptr<FakeCompressor>> fakes_;
};

constexpr FOURCC Mjpg = mmioFOURCC('T', 'M', 'J', 'P');
constexpr FOURCC Plain = mmioFOURCC('T', 'P', 'L', 'N');
constexpr FOURCC Twin = mmioFOURCC('T', 'W', 'I', 'N');
constexpr FOURCC Picky = mmioFOURCC('T', 'P', 'C', 'K');

TEST_F(CodecDialogTest, OpensOnTheUncompressedEntryWithQualityControlsOff) {
    add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, true, 7500});
    const int result = openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Codec");
        EXPECT_EQ(entries(dialog),
                  (std::vector<std::string>{"Full Frames (Uncompressed)", "Test Motion JPEG"}));
        EXPECT_EQ(list(dialog)->currentIndex(), 0);
        // Configure stays off although the registered compressor is configurable: the state
        // follows the selected entry, here the uncompressed one.
        EXPECT_FALSE(dialog.control(1008)->isEnabled());
        EXPECT_TRUE(qualityControlsEnabled(dialog, false));
        EXPECT_EQ(slider(dialog)->minimum(), 1);
        EXPECT_EQ(slider(dialog)->maximum(), 100);
        EXPECT_EQ(slider(dialog)->value(), 100);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "100%");
        EXPECT_EQ(dialog.focusWidget(), list(dialog));
        Press(dialog, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice_->fccHandler, mmioFOURCC('D', 'I', 'B', ' '));
    // The same code as a plain number, which pins the byte order: the first letter is the lowest
    // byte, so "DIB " is 0x20424944, or 541215044.
    EXPECT_EQ(choice_->fccHandler, 541215044u);
    EXPECT_EQ(choice_->quality, 100);
}

// MP4 takes H.264 and Motion JPEG (the pictures' own bytes too), H.264 first whatever the
// order they were installed in; Matroska takes them all, as AVI does.
TEST_F(CodecDialogTest, ListsWhatTheContainerTakesInItsOrder) {
    add({mmioFOURCC('M', 'J', 'P', 'G'), u"Motion JPEG", VIDCF_QUALITY, true, false, 7500});
    add({mmioFOURCC('F', 'F', 'V', '1'), u"FFV1 lossless", 0, true, false, 10000});
    add({mmioFOURCC('H', '2', '6', '4'), u"H.264 (x264)", VIDCF_QUALITY, true, false, 7500});
    const int mp4 = openDialog(
        [](TemplateDialog& dialog) {
            EXPECT_EQ(entries(dialog), (std::vector<std::string>{"H.264 (x264)", "Motion JPEG"}));
            // With no uncompressed entry in MP4, entry 0 is a real compressor, so its quality of
            // 75 is shown at once, without a selection.
            EXPECT_EQ(list(dialog)->currentIndex(), 0);
            EXPECT_TRUE(qualityControlsEnabled(dialog, true));
            EXPECT_EQ(slider(dialog)->value(), 75);
            Press(dialog, 1);
        },
        VideoFormat::Mp4);
    EXPECT_EQ(mp4, 1);
    EXPECT_EQ(choice_->fccHandler, mmioFOURCC('H', '2', '6', '4'));
    openDialog(
        [](TemplateDialog& dialog) {
            // After the uncompressed entry the compressors come in the order they were registered.
            EXPECT_EQ(entries(dialog),
                      (std::vector<std::string>{"Full Frames (Uncompressed)", "Motion JPEG",
                                                "FFV1 lossless", "H.264 (x264)"}));
            Press(dialog, 2);
        },
        VideoFormat::Matroska);
}

TEST_F(CodecDialogTest, CompressorWithQualityShowsItsDefaultOnTheSlider) {
    FakeCompressor& mjpg = add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, false, 7500});
    const int result = openDialog([](TemplateDialog& dialog) {
        choose(dialog, 1);
        EXPECT_EQ(slider(dialog)->value(), 75);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "75%");
        EXPECT_TRUE(qualityControlsEnabled(dialog, true));
        EXPECT_FALSE(dialog.control(1008)->isEnabled()); // not configurable
        Press(dialog, 1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice_->quality, 75);
    EXPECT_EQ(choice_->fccHandler, Mjpg);
    // The format question carries no output format.
    ASSERT_FALSE(mjpg.queryOutputs.empty());
    EXPECT_EQ(mjpg.queryOutputs[0], 0);
}

TEST_F(CodecDialogTest, MovingTheSliderSetsTheQualityAndLabel) {
    add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, false, 7500});
    openDialog([](TemplateDialog& dialog) {
        choose(dialog, 1);
        QTest::keyClick(slider(dialog), Qt::Key_Right);
        EXPECT_EQ(slider(dialog)->value(), 76);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "76%");
        // Selecting the same entry again brings back the compressor's default, so the 76 set by
        // hand is dropped and 75 is returned.
        choose(dialog, 1);
        EXPECT_EQ(slider(dialog)->value(), 75);
        Press(dialog, 1);
    });
    EXPECT_EQ(choice_->quality, 75);
}

TEST_F(CodecDialogTest, CompressorWithoutQualityDisablesTheControlsButKeepsThePosition) {
    add({Plain, u"Test Plain", 0, true, true, 5000});
    openDialog([](TemplateDialog& dialog) {
        choose(dialog, 1);
        EXPECT_TRUE(qualityControlsEnabled(dialog, false));
        EXPECT_TRUE(dialog.control(1008)->isEnabled());
        // The default is still asked for and shown without the quality flag, 5000 giving 50, and
        // it ends up in the choice.
        EXPECT_EQ(slider(dialog)->value(), 50);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "50%");
        Press(dialog, 1);
    });
    EXPECT_EQ(choice_->quality, 50);
    EXPECT_EQ(choice_->fccHandler, Plain);
}

TEST_F(CodecDialogTest, SilentCompressorShowsTheLastAnsweredQuality) {
    add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, false, 3300});
    add({Plain, u"Test Silent", VIDCF_QUALITY, true, false, std::nullopt});
    openDialog([](TemplateDialog& dialog) {
        choose(dialog, 1);
        choose(dialog, 2);
        // The second compressor gives no answer, so the 33 from the first one stays.
        EXPECT_EQ(slider(dialog)->value(), 33);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "33%");
        Press(dialog, 2);
    });
    // Never answered in this dialog: 0 quality, which the slider can only show at 1; the
    // label says 0%.
    openDialog([](TemplateDialog& dialog) {
        choose(dialog, 2);
        EXPECT_EQ(slider(dialog)->value(), 1);
        EXPECT_EQ(dialog.GetDlgItemText(1059), "0%");
        Press(dialog, 2);
    });
    EXPECT_FALSE(choice_.has_value()) << "Cancel chooses nothing";
}

TEST_F(CodecDialogTest, SameDescriptionResolvesToTheFirst) {
    add({Mjpg, u"Test Twin", VIDCF_QUALITY, true, false, 7500});
    add({Twin, u"Test Twin", VIDCF_QUALITY, true, false, 2500});
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(entries(dialog), (std::vector<std::string>{"Full Frames (Uncompressed)",
                                                             "Test Twin", "Test Twin"}));
        choose(dialog, 2);
        // The quality comes from the entry selected, 2500 giving 25, while the handler returned
        // below is that of the first entry with this text.
        EXPECT_EQ(slider(dialog)->value(), 25);
        Press(dialog, 1);
    });
    EXPECT_EQ(choice_->fccHandler, Mjpg);
    EXPECT_EQ(choice_->quality, 25);
}

TEST_F(CodecDialogTest, CompressorRefusingTheFrameIsNotListed) {
    add({Picky, u"Test Picky", VIDCF_QUALITY, false, false, 7500});
    add({Plain, u"Test Plain", 0, true, false, 5000});
    openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(entries(dialog),
                  (std::vector<std::string>{"Full Frames (Uncompressed)", "Test Plain"}));
        choose(dialog, 1);
        Press(dialog, 1);
    });
    // The entry finds its compressor again by enumeration index, past the refused one.
    EXPECT_EQ(choice_->fccHandler, Plain);
}

TEST_F(CodecDialogTest, CancelEscapeAndCloseGiveTwo) {
    add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, false, 7500});
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { Press(dialog, 2); }), 2);
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }),
              2);
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { dialog.close(); }), 2);
}

TEST_F(CodecDialogTest, ConfigureShowsTheCompressorsDialogOwnedBySelectCodec) {
    FakeCompressor& mjpg = add({Mjpg, u"Test Motion JPEG", VIDCF_QUALITY, true, true, 7500});
    QWidget* owner = nullptr;
    openDialog([&](TemplateDialog& dialog) {
        owner = &dialog;
        choose(dialog, 1);
        ASSERT_TRUE(dialog.control(1008)->isEnabled());
        QTest::keyClick(slider(dialog), Qt::Key_Left);
        Press(dialog, 1008);
        EXPECT_TRUE(dialog.isVisible());
        // The quality controls are not refreshed from the compressor.
        EXPECT_EQ(slider(dialog)->value(), 74);
        Press(dialog, 2);
    });
    ASSERT_EQ(mjpg.configureOwners.size(), 1u);
    // The dialog has ended by now, so the pointers are only compared, never followed.
    EXPECT_EQ(reinterpret_cast<QWidget*>(mjpg.configureOwners[0]), owner);
}

} // namespace
