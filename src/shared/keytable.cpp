/*
 * Translates between Qt key events and stored Windows virtual-key codes with Shift, Ctrl and Alt
 * bits, and names those codes for display. Two constant tables drive the named keys: kKeys for
 * named and punctuation keys, and kKeypadKeys for the keypad's operator keys. Digits, letters,
 * numpad digits and function keys are computed from ranges instead. Lookups by Qt key scan the
 * tables for the first matching row, lookups by code go through FindByVirtualKey, and names come
 * from a 256-entry table built on first use.
 */
#include "shared/keytable.h"

#include <QKeyEvent>

#include <array>

namespace {

// One table row: a code, a Qt key that yields it, and the code's display name. Rows that share a
// code carry the same name.
struct KeyEntry
{
    int vk;
    int qtKey;
    const char* name;
};

// Keys whose code is not simply their character. The first entry of a code is its primary Qt key
// (what QtKeyFromVirtualKey answers); later entries with the same code are other Qt keys that
// produce it.
constexpr KeyEntry kKeys[] = {
    {0x08, Qt::Key_Backspace, "Backspace"},
    {0x09, Qt::Key_Tab, "Tab"},
    {0x09, Qt::Key_Backtab, "Tab"},
    {0x0C, Qt::Key_Clear, "Clear"},
    {0x0D, Qt::Key_Return, "Enter"},
    {0x0D, Qt::Key_Enter, "Enter"},
    {0x10, Qt::Key_Shift, "Shift"},
    {0x11, Qt::Key_Control, "Ctrl"},
    {0x12, Qt::Key_Alt, "Alt"},
    {0x12, Qt::Key_AltGr, "Alt"},
    {0x13, Qt::Key_Pause, "Pause"},
    {0x14, Qt::Key_CapsLock, "Caps Lock"},
    {0x1B, Qt::Key_Escape, "Esc"},
    {0x20, Qt::Key_Space, "Space"},
    {0x21, Qt::Key_PageUp, "Page Up"},
    {0x22, Qt::Key_PageDown, "Page Down"},
    {0x23, Qt::Key_End, "End"},
    {0x24, Qt::Key_Home, "Home"},
    {0x25, Qt::Key_Left, "Left"},
    {0x26, Qt::Key_Up, "Up"},
    {0x27, Qt::Key_Right, "Right"},
    {0x28, Qt::Key_Down, "Down"},
    {0x29, Qt::Key_Select, "Select"},
    {0x2A, Qt::Key_Printer, "Print"},
    {0x2B, Qt::Key_Execute, "Execute"},
    {0x2C, Qt::Key_Print, "Print Screen"},
    {0x2C, Qt::Key_SysReq, "Print Screen"},
    {0x2D, Qt::Key_Insert, "Insert"},
    {0x2E, Qt::Key_Delete, "Delete"},
    {0x2F, Qt::Key_Help, "Help"},
    {0x5B, Qt::Key_Meta, "Win"},
    {0x5B, Qt::Key_Super_L, "Win"},
    {0x5C, Qt::Key_Super_R, "Right Win"},
    {0x5D, Qt::Key_Menu, "Menu"},
    {0x5F, Qt::Key_Sleep, "Sleep"},
    {0x90, Qt::Key_NumLock, "Num Lock"},
    {0x91, Qt::Key_ScrollLock, "Scroll Lock"},
    {0xA6, Qt::Key_Back, "Browser Back"},
    {0xA7, Qt::Key_Forward, "Browser Forward"},
    {0xA8, Qt::Key_Refresh, "Browser Refresh"},
    {0xA9, Qt::Key_Stop, "Browser Stop"},
    {0xAA, Qt::Key_Search, "Browser Search"},
    {0xAB, Qt::Key_Favorites, "Browser Favorites"},
    {0xAC, Qt::Key_HomePage, "Browser Home"},
    {0xAD, Qt::Key_VolumeMute, "Volume Mute"},
    {0xAE, Qt::Key_VolumeDown, "Volume Down"},
    {0xAF, Qt::Key_VolumeUp, "Volume Up"},
    {0xB0, Qt::Key_MediaNext, "Next Track"},
    {0xB1, Qt::Key_MediaPrevious, "Previous Track"},
    {0xB2, Qt::Key_MediaStop, "Stop Media"},
    {0xB3, Qt::Key_MediaPlay, "Play/Pause Media"},
    {0xB3, Qt::Key_MediaTogglePlayPause, "Play/Pause Media"},
    {0xB4, Qt::Key_LaunchMail, "Start Mail"},
    {0xB5, Qt::Key_LaunchMedia, "Select Media"},
    {0xB6, Qt::Key_Launch0, "Start Application 1"},
    {0xB7, Qt::Key_Launch1, "Start Application 2"},
    // Punctuation of a US layout: the unshifted character first, then the shifted one.
    {0xBA, Qt::Key_Semicolon, ";"},
    {0xBA, Qt::Key_Colon, ";"},
    {0xBB, Qt::Key_Equal, "="},
    {0xBB, Qt::Key_Plus, "="},
    {0xBC, Qt::Key_Comma, ","},
    {0xBC, Qt::Key_Less, ","},
    {0xBD, Qt::Key_Minus, "-"},
    {0xBD, Qt::Key_Underscore, "-"},
    {0xBE, Qt::Key_Period, "."},
    {0xBE, Qt::Key_Greater, "."},
    {0xBF, Qt::Key_Slash, "/"},
    {0xBF, Qt::Key_Question, "/"},
    {0xC0, Qt::Key_QuoteLeft, "`"},
    {0xC0, Qt::Key_AsciiTilde, "`"},
    {0xDB, Qt::Key_BracketLeft, "["},
    {0xDB, Qt::Key_BraceLeft, "["},
    {0xDC, Qt::Key_Backslash, "\\"},
    {0xDC, Qt::Key_Bar, "\\"},
    {0xDD, Qt::Key_BracketRight, "]"},
    {0xDD, Qt::Key_BraceRight, "]"},
    {0xDE, Qt::Key_Apostrophe, "'"},
    {0xDE, Qt::Key_QuoteDbl, "'"},
    {0xE2, Qt::Key_Less, "<"},
    // Shifted digits of a US layout.
    {'1', Qt::Key_Exclam, "1"},
    {'2', Qt::Key_At, "2"},
    {'3', Qt::Key_NumberSign, "3"},
    {'4', Qt::Key_Dollar, "4"},
    {'5', Qt::Key_Percent, "5"},
    {'6', Qt::Key_AsciiCircum, "6"},
    {'7', Qt::Key_Ampersand, "7"},
    {'8', Qt::Key_Asterisk, "8"},
    {'9', Qt::Key_ParenLeft, "9"},
    {'0', Qt::Key_ParenRight, "0"},
};

// The keypad: codes VK_NUMPAD0 … VK_DIVIDE and the Qt keys that produce them with the keypad flag.
constexpr KeyEntry kKeypadKeys[] = {
    {0x6A, Qt::Key_Asterisk, "Num *"}, {0x6B, Qt::Key_Plus, "Num +"},
    {0x6C, Qt::Key_Comma, "Num ,"},    {0x6D, Qt::Key_Minus, "Num -"},
    {0x6E, Qt::Key_Period, "Num ."},   {0x6F, Qt::Key_Slash, "Num /"},
};

// Indexed by code minus kVkNumpad0, so 0x65 gives "Num 5".
constexpr const char* kNumpadDigitNames[10] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                               "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
// Indexed by code minus kVkF1: 0x70 gives "F1" and 0x87 gives "F24".
constexpr const char* kFunctionKeyNames[24] = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// Returns the first row with this code, searching kKeys before kKeypadKeys, so 0x0D yields the
// Key_Return row. Callers must handle digits before calling this, because digit codes appear in
// kKeys only as shifted symbols: '1' here would give Key_Exclam.
const KeyEntry* FindByVirtualKey(int vk)
{
    for (const KeyEntry& e : kKeys)
        if (e.vk == vk)
            return &e;
    for (const KeyEntry& e : kKeypadKeys)
        if (e.vk == vk)
            return &e;
    return nullptr;
}

// Names of every code, built once: a direct index serves the per-keystroke lookups.
struct NameTable
{
    // Indexed directly by code. Entry 0 stays empty, and VirtualKeyNameStd never reads it.
    std::array<std::string, kVkMaxCode + 1> names;
    NameTable()
    {
        // The range tests must precede the table search so that digits take their own character
        // rather than a shifted-symbol row. The sided modifier codes have no table row, so they
        // are named here. Any code that no branch knows becomes "Key N", for example 0x07 gives
        // "Key 7", so every entry from 1 to 255 is non-empty.
        for (int vk = 1; vk <= kVkMaxCode; ++vk) {
            std::string& name = names[static_cast<size_t>(vk)];
            if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
                name = std::string(1, static_cast<char>(vk));
            else if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9)
                name = kNumpadDigitNames[vk - kVkNumpad0];
            else if (vk >= kVkF1 && vk < kVkF1 + 24)
                name = kFunctionKeyNames[vk - kVkF1];
            else if (vk == 0xA0)
                name = "Left Shift";
            else if (vk == 0xA1)
                name = "Right Shift";
            else if (vk == 0xA2)
                name = "Left Ctrl";
            else if (vk == 0xA3)
                name = "Right Ctrl";
            else if (vk == 0xA4)
                name = "Left Alt";
            else if (vk == 0xA5)
                name = "Right Alt";
            else if (const KeyEntry* e = FindByVirtualKey(vk))
                name = e->name;
            else
                name = "Key " + std::to_string(vk);
        }
    }
};

