#include "platform/ui/TemplateDialog.h"

#include "platform/ui/DrawnPictures.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <cmath>

namespace {

// The raw text of a label, with its '&' prefixes, as GetDlgItemText returns it.
constexpr const char* LabelTextProperty = "dialogText";
// Set once EndDialog ran before the modal loop started (from OnInitDialog).
constexpr const char* EndedEarlyProperty = "endedEarly";

// An edit that takes only digits from the keyboard (the platform's ES_NUMBER). Text set
// by the program or pasted is not checked, as there.
class DigitsLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString typed = event->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
        if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            for (QChar c : typed) {
                if (!c.isDigit()) {
                    QApplication::beep();
                    event->accept();
                    return;
                }
            }
        }
        QLineEdit::keyPressEvent(event);
    }
};

// "&File" -> "File", "&&" -> "&": how a label without a buddy shows its mnemonic text.
QString withoutMnemonics(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

constexpr const char* TemplateRectProperty = "templateRect";

// Our sans font runs wider than the template's, so a one-line label whose text no longer
// fits grows sideways (away from its alignment edge) instead of wrapping out of sight.
void fitOneLineLabel(QLabel* label) {
    const QRect rect = label->property(TemplateRectProperty).toRect();
    if (rect.isNull() || rect.height() >= 2 * label->fontMetrics().height()) {
        label->setGeometry(rect);
        return;
    }
    label->setWordWrap(false);
    const int needed = label->sizeHint().width();
    QRect fitted = rect;
    if (needed > rect.width()) {
        const int extra = needed - rect.width();
        if (label->alignment() & Qt::AlignRight) {
            fitted.setLeft(std::max(0, rect.left() - extra));
        } else if (label->alignment() & Qt::AlignHCenter) {
            fitted.adjust(-extra / 2, 0, extra - extra / 2, 0);
        } else {
            fitted.setWidth(needed);
        }
    }
    label->setGeometry(fitted);
}

bool hasMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') {
                return true;
            }
            ++i;
        }
    }
    return false;
}

