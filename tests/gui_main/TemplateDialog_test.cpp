// The template builder: every control of every template, where and what it is, and how
// the dialog routes commands.
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/DialogTemplate.h"
#include "resources/Icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <set>
#include <utility>
#include <vector>

namespace {

// Builds dialogs from their templates by id and compares the resulting Qt widgets with the
// template data: geometry, text, fonts, tab order, styles, keyboard behaviour and command routing.
// A parameterised suite walks the controls of a template, finding each widget by id or by its
// place in the template and checking its class here. Further tests drive single dialogs through
// clicks, key presses and modal loops, with a recording subclass that logs the commands and
// scrolls it receives. The last two tests need no dialog: one captures the process's standard
// error around a sound call, the other compares small icon drawings with averaged blocks of the
// large one.
bool isKind(QWidget* widget, ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
        // Both push button kinds are the same widget class, so only the default flag tells them
        // apart.
        return qobject_cast<QPushButton*>(widget) &&
               !qobject_cast<QPushButton*>(widget)->isDefault();
    case ControlKind::DefaultPushButton:
        return qobject_cast<QPushButton*>(widget) &&
               qobject_cast<QPushButton*>(widget)->isDefault();
    case ControlKind::CheckBox:
        return qobject_cast<QCheckBox*>(widget);
    case ControlKind::RadioButton:
        return qobject_cast<QRadioButton*>(widget);
    case ControlKind::Edit:
        return qobject_cast<QLineEdit*>(widget);
    case ControlKind::Label:
    // An icon is a QLabel too; the 32 by 32 size check in the build test is what singles it out.
    case ControlKind::Icon:
        return qobject_cast<QLabel*>(widget);
    case ControlKind::GroupBox:
        return qobject_cast<QGroupBox*>(widget);
    case ControlKind::EtchedLine:
        return qobject_cast<QFrame*>(widget) &&
               qobject_cast<QFrame*>(widget)->frameShape() == QFrame::HLine;
    case ControlKind::ProgressBar:
        return qobject_cast<QProgressBar*>(widget);
    case ControlKind::TrackBar:
        return qobject_cast<QSlider*>(widget);
    case ControlKind::ComboBox:
        return qobject_cast<QComboBox*>(widget);
    }
    // Reached for a kind that no case lists. A null widget gives false earlier, because
    // qobject_cast of null is null.
    return false;
}

// Joins object names so that a failed tab order comparison prints readable names instead of
// pointers. The pointers must not be null.
std::string names(const std::vector<QWidget*>& widgets) {
    std::string text;
    for (QWidget* widget : widgets) {
        text += widget->objectName().toStdString() + " ";
    }
    return text;
}

// Controls without an id cannot be looked up by one, so they are found by an object name made from
// their position, such as "static-21" for index 21. The index must therefore be the place in the
// template's control list, not in a reordered one.
QWidget* findControl(const TemplateDialog& dialog, const ControlTemplate& item, size_t index) {
    if (item.id != ControlIdNone) {
        return dialog.control(item.id);
    }
    return dialog.findChild<QWidget*>(QStringLiteral("static-%1").arg(index));
}

// The parameter is a template id; there is no shared state, so each test looks up the template and
// builds its own dialog.
class TemplateBuild : public ::testing::TestWithParam<int> {};

