#include "platform/ui/TemplateDialog.h"

#include "platform/ui/DrawnPictures.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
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

// A group box whose mnemonic moves the focus to the first control inside it. The controls
// are the dialog's children, not the box's, so the box's own focus search finds none.
class MnemonicGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QPointer<QWidget> target;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut) {
            if (target && target->isEnabled() && target->isVisible()) {
                target->setFocus(Qt::ShortcutFocusReason);
            }
            return true;
        }
        return QGroupBox::event(event);
    }
};

// The one tab stop of a radio group: its checked button, else its first.
void updateRadioStops(QButtonGroup* group) {
    const QList<QAbstractButton*> buttons = group->buttons();
    QAbstractButton* stop = buttons.isEmpty() ? nullptr : buttons.front();
    for (QAbstractButton* button : buttons) {
        if (button->isChecked()) {
            stop = button;
        }
    }
    for (QAbstractButton* button : buttons) {
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Arrow keys move through a radio group in template order, wrapping, and check as they go.
class RadioArrowKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* radio = qobject_cast<QRadioButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!radio || !radio->group() ||
            (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
            return false;
        }
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        default:
            return false;
        }
        const QList<QAbstractButton*> buttons = radio->group()->buttons();
        const qsizetype count = buttons.size();
        qsizetype at = buttons.indexOf(radio);
        for (qsizetype tried = 1; tried < count; ++tried) {
            at = (at + step + count) % count;
            QAbstractButton* next = buttons[at];
            if (next->isEnabled() && next->isVisibleTo(radio->window())) {
                next->setFocus(Qt::TabFocusReason);
                next->click();
                break;
            }
        }
        return true;
    }
};

// A drop-down list's template height is that of its open list; closed it is one line.
int closedHeight(const ControlTemplate& c) {
    return c.kind == ControlKind::ComboBox ? std::min(c.cy, 14) : c.cy;
}

