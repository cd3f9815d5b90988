// The one table between Qt's keys and the stored form of hot keys.
//
// Hot keys are stored (in profiles, in the command registry, in the hot-key property) as a
// Windows virtual-key code (1 … 255) plus a modifier set: kHotKeyShift (1), kHotKeyCtrl (2),
// kHotKeyAlt (4). This header turns Qt key events into that form and back, and names keys the way
// the program displays them.
//
// Contract:
// - Codes are the Windows VK_ values: 'A' … 'Z' and '0' … '9' are their ASCII codes, VK_RETURN 13,
//   VK_ESCAPE 27, VK_TAB 9, VK_F1 0x70 … VK_F24 0x87, VK_NUMPAD0 0x60 … VK_NUMPAD9 0x69, the
//   punctuation keys are the VK_OEM_* codes of a US layout (a shifted symbol such as '!' maps to
//   the key that carries it, '1'). Return and the keypad's Enter are both 13; Shift+Tab (Qt's
//   Backtab) is Tab, 9.
// - VirtualKeyFromQtKey answers 0 for a key that has no code (an unknown or non-Latin key); it
//   never answers a code above 255.
// - A modifier key itself (Shift, Control, Alt, Meta) has a code (16, 17, 18, 91), so a caller
//   that waits for "a real key" tests IsModifierVirtualKey.
// - VirtualKeyName gives a non-empty name for every code 1 … 255 ("F5", "A", "Esc", "Num 0",
//   "Key 255" for a code without a key); 0 and codes outside 1 … 255 give "".
// - HotKeyText builds the whole stroke: Ctrl, Shift, Alt (each only when held, in this order) and
//   the key name, joined by " + " in the spaced style ("Ctrl + Shift + F5", what the hot-key
//   property shows) or by "+" in the compact style ("Ctrl+Shift+F5", what the command registry
//   and the commands manager show). A key code of 0 or less gives "none" (spaced) or "" (compact).
// - Modifier bits other than 1, 2 and 4 are ignored everywhere.
// All functions are pure and may be called from any thread.
#pragma once

#include "shared/cstring.h"

#include <QKeySequence>
#include <Qt>

#include <cstdint>
#include <string>

class QKeyEvent;

// The modifier bits of a stored hot key.
constexpr uint32_t kHotKeyShift = 1;
constexpr uint32_t kHotKeyCtrl = 2;
constexpr uint32_t kHotKeyAlt = 4;
constexpr uint32_t kHotKeyModifierMask = kHotKeyShift | kHotKeyCtrl | kHotKeyAlt;

// A few codes the program names in its own logic.
constexpr int kVkBack = 0x08;
constexpr int kVkTab = 0x09;
constexpr int kVkReturn = 0x0D;
constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12; // Alt
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkLWin = 0x5B;
constexpr int kVkRWin = 0x5C;
constexpr int kVkNumpad0 = 0x60;
constexpr int kVkF1 = 0x70;
constexpr int kVkMaxCode = 255;

enum class HotKeyTextStyle
{
    Spaced,  // "Ctrl + Shift + F5", "none" without a key
    Compact, // "Ctrl+Shift+F5", "" without a key
};

// The virtual-key code of a Qt key (QKeyEvent::key()). keypad tells that the key came from the
// numeric keypad (Qt::KeypadModifier in the event); modifiers are the event's modifiers (they
// tell '<' on the extra ISO key from Shift+',' on a US layout). 0 when the key has no code.
int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers, bool keypad);
// The same for a whole key event.
int VirtualKeyFromKeyEvent(const QKeyEvent& event);

// The Qt key that a code stands for (Qt::Key_unknown, 0x01ffffff, when none). Keypad codes give the
// plain key (VK_NUMPAD5 gives Qt::Key_5); HotKeySequence adds the keypad flag.
int QtKeyFromVirtualKey(int vk);

// Whether the code is Shift, Ctrl, Alt or a Windows (Meta) key, on either side.
bool IsModifierVirtualKey(int vk);
// Whether the code is one of the keypad's keys (VK_NUMPAD0 … VK_DIVIDE).
bool IsKeypadVirtualKey(int vk);

// Modifier bits from Qt's modifiers (Meta and Keypad are not part of a hot key) and back.
uint32_t HotKeyModifiersFromQt(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers QtModifiersFromHotKey(uint32_t modifiers);

// The name of one key, as described above.
CString VirtualKeyName(int vk);
std::string VirtualKeyNameStd(int vk);

// The name of a whole stored hot key, as described above.
CString HotKeyText(int vk, uint32_t modifiers, HotKeyTextStyle style = HotKeyTextStyle::Spaced);
std::string HotKeyTextStd(int vk, uint32_t modifiers,
                          HotKeyTextStyle style = HotKeyTextStyle::Spaced);

// A Qt key sequence for a stored hot key (for showing it beside a menu item); empty when the code
// has no Qt key.
QKeySequence HotKeySequence(int vk, uint32_t modifiers);