TEST_P(TemplateBuild, EveryControlHasItsIdKindTextAndRectangle) {
    const DialogTemplate* data = FindDialogTemplate(GetParam());
    ASSERT_NE(data, nullptr);
    TemplateDialog dialog(*FindDialogTemplate(GetParam()), DrawAppIcon, nullptr);

    EXPECT_EQ(dialog.windowTitle().toStdString(), data->caption);
    // Equal minimum and maximum sizes mean the user cannot resize the dialog, and both must match
    // the template's size in dialog units.
    const QSize size = dialog.DialogUnitsToPixels(0, 0, data->cx, data->cy).size();
    EXPECT_EQ(dialog.minimumSize(), size);
    EXPECT_EQ(dialog.maximumSize(), size);

    // The base units follow the dialog font as the platform measures it.
    const QFontMetrics metrics(dialog.font());
    // The mean advance of the 52 letters, rounded to the nearest pixel: a total of 338 gives 6.5,
    // which lround makes 7.
    const int averageWidth = static_cast<int>(std::lround(
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0));
    EXPECT_EQ(dialog.DialogBaseUnits(), QSize(averageWidth, metrics.height()));
    EXPECT_EQ(dialog.font().pointSize(), 8);

    for (size_t index = 0; index < data->controls.size(); ++index) {
        const ControlTemplate& item = data->controls[index];
        SCOPED_TRACE(testing::Message() << "control " << item.id << " at " << index);
        QWidget* widget = findControl(dialog, item, index);
        // Stops here on a missing control, since the checks below dereference the widget.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->property("controlId").toInt(), item.id);
        EXPECT_TRUE(isKind(widget, item.kind));

        const QRect expected = dialog.DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        if (item.kind == ControlKind::Label) {
            // A one-line label may grow sideways to fit its text; never smaller.
            EXPECT_EQ(widget->y(), expected.y());
            EXPECT_GE(widget->width(), expected.width());
            EXPECT_EQ(widget->height(), expected.height());
            // A right-aligned or centred label may move its left edge when it grows, so only the
            // others must keep their x.
            if (!(item.style & (SS_RIGHT | SS_CENTER))) {
                EXPECT_EQ(widget->x(), expected.x());
            }
        } else {
            EXPECT_EQ(widget->pos(), expected.topLeft());
        }
        // Deliberately empty: labels had their size checked above and must not reach the exact
        // size comparison in the last branch.
        if (item.kind == ControlKind::Label) {
        } else if (item.kind == ControlKind::Icon) {
            // An icon has a fixed pixel size, whatever the font makes of its template rectangle.
            EXPECT_EQ(widget->size(), QSize(32, 32));
        } else if (item.kind == ControlKind::ComboBox) {
            EXPECT_EQ(widget->width(), expected.width());
            EXPECT_LT(widget->height(), expected.height()); // closed, not the drop-down
        } else if (item.kind != ControlKind::EtchedLine) {
            EXPECT_EQ(widget->size(), expected.size());
        }
        if (item.id != ControlIdNone && item.kind != ControlKind::Icon) {
            EXPECT_EQ(dialog.GetDlgItemText(item.id), item.text);
        }
        if (item.kind == ControlKind::GroupBox) {
            // Reads the title from the widget itself, so group boxes without an id are covered as
            // well.
            EXPECT_EQ(qobject_cast<QGroupBox*>(widget)->title().toStdString(), item.text);
        }
    }
}

// Tab visits the tab stops in the template's reading order, then the rest in template
// order; a radio group is one stop (its first button while none is checked).
TEST_P(TemplateBuild, TabOrderIsTheReadingOrderOfItsTabStops) {
    const DialogTemplate* data = FindDialogTemplate(GetParam());
    TemplateDialog dialog(*FindDialogTemplate(GetParam()), DrawAppIcon, nullptr);
    std::vector<size_t> order;
    // Turns the reading order's ids into positions. With controls 5, 7, 9 and a reading order of
    // 9, 5 this gives positions 2, 0, and the next loop appends the leftover 1.
    for (const int id : data->readingOrder) {
        for (size_t index = 0; index < data->controls.size(); ++index) {
            if (data->controls[index].id == id) {
                order.push_back(index);
            }
        }
    }
    for (size_t index = 0; index < data->controls.size(); ++index) {
        if (std::find(order.begin(), order.end(), index) == order.end()) {
            order.push_back(index);
        }
    }
    std::vector<QWidget*> expected;
    // True while the previous control in the order was a radio button, so a run of neighbouring
    // radio buttons counts as one group.
    bool inRadioGroup = false;
    for (size_t index : order) {
        const ControlTemplate& item = data->controls[index];
        const bool radio = item.kind == ControlKind::RadioButton;
        // WS_GROUP starts a new group even directly after another. Of four buttons in a row with
        // the style on the first alone, the first is expected and the other three are skipped.
        if (radio && !(item.style & WS_GROUP) && inRadioGroup) {
            continue; // the group's later buttons
        }
        inRadioGroup = radio;
        // A group's first radio button counts as a stop even without WS_TABSTOP.
        if ((item.style & WS_TABSTOP) || radio) {
            expected.push_back(findControl(dialog, item, index));
        }
    }
    // Calling front() on an empty vector is undefined, so the walk below needs at least one
    // expected stop.
    ASSERT_FALSE(expected.empty());
    std::vector<QWidget*> chain;
    // Qt's focus chain is a ring, so the walk can begin at the first expected stop and end on
    // coming back to it. The size limit ends it early once the chain holds one stop more than
    // expected, which is already a mismatch.
    QWidget* at = expected.front();
    do {
        // The field inside a list one may type into is part of that list.
        if ((at->focusPolicy() & Qt::TabFocus) && at->parentWidget() == &dialog) {
            chain.push_back(at);
        }
        at = at->nextInFocusChain();
    } while (at != expected.front() && chain.size() <= expected.size());
    EXPECT_EQ(names(chain), names(expected));
}