Qt::Alignment labelAlignment(unsigned style) {
    switch (style & 0x3u) {
    case SS_CENTER:
        return Qt::AlignHCenter | Qt::AlignTop;
    case SS_RIGHT:
        return Qt::AlignRight | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

QFont dialogFont(const DialogTemplate& dialog) {
    // The template's font is rarely installed here; the desktop's sans font at the same
    // size keeps the proportions the layout was made for.
    QFont font(QString::fromUtf8(dialog.fontName), dialog.pointSize);
    if (!QFontInfo(font).exactMatch()) {
        font = QApplication::font();
        font.setPointSize(dialog.pointSize);
    }
    return font;
}

} // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, const PictureDrawing& icon,
                               QWidget* owner)
    : QDialog(owner) {
    const DialogTemplate* dialog = &dialogTemplate;
    setFont(dialogFont(*dialog));
    setWindowTitle(QString::fromUtf8(dialog->caption));

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dialog->style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialog->style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    setWindowFlags(flags);

    std::vector<QWidget*> created;
    std::vector<QWidget*> focusOrder; // every control that can take the focus
    std::vector<QWidget*> groupBoxes;
    QButtonGroup* radioGroup = nullptr;
    const QPixmap iconPixmap = QPixmap::fromImage(DrawnImage(icon, 32));

    for (size_t index = 0; index < dialog->controls.size(); ++index) {
        const ControlTemplate& item = dialog->controls[index];
        const QString text = QString::fromUtf8(item.text);
        const unsigned style = item.style;
        QRect rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        QWidget* widget = nullptr;
        bool focusable = true;

        if (style & WS_GROUP) {
            radioGroup = nullptr;
        }
        switch (item.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, this);
            button->setDefault(item.kind == ControlKind::DefaultPushButton);
            connect(button, &QPushButton::clicked, this,
                    [this, id = item.id] { OnCommand(id, BN_CLICKED); });
            widget = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            if (style & BS_LEFTTEXT) {
                box->setLayoutDirection(Qt::RightToLeft);
            }
            connect(box, &QCheckBox::clicked, this,
                    [this, id = item.id] { OnCommand(id, BN_CLICKED); });
            widget = box;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, this);
            // Exclusive through its group (set below); auto-exclusive as well so the arrow
            // keys move through the group and check as they go, though no radio button is
            // a tab stop.
            radio->setAutoExclusive(true);
            if (!radioGroup) {
                radioGroup = new QButtonGroup(this);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
            connect(radio, &QRadioButton::clicked, this,
                    [this, id = item.id] { OnCommand(id, BN_CLICKED); });
            widget = radio;
            break;
        }
        case ControlKind::Edit: {
            QLineEdit* edit = (style & ES_NUMBER) ? new DigitsLineEdit(this) : new QLineEdit(this);
            edit->setText(text);
            edit->setReadOnly(style & ES_READONLY);
            edit->setFrame(style & WS_BORDER);
            widget = edit;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(this);
            label->setProperty(LabelTextProperty, text);
            label->setText(text);
            label->setAlignment(labelAlignment(style));
            label->setWordWrap(true);
            label->setProperty(TemplateRectProperty, rect);
            widget = label;
            focusable = false;
            break;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, this);
            groupBoxes.push_back(group);
            widget = group;
            focusable = false;
            break;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(this);
            icon->setPixmap(iconPixmap);
            // Static icons take the icon's own size, whatever the template says.
            rect.setSize(iconPixmap.size());
            widget = icon;
            focusable = false;
            break;
        }
        case ControlKind::EtchedLine: {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            rect.setHeight(std::max(rect.height(), 2));
            widget = line;
            focusable = false;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            focusable = false;
            break;
        }
        case ControlKind::TrackBar: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setRange(0, 100);
            slider->setTickPosition(QSlider::NoTicks);
            connect(slider, &QSlider::valueChanged, this, [this, id = item.id] { OnHScroll(id); });
            widget = slider;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            // activated is the user's choice (mouse or keyboard), not the program's.
            connect(combo, &QComboBox::activated, this,
                    [this, id = item.id] { OnCommand(id, CBN_SELCHANGE); });
            // The template's height is that of the open list; closed, it is a normal combo.
            rect.setHeight(combo->sizeHint().height());
            widget = combo;
            break;
        }
        }

        if ((item.kind == ControlKind::TrackBar || item.kind == ControlKind::ProgressBar) &&
            !text.isEmpty()) {
            widget->setWindowTitle(text); // the window text a control without a label keeps
        }
        widget->setProperty("controlId", item.id);
        widget->setObjectName(item.id == ControlIdNone ? QStringLiteral("static-%1").arg(index)
                                                       : QStringLiteral("control-%1").arg(item.id));
        widget->setGeometry(rect);
        widget->setEnabled(!(style & WS_DISABLED));
        if (!focusable) {
            widget->setFocusPolicy(Qt::NoFocus);
        } else if (style & WS_TABSTOP) {
            widget->setFocusPolicy(Qt::StrongFocus);
            focusOrder.push_back(widget);
        } else {
            widget->setFocusPolicy(Qt::ClickFocus);
            focusOrder.push_back(widget);
        }
        created.push_back(widget);
    }

    // Template order for all of them, so Tab from a control that is no tab stop (a radio
    // button reached by click or mnemonic) goes on to the next tab stop after it.
    for (size_t i = 1; i < focusOrder.size(); ++i) {
        QWidget::setTabOrder(focusOrder[i - 1], focusOrder[i]);
    }
    // A label's mnemonic moves the focus to the next tab stop after it, wrapping around.
    for (size_t index = 0; index < created.size(); ++index) {
        auto* label = qobject_cast<QLabel*>(created[index]);
        if (!label || dialog->controls[index].kind != ControlKind::Label) {
            continue;
        }
        const QString text = label->property(LabelTextProperty).toString();
        QWidget* buddy = nullptr;
        for (size_t step = 1; step < created.size() && !buddy; ++step) {
            const size_t next = (index + step) % created.size();
            if (dialog->controls[next].style & WS_TABSTOP) {
                buddy = created[next];
            }
        }
        if (hasMnemonic(text) && buddy) {
            label->setBuddy(buddy);
        } else {
            label->setText(withoutMnemonics(text));
        }
        fitOneLineLabel(label);
    }
    for (QWidget* group : groupBoxes) {
        group->lower(); // frames sit under the controls they surround
    }

    const QRect client = DialogUnitsToPixels(0, 0, dialog->cx, dialog->cy);
    setFixedSize(client.size());
}

