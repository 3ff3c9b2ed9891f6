/*
 * Opens the about dialog, acts on it as a user would, and checks its texts, the look of its link
 * fields, what a click hands to the shell and the result of closing it. A test passes a lambda to
 * openDialog, which runs it against the open dialog; the lambda ends by closing the dialog, and
 * the test then looks at what was collected. The fixture swaps the shell hook for one that appends
 * targets to opened_, so no browser or mail program starts. One test removes that hook and catches
 * the links at QDesktopServices instead.
 */
#include "DialogDriver.h"

#include "about/AboutDialog.h"
#include "about/LinkField.h"
#include "diagnostics/VersionInfo.h"
#include "platform/ui/Shell.h"
#include "resources/Endpoints.h"
#include "resources/StringTable.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// What GetValue leaves in the string is taken as it is, found or not. The expectations built on it
// follow the version block of the running binary, so a new version number needs no change here.
std::string versionValue(const char* key) {
    std::string value;
    VersionInfo().GetValue(key, value);
    return value;
}

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures this, so it must not outlive the fixture; the previous one is kept for
        // TearDown to put back.
        previousShell_ = SetShellOpenHook([this](const std::string& target) {
            opened_.push_back(target);
            // By the ShellExecute convention a result above 32 means success, so 42 reports the
            // link as opened.
            return 42;
        });
    }
    void TearDown() override { SetShellOpenHook(std::move(previousShell_)); }

    int openDialog(const std::function<void(TemplateDialog&)>& drive) {
        return DriveModal([] { return ShowAboutDialog(nullptr); }, drive);
    }

    // Targets in the order of the clicks. Nothing clears the list between dialogs of one test.
    std::vector<std::string> opened_;

private:
    ShellOpenHook previousShell_;
};

// The subject every e-mail link carries: the program's name and version as the version
// block says (the failure texts when this binary has none).
std::string subject() {
    return versionValue("InternalName") + " " + versionValue("FileVersion");
}

