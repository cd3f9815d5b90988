/*
 * Checks the two-way mapping between Qt keys and stored virtual-key codes, the names and hot-key
 * texts built from those codes, and the translation of modifier bits. Each test feeds tables of
 * inputs to the shared key-table functions and compares exact results, so a changed table entry
 * shows up as a named failing case. The round-trip test walks every code from 1 to kVkMaxCode,
 * which ties a stored hot key to a key that can be pressed again. Tests that build QKeyEvent
 * objects first make sure a Qt application exists through PropTest::Application.
 */
#include "shared/keytable.h"

#include "proptesthelpers.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

// One expected mapping: a Qt key, the modifiers held with it and whether it came from the keypad,
// and the code VirtualKeyFromQtKey must return.
struct QtToVkCase
{
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // The keypad flag selects the numeric-keypad codes; for example Qt::Key_0 gives '0' without it
    // and 0x60 with it.
    bool keypad;
    int vk;
};

TEST(KeyTable, QtKeysMapToStoredCodes)
{
    // Besides plain keys the table pins cases where modifiers matter: Backtab with Shift gives the
    // Tab code, shifted symbols such as Exclam give the code of the digit key beneath them, and
    // Qt::Key_Less gives different codes with and without Shift. Keys without an entry,
    // Key_unknown and 0 all give 0.
    const QtToVkCase cases[] = {
        {Qt::Key_Return, {}, false, 13},
        {Qt::Key_Enter, {}, true, 13},
        {Qt::Key_Escape, {}, false, 27},
        {Qt::Key_Tab, {}, false, 9},
        {Qt::Key_Backtab, Qt::ShiftModifier, false, 9},
        {Qt::Key_F5, {}, false, 0x74},
        {Qt::Key_F24, {}, false, 0x87},
        {Qt::Key_A, {}, false, 'A'},
        {Qt::Key_Z, Qt::ControlModifier, false, 'Z'},
        {Qt::Key_0, {}, false, '0'},
        {Qt::Key_9, {}, false, '9'},
        {Qt::Key_0, {}, true, 0x60},
        {Qt::Key_9, {}, true, 0x69},
        {Qt::Key_Asterisk, {}, true, 0x6A},
        {Qt::Key_Plus, {}, true, 0x6B},
        {Qt::Key_Minus, {}, true, 0x6D},
        {Qt::Key_Period, {}, true, 0x6E},
        {Qt::Key_Slash, {}, true, 0x6F},
        {Qt::Key_Home, {}, true, 0x24}, // keypad 7 without Num Lock
        {Qt::Key_Exclam, Qt::ShiftModifier, false, '1'},
        {Qt::Key_Asterisk, Qt::ShiftModifier, false, '8'},
        {Qt::Key_Plus, Qt::ShiftModifier, false, 0xBB},
        {Qt::Key_Semicolon, {}, false, 0xBA},
        {Qt::Key_Comma, {}, false, 0xBC},
        {Qt::Key_Less, Qt::ShiftModifier, false, 0xBC},
        {Qt::Key_Less, {}, false, 0xE2},
        {Qt::Key_Minus, {}, false, 0xBD},
        {Qt::Key_QuoteLeft, {}, false, 0xC0},
        {Qt::Key_Backslash, {}, false, 0xDC},
        {Qt::Key_Apostrophe, {}, false, 0xDE},
        {Qt::Key_Space, {}, false, 0x20},
        {Qt::Key_Delete, {}, false, 0x2E},
        {Qt::Key_Shift, Qt::ShiftModifier, false, 0x10},
        {Qt::Key_Control, Qt::ControlModifier, false, 0x11},
        {Qt::Key_Alt, Qt::AltModifier, false, 0x12},
        {Qt::Key_Adiaeresis, {}, false, 0},
        {Qt::Key_unknown, {}, false, 0},
        {0, {}, false, 0},
    };
    // The failure message prints the Qt key in hex and the keypad flag so a failing row can be
    // found in the table.
    for (const QtToVkCase& c : cases)
        EXPECT_EQ(VirtualKeyFromQtKey(c.qtKey, c.modifiers, c.keypad), c.vk)
            << "Qt key 0x" << std::hex << c.qtKey << " keypad " << c.keypad;
}

TEST(KeyTable, KeyEventsCarryTheKeypadFlag)
{
    // QKeyEvent needs a Qt application object, which the helper provides before any event is
    // built.
    PropTest::Application();
    // The same Qt key 5 gives 0x65 when the event carries Qt::KeypadModifier and '5' without it,
    // so the keypad flag is taken from the event's modifiers.
    QKeyEvent numpad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(VirtualKeyFromKeyEvent(numpad), 0x65);
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier);
    EXPECT_EQ(VirtualKeyFromKeyEvent(digit), '5');
}

