/*
 * Lets the user pick a compressor and a quality, and returns the pair as a value. On opening, the
 * dialog lists the compressors that both the container and the first frame's format allow. Each
 * entry carries its enumeration index, by which later steps look the compressor up and open it
 * afresh, so no handle stays open between events. A change of selection resets the quality
 * controls, and OK reads slider and list into choice_, which ShowCodecDialog hands back once the
 * modal loop has ended.
 */
#include "compression/CodecDialog.h"

#include "compression/CodecChoice.h"
#include "compression/ContainerCompressors.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TemplateDialog.h"
#include "platform/vcm/Vcm.h"
#include "resources/ControlIds.h"
#include "resources/DialogTemplate.h"
#include "resources/Icon.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int CodecTemplateId = CodecControl::TemplateId;

constexpr int IdCodecList = CodecControl::CodecList;
constexpr int IdQualitySlider = CodecControl::QualitySlider;
constexpr int IdQualityPercent = CodecControl::QualityPercent;
constexpr int IdQualityLabel = CodecControl::QualityLabel;
constexpr int IdConfigure = CodecControl::Configure;

constexpr int LowestQuality = 1;
constexpr int HighestQuality = 100;
// Compressors count quality in hundredths of a percent, so 10000 / 100 gives the slider's 100.
constexpr DWORD FullQuality = 10000;

// Item data of the uncompressed entry: all bits set, so it names no compressor.
constexpr qlonglong UncompressedItem = -1;

const char* const UncompressedText = "Full Frames (Uncompressed)";
const char* const NoCodecsText = "There are no Codecs available to process this type of file";

constexpr FOURCC comptypeDIB = mmioFOURCC('D', 'I', 'B', ' ');

std::string descriptionText(const ICINFO& info) {
    // The length is counted no further than the array's size, so a description that fills it
    // without a terminating zero is not read past its end.
    size_t length = 0;
    const size_t capacity = sizeof(info.szDescription) / sizeof(info.szDescription[0]);
    while (length < capacity && info.szDescription[length] != u'\0') {
        ++length;
    }
    return QString::fromUtf16(info.szDescription, static_cast<qsizetype>(length)).toStdString();
}

class CodecDialog : public TemplateDialog {
public:
    CodecDialog(QWidget* owner, const BITMAPINFOHEADER& firstFrame, VideoFormat format)
        : TemplateDialog(*FindDialogTemplate(CodecTemplateId), DrawAppIcon, owner),
          firstFrame_(firstFrame), format_(format) {}

protected:
    void OnInitDialog() override {
        QComboBox* list = codecList();
        QSlider* slider = qualitySlider();
        if (!list || !slider) {
            return;
        }
        {
            // Filling the list is not a selection by the user.
            const QSignalBlocker quiet(list);
            // Added before the others and kept out of entries, so the sort cannot move it from row
            // 0.
            if (ContainerTakesCompressor(format_, comptypeDIB))
                list->addItem(QString::fromLatin1(UncompressedText), QVariant(UncompressedItem));
            // A container limited to a few compressors lists them in its own order.
            const std::vector<FOURCC> order = ContainerCompressors(format_);
            std::vector<std::pair<size_t, std::pair<QString, qlonglong>>> entries;
            ICINFO info{};
            for (DWORD index = 0; ICInfo(ICTYPE_VIDEO, index, &info); ++index) {
                // Kept apart because ICGetInfo below writes over info, while the rank is looked up
                // by the enumerated code.
                const FOURCC code = info.fccHandler;
                if (!ContainerTakesCompressor(format_, code))
                    continue;
                HIC compressor = ICOpen(info.fccType, info.fccHandler, ICMODE_QUERY);
                if (!compressor) {
                    continue;
                }
                if (ICCompressQuery(compressor, &firstFrame_, nullptr) == ICERR_OK) {
                    ICGetInfo(compressor, &info, sizeof(info));
                    const auto place = std::find(order.begin(), order.end(), code);
                    // With no fixed order the rank is the enumeration index, so the sort changes
                    // nothing. Otherwise it is the place in order: a code listed second gets 1,
                    // and one not found gets order.size() and goes last. The stable sort keeps
                    // enumeration order among equal ranks.
                    const size_t rank = order.empty() ? index : static_cast<size_t>(place - order.begin());
                    // The index goes with the entry, not the rank: ICInfo needs it later to find
                    // the compressor again, whichever row the sort gives it.
                    entries.push_back({rank, {QString::fromStdString(descriptionText(info)),
                                              static_cast<qlonglong>(index)}});
                }
                ICClose(compressor);
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [rank, entry] : entries)
                list->addItem(entry.first, QVariant(entry.second));
        }
        // With nothing to choose from, the dialog ends as a cancel and ShowCodecDialog returns
        // nullopt.
        if (list->count() == 0) {
            ShowMessageBox(NoCodecsText, nullptr, MB_ICONEXCLAMATION);
            EndDialog(IDCANCEL);
            return;
        }
        {
            const QSignalBlocker quiet(slider);
            // Must come before UpdateQualityControls sets a value: a QSlider starts with the range
            // 0 to 99 and would hold 100 down to 99.
            slider->setRange(LowestQuality, HighestQuality);
        }
        {
            const QSignalBlocker quiet(list);
            list->setCurrentIndex(0);
        }
        // Called directly, since the blocked signals above report no selection change.
        UpdateQualityControls();
        list->setFocus();
    }

