// The About dialog's link fields: read-only edits that look like hyperlinks (blue text on
// the button face, a pointing hand) and hand their link to the desktop when clicked.
#pragma once

#include <QObject>
#include <string>

class QLineEdit;

// The link that field `fieldId` (1003 to 1006) opens for the text it shows: "url:<text>"
// for the web fields 1003 and 1006, a "mailto:" link with the program's name and version
// as subject for 1004 and 1005 (1005 with a short body as well). Only the first 63
// characters of the text count.
std::string LinkForField(int fieldId, const std::string& text);

// Watches one edit: each left press and each double click opens its link, and the edit
// still gets the click. Owned by the edit.
class LinkField : public QObject {
public:
    LinkField(QLineEdit* field, int fieldId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    int fieldId_;
};