// Each id runs both tests of the suite. A new template is covered by them only once its id is
// added here.
INSTANTIATE_TEST_SUITE_P(AllTemplates, TemplateBuild, ::testing::Values(102, 103, 104, 113));

TEST(DialogTemplates, UnknownIdHasNoTemplate) {
    EXPECT_EQ(FindDialogTemplate(101), nullptr);
}

TEST(TemplateDialogStyle, WindowButtonsFollowTheTemplateStyle) {
    TemplateDialog mainWindow(*FindDialogTemplate(102), DrawAppIcon, nullptr);
    EXPECT_TRUE(mainWindow.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(mainWindow.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(mainWindow.windowFlags() & Qt::WindowMaximizeButtonHint);
    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    EXPECT_FALSE(configure.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(configure.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(TemplateDialogControls, ControlStylesBecomeWidgetSettings) {
    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    EXPECT_EQ(configure.control(1016)->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(configure.controlAs<QLineEdit>(1008)->hasFrame());
    auto* slider = configure.controlAs<QSlider>(1018);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);

    TemplateDialog about(*FindDialogTemplate(103), DrawAppIcon, nullptr);
    EXPECT_TRUE(about.controlAs<QLineEdit>(1003)->isReadOnly());
    EXPECT_FALSE(about.controlAs<QLineEdit>(1003)->hasFrame());

    TemplateDialog mainWindow(*FindDialogTemplate(102), DrawAppIcon, nullptr);
    EXPECT_TRUE(mainWindow.controlAs<QLineEdit>(1021)->isReadOnly());
    EXPECT_FALSE(mainWindow.controlAs<QProgressBar>(1007)->isTextVisible());
    EXPECT_TRUE(mainWindow.controlAs<QLabel>(1011)->alignment() & Qt::AlignHCenter);

    TemplateDialog codec(*FindDialogTemplate(113), DrawAppIcon, nullptr);
    EXPECT_FALSE(codec.controlAs<QComboBox>(1057)->isEditable());
}

TEST(TemplateDialogControls, DigitsOnlyEditTakesDigitsFromTheKeyboardButAnyTextFromTheProgram) {
    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    auto* edit = configure.controlAs<QLineEdit>(1056);
    // The keys arrive one at a time, so the letter and the hyphen are dropped singly and 1, 2 and
    // 3 remain.
    QTest::keyClicks(edit, "1a2-3");
    EXPECT_EQ(edit->text(), "123");
    configure.SetDlgItemText(1056, "abc");
    EXPECT_EQ(configure.GetDlgItemText(1056), "abc");
}

TEST(TemplateDialogControls, RadioGroupIsExclusiveYetCanHaveNoneChecked) {
    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    configure.CheckDlgButton(1010, true);
    configure.CheckDlgButton(1012, true);
    EXPECT_FALSE(configure.IsDlgButtonChecked(1010));
    EXPECT_TRUE(configure.IsDlgButtonChecked(1012));
    // A Qt exclusive group ignores setChecked(false) on its checked button, so CheckDlgButton has
    // to do more than pass the value on for this to clear the group.
    configure.CheckDlgButton(1012, false);
    for (int id : {1010, 1011, 1012, 1013}) {
        EXPECT_FALSE(configure.IsDlgButtonChecked(id)) << id;
    }
}

TEST(TemplateDialogControls, ArrowKeysMoveThroughTheRadioGroupAndCheck) {
    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    configure.show();
    configure.activateWindow();
    // focusWidget() is null until a window of the application is active, and the key presses below
    // are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&configure));
    configure.CheckDlgButton(1010, true);
    configure.control(1010)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), configure.control(1011));
    EXPECT_TRUE(configure.IsDlgButtonChecked(1011));
    EXPECT_FALSE(configure.IsDlgButtonChecked(1010));
    // Tab leaves the group for the next tab stop; no radio button is one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), configure.control(1))
        << QApplication::focusWidget()->objectName().toStdString();
}

TEST(TemplateDialogControls, LabelsShowMnemonicsAndKeepTheirText) {
    TemplateDialog about(*FindDialogTemplate(103), DrawAppIcon, nullptr);
    // In mnemonic text a doubled ampersand stands for one literal ampersand. The label shows the
    // single one, while reading the text back must return the doubled form as it was set.
    about.SetDlgItemText(1001, "Tom && Jerry");
    EXPECT_EQ(about.controlAs<QLabel>(1001)->text(), "Tom & Jerry");
    EXPECT_EQ(about.GetDlgItemText(1001), "Tom && Jerry");
    // The limit counts the terminating null, as in the Windows call of that name, so 4 leaves room
    // for three characters.
    EXPECT_EQ(about.GetDlgItemText(1001, 4), "Tom");

    TemplateDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    // The name carries the control's position in the template, so inserting a control before it
    // changes the number needed here.
    const auto* label = configure.findChild<QLabel*>("static-21"); // "&JPG Directory"
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->buddy(), nullptr);
}

// Logs each command before the base class acts on it, so a command that ends the dialog is still
// recorded.
class RecordingDialog : public TemplateDialog {
public:
    using TemplateDialog::TemplateDialog;
    std::vector<std::pair<int, int>> commands;
    std::vector<int> scrolls;
    bool endOnCancel = true;

protected:
    void OnCommand(int id, int notification) override {
        commands.emplace_back(id, notification);
        // With endOnCancel off, a cancel is logged but kept from the base class, which leaves the
        // dialog open; other ids still pass through.
        if (id != IDCANCEL || endOnCancel) {
            TemplateDialog::OnCommand(id, notification);
        }
    }
    void OnHScroll(int id) override { scrolls.push_back(id); }
};

TEST(TemplateDialogCommands, ControlsReportTheirIds) {
    RecordingDialog configure(*FindDialogTemplate(104), DrawAppIcon, nullptr);
    configure.controlAs<QPushButton>(1023)->click();
    configure.controlAs<QCheckBox>(1020)->click();
    configure.controlAs<QRadioButton>(1011)->click();
    // QSlider signals only a real change of value, so this relies on the slider not standing at 7
    // already.
    configure.controlAs<QSlider>(1018)->setValue(7);
    using Command = std::pair<int, int>;
    EXPECT_EQ(configure.commands,
              (std::vector<Command>{{1023, BN_CLICKED}, {1020, BN_CLICKED}, {1011, BN_CLICKED}}));
    EXPECT_EQ(configure.scrolls, std::vector<int>{1018});

    RecordingDialog codec(*FindDialogTemplate(113), DrawAppIcon, nullptr);
    auto* combo = codec.controlAs<QComboBox>(1057);
    // Filling an empty combo box makes its first entry current, which is an index change that must
    // not be reported as a command.
    combo->addItems({"one", "two"});
    EXPECT_TRUE(codec.commands.empty()); // the program's own changes are not the user's
    // Moves the selection from the first entry to the second, which must give exactly one
    // notification.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(codec.commands, (std::vector<Command>{{1057, CBN_SELCHANGE}}));
}

TEST(TemplateDialogCommands, EscapeSendsCancelAndEndsWithIt) {
    RecordingDialog about(*FindDialogTemplate(103), DrawAppIcon, nullptr);
    // DoModal blocks until the dialog ends, so the key press is queued first and delivered once
    // the modal loop runs.
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    EXPECT_EQ(about.DoModal(), IDCANCEL);
    EXPECT_EQ(about.commands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
}

TEST(TemplateDialogCommands, CloseBoxSendsCancelThatTheDialogMayRefuse) {
    RecordingDialog about(*FindDialogTemplate(103), DrawAppIcon, nullptr);
    about.endOnCancel = false;
    about.show();
    about.close();
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.commands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
}

TEST(TemplateDialogCommands, OkButtonEndsTheModalLoopWithOne) {
    TemplateDialog about(*FindDialogTemplate(103), DrawAppIcon, nullptr);
    QTimer::singleShot(0, &about, [&] { about.controlAs<QPushButton>(IDOK)->click(); });
    EXPECT_EQ(about.DoModal(), IDOK);
}

} // namespace

namespace {

// A label's mnemonic leads to the control it names, even one below it (Select Codec's
// captions stand over their list and slider).
TEST(TemplateDialogKeyboard, CaptionMnemonicsLeadToTheControlBelow) {
    TemplateDialog codec(*FindDialogTemplate(113), DrawAppIcon, nullptr);
    codec.show();
    codec.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&codec));
    // Puts the focus on a control other than the slider, so that the mnemonic has to move it.
    codec.control(2)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), codec.control(1058)) << "the quality slider";
    // "&Codec" shares its letter with "&Cancel": one press, then the other.
    std::set<QWidget*> reached;
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        reached.insert(QApplication::focusWidget());
    }
    // Comparing sets leaves open which of the two comes first, yet fails if both presses land on
    // the same control.
    EXPECT_EQ(reached, (std::set<QWidget*>{codec.control(1057), codec.control(2)}));
}

} // namespace