// The function-local static is built on the first call only, and the language guarantees its
// initialisation runs once even when threads race on it.
const NameTable& Names()
{
    static const NameTable table;
    return table;
}

} // namespace

// Tests in this order: keypad-only mappings, then ranges, then the ISO '<' case, then kKeys. With
// the keypad flag, Key_7 gives 0x67 and Key_Asterisk gives 0x6A. Without the flag, Key_Asterisk
// falls through to kKeys and gives '8'.
int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers, bool keypad)
{
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return kVkNumpad0 + (qtKey - Qt::Key_0);
        for (const KeyEntry& e : kKeypadKeys)
            if (e.qtKey == qtKey)
                return e.vk;
        // Navigation keys and Enter on the keypad are the ordinary keys.
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // Qt uses the ASCII codes of the upper-case letters, as the VK_ codes do
    // Qt's function keys are consecutive, so Key_F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return kVkF1 + (qtKey - Qt::Key_F1);
    // '<' without Shift comes from the extra key of ISO keyboards; with Shift it is Shift+','.
    if (qtKey == Qt::Key_Less && !(modifiers & Qt::ShiftModifier))
        return 0xE2;
    // The first match wins. Shift+'<' reaches here and gives 0xBC. The keypad's Enter, which is
    // absent from kKeypadKeys, also lands here and gives 0x0D.
    for (const KeyEntry& e : kKeys)
        if (e.qtKey == qtKey)
            return e.vk;
    return 0;
}