QSize TemplateDialog::DialogBaseUnits() const {
    const QFontMetrics metrics(font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int averageWidth =
        static_cast<int>(std::lround(metrics.horizontalAdvance(alphabet) / 52.0));
    return QSize(std::max(averageWidth, 1), std::max(metrics.height(), 1));
}

QRect TemplateDialog::DialogUnitsToPixels(int x, int y, int cx, int cy) const {
    const QSize base = DialogBaseUnits();
    auto scale = [](int value, int units, int divisor) {
        return static_cast<int>(std::lround(static_cast<double>(value) * units / divisor));
    };
    return QRect(scale(x, base.width(), 4), scale(y, base.height(), 8), scale(cx, base.width(), 4),
                 scale(cy, base.height(), 8));
}

QWidget* TemplateDialog::control(int id) const {
    if (id == ControlIdNone) {
        return nullptr;
    }
    return findChild<QWidget*>(QStringLiteral("control-%1").arg(id), Qt::FindDirectChildrenOnly);
}

void TemplateDialog::SetDlgItemText(int id, const std::string& text) {
    QWidget* widget = control(id);
    const QString value = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setProperty(LabelTextProperty, value);
        label->setText(label->buddy() ? value : withoutMnemonics(value));
        fitOneLineLabel(label);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        edit->setCursorPosition(0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentText(value);
    } else if (widget) {
        widget->setWindowTitle(value);
    }
}

std::string TemplateDialog::GetDlgItemText(int id, size_t maxChars) const {
    const QWidget* widget = control(id);
    QString value;
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        value = label->property(LabelTextProperty).toString();
    } else if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        value = button->text();
    } else if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        value = group->title();
    } else if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        value = combo->currentText();
    } else if (widget) {
        value = widget->windowTitle();
    }
    std::string text = value.toStdString();
    if (maxChars == 0) {
        return {};
    }
    if (text.size() > maxChars - 1) {
        text.resize(maxChars - 1);
    }
    return text;
}

void TemplateDialog::CheckDlgButton(int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    if (!button) {
        return;
    }
    QButtonGroup* group = button->group();
    if (!checked && group && group->exclusive()) {
        // An exclusive group refuses to have nothing checked; the program may want that.
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

bool TemplateDialog::IsDlgButtonChecked(int id) const {
    auto* button = qobject_cast<const QAbstractButton*>(control(id));
    return button && button->isChecked();
}

void TemplateDialog::EnableDlgItem(int id, bool enabled) {
    if (QWidget* widget = control(id)) {
        widget->setEnabled(enabled);
    }
}

void TemplateDialog::EndDialog(int result) {
    if (!isVisible()) {
        setProperty(EndedEarlyProperty, true);
    }
    done(result);
}

int TemplateDialog::DoModal() {
    setProperty(EndedEarlyProperty, false);
    OnInitDialog();
    if (property(EndedEarlyProperty).toBool()) {
        return result();
    }
    return exec();
}

void TemplateDialog::OnCommand(int id, int notification) {
    if (notification == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
        EndDialog(id);
    }
}

void TemplateDialog::reject() {
    OnCommand(IDCANCEL, BN_CLICKED);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter presses the focused push button, else the default one, else sends IDOK.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            if (button->isDefault()) {
                if (button->isEnabled() && button->isVisible()) {
                    button->click();
                }
                return;
            }
        }
        OnCommand(IDOK, BN_CLICKED);
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}
