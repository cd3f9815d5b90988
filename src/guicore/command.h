// Commands: what a menu item, a toolbar button or a hot key starts.
//
// Every command belongs to an owner (the core, the application or one plug-in) that numbers its own
// commands with small local numbers. The registry (commandregistry.h) gives each command a
// process-wide unique identifier and keeps its record; the main window turns the records into
// menus, toolbar buttons and the hot-key table.
#pragma once

#include "shared/cstring.h"
#include "shared/tristate.h"

#include <cstdint>

// Command flags (CCommandRecord::m_flags).
enum CommandFlags : uint32_t
{
    cfMenu = 1,         // shown in the menu
    cfToolbar = 2,      // shown on the toolbar
    cfToolbarText = 4,  // the toolbar button shows the text
    cfDropDown = 8,     // the toolbar button is a whole drop-down button
    cfDynamicText = 16, // the menu text is followed by " " and the dynamic text
    cfKeyState = 64,    // the owner is told when the hot key goes down and up instead of running
};

// Hot-key modifier bits (key code + modifiers is the stored form of a hot key).
enum HotKeyModifiers : uint32_t
{
    hkShift = 1,
    hkCtrl = 2,
    hkAlt = 4,
    hkAllModifiers = 7,
};

// The hot-key table: 2048 entries indexed by ((key code × 8) | modifiers) & 0x7FF. Key codes are
// virtual-key codes 1 … 255; 0 or less means "no hot key".
inline constexpr int kHotKeyTableSize = 2048;
inline constexpr int kMaxKeyCode = 255;
constexpr int HotKeyEntry(int keyCode, uint32_t modifiers)
{
    return ((keyCode * 8) | static_cast<int>(modifiers & hkAllModifiers)) & 0x7FF;
}

// Unique command identifiers: 1 … 18 are the core's own commands, 19 … 32 766 are handed out on
// demand (the smallest free one first); 0 and negative values are invalid.
inline constexpr int kFirstFreeCommandId = 19;
inline constexpr int kMaxCommandId = 32766;

// The core's own commands.
enum CoreCommand : int
{
    ccExitApplication = 1,
    ccSetFocus = 2,
    ccManageEditModes = 3,
    ccFirstEditMode = 4, // edit mode m (1 … 10) is ccFirstEditMode + m - 1
    ccLastEditMode = 13,
    ccManageProfiles = 14,
    ccCommandsManager = 15,
    ccGuest = 16,
    ccSaveProfile = 17,
    ccDocumentation = 18,
};

// Owner indices: the first half of a unique identifier's table entry.
enum CommandOwner : uint16_t
{
    coTogglePlugin = 0, // local number: the plug-in index
    coToolWindow = 1,   // local number: the tool number in the main window
    coMenuBar = 2,      // local number: the position among the menu bar's top-level names
    coProfile = 3,      // local number: the position in the list of known profiles
    coApplication = 4,  // the application's own numbers
    coFirstPlugin = 5,  // coFirstPlugin + i: plug-in index i, its own numbers
    coFree = 0xFFFF,    // a table entry that is not in use
};

// The owner name of the application's commands; the core's own commands have an empty owner name.
inline constexpr const char* kApplicationOwnerName = "Application";

// The icon of a command: a fixed image index (-1: none) or, when m_useVariable is set, the image
// index read from *m_variableIndex whenever the toolbar is refreshed.
struct CCommandIcon
{
    int32_t m_imageIndex = -1;
    const int32_t* m_variableIndex = nullptr;
    bool m_useVariable = false;
    uint8_t m_reserved = 1;
};

// One command as its owner defined it. The registry keeps the owner's defaults here; the user's
// settings are applied only to the copy that the main window gets (EffectiveCommand).
//
// Lifetime: m_enable, m_check, m_dynamicText and m_icon.m_variableIndex are read on the
// user-interface thread whenever menus, toolbar or hot keys are refreshed or used; what they point
// to must outlive the command (undefine the command before the variable goes).
struct CCommandRecord
{
    CString m_ownerName; // empty: the core; "Application"; otherwise the plug-in's GetName
    CString m_text;
    CString m_category; // "|"-separated path: menu|group|submenu|group…
    CString m_description;
    int m_uniqueId = 0;
    uint32_t m_flags = 0;
    int32_t m_keyCode = 0;
    uint32_t m_modifiers = 0;
    const bool* m_enable = nullptr; // set and false: grayed, disabled, hot key ignored
    const bool* m_check = nullptr;  // set and true: checked
    CCommandIcon m_icon;
    const CString* m_dynamicText = nullptr; // with cfDynamicText
    int32_t m_lastValue = -1;               // stored and handed on unchanged

    bool HasHotKey() const { return m_keyCode > 0 && m_keyCode <= kMaxKeyCode; }
};

// The user's own settings of one command, kept under SettingsKey(owner, text, category) and stored
// in the user profile.
struct CCommandSettings
{
    CTriState m_menu = tsAutomatic;
    CTriState m_toolbar = tsAutomatic;
    bool m_userDefinedKey = false;
    int32_t m_keyCode = 0;
    uint32_t m_modifiers = 0;

    bool IsDefault() const
    {
        return m_menu == tsAutomatic && m_toolbar == tsAutomatic && !m_userDefinedKey;
    }
};

// owner name + "|" + text + "|" + category.
CString CommandSettingsKey(const CString& ownerName, const CString& text, const CString& category);

// The record with the user's settings applied: a visibility of tsNo/tsYes overrides flag bit 0 or
// 1, tsAutomatic keeps the owner's default; a user-defined key replaces the owner's key.
CCommandRecord EffectiveCommand(const CCommandRecord& defaults, const CCommandSettings* settings);