// Passes the whole modifier set as well as the keypad flag, so the '<' test can see Shift.
int VirtualKeyFromKeyEvent(const QKeyEvent& event)
{
    return VirtualKeyFromQtKey(event.key(), event.modifiers(),
                               event.modifiers().testFlag(Qt::KeypadModifier));
}

// Answers only primary keys. Numpad codes give the plain digit key, and 0xA0 to 0xA5 give the
// generic Shift, Control or Alt key, since neither group has a table row. 0x0D gives Key_Return,
// never Key_Enter.
int QtKeyFromVirtualKey(int vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9)
        return Qt::Key_0 + (vk - kVkNumpad0);
    if (vk >= kVkF1 && vk < kVkF1 + 24)
        return Qt::Key_F1 + (vk - kVkF1);
    switch (vk) {
    case 0xA0:
    case 0xA1:
        return Qt::Key_Shift;
    case 0xA2:
    case 0xA3:
        return Qt::Key_Control;
    case 0xA4:
    case 0xA5:
        return Qt::Key_Alt;
    default:
        break;
    }
    if (const KeyEntry* e = FindByVirtualKey(vk))
        return e->qtKey;
    return Qt::Key_unknown;
}

bool IsModifierVirtualKey(int vk)
{
    return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkLWin || vk == kVkRWin ||
           (vk >= 0xA0 && vk <= 0xA5);
}

