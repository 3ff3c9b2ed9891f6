// A dialog built from its template: every control made from its id, kind, text, style and
// rectangle, converted from dialog units with the dialog font's average character size as
// the platform does (x * averageWidth / 4, y * height / 8). Fixed size; Tab follows the
// template's reading order, a radio group being one stop (its checked button; the arrow
// keys move within it); a label's mnemonic leads to the control it names, a group box's
// to the first control inside it. Each control carries its id (property "controlId", object name
// "control-<id>") so code and tests find it by id.
//
// A subclass handles initialisation, commands by control id and slider moves, like a
// dialog procedure. Everything here runs on the UI thread.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DrawnPictures.h"

#include <QDialog>
#include <string>

constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    // Static icon controls show `icon` at 32 x 32.
    TemplateDialog(const DialogTemplate& dialogTemplate, const PictureDrawing& icon,
                   QWidget* owner);

    QWidget* control(int id) const; // nullptr when the template has no such control
    template <class Widget> Widget* controlAs(int id) const {
        return qobject_cast<Widget*>(control(id));
    }

    void SetDlgItemText(int id, const std::string& text);
    // At most maxChars - 1 characters, as the platform's GetDlgItemText with a buffer.
    std::string GetDlgItemText(int id, size_t maxChars = 260) const;
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enabled);
    // Ends the modal loop; exec() returns `result`.
    void EndDialog(int result);

    // The dialog font's average character width and height in pixels (the base units).
    QSize DialogBaseUnits() const;
    // A rectangle in dialog units as pixels: x * width / 4, y * height / 8, rounded.
    QRect DialogUnitsToPixels(int x, int y, int cx, int cy) const;

    // Runs OnInitDialog, then the modal loop; returns what EndDialog was given
    // (IDCANCEL when the close box or Escape ended it and OnCommand did not end it).
    int DoModal();
    // The same for the program's own window: shown without blocking any other window
    // (its dialogs are modal over it), until EndDialog.
    int RunAsWindow();

protected:
    virtual void OnInitDialog() {}
    // Buttons: (id, BN_CLICKED); combo box selection: (id, CBN_SELCHANGE). Escape and the
    // close box arrive as (IDCANCEL = 2, BN_CLICKED). The default ends the dialog on 1 and 2.
    virtual void OnCommand(int id, int notification);
    // A track bar moved (any kind of scroll).
    virtual void OnHScroll(int id) { (void)id; }

    void reject() override;
    void keyPressEvent(class QKeyEvent* event) override;

private:
    class ControlBuilder; // makes the controls of the template, one kind at a time
    friend class ControlBuilder;

    void applyWindowStyle(const DialogTemplate& dialogTemplate);
};