TEST_F(AboutDialogTest, ShowsVersionCopyrightAndLinks) {
    const int result = openDialog([](TemplateDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "About Kinoloom");
        EXPECT_EQ(dialog.GetDlgItemText(1001), "Kinoloom Version " + versionValue("FileVersion"));
        EXPECT_EQ(dialog.GetDlgItemText(1002), versionValue("LegalCopyright"));
        EXPECT_EQ(dialog.GetDlgItemText(1003), WebSiteLink);
        EXPECT_EQ(dialog.GetDlgItemText(1004), SupportAddress);
        EXPECT_EQ(dialog.GetDlgItemText(1005), NoticeAddress);
        EXPECT_EQ(dialog.GetDlgItemText(1006), DonationLink);
        Press(dialog, 1);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(AboutDialogTest, LinkFieldsLookLikeLinksAndLabelsDoNot) {
    openDialog([](TemplateDialog& dialog) {
        const QColor blue(0, 0, 255);
        // The four link fields have consecutive ids: web site, support address, notice address,
        // donation link.
        for (int id = 1003; id <= 1006; ++id) {
            SCOPED_TRACE(id);
            auto* field = dialog.controlAs<QLineEdit>(id);
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->isReadOnly());
            EXPECT_FALSE(field->hasFrame());
            EXPECT_EQ(field->palette().color(QPalette::Text), blue);
            // With no frame and the dialog's button colour behind it, the edit blends into the
            // dialog and looks like a label with blue text.
            EXPECT_EQ(field->palette().color(QPalette::Base),
                      dialog.palette().color(QPalette::Button));
            // BitmapCursor is the shape Qt reports for a cursor made from a picture; its active
            // point is the top left corner.
            EXPECT_EQ(field->cursor().shape(), Qt::BitmapCursor);
            EXPECT_EQ(field->cursor().hotSpot(), QPoint(0, 0));
        }
        for (int id : {1001, 1002}) {
            auto* label = dialog.controlAs<QLabel>(id);
            ASSERT_NE(label, nullptr);
            // Checked apart from the next expectation, which would also hold if the whole dialog
            // had blue text.
            EXPECT_NE(label->palette().color(QPalette::WindowText), blue);
            EXPECT_EQ(label->palette().color(QPalette::WindowText),
                      dialog.palette().color(QPalette::WindowText));
            EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
        }
        Press(dialog, 1);
    });
}

TEST_F(AboutDialogTest, ClickingAFieldOpensItsLink) {
    openDialog([](TemplateDialog& dialog) {
        for (int id = 1003; id <= 1006; ++id) {
            QTest::mouseClick(dialog.control(id), Qt::LeftButton);
        }
        // Other buttons open nothing.
        QTest::mouseClick(dialog.control(1003), Qt::RightButton);
        EXPECT_TRUE(dialog.isVisible());
        Press(dialog, 2);
    });
    // Five clicks, four targets: a right click that opened something would add a fifth entry and
    // fail the comparison. The subject goes in with its spaces as they are, while the body is
    // already written with %20.
    const std::vector<std::string> expected{
        std::string("url:") + WebSiteLink,
        std::string("mailto:") + SupportAddress + "?subject=" + subject(),
        std::string("mailto:") + NoticeAddress + "?subject=" + subject() +
            "&body=I%20use%20Kinoloom.",
        std::string("url:") + DonationLink,
    };
    EXPECT_EQ(opened_, expected);
}

// Stands in for the desktop's web browser and mail program.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the slot by its name, "open", which is why the class needs Q_OBJECT
    // and the moc include at the end.
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(AboutDialogTest, EveryLinkReachesTheDesktopWhole) {
    // From here opened_ gets nothing. TearDown still restores the hook that was there before the
    // fixture's.
    SetShellOpenHook(nullptr); // the real hand-over, up to the desktop's handlers
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "mailto"}) {
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    openDialog([](TemplateDialog& dialog) {
        for (int id = 1003; id <= 1006; ++id) {
            QTest::mouseClick(dialog.control(id), Qt::LeftButton);
        }
        Press(dialog, 1);
    });
    // The handlers are process-wide and the catcher is a local, so they are removed before the
    // first ASSERT, which could leave the test early.
    for (const char* scheme : {"http", "https", "mailto"}) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
    ASSERT_EQ(catcher.urls.size(), 4u);
    EXPECT_EQ(catcher.urls[0], QUrl(QString::fromUtf8(WebSiteLink)));
    EXPECT_EQ(catcher.urls[3], QUrl(QString::fromUtf8(DonationLink)));
    const char* const addresses[] = {SupportAddress, NoticeAddress};
    // The two mail links are the second and third clicks: i = 0 is urls[1], the support address,
    // and i = 1 is urls[2], the notice address. A query without a body gives an empty string,
    // which is what the support link must have.
    for (int i = 0; i < 2; ++i) {
        const QUrl& mail = catcher.urls[1 + i];
        SCOPED_TRACE(mail.toString().toStdString());
        EXPECT_EQ(mail.scheme(), "mailto");
        EXPECT_EQ(mail.path().toStdString(), addresses[i]);
        const QUrlQuery query(mail);
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded).toStdString(), subject());
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded).toStdString(),
                  i == 1 ? "I use Kinoloom." : "");
    }
}

TEST_F(AboutDialogTest, DoubleClickOpensTwiceAndTheFieldStillGetsTheClicks) {
    openDialog([](TemplateDialog& dialog) {
        QWidget* field = dialog.control(1006);
        const QPointF at(4, 4);
        const QPointF global = field->mapToGlobal(at);
        // The sequence a double click makes: press, release, double click, release.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The buttons of a mouse event are those held after it, so a release of the left
            // button reports none.
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(field, &event);
        }
        // A double click in an edit selects the word under it: the edit had the click.
        EXPECT_FALSE(dialog.controlAs<QLineEdit>(1006)->selectedText().isEmpty());
        Press(dialog, 1);
    });
    EXPECT_EQ(opened_, std::vector<std::string>(2, std::string("url:") + DonationLink));
}

TEST_F(AboutDialogTest, LinkTextCountsUpTo63Characters) {
    // The address has 70 + 12 = 82 characters. Cut to 63, nothing but the letter a is left, so the
    // expected link has no @ in it.
    const std::string address = std::string(70, 'a') + "@example.org";
    EXPECT_EQ(LinkForField(1003, address), "url:" + address.substr(0, 63));
    // The link itself is never cut: the subject and body follow the whole address.
    const std::string notice = LinkForField(1005, "me@example.org");
    EXPECT_EQ(notice, "mailto:me@example.org?subject=" + subject() + "&body=I%20use%20Kinoloom.");
}

// Button 2, Escape and closing the window give the same 1 as button 1, so a caller can't tell them
// apart.
TEST_F(AboutDialogTest, EveryWayOutGivesOne) {
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { Press(dialog, 2); }), 1);
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }),
              1);
    EXPECT_EQ(openDialog([](TemplateDialog& dialog) { dialog.close(); }), 1);
}

} // namespace

#include "AboutDialog_test.moc"