    void OnCommand(int id, int notification) override {
        if (id == IdCodecList && notification == CBN_SELCHANGE) {
            UpdateQualityControls();
            return;
        }
        if (notification != BN_CLICKED) {
            return;
        }
        switch (id) {
        case IDOK:
            onOk();
            break;
        case IDCANCEL:
            EndDialog(IDCANCEL);
            break;
        case IdConfigure:
            ConfigureSelectedCodec();
            break;
        default:
            break;
        }
    }

    void OnHScroll(int id) override {
        if (id != IdQualitySlider) {
            return;
        }
        SetDlgItemText(IdQualityPercent, percentText(sliderPosition()));
    }

private:
    QComboBox* codecList() const { return controlAs<QComboBox>(IdCodecList); }
    QSlider* qualitySlider() const { return controlAs<QSlider>(IdQualitySlider); }

    int sliderPosition() const {
        const QSlider* slider = qualitySlider();
        return slider ? slider->value() : LowestQuality;
    }

    static std::string percentText(int percent) { return std::to_string(percent) + "%"; }

    // The compressor's enumeration index behind a list entry; all bits set for none.
    DWORD itemIndex(int entry) const {
        const QComboBox* list = codecList();
        if (!list || entry < 0 || entry >= list->count()) {
            return static_cast<DWORD>(UncompressedItem);
        }
        return static_cast<DWORD>(list->itemData(entry).toLongLong());
    }

    // Listed compressors carry an index of 0 or more, so -1 cannot be mistaken for one. With
    // nothing selected the entry is -1 and the answer is false.
    bool isUncompressed(int entry) const {
        const QComboBox* list = codecList();
        return list && entry >= 0 && entry < list->count() &&
               list->itemData(entry).toLongLong() == UncompressedItem;
    }

    int selectedEntry() const {
        const QComboBox* list = codecList();
        return list ? list->currentIndex() : -1;
    }

    // Uncompressed frames get a fixed 100% with the quality controls and Configure disabled. For a
    // compressor, its default quality is shown, and VIDCF_QUALITY in its flags decides whether the
    // user may change it. This runs on each selection change, so a position the user set for the
    // previous entry is dropped.
    void UpdateQualityControls() {
        DWORD quality = 0;
        bool qualityControls = false;
        const int entry = selectedEntry();
        if (isUncompressed(entry)) {
            EnableDlgItem(IdConfigure, false);
            quality = FullQuality;
        } else {
            ICINFO info{};
            ICInfo(ICTYPE_VIDEO, itemIndex(entry), &info);
            if (HIC compressor = ICOpen(info.fccType, info.fccHandler, ICMODE_QUERY)) {
                ICGetInfo(compressor, &info, sizeof(info));
                EnableDlgItem(IdConfigure, ICQueryConfigure(compressor));
                // A compressor that does not answer leaves the last answered quality.
                ICSendMessage(compressor, ICM_GETDEFAULTQUALITY,
                              reinterpret_cast<LPARAM>(&defaultQuality_), sizeof(DWORD));
                quality = defaultQuality_;
                ICClose(compressor);
            }
            qualityControls = (info.dwFlags & VIDCF_QUALITY) != 0;
        }
        // 7500 becomes 75. A quality below 100 becomes 0, which the slider holds at 1 while the
        // label reads "0%"; OK then takes the slider's 1.
        const int percent = static_cast<int>(quality / 100);
        if (QSlider* slider = qualitySlider()) {
            const QSignalBlocker quiet(slider);
            slider->setValue(percent);
        }
        // The label tells the compressor's own figure, even where the slider cannot go.
        SetDlgItemText(IdQualityPercent, percentText(percent));
        EnableDlgItem(IdQualityLabel, qualityControls);
        EnableDlgItem(IdQualityPercent, qualityControls);
        EnableDlgItem(IdQualitySlider, qualityControls);
    }

