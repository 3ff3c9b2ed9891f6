/*
 * Turns plain line edits into clickable links. The constructor colours the edit and installs
 * itself as its event filter; a left click then goes through eventFilter, which builds a link from
 * the text shown at that moment and hands it to the desktop.
 */
#include "about/LinkField.h"

#include "diagnostics/VersionInfo.h"
#include "platform/ui/DrawnPictures.h"
#include "platform/ui/Shell.h"
#include "resources/ControlIds.h"
#include "resources/Cursor.h"

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>

namespace {

constexpr int IdWebSite = AboutControl::WebSite;
constexpr int IdSupport = AboutControl::Support;
constexpr int IdNotice = AboutControl::Notice;
constexpr int IdDonation = AboutControl::Donation;

constexpr size_t LinkTextLimit = 63;

// What someone writing to the notice address is telling us; already URL-encoded.
const char* const NoticeBody = "&body=I%20use%20Kinoloom.";

} // namespace

std::string LinkForField(int fieldId, const std::string& text) {
    // A shorter text is taken whole; of 70 characters the first 63 are used.
    const std::string shown = text.substr(0, LinkTextLimit);
    if (fieldId == IdWebSite || fieldId == IdDonation) {
        return "url:" + shown;
    }
    // An id outside the four fields gives an empty link.
    if (fieldId != IdSupport && fieldId != IdNotice) {
        return std::string();
    }
    std::string version;
    std::string internalName;
    VersionInfo info;
    info.GetValue("FileVersion", version);
    info.GetValue("InternalName", internalName);
    std::string link = "mailto:" + shown + "?subject=" + internalName + " " + version;
    // The body starts with "&" because it continues the query that "?subject=" opened, so it must
    // be appended after the subject.
    if (fieldId == IdNotice) {
        link += NoticeBody;
    }
    return link;
}

LinkField::LinkField(QLineEdit* field, int fieldId)
    : QObject(field), field_(field), fieldId_(fieldId) {
    QPalette colours = field->palette();
    const QColor buttonFace = colours.color(QPalette::Button);
    // All three groups are set, or the link would change colour when the window loses focus or the
    // edit is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Text, QColor(0, 0, 255));
        colours.setColor(group, QPalette::Base, buttonFace);
        colours.setColor(group, QPalette::Window, buttonFace);
    }
    field->setPalette(colours);
    field->setCursor(DrawnCursor(HandCursorRows, HandCursorHotX, HandCursorHotY));
    field->installEventFilter(this);
}

// Qt sends the second press of a double click as its own event type, not as another press, so both
// types are tested and a double click opens the link twice.
bool LinkField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The result is not examined: with nothing registered for links, nothing happens.
        ShellOpen(LinkForField(fieldId_, field_->text().toStdString()));
    }
    // The edit still gets the click, as any edit would.
    return false;
}