// The control a label names: the nearest one to its right on its line, else the nearest
// one below it that it stands over (a caption above a slider or a list).
int labelledControl(const std::vector<ControlTemplate>& controls, size_t labelIndex,
                    const std::vector<bool>& focusable) {
    const ControlTemplate& label = controls[labelIndex];
    const int middle = label.y + label.cy / 2;
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& c = controls[i];
        if (!focusable[i] || c.y > middle || c.y + closedHeight(c) < middle ||
            c.x < label.x + label.cx / 2) {
            continue;
        }
        const long distance = c.x - label.x;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    if (best >= 0) {
        return best;
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& c = controls[i];
        const bool overlaps = c.x < label.x + label.cx && label.x < c.x + c.cx;
        if (!focusable[i] || !overlaps || c.y < label.y + label.cy / 2) {
            continue;
        }
        const long distance = c.y - label.y;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

bool inside(const ControlTemplate& box, const ControlTemplate& c) {
    const int x = c.x + c.cx / 2;
    const int y = c.y + closedHeight(c) / 2;
    return x >= box.x && x < box.x + box.cx && y >= box.y && y < box.y + box.cy;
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

// The icon drawn at the screen's own pixels (64 at scale 2), shown 32 units wide, rather
// than a 32-pixel drawing blown up.
static QPixmap sharpIcon(const PictureDrawing& icon, qreal pixelRatio) {
    const qreal ratio = std::max<qreal>(pixelRatio, 1.0);
    QPixmap pixmap = QPixmap::fromImage(DrawnImage(icon, static_cast<int>(std::lround(32 * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// The controls of one template, made in template order: each kind its own widget, each
// widget given its id, place, focus rule and the connections that turn its signals into
// the dialog's commands.
class TemplateDialog::ControlBuilder {
public:
    ControlBuilder(TemplateDialog& dialog, const PictureDrawing& icon)
        : dialog_(dialog), iconPixmap_(sharpIcon(icon, dialog.devicePixelRatioF())) {}

    void add(size_t index, const ControlTemplate& item) {
        QRect rect = dialog_.DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        if (item.style & WS_GROUP) {
            radioGroup_ = nullptr; // a group mark ends the radio group before it
        }
        bool focusable = true;
        QWidget* widget = make(item, rect, focusable);
        if ((item.kind == ControlKind::TrackBar || item.kind == ControlKind::ProgressBar) &&
            item.text[0] != '\0') {
            widget->setWindowTitle(QString::fromUtf8(item.text)); // kept as its window text
        }
        widget->setProperty("controlId", item.id);
        widget->setObjectName(item.id == ControlIdNone ? QStringLiteral("static-%1").arg(index)
                                                       : QStringLiteral("control-%1").arg(item.id));
        widget->setGeometry(rect);
        widget->setEnabled(!(item.style & WS_DISABLED));
        setFocusRule(widget, item.style, focusable);
        created_.push_back(widget);
    }

    // Reading order for all that take the focus (the template's list, then the rest in
    // template order), so Tab goes through the dialog as it is read, and from a control
    // that is no tab stop on to the one after it. A radio group is one stop: its checked
    // button.
    void setTabOrder(const DialogTemplate& dialogTemplate) {
        std::vector<QWidget*> order;
        for (const int id : dialogTemplate.readingOrder) {
            for (QWidget* widget : focusOrder_) {
                if (widget->property("controlId").toInt() == id) {
                    order.push_back(widget);
                }
            }
        }
        for (QWidget* widget : focusOrder_) {
            if (std::find(order.begin(), order.end(), widget) == order.end()) {
                order.push_back(widget);
            }
        }
        for (size_t i = 1; i < order.size(); ++i) {
            QWidget::setTabOrder(order[i - 1], order[i]);
        }
        focusOrder_ = std::move(order);
        for (QButtonGroup* group : radioGroups_) {
            updateRadioStops(group);
            QObject::connect(group, &QButtonGroup::buttonToggled, &dialog_,
                             [group] { updateRadioStops(group); });
        }
    }

    // A label's mnemonic moves the focus to the control it names (to its right, else below
    // it); a group box's to the first control inside it, in reading order. A label with no
    // mnemonic (or nothing to move to) shows its text without the marks.
    void attachMnemonics(const DialogTemplate& dialogTemplate) const {
        const auto& controls = dialogTemplate.controls;
        std::vector<bool> focusable(controls.size(), false);
        for (size_t index = 0; index < created_.size(); ++index) {
            focusable[index] = std::find(focusOrder_.begin(), focusOrder_.end(),
                                         created_[index]) != focusOrder_.end();
        }
        for (size_t index = 0; index < created_.size(); ++index) {
            if (auto* box = dynamic_cast<MnemonicGroupBox*>(created_[index])) {
                for (QWidget* widget : focusOrder_) {
                    const auto at = std::find(created_.begin(), created_.end(), widget);
                    if (inside(controls[index], controls[static_cast<size_t>(at - created_.begin())])) {
                        box->target = widget;
                        break;
                    }
                }
                continue;
            }
            auto* label = qobject_cast<QLabel*>(created_[index]);
            if (!label || controls[index].kind != ControlKind::Label) {
                continue;
            }
            const QString text = label->property(LabelTextProperty).toString();
            const int buddy = labelledControl(controls, index, focusable);
            if (hasMnemonic(text) && buddy >= 0) {
                label->setBuddy(created_[static_cast<size_t>(buddy)]);
            } else {
                label->setText(withoutMnemonics(text));
            }
            fitOneLineLabel(label);
        }
    }

    // Frames sit under the controls they surround.
    void lowerGroupBoxes() const {
        for (QWidget* group : groupBoxes_) {
            group->lower();
        }
    }

private:
    QWidget* make(const ControlTemplate& item, QRect& rect, bool& focusable) {
        const QString text = QString::fromUtf8(item.text);
        switch (item.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            return pushButton(item, text);
        case ControlKind::CheckBox:
            return checkBox(item, text);
        case ControlKind::RadioButton:
            return radioButton(item, text);
        case ControlKind::Edit:
            return edit(item, text);
        case ControlKind::Label:
            focusable = false;
            return label(item, text, rect);
        case ControlKind::GroupBox:
            focusable = false;
            groupBoxes_.push_back(new MnemonicGroupBox(text, &dialog_));
            return groupBoxes_.back();
        case ControlKind::Icon:
            focusable = false;
            return icon(rect);
        case ControlKind::EtchedLine:
            focusable = false;
            return etchedLine(rect);
        case ControlKind::ProgressBar:
            focusable = false;
            return progressBar();
        case ControlKind::TrackBar:
            return trackBar(item);
        case ControlKind::ComboBox:
            return comboBox(item, rect);
        }
        focusable = false;
        return new QWidget(&dialog_);
    }

    QWidget* pushButton(const ControlTemplate& item, const QString& text) {
        auto* button = new QPushButton(text, &dialog_);
        button->setDefault(item.kind == ControlKind::DefaultPushButton);
        QObject::connect(button, &QPushButton::clicked, &dialog_,
                         [d = &dialog_, id = item.id] { d->OnCommand(id, BN_CLICKED); });
        return button;
    }

    QWidget* checkBox(const ControlTemplate& item, const QString& text) {
        auto* box = new QCheckBox(text, &dialog_);
        if (item.style & BS_LEFTTEXT) {
            box->setLayoutDirection(Qt::RightToLeft);
        }
        QObject::connect(box, &QCheckBox::clicked, &dialog_,
                         [d = &dialog_, id = item.id] { d->OnCommand(id, BN_CLICKED); });
        return box;
    }

    QWidget* radioButton(const ControlTemplate& item, const QString& text) {
        auto* radio = new QRadioButton(text, &dialog_);
        // Exclusive through its group; auto-exclusive as well so the arrow keys move through
        // the group and check as they go, though no radio button is a tab stop.
        radio->setAutoExclusive(true);
        if (!radioGroup_) {
            radioGroup_ = new QButtonGroup(&dialog_);
            radioGroup_->setExclusive(true);
            radioGroups_.push_back(radioGroup_);
        }
        radioGroup_->addButton(radio);
        if (!radioKeys_) {
            radioKeys_ = new RadioArrowKeys(&dialog_); // lives with the dialog
        }
        radio->installEventFilter(radioKeys_);
        QObject::connect(radio, &QRadioButton::clicked, &dialog_,
                         [d = &dialog_, id = item.id] { d->OnCommand(id, BN_CLICKED); });
        return radio;
    }

    QWidget* edit(const ControlTemplate& item, const QString& text) {
        QLineEdit* edit = (item.style & ES_NUMBER) ? new DigitsLineEdit(&dialog_)
                                                   : new QLineEdit(&dialog_);
        edit->setText(text);
        edit->setReadOnly(item.style & ES_READONLY);
        edit->setFrame(item.style & WS_BORDER);
        return edit;
    }

    QWidget* label(const ControlTemplate& item, const QString& text, const QRect& rect) {
        auto* label = new QLabel(&dialog_);
        label->setProperty(LabelTextProperty, text);
        label->setText(text);
        label->setAlignment(labelAlignment(item.style));
        label->setWordWrap(true);
        label->setProperty(TemplateRectProperty, rect);
        return label;
    }

    QWidget* icon(QRect& rect) {
        auto* icon = new QLabel(&dialog_);
        icon->setPixmap(iconPixmap_);
        rect.setSize(iconPixmap_.deviceIndependentSize().toSize()); // the icon's own size
        return icon;
    }

    QWidget* etchedLine(QRect& rect) {
        auto* line = new QFrame(&dialog_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        rect.setHeight(std::max(rect.height(), 2));
        return line;
    }

    QWidget* progressBar() {
        auto* bar = new QProgressBar(&dialog_);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }

    QWidget* trackBar(const ControlTemplate& item) {
        auto* slider = new QSlider(Qt::Horizontal, &dialog_);
        slider->setRange(0, 100);
        slider->setTickPosition(QSlider::NoTicks);
        QObject::connect(slider, &QSlider::valueChanged, &dialog_,
                         [d = &dialog_, id = item.id] { d->OnHScroll(id); });
        return slider;
    }

    QWidget* comboBox(const ControlTemplate& item, QRect& rect) {
        auto* combo = new QComboBox(&dialog_);
        // CBS_DROPDOWN: a list with a field the user may type into.
        combo->setEditable((item.style & CBS_DROPDOWNLIST) == CBS_DROPDOWN);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // activated is the user's choice (mouse or keyboard), not the program's.
        QObject::connect(combo, &QComboBox::activated, &dialog_,
                         [d = &dialog_, id = item.id] { d->OnCommand(id, CBN_SELCHANGE); });
        // The template's height is that of the open list; closed, it is a normal combo.
        rect.setHeight(combo->sizeHint().height());
        return combo;
    }

    void setFocusRule(QWidget* widget, unsigned style, bool focusable) {
        if (!focusable) {
            widget->setFocusPolicy(Qt::NoFocus);
            return;
        }
        widget->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        focusOrder_.push_back(widget);
    }

    TemplateDialog& dialog_;
    const QPixmap iconPixmap_;
    QButtonGroup* radioGroup_ = nullptr;
    std::vector<QButtonGroup*> radioGroups_;
    RadioArrowKeys* radioKeys_ = nullptr;
    std::vector<QWidget*> created_;    // every control, in template order
    std::vector<QWidget*> focusOrder_; // every control that can take the focus
    std::vector<QWidget*> groupBoxes_;
};

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, const PictureDrawing& icon,
                               QWidget* owner)
    : QDialog(owner) {
    applyWindowStyle(dialogTemplate);
    ControlBuilder controls(*this, icon);
    for (size_t index = 0; index < dialogTemplate.controls.size(); ++index) {
        controls.add(index, dialogTemplate.controls[index]);
    }
    controls.setTabOrder(dialogTemplate);
    controls.attachMnemonics(dialogTemplate);
    controls.lowerGroupBoxes();
    setFixedSize(DialogUnitsToPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy).size());
}

// Font, caption and the frame's buttons as the template's style asks.
void TemplateDialog::applyWindowStyle(const DialogTemplate& dialogTemplate) {
    setFont(dialogFont(dialogTemplate));
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    // A template without a modal frame and without an owner is the program's own window:
    // an ordinary top-level window the desktop lists in its taskbar and task switcher.
    // Every other one is a dialog over its owner.
    const bool ownWindow = !(dialogTemplate.style & DS_MODALFRAME) && parentWidget() == nullptr;
    Qt::WindowFlags flags = (ownWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint;
    if (dialogTemplate.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialogTemplate.style & WS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    setWindowFlags(flags);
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

int TemplateDialog::RunAsWindow() {
    setProperty(EndedEarlyProperty, false);
    OnInitDialog();
    if (property(EndedEarlyProperty).toBool()) {
        return result();
    }
    setModal(false);
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    if (isVisible()) {
        loop.exec();
    }
    return result();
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