    void ConfigureSelectedCodec() {
        ICINFO info{};
        ICInfo(ICTYPE_VIDEO, itemIndex(selectedEntry()), &info);
        HIC compressor = ICOpen(info.fccType, info.fccHandler, ICMODE_QUERY);
        if (!compressor) {
            return;
        }
        ICGetInfo(compressor, &info, sizeof(info));
        // Asked again before opening the compressor's dialog, and the handle is closed only after
        // ICConfigure returns.
        if (ICQueryConfigure(compressor)) {
            // The compressor's own dialog is owned by this one.
            ICConfigure(compressor, static_cast<QWidget*>(this));
        }
        ICClose(compressor);
    }

    // The first entry showing this text, ignoring case, searching from entry 1 and
    // wrapping to entry 0, as the list's exact-string search does.
    int findEntryExact(const QString& text) const {
        const QComboBox* list = codecList();
        const int count = list ? list->count() : 0;
        // Starts at 1 and lets the remainder wrap: with 3 entries it visits 1, 2, 0, and with one
        // entry 1 % 1 is 0. An empty list skips the loop, which also avoids a remainder by 0.
        for (int step = 1; step <= count; ++step) {
            const int entry = step % count;
            if (list->itemText(entry).compare(text, Qt::CaseInsensitive) == 0) {
                return entry;
            }
        }
        return -1;
    }

    void onOk() {
        CodecChoice choice;
        // For uncompressed frames this is 100, as UpdateQualityControls put the slider there and
        // disabled it.
        choice.quality = sliderPosition();
        const QComboBox* list = codecList();
        int entry = list ? findEntryExact(list->currentText()) : -1;
        if (entry < 0) {
            entry = selectedEntry();
        }
        if (isUncompressed(entry)) {
            choice.fccHandler = comptypeDIB;
        } else {
            ICINFO info{};
            ICInfo(ICTYPE_VIDEO, itemIndex(entry), &info);
            if (HIC compressor = ICOpen(info.fccType, info.fccHandler, ICMODE_QUERY)) {
                ICGetInfo(compressor, &info, sizeof(info));
                ICClose(compressor);
            }
            choice.fccHandler = info.fccHandler;
        }
        // Set only here, so every other way out of the dialog leaves choice_ empty.
        choice_ = choice;
        EndDialog(IDOK);
    }

public:
    const std::optional<CodecChoice>& choice() const { return choice_; }

private:
    // A reference, not a copy: the caller's header must outlive the dialog, as it does during the
    // modal call in ShowCodecDialog.
    const BITMAPINFOHEADER& firstFrame_;
    VideoFormat format_;
    DWORD defaultQuality_ = 0; // the last default quality a compressor answered
    std::optional<CodecChoice> choice_;
};

} // namespace

std::optional<CodecChoice> ShowCodecDialog(QWidget* owner, const BITMAPINFOHEADER& firstFrame,
                                           VideoFormat format) {
    CodecDialog dialog(owner, firstFrame, format);
    if (dialog.DoModal() != IDOK) {
        return std::nullopt;
    }
    // The choice lives in the dialog, so it is copied into the return value before the dialog is
    // destroyed.
    return dialog.choice();
}
