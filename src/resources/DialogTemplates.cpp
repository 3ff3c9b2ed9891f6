/*
 * Holds the layouts of four dialogs as constant tables and finds one by its id. Each table gives
 * id, title, window style, size, font and a list of controls, and each control its id, kind, text,
 * style, then x, y, width and height; the Configure table adds a tab order. Control ids have
 * meaning only within one dialog: 1008 is the Configure button in two of them and the picture
 * folder in a third. The tables are local to this file, so other code reaches them through
 * FindDialogTemplate.
 */
#include "resources/DialogTemplate.h"

#include "resources/ControlIds.h"

namespace {

// Win32 dialog units are measured from the font, so another face or size here rescales the layout
// of all four dialogs.
constexpr const char* DialogFont = "MS Sans Serif";
constexpr int DialogPointSize = 8;

// The resource compiler's defaults for each kind of control statement.
constexpr unsigned Button = WS_TABSTOP;
// The same bits as Button; the box comes from ControlKind::CheckBox, and BS_LEFTTEXT is added
// where the text goes left of it.
constexpr unsigned AutoCheck = WS_TABSTOP;
// Leaves out ES_AUTOHSCROLL, which longer fields add for themselves: the folder fields scroll,
// while Difference and Max files take no more digits than fit.
constexpr unsigned EditText = WS_BORDER | WS_TABSTOP;

namespace M = MainControl;

// Buttons are 50 wide with gaps of 2, hence the columns at 27, 79 and 131. The group box has no id
// and only frames the first two button rows, from 66 to 117; the third row runs from 122 to 136,
// inside the height of 142. The status line is a read-only edit rather than a label, so text
// longer than the field can be scrolled and copied.
const DialogTemplate MainTemplate{
    M::TemplateId,
    "Kinoloom",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    227,
    142, // grown by a row for the buttons that open the last video
    DialogFont,
    DialogPointSize,
    {
        {M::OutputNotice, ControlKind::Label, "", SS_CENTER, 7, 7, 213, 8},
        {M::ProgressBar, ControlKind::ProgressBar, "", PBS_SMOOTH | WS_BORDER, 7, 23, 213, 14},
        {M::ProgressText, ControlKind::Label, "", SS_LEFT, 7, 42, 216, 8},
        {M::StatusLine, ControlKind::Edit, "", ES_READONLY | ES_AUTOHSCROLL | EditText, 7, 56, 213, 14},
        {ControlIdNone, ControlKind::GroupBox, "", 0, 19, 66, 170, 51},
        {M::Run, ControlKind::DefaultPushButton, "&Run", Button, 27, 78, 50, 14},
        {M::Stop, ControlKind::PushButton, "&Stop", Button, 79, 78, 50, 14},
        {M::Close, ControlKind::PushButton, "&Close", Button, 131, 78, 50, 14},
        {M::Help, ControlKind::PushButton, "&Help", Button, 27, 96, 50, 14},
        {M::Configure, ControlKind::PushButton, "C&onfigure", Button, 79, 96, 50, 14},
        {M::About, ControlKind::PushButton, "&About", Button, 131, 96, 50, 14},
        {ControlIdNone, ControlKind::Icon, "APPICON", SS_ICON, 204, 94, 20, 20},
        // Shown while the last run's video exists: a row of their own below the others.
        {M::OpenVideo, ControlKind::PushButton, "Open &video", Button, 27, 122, 50, 14},
        {M::OpenFolder, ControlKind::PushButton, "Open &folder", Button, 79, 122, 50, 14},
    },
};

namespace A = AboutControl;

// The web site, support, notice and donation lines are read-only edits without a border: they look
// much like labels, yet their text can be selected and copied, and WS_TABSTOP lets the keyboard
// reach them. The etched lines at 44 and 71 enclose the JPEG acknowledgement, which runs from 51
// to 70, so a taller text needs the lower line and everything under it moved down.
const DialogTemplate AboutTemplate{
    A::TemplateId,
    "About Kinoloom",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    236,
    131,
    DialogFont,
    DialogPointSize,
    {
        {A::Ok, ControlKind::DefaultPushButton, "OK", Button, 178, 7, 50, 14},
        {A::Cancel, ControlKind::PushButton, "Cancel", Button, 178, 24, 50, 14},
        {A::VersionLine, ControlKind::Label, "Static", SS_LEFT, 7, 7, 146, 8},
        {A::CopyrightLine, ControlKind::Label, "Static", SS_LEFT, 7, 19, 142, 8},
        {A::WebSite, ControlKind::Edit, "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 48, 76, 148, 12},
        {ControlIdNone, ControlKind::Icon, "APPICON", SS_ICON, 208, 103, 20, 20},
        {ControlIdNone, ControlKind::Label, "Freeware", SS_LEFT, 7, 31, 167, 8},
        {ControlIdNone, ControlKind::Label,
         "This software is based in part on the work of the Independent JPEG Group.", SS_LEFT, 7,
         51, 153, 19},
        {ControlIdNone, ControlKind::Label, "Email:-", SS_RIGHT, 13, 88, 31, 8},
        {A::Support, ControlKind::Edit, "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 48, 88, 130, 12},
        {A::UpperLine, ControlKind::EtchedLine, "", SS_ETCHEDHORZ, 7, 44, 152, 1},
        {A::LowerLine, ControlKind::EtchedLine, "", SS_ETCHEDHORZ, 7, 71, 152, 1},
        {ControlIdNone, ControlKind::Label, "Register:-", SS_RIGHT, 13, 99, 30, 8},
        {A::Notice, ControlKind::Edit, "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 48, 100, 130, 12},
        {ControlIdNone, ControlKind::Label, "Donate:-", SS_RIGHT, 13, 111, 27, 8},
        {A::Donation, ControlKind::Edit, "", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 48, 112, 130, 12},
    },
};

namespace C = ConfigureControl;

// The groups form three columns with gaps of 7: 7 to 258, 265 to 370 and 377 to 523, which leaves
// 7 of the 530. Check boxes with their text on the left line up at their right edges: 15 + 81, 24
// + 72 and 21 + 75 all give 96. WS_GROUP on the first sort button and next on OK makes the six
// sort buttons one exclusive set across two frames, so no control with WS_GROUP may come between
// them. A combo box's height includes its dropped list, which is why 80 at y 20 seems to cover the
// boxes below.
const DialogTemplate ConfigureTemplate{
    C::TemplateId,
    "Configure",
    WS_POPUP | WS_CAPTION | DS_MODALFRAME,
    530,
    217,
    DialogFont,
    DialogPointSize,
    {
        {C::PictureFolder, ControlKind::Edit, "", EditText | ES_AUTOHSCROLL, 86, 22, 135, 14},
        {C::BrowsePictureFolder, ControlKind::PushButton, "...", Button, 230, 23, 14, 14},
        {C::OutputFolder, ControlKind::Edit, "", EditText | ES_AUTOHSCROLL, 86, 41, 135, 14},
        {C::BrowseOutputFolder, ControlKind::PushButton, "...", Button, 230, 42, 14, 14},
        {C::KeepTempFiles, ControlKind::CheckBox, "&Keep Temporary files", AutoCheck | BS_LEFTTEXT,
         15, 60, 81, 10},
        {C::CreateLogFile, ControlKind::CheckBox, "&Create Log File", AutoCheck | BS_LEFTTEXT, 113,
         60, 62, 10},
        {C::RememberCodec, ControlKind::CheckBox, "&Remember Codec", AutoCheck | BS_LEFTTEXT, 24,
         72, 72, 10},
        {C::AutoRun, ControlKind::CheckBox, "R&un on Start Up", AutoCheck | BS_LEFTTEXT, 112, 72,
         63, 10},
        {C::DisplayFileName, ControlKind::CheckBox, "&Display File Names", AutoCheck | BS_LEFTTEXT,
         21, 85, 75, 10},
        {C::Difference, ControlKind::Edit, "", EditText | ES_NUMBER, 18, 124, 23, 14},
        {C::FramesPerSec, ControlKind::TrackBar, "", TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 14, 164,
         100, 15},
        {C::SortModifiedTime, ControlKind::RadioButton, "File Last &Modified Time", WS_GROUP, 169,
         120, 86, 10},
        {C::SortCreationTime, ControlKind::RadioButton, "File Creation &Time", 0, 169, 136, 71, 10},
        {C::SortNameAToZ, ControlKind::RadioButton, "Alphabetically &A-Z", 0, 169, 151, 71, 10},
        {C::SortNameZToA, ControlKind::RadioButton, "Alphabetically &Z-A", 0, 169, 168, 71, 10},
        {C::SortNatural, ControlKind::RadioButton, "&Natural Order", 0, 273, 120, 90, 10},
        {C::SortTaken, ControlKind::RadioButton, "Captur&e Time", 0, 273, 136, 90, 10},
        {1, ControlKind::DefaultPushButton, "&OK", Button | WS_GROUP, 13, 195, 50, 14},
        {2, ControlKind::PushButton, "&Cancel", Button, 76, 195, 50, 14},
        {C::SysInfo, ControlKind::PushButton, "&SysInfo", Button, 139, 195, 50, 14},
        {C::Help, ControlKind::PushButton, "&Help", Button, 202, 195, 50, 14},
        {ControlIdNone, ControlKind::Label, "&JPG Directory", SS_LEFT, 25, 24, 52, 8},
        {ControlIdNone, ControlKind::GroupBox, "JPG Sorting", 0, 161, 108, 97, 78},
        {ControlIdNone, ControlKind::Label, "&Output Directory", SS_LEFT, 25, 43, 49, 8},
        {C::FramesPerSecLabel, ControlKind::Label, "Static", SS_LEFT, 115, 167, 13, 8},
        {ControlIdNone, ControlKind::GroupBox, "&Frames per Second", 0, 7, 153, 132, 29},
        {ControlIdNone, ControlKind::GroupBox, "Files", 0, 7, 7, 251, 99},
        {ControlIdNone, ControlKind::Icon, "APPICON", SS_ICON, 227, 66, 20, 20},
        {ControlIdNone, ControlKind::Label, "Difference", SS_LEFT, 45, 128, 46, 8},
        {ControlIdNone, ControlKind::GroupBox, "Drop &Identical Frames", 0, 8, 112, 132, 35},
        {ControlIdNone, ControlKind::Label, "&Max files", SS_RIGHT, 113, 87, 44, 8},
        {C::MaxFiles, ControlKind::Edit, "", EditText | ES_NUMBER, 168, 84, 40, 14},
        {C::FollowOrientation, ControlKind::CheckBox, "Follo&w Orientation", AutoCheck, 273, 22,
         90, 10},
        {C::KeepWarnedPictures, ControlKind::CheckBox, "Keep Warned &Pictures", AutoCheck, 273, 38,
         90, 10},
        {C::ExpandGrayscale, ControlKind::CheckBox, "E&xpand Grayscale", AutoCheck, 273, 54, 90,
         10},
        {C::WriteSubtitles, ControlKind::CheckBox, "Write Su&btitles", AutoCheck, 273, 70, 90, 10},
        {ControlIdNone, ControlKind::GroupBox, "Pictures", 0, 265, 7, 105, 99},
        {ControlIdNone, ControlKind::GroupBox, "More Sorting", 0, 265, 108, 105, 78},
        // Beside the Difference.
        {C::Preview, ControlKind::PushButton, "Pre&view", Button, 93, 124, 42, 14},
        // The video's options, a column of their own beside the pictures'. Their mnemonics
        // are letters no other control uses (the group's title leads to the first).
        {ControlIdNone, ControlKind::GroupBox, "Video Settin&gs", 0, 377, 7, 146, 99},
        {ControlIdNone, ControlKind::Label, "Video size", SS_LEFT, 384, 22, 60, 8},
        {C::VideoSize, ControlKind::ComboBox, "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 446, 20,
         72, 80},
        {ControlIdNone, ControlKind::Label, "Une&qual sizes", SS_LEFT, 384, 39, 60, 8},
        {C::OtherSizes, ControlKind::ComboBox, "", CBS_DROPDOWNLIST | WS_TABSTOP, 446, 37, 72, 40},
        {ControlIdNone, ControlKind::Label, "Fit st&yle", SS_LEFT, 384, 56, 60, 8},
        {C::FitMode, ControlKind::ComboBox, "", CBS_DROPDOWNLIST | WS_TABSTOP, 446, 54, 72, 50},
        {ControlIdNone, ControlKind::Label, "MP&4, MKV or AVI", SS_LEFT, 384, 73, 60, 8},
        {C::VideoFormat, ControlKind::ComboBox, "", CBS_DROPDOWNLIST | WS_TABSTOP, 446, 71, 72, 50},
        {C::AppendPictures, ControlKind::CheckBox, "Append new pictures on&ly", AutoCheck, 384, 89,
         130, 10},
    },
    // Tab: each group top to bottom and left to right, the groups as they are read (the
    // three columns of the top row, then the row below), the dialog's buttons last. The
    // sort buttons are one stop, the checked one.
    {C::PictureFolder, C::BrowsePictureFolder, C::OutputFolder, C::BrowseOutputFolder,
     C::KeepTempFiles, C::CreateLogFile, C::RememberCodec, C::AutoRun, C::DisplayFileName,
     C::MaxFiles, C::FollowOrientation, C::KeepWarnedPictures, C::ExpandGrayscale,
     C::WriteSubtitles, C::VideoSize, C::OtherSizes, C::FitMode, C::VideoFormat,
     C::AppendPictures, C::Difference, C::Preview, C::FramesPerSec, C::SortModifiedTime,
     C::SortCreationTime, C::SortNameAToZ, C::SortNameZToA, C::SortNatural, C::SortTaken, 1, 2,
     C::SysInfo, C::Help},
};

namespace K = CodecControl;

// Ids 1 and 2 are the standard IDOK and IDCANCEL, which Enter and Escape stand for in a Win32
// dialog. The codec list's height of 70 from y 27 takes in its drop-down part; closed, it leaves
// the quality label at 48 and the slider at 62 in view. The slider ends at 158 and the percentage
// starts at 164, with 23 units for its text.
const DialogTemplate CodecTemplate{
    K::TemplateId,
    "Select Codec",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    194,
    114,
    DialogFont,
    DialogPointSize,
    {
        {K::CodecList, ControlKind::ComboBox, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 20, 27, 156,
         70},
        {K::QualitySlider, ControlKind::TrackBar, "Slider1", TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 17, 62, 141,
         15},
        {1, ControlKind::DefaultPushButton, "&OK", WS_TABSTOP, 10, 93, 42, 14},
        {2, ControlKind::PushButton, "&Cancel", WS_TABSTOP, 60, 93, 42, 14},
        {K::Configure, ControlKind::PushButton, "Confi&gure", WS_TABSTOP, 110, 93, 42, 14},
        {K::QualityLabel, ControlKind::Label, "&Quality", SS_LEFT | WS_GROUP, 20, 48, 30, 8},
        {ControlIdNone, ControlKind::Label, "&Codec", SS_LEFT | WS_GROUP, 20, 12, 32, 8},
        {K::QualityPercent, ControlKind::Label, "Static", SS_LEFT | WS_GROUP, 164, 65, 23, 8},
        {ControlIdNone, ControlKind::Icon, "APPICON", SS_ICON, 173, 92, 20, 20},
    },
};

} // namespace

// Compares the id with each table in turn, so 104 is found at the third. The result points to a
// table with static lifetime, so the caller must not delete it.
const DialogTemplate* FindDialogTemplate(int id) {
    // A new template is found only once its address is in this list. The list holds pointers, so
    // no table is copied.
    for (const DialogTemplate* found :
         {&MainTemplate, &AboutTemplate, &ConfigureTemplate, &CodecTemplate}) {
        if (found->id == id) {
            return found;
        }
    }
    // Ids of other kinds of resource end here too, such as the cursor's 110, so a caller has to
    // check for null.
    return nullptr;
}
