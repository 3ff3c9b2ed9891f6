/*
 * Shows the settings in a modal dialog and writes them back when OK is pressed. The settings table
 * drives both directions: show() fills a key's controls according to its use as the dialog opens,
 * and shown() later turns the same controls back into text to store, so a new kind of control
 * needs a case in both. OK and the preview run the same two checks first; OK then writes the
 * settings, while the preview puts the values into a copy as overrides.
 */
#include "settings/ConfigureDialog.h"

#include "diagnostics/SystemReport.h"
#include "platform/profile/DecimalNumber.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/ControlIds.h"
#include "resources/DialogTemplate.h"
#include "resources/Icon.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"
#include "settings/FolderBrowser.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

namespace {

namespace C = ConfigureControl;

// The platform's edit buffer for text keys; the folders take any length.
constexpr size_t TextBufferSize = 260;
// 1,048,576 characters, set because a QLineEdit otherwise stops at 32,767.
constexpr int LongestFolderField = 1 << 20;

// The bounds are spelled out here, but differenceInRange() takes them from the key's dialogLow and
// dialogHigh, so a change of the range must be made in both places.
const char* const DifferenceRangeMessage =
    "The Difference must be between 0 and 441\r\n\r\n0 To display all frames\r\n\r25 is a good "
    "starting point!";
const char* const BrowseTitle = "Kinoloom";

std::string formatNumber(long long number) {
    return std::to_string(number);
}

// Every key with a control is shown and saved through its row of the settings table.
class ConfigureDialog : public TemplateDialog {
public:
    // The template lookup is dereferenced at once, so C::TemplateId must name an existing
    // template. The settings are held as a copy; an empty preview is allowed and disables its
    // button.
    ConfigureDialog(QWidget* owner, const SettingsSource& settings, DifferencePreview preview)
        : TemplateDialog(*FindDialogTemplate(C::TemplateId), DrawAppIcon, owner),
          settings_(settings), preview_(std::move(preview)) {}

protected:
    void OnInitDialog() override {
        for (const ConfigKey* key : SettingsTable()) {
            show(*key);
        }
        EnableDlgItem(C::Preview, static_cast<bool>(preview_));
    }

    void OnHScroll(int id) override {
        const ConfigKey& rate = Config::FramesPerSec;
        // For a slider key controls[0] is the slider and controls[1] the label that shows its
        // number.
        if (id == rate.controls[0]) {
            SetDlgItemText(rate.controls[1], formatNumber(sliderPosition(rate)));
        }
    }

    void OnCommand(int id, int notification) override {
        if (notification != BN_CLICKED) {
            return;
        }
        switch (id) {
        case IDOK:
            onOk();
            break;
        case IDCANCEL:
            // Cancel ends with the same result as OK; what differs is that nothing has been
            // written.
            EndDialog(1);
            break;
        case C::BrowsePictureFolder:
            browse(pictureFolder_, C::PictureFolder);
            break;
        case C::BrowseOutputFolder:
            browse(outputFolder_, C::OutputFolder);
            break;
        case C::SysInfo:
            showSystemReport();
            break;
        case C::Help:
            ShowHelpTopic("configure/index.html");
            break;
        case C::Preview:
            preview();
            break;
        default:
            break;
        }
    }

private:
    // The folder of a folder field as read when the dialog opened or last chosen.
    std::string& folderBuffer(const ConfigKey& key) {
        // Told apart by address, so the table must hold pointers to the Config objects themselves.
        // Any key other than JPGPath gets the output folder's buffer; a third folder field would
        // need one of its own.
        return &key == &Config::JPGPath ? pictureFolder_ : outputFolder_;
    }

    int sliderPosition(const ConfigKey& key) const {
        const auto* slider = controlAs<QSlider>(key.controls[0]);
        return slider ? slider->value() : key.dialogLow;
    }

