#include "settings/ConfigureDialog.h"

#include "diagnostics/SystemReport.h"
#include "platform/profile/DecimalNumber.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TemplateDialog.h"
#include "resources/DialogTemplate.h"
#include "resources/FormatText.h"
#include "resources/Icon.h"
#include "resources/StringTable.h"
#include "settings/FolderBrowser.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <cctype>
#include <climits>
#include <optional>

namespace {

constexpr int ConfigureTemplateId = 104;

constexpr int IdPictureFolder = 1008;
constexpr int IdBrowsePictureFolder = 1009;
constexpr int IdOutputFolder = 1014;
constexpr int IdBrowseOutputFolder = 1015;
constexpr int IdKeepTempFiles = 1016;
constexpr int IdCreateLogFile = 1020;
constexpr int IdRememberCodec = 1055;
constexpr int IdAutoRun = 1021;
constexpr int IdDisplayFileName = 1057;
constexpr int IdDifference = 1056;
constexpr int IdFramesPerSec = 1018;
constexpr int IdFramesPerSecLabel = 1019;
constexpr int IdFirstSortOrder = 1010;
constexpr int IdLastSortOrder = 1013;
constexpr int IdSysInfo = 1023;
constexpr int IdHelp = 1000;
constexpr int IdMaxFiles = 1061;

constexpr int LowestFramesPerSec = 1;
constexpr int HighestFramesPerSec = 32;
constexpr int HighestDifference = 441;
constexpr size_t TextBufferSize = 260;

const char* const DifferenceRangeMessage =
    "The Difference must be between 0 and 441\r\n\r\n0 To display all frames\r\n\r25 is a good "
    "starting point!";
const char* const BrowseTitle = "Kinoloom";

// The two folders live as long as the program and are shared by every open Configure
// dialog: the browse buttons start from them, not from what is typed in the fields.
std::string PictureFolder;
std::string OutputFolder;

std::string formatNumber(int number) {
    return std::to_string(number);
}

class ConfigureDialog : public TemplateDialog {
public:
    ConfigureDialog(QWidget* owner, const SettingsSource& settings)
        : TemplateDialog(*FindDialogTemplate(ConfigureTemplateId), DrawAppIcon, owner),
          settings_(settings) {}

protected:
    void OnInitDialog() override {
        PictureFolder = ReadConfigText(settings_, Config::JPGPath);
        OutputFolder = ReadConfigText(settings_, Config::OutputPath);
        const int sortOrder = ReadConfigInt(settings_, Config::JPGSortOrder);
        const int keepTempFiles = ReadConfigInt(settings_, Config::KeepTempFiles);
        const int framesPerSec = ReadConfigInt(settings_, Config::FramesPerSec);
        const int createLogFile = ReadConfigInt(settings_, Config::CreateLogFile);
        const int rememberCodec = ReadConfigInt(settings_, Config::RememberCodec);
        const int autoRun = ReadConfigInt(settings_, Config::AutoRun);
        const int displayFileName = ReadConfigInt(settings_, Config::DisplayFileName);
        const int maxFiles = ReadConfigInt(settings_, Config::MaxFiles);

        SetDlgItemText(IdPictureFolder, PictureFolder);
        SetDlgItemText(IdOutputFolder, OutputFolder);

        if (sortOrder >= 0 && sortOrder <= IdLastSortOrder - IdFirstSortOrder) {
            CheckDlgButton(IdFirstSortOrder + sortOrder, true);
        }

        CheckDlgButton(IdKeepTempFiles, keepTempFiles != 0);
        CheckDlgButton(IdCreateLogFile, createLogFile != 0);
        CheckDlgButton(IdRememberCodec, rememberCodec != 0);
        CheckDlgButton(IdAutoRun, autoRun != 0);
        CheckDlgButton(IdDisplayFileName, displayFileName != 0);

        if (QSlider* slider = framesSlider()) {
            // Setting the range and position is not a move: the label keeps the stored value.
            const QSignalBlocker quiet(slider);
            slider->setRange(LowestFramesPerSec, HighestFramesPerSec);
            slider->setValue(framesPerSec);
        }
        SetDlgItemText(IdFramesPerSecLabel, formatNumber(framesPerSec));

        SetDlgItemText(IdDifference, ReadConfigText(settings_, Config::StandardDeviation));
        SetDlgItemText(IdMaxFiles, formatNumber(maxFiles));
    }