namespace {

// On a machine without a sound card an event sound plays nothing and says nothing: the
// terminal the program was started from stays clean.
TEST(EventSound, MissingSoundDeviceIsSilent) {
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // Empties the buffer first, so that earlier output does not end up in the capture.
    std::fflush(stderr);
    // Keeps a duplicate of the real standard error to restore later. The redirection works on the
    // descriptor, so it also catches what a C library writes.
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(captured), 2), 0);
    PlayEventSound("KinoloomFinished");
    PlayEventSound("KinoloomFinished");
    // Must come before the restore, or text still buffered would go to the terminal and escape the
    // check.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The writes left the shared file offset at the end, so reading without this would find
    // nothing.
    std::rewind(captured);
    std::string text;
    char buffer[512];
    // Lines longer than 511 characters arrive in pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof buffer, captured)) {
        text += buffer;
    }
    std::fclose(captured);
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

} // namespace

namespace {

// The small icons carry the detail of the large ones: the 16 and 32 pixel drawings are
// what the 128 pixel one gives when each of their pixels averages what it covers.
TEST(ProgramIcon, SmallSizesShowWhatTheLargeOneShows) {
    const std::vector<uint32_t> large = DrawAppIcon(128);
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        const std::vector<uint32_t> small = DrawAppIcon(size);
        // Side of the square of large pixels behind one small pixel: 8 for size 16 and 4 for size
        // 32. A size has to divide 128 evenly.
        const int block = 128 / size;
        double difference = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Each pixel packs four 8-bit channels, compared one by one.
                for (const int shift : {24, 16, 8, 0}) {
                    double sum = 0;
                    for (int by = 0; by < block; ++by) {
                        for (int bx = 0; bx < block; ++bx) {
                            // Both drawings are stored row by row. For size 16, the block of x 2,
                            // y 1 starts at row 8, column 16, which is index 8 * 128 + 16 = 1040.
                            sum += (large[static_cast<size_t>(y * block + by) * 128 + x * block + bx] >>
                                    shift) & 0xFF;
                        }
                    }
                    const double expected = sum / (block * block);
                    const double got = (small[static_cast<size_t>(y) * size + x] >> shift) & 0xFF;
                    difference += std::fabs(expected - got);
                }
            }
        }
        // Averages over every channel of every small pixel: 1024 values at size 16 and 4096 at
        // size 32, so one limit fits both.
        const double mean = difference / (size * size * 4);
        // (Drawn at pixel centres alone they differ by 16 and 25; the threads, kept a
        // little wider at 16, account for most of what is left.)
        EXPECT_LT(mean, 10.0) << "mean difference per channel " << mean;
    }
}

} // namespace