// Covers 0x60 to 0x6F: the ten numpad digits followed by the six kKeypadKeys codes.
bool IsKeypadVirtualKey(int vk)
{
    return vk >= kVkNumpad0 && vk <= 0x6F;
}

// Meta and the keypad flag are dropped. For example, Ctrl+Alt gives 2 | 4 = 6.
uint32_t HotKeyModifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= kHotKeyShift;
    if (modifiers & Qt::ControlModifier)
        bits |= kHotKeyCtrl;
    if (modifiers & Qt::AltModifier)
        bits |= kHotKeyAlt;
    return bits;
}

// Bits other than 1, 2 and 4 are ignored, so 8 gives no modifiers.
Qt::KeyboardModifiers QtModifiersFromHotKey(uint32_t modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers & kHotKeyShift)
        result |= Qt::ShiftModifier;
    if (modifiers & kHotKeyCtrl)
        result |= Qt::ControlModifier;
    if (modifiers & kHotKeyAlt)
        result |= Qt::AltModifier;
    return result;
}

// A code of 0 or outside the table gives "" instead of an out-of-range index.
std::string VirtualKeyNameStd(int vk)
{
    if (vk < 1 || vk > kVkMaxCode)
        return {};
    return Names().names[static_cast<size_t>(vk)];
}

CString VirtualKeyName(int vk)
{
    return CString(VirtualKeyNameStd(vk));
}

// Modifiers always appear in the order Ctrl, Shift, Alt. For example, vk 0x74 with bits 3 gives
// "Ctrl + Shift + F5" in the spaced style and "Ctrl+Shift+F5" in the compact style.
std::string HotKeyTextStd(int vk, uint32_t modifiers, HotKeyTextStyle style)
{
    const bool spaced = style == HotKeyTextStyle::Spaced;
    if (vk <= 0)
        return spaced ? "none" : "";
    const char* separator = spaced ? " + " : "+";
    std::string text;
    if (modifiers & kHotKeyCtrl)
        text.append("Ctrl").append(separator);
    if (modifiers & kHotKeyShift)
        text.append("Shift").append(separator);
    if (modifiers & kHotKeyAlt)
        text.append("Alt").append(separator);
    std::string name = VirtualKeyNameStd(vk);
    if (name.empty())
        name = "Key " + std::to_string(vk); // a code above 255 still gets a stable name
    return text + name;
}

CString HotKeyText(int vk, uint32_t modifiers, HotKeyTextStyle style)
{
    return CString(HotKeyTextStd(vk, modifiers, style));
}

// Adds the keypad flag for 0x60 to 0x6F, because QtKeyFromVirtualKey gave the plain key: 0x65
// becomes Key_5 with KeypadModifier. A code without a Qt key gives an empty sequence.
QKeySequence HotKeySequence(int vk, uint32_t modifiers)
{
    const int key = QtKeyFromVirtualKey(vk);
    if (key == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers qtModifiers = QtModifiersFromHotKey(modifiers);
    if (IsKeypadVirtualKey(vk))
        qtModifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(qtModifiers, static_cast<Qt::Key>(key)));
}