    void show(const ConfigKey& key) {
        switch (key.use) {
        case ConfigureUse::None:
            break;
        case ConfigureUse::FolderField:
            folderBuffer(key) = ReadConfigText(settings_, key);
            if (auto* field = controlAs<QLineEdit>(key.controls[0])) {
                // Must come before the text is set, because a QLineEdit cuts its text to the
                // maximum length in force at that moment.
                field->setMaxLength(LongestFolderField);
            }
            SetDlgItemText(key.controls[0], folderBuffer(key));
            break;
        case ConfigureUse::NumberField:
            SetDlgItemText(key.controls[0], formatNumber(ReadConfigInt(settings_, key)));
            break;
        case ConfigureUse::TextField:
            SetDlgItemText(key.controls[0], ReadConfigText(settings_, key));
            break;
        case ConfigureUse::CheckBox:
            CheckDlgButton(key.controls[0], ReadConfigInt(settings_, key) != 0);
            break;
        case ConfigureUse::RadioGroup: {
            // A value of no button selects none.
            const int value = ReadConfigInt(settings_, key);
            // The stored number is the button's index: with three buttons, 1 checks the second,
            // while -1 or 3 checks none. If none is checked by the time OK is pressed, shown()
            // stores 0.
            if (value >= 0 && static_cast<size_t>(value) < key.controls.size()) {
                CheckDlgButton(key.controls[static_cast<size_t>(value)], true);
            }
            break;
        }
        case ConfigureUse::ChoiceList:
        case ConfigureUse::SizeList:
            // Integer keys go through the number reader first, so a stored "25 fps" becomes "25"
            // and can match a choice stored as "25".
            showChoice(key, key.kind == ConfigKeyKind::Integer
                                ? formatNumber(ReadConfigInt(settings_, key))
                                : ReadConfigText(settings_, key));
            break;
        case ConfigureUse::Slider: {
            const int value = ReadConfigInt(settings_, key);
            if (auto* slider = controlAs<QSlider>(key.controls[0])) {
                // Setting the range and position is not a move: the label keeps the value
                // as stored, even outside the slider's range.
                const QSignalBlocker quiet(slider);
                // The range goes first, since setValue() clamps to the range in force. With a
                // range of 1 to 60, a stored 75 puts the slider at 60 and leaves 75 in the label;
                // OK would then store 60.
                slider->setRange(key.dialogLow, key.dialogHigh);
                slider->setValue(value);
            }
            SetDlgItemText(key.controls[1], formatNumber(value));
            break;
        }
        }
    }

    // The text to store for a key, read from its controls. Callers skip keys whose use is None,
    // for which the result is empty.
    std::string shown(const ConfigKey& key) {
        switch (key.use) {
        case ConfigureUse::None:
            break;
        case ConfigureUse::FolderField:
            return GetDlgItemText(key.controls[0],
                                  key.anyLength ? std::string::npos : TextBufferSize);
        case ConfigureUse::NumberField:
        case ConfigureUse::TextField:
            return GetDlgItemText(key.controls[0]); // verbatim, whatever was typed
        case ConfigureUse::CheckBox:
            return formatNumber(IsDlgButtonChecked(key.controls[0]) ? 1 : 0);
        case ConfigureUse::RadioGroup:
            for (size_t value = 0; value < key.controls.size(); ++value) {
                if (IsDlgButtonChecked(key.controls[value])) {
                    return formatNumber(static_cast<long long>(value));
                }
            }
            return formatNumber(0);
        case ConfigureUse::Slider:
            return formatNumber(sliderPosition(key)); // the slider keeps its range
        case ConfigureUse::ChoiceList:
        case ConfigureUse::SizeList:
            return shownChoice(key);
        }
        return {};
    }

    // A list's entries are its key's choices; the stored value selects one, or (a list
    // one may type into) stands in its field as stored.
    void showChoice(const ConfigKey& key, const std::string& value) {
        auto* list = controlAs<QComboBox>(key.controls[0]);
        if (!list) {
            return;
        }
        list->clear();
        int selected = -1;
        for (const OptionWord& choice : key.choices) {
            if (value == choice.stored) {
                selected = list->count();
            }
            list->addItem(QString::fromUtf8(choice.word), QString::fromUtf8(choice.stored));
        }
        // Needed even for -1: a QComboBox makes the first entry added to an empty list current. It
        // also replaces the text of an editable list, so a stored value outside the choices must
        // be filled in after it.
        list->setCurrentIndex(selected);
        if (selected < 0 && list->isEditable()) {
            list->setEditText(QString::fromStdString(value));
        }
    }

    std::string shownChoice(const ConfigKey& key) const {
        const auto* list = controlAs<QComboBox>(key.controls[0]);
        if (!list) {
            return key.defaultText;
        }
        // Matched by the visible word, not by index, so a word typed by hand counts as that
        // choice. Spaces around it are dropped, but case must agree.
        const QString text = list->currentText().trimmed();
        for (const OptionWord& choice : key.choices) {
            if (text == QString::fromUtf8(choice.word)) {
                return choice.stored;
            }
        }
        if (list->isEditable()) {
            return text.toStdString(); // typed: kept as typed, checked on OK
        }
        // A stored value that a fixed list does not offer therefore turns into the key's default
        // on OK.
        return key.defaultText; // nothing chosen
    }

    // A typed value of a key with a form of its own (a video size) must have that form.
    bool typedValuesWork() {
        for (const ConfigKey* key : SettingsTable()) {
            // Only size lists with a check of their own are tested, on the text that would be
            // stored. The first one that fails is reported and gets the focus, with its text
            // selected for retyping.
            if (key->use != ConfigureUse::SizeList || !key->textWorks ||
                key->textWorks(shownChoice(*key))) {
                continue;
            }
            const std::string form = key->textForm ? key->textForm : "one of the list's sizes";
            ShowMessageBox("The video size must be " + form + ".", nullptr, MB_ICONHAND);
            if (auto* list = controlAs<QComboBox>(key->controls[0])) {
                list->setFocus();
                if (list->lineEdit()) {
                    list->lineEdit()->selectAll();
                }
            }
            return false;
        }
        return true;
    }

