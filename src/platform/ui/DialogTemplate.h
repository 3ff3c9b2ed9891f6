// A dialog template as data: caption, size in dialog units, font, style, and every control
// with its id, kind, text (with '&' mnemonics), style and rectangle in dialog units.
// TemplateDialog builds a dialog from one; the program's own templates are its resources.
#pragma once

#include <vector>

// Window and control style bits, the platform's values.
constexpr unsigned WS_POPUP = 0x80000000u;
constexpr unsigned WS_CAPTION = 0x00C00000u;
constexpr unsigned WS_BORDER = 0x00800000u;
constexpr unsigned WS_VSCROLL = 0x00200000u;
constexpr unsigned WS_SYSMENU = 0x00080000u;
constexpr unsigned WS_GROUP = 0x00020000u;
constexpr unsigned WS_MINIMIZEBOX = 0x00020000u; // same bit as WS_GROUP, on windows
constexpr unsigned WS_TABSTOP = 0x00010000u;
constexpr unsigned WS_DISABLED = 0x08000000u;
constexpr unsigned DS_MODALFRAME = 0x00000080u;
constexpr unsigned BS_LEFTTEXT = 0x00000020u;
constexpr unsigned ES_AUTOHSCROLL = 0x00000080u;
constexpr unsigned ES_READONLY = 0x00000800u;
constexpr unsigned ES_NUMBER = 0x00002000u;
constexpr unsigned SS_LEFT = 0x00000000u;
constexpr unsigned SS_CENTER = 0x00000001u;
constexpr unsigned SS_RIGHT = 0x00000002u;
constexpr unsigned SS_ICON = 0x00000003u;
constexpr unsigned SS_ETCHEDHORZ = 0x00000010u;
constexpr unsigned PBS_SMOOTH = 0x00000001u;
constexpr unsigned TBS_BOTH = 0x00000008u;
constexpr unsigned TBS_NOTICKS = 0x00000010u;
constexpr unsigned CBS_DROPDOWN = 0x00000002u; // a list with a field to type in
constexpr unsigned CBS_DROPDOWNLIST = 0x00000003u;

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    CheckBox,    // automatic check box; BS_LEFTTEXT puts the text on the left
    RadioButton, // automatic radio button; WS_GROUP starts a group
    Edit,
    Label, // static text; SS_LEFT / SS_CENTER / SS_RIGHT
    GroupBox,
    Icon,       // static icon; text names the icon resource ("APPICON")
    EtchedLine, // etched horizontal line
    ProgressBar,
    TrackBar,
    ComboBox,
};

constexpr int ControlIdNone = -1; // controls the program never addresses

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    unsigned style;
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    int id;
    const char* caption;
    unsigned style;
    int cx, cy; // dialog units
    const char* fontName;
    int pointSize;
    std::vector<ControlTemplate> controls; // template order
    // The ids of the controls that take the focus, in reading order: the order Tab visits
    // them in. Controls left out follow in template order; empty: template order alone.
    std::vector<int> readingOrder = {};
};