TEST(KeyTable, EveryNamedCodeMapsBackToItself)
{
    // Each code with a Qt key must come back from that key, so that a stored hot key can be
    // pressed again.
    int mapped = 0;
    // Codes without a Qt key return Qt::Key_unknown and are skipped; the rest must map back, with
    // the keypad flag from IsKeypadVirtualKey so keypad codes return to keypad codes.
    for (int vk = 1; vk <= kVkMaxCode; ++vk) {
        const int qtKey = QtKeyFromVirtualKey(vk);
        if (qtKey == Qt::Key_unknown)
            continue;
        ++mapped;
        const int back = VirtualKeyFromQtKey(qtKey, {}, IsKeypadVirtualKey(vk));
        // Codes 0xA0 to 0xA5 only have to come back as some modifier code, not as the same code.
        if (vk >= 0xA0 && vk <= 0xA5)
            EXPECT_TRUE(IsModifierVirtualKey(back)) << vk; // sided modifiers come back unsided
        else if (vk == 0x5C)
            EXPECT_EQ(back, 0x5C);
        else
            EXPECT_EQ(back, vk) << "code " << vk;
    }
    // More than 100 codes must have a Qt key, so an emptied or cut-down table fails here even
    // though the loop above would pass.
    EXPECT_GT(mapped, 100);
    // Codes outside 1..kVkMaxCode, such as 0 and 300, have no Qt key; 0x65 gives Key_5, the keypad
    // part not being part of the Qt key.
    EXPECT_EQ(QtKeyFromVirtualKey(0), Qt::Key_unknown);
    EXPECT_EQ(QtKeyFromVirtualKey(300), Qt::Key_unknown);
    EXPECT_EQ(QtKeyFromVirtualKey(0x74), Qt::Key_F5);
    EXPECT_EQ(QtKeyFromVirtualKey(0x65), Qt::Key_5);
}

TEST(KeyTable, KeyNames)
{
    // Named codes give their names, keypad codes get a "Num " prefix, a code in range without a
    // name falls back to "Key " and its number (255 gives "Key 255"), and 0, -1 and 256 give an
    // empty name.
    const std::pair<int, const char*> cases[] = {
        {0x74, "F5"},      {'A', "A"},  {'7', "7"},        {13, "Enter"},
        {27, "Esc"},       {9, "Tab"},  {0x20, "Space"},   {0x60, "Num 0"},
        {0x6B, "Num +"},   {0xBC, ","}, {0x21, "Page Up"}, {0xA2, "Left Ctrl"},
        {0xFF, "Key 255"}, {0, ""},     {-1, ""},          {256, ""},
    };
    for (const auto& [vk, name] : cases)
        EXPECT_EQ(VirtualKeyNameStd(vk), name) << vk;
    // Every code from 1 to kVkMaxCode must have a non-empty name through the CString variant as
    // well.
    for (int vk = 1; vk <= kVkMaxCode; ++vk)
        EXPECT_FALSE(VirtualKeyName(vk).IsEmpty()) << vk;
}

TEST(KeyTable, HotKeyTexts)
{
    // A case pairs a code and kHotKey bits with the expected text in the spaced and in the compact
    // style.
    struct Case
    {
        int vk;
        uint32_t modifiers;
        const char* spaced;
        const char* compact;
    };
    // Modifiers always appear in the order Ctrl, Shift, Alt whatever order the bits were combined
    // in; codes 0 and -1 give "none" spaced and an empty compact text, while 300 still gives "Key
    // 300".
    const Case cases[] = {
        {0x74, kHotKeyCtrl | kHotKeyShift, "Ctrl + Shift + F5", "Ctrl+Shift+F5"},
        {'X', kHotKeyAlt | kHotKeyShift | kHotKeyCtrl, "Ctrl + Shift + Alt + X",
         "Ctrl+Shift+Alt+X"},
        {27, kHotKeyShift, "Shift + Esc", "Shift+Esc"},
        {'1', kHotKeyAlt, "Alt + 1", "Alt+1"},
        {'N', kHotKeyCtrl | 0x100, "Ctrl + N", "Ctrl+N"}, // stray bits are not modifiers
        {13, 0, "Enter", "Enter"},
        {0, kHotKeyCtrl, "none", ""},
        {-1, 0, "none", ""},
        {300, 0, "Key 300", "Key 300"},
    };
    for (const Case& c : cases) {
        // HotKeyTextStd must give the spaced text and HotKeyText with HotKeyTextStyle::Compact the
        // compact one.
        EXPECT_EQ(HotKeyTextStd(c.vk, c.modifiers), c.spaced);
        EXPECT_EQ(HotKeyText(c.vk, c.modifiers, HotKeyTextStyle::Compact), c.compact);
    }
}

TEST(KeyTable, ModifierBits)
{
    // Shift, Ctrl and Alt together give 7, so those three flags fill the low three bits; Meta and
    // Keypad add nothing.
    EXPECT_EQ(HotKeyModifiersFromQt(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                    Qt::MetaModifier | Qt::KeypadModifier),
              7u);
    EXPECT_EQ(HotKeyModifiersFromQt(Qt::ControlModifier), kHotKeyCtrl);
    // Every combination of the three bits survives a trip to Qt modifiers and back.
    for (uint32_t bits = 0; bits < 8; ++bits)
        EXPECT_EQ(HotKeyModifiersFromQt(QtModifiersFromHotKey(bits)), bits);
}

TEST(KeyTable, KeySequenceOfAStoredHotKey)
{
    // A stored hot key becomes a QKeySequence: Ctrl+N as such, keypad code 0x61 as the keypad
    // modifier with Key_1, and 0xFF, which has no Qt key, as an empty sequence.
    EXPECT_EQ(HotKeySequence('N', kHotKeyCtrl), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(HotKeySequence(0x61, 0), QKeySequence(Qt::KeypadModifier | Qt::Key_1));
    EXPECT_TRUE(HotKeySequence(0xFF, 0).isEmpty());
}

} // namespace