    void OnHScroll(int id) override {
        if (id == IdFramesPerSec) {
            SetDlgItemText(IdFramesPerSecLabel, formatNumber(framesPerSecPosition()));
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
            EndDialog(1);
            break;
        case IdBrowsePictureFolder:
            browse(PictureFolder, IdPictureFolder);
            break;
        case IdBrowseOutputFolder:
            browse(OutputFolder, IdOutputFolder);
            break;
        case IdSysInfo:
            showSystemReport();
            break;
        case IdHelp:
            ShowHelpTopic("configure/index.html");
            break;
        default:
            break;
        }
    }

private:
    QSlider* framesSlider() const { return controlAs<QSlider>(IdFramesPerSec); }

    int framesPerSecPosition() const {
        const QSlider* slider = framesSlider();
        return slider ? slider->value() : LowestFramesPerSec;
    }

    void onOk() {
        const std::string differenceText = GetDlgItemText(IdDifference);
        const long long difference = ParseWholeNumber(differenceText).value_or(0);
        if (difference < 0 || difference > HighestDifference) {
            ShowMessageBox(DifferenceRangeMessage, nullptr, MB_ICONHAND);
            if (auto* field = controlAs<QLineEdit>(IdDifference)) {
                field->selectAll();
                field->setFocus();
            }
            return;
        }

        int sortOrder = 0;
        for (int id = IdFirstSortOrder; id <= IdLastSortOrder; ++id) {
            if (IsDlgButtonChecked(id)) {
                sortOrder = id - IdFirstSortOrder;
                break;
            }
        }

        const std::string pictureFolder = GetDlgItemText(IdPictureFolder, TextBufferSize);
        OutputFolder = GetDlgItemText(IdOutputFolder, TextBufferSize);
        const bool rememberCodec = IsDlgButtonChecked(IdRememberCodec);

        WriteConfigText(settings_, Config::JPGPath, pictureFolder);
        WriteConfigText(settings_, Config::OutputPath, OutputFolder);
        WriteConfigText(settings_, Config::JPGSortOrder, formatNumber(sortOrder));
        writeCheck(Config::KeepTempFiles, IdKeepTempFiles);
        writeCheck(Config::CreateLogFile, IdCreateLogFile);
        writeCheck(Config::AutoRun, IdAutoRun);
        writeCheck(Config::DisplayFileName, IdDisplayFileName);
        if (!rememberCodec) {
            // Forget the remembered compressor, so the next run asks again.
            WriteSetting(settings_, CodecSection, "fccHandler", "0");
        }
        writeCheck(Config::RememberCodec, IdRememberCodec);
        WriteConfigText(settings_, Config::FramesPerSec, formatNumber(framesPerSecPosition()));
        WriteConfigText(settings_, Config::StandardDeviation, differenceText);
        WriteConfigText(settings_, Config::MaxFiles, GetDlgItemText(IdMaxFiles));
        EndDialog(1);
    }

    void writeCheck(const ConfigKey& key, int id) {
        WriteConfigText(settings_, key, formatNumber(IsDlgButtonChecked(id) ? 1 : 0));
    }

    void browse(std::string& folder, int fieldId) {
        FolderBrowser browser;
        if (browser.Browse(folder, BrowseTitle, 0) == 1) {
            SetDlgItemText(fieldId, folder);
        }
    }

    void showSystemReport() {
        const std::string caption = LoadString(5);
        const std::string format = LoadString(24);
        std::string reportPath;
        WriteSystemReport(nullptr, &reportPath);
        const std::string message = FormatText(format.c_str(), reportPath.c_str());
        if (ShellOpen(reportPath) <= 32) {
            ShowMessageBox(message, caption.c_str(), MB_ICONINFORMATION);
        }
    }

    SettingsSource settings_;
};

} // namespace

int ShowConfigureDialog(QWidget* owner, const SettingsSource& settings) {
    ConfigureDialog dialog(owner, settings);
    dialog.DoModal();
    return 1;
}