    bool differenceInRange() {
        const ConfigKey& key = Config::StandardDeviation;
        // Text that is no whole number reads as 0 and passes.
        const long long difference = ParseWholeNumber(GetDlgItemText(key.controls[0])).value_or(0);
        // Both bounds are allowed values.
        if (difference >= key.dialogLow && difference <= key.dialogHigh) {
            return true;
        }
        ShowMessageBox(DifferenceRangeMessage, nullptr, MB_ICONHAND);
        if (auto* field = controlAs<QLineEdit>(key.controls[0])) {
            field->selectAll();
            field->setFocus();
        }
        return false;
    }

    void onOk() {
        // Both checks come before the first write, so a refused value leaves the settings as they
        // were and the dialog open.
        if (!differenceInRange() || !typedValuesWork()) {
            return;
        }
        for (const ConfigKey* key : SettingsTable()) {
            if (key->use == ConfigureUse::None) {
                continue;
            }
            // Reached only while RememberCodec has a control, as keys without one are skipped
            // above.
            if (key == &Config::RememberCodec && !IsDlgButtonChecked(key->controls[0])) {
                // Forget the remembered compressor, so the next run asks again.
                WriteSetting(settings_, CodecSection, "fccHandler", "0");
            }
            const std::string value = shown(*key);
            if (key->use == ConfigureUse::FolderField) {
                folderBuffer(*key) = value;
            }
            WriteConfigText(settings_, *key, value);
        }
        EndDialog(1);
    }

    // The folder, pattern, order and Difference as the dialog shows them, over the file.
    void preview() {
        if (!preview_ || !differenceInRange() || !typedValuesWork()) {
            return;
        }
        // The overrides go into a copy, so a preview followed by Cancel leaves the stored settings
        // unchanged.
        SettingsSource shownSettings = settings_;
        for (const ConfigKey* key : SettingsTable()) {
            if (key->use != ConfigureUse::None) {
                // Overrides are keyed by section and name joined with a slash, as in "Config/"
                // plus the key's name.
                shownSettings.overrides[std::string(ConfigSection) + "/" + key->name] = shown(*key);
            }
        }
        // A number handed back goes into the Difference field and is stored only on OK; without
        // one the field stays as it is.
        if (const std::optional<int> chosen = preview_(this, shownSettings)) {
            SetDlgItemText(Config::StandardDeviation.controls[0], formatNumber(*chosen));
        }
    }

    // The chooser opens at the folder the field names, where there is one, else at the
    // user's pictures folder: never at wherever the program happened to start.
    void browse(std::string& folder, int fieldId) {
        const QString typed = QFile::decodeName(GetDlgItemText(fieldId, std::string::npos).c_str());
        std::string start;
        if (!typed.isEmpty() && QFileInfo(typed).isDir()) {
            start = QFile::encodeName(typed).toStdString();
        } else {
            start = QFile::encodeName(QStandardPaths::writableLocation(
                                          QStandardPaths::PicturesLocation))
                        .toStdString();
        }
        FolderBrowser browser;
        // Browse() takes the starting folder in `start` and leaves the chosen one there; any
        // result but 1 keeps the field and buffer unchanged.
        if (browser.Browse(start, BrowseTitle, 0) == 1) {
            folder = start;
            // The field has to follow the buffer, because OK, the preview and the next browse read
            // the field.
            SetDlgItemText(fieldId, folder);
        }
    }

    void showSystemReport() {
        const std::string caption = LoadString(5);
        std::string reportPath;
        WriteSystemReport(nullptr, &reportPath);
        const std::string message = messages::SystemReportWritten(reportPath);
        // Results up to 32 mean failure, as with the platform's ShellExecute. The message then
        // tells where the report is; when the report opens, no message appears.
        if (ShellOpen(reportPath) <= 32) {
            ShowMessageBox(message, caption.c_str(), MB_ICONINFORMATION);
        }
    }

    SettingsSource settings_;
    DifferencePreview preview_;
    std::string pictureFolder_;
    std::string outputFolder_;
};

} // namespace

// Blocks until the dialog closes and returns 1 for OK and Cancel alike, so the result does not
// tell whether the settings changed.
int ShowConfigureDialog(QWidget* owner, const SettingsSource& settings, DifferencePreview preview) {
    ConfigureDialog dialog(owner, settings, std::move(preview));
    dialog.DoModal();
    return 1;
}
