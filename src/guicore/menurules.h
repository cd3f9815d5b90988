// The rules that turn command records into menus and toolbar buttons, without any widget.
//
// A category is a "|"-separated path whose components alternate between menus and groups:
// "File|Projects" is group "Projects" of the top-level menu "File"; "File|Special|User
// Profiles|Manage" is group "Manage" of submenu "User Profiles" in group "Special" of "File". A
// category that ends at a menu level has an empty group ("Special" is "Special|"). Groups of one
// menu are separated; a group's own items come before its submenus.
//
// Order (CompareMenuOrder): the top-level name's position in the application's category list
// (names not listed after all listed ones), then the category component by component without
// case, then inside "Windows" and "Plugins" the text without case, elsewhere the unique
// identifier (definition order).
//
// Mnemonics: every menu level (and the menu bar) has its own use counters, one per character
// compared without case. An item's mnemonic is the first of its least-used letters or digits in
// the static text (never in the dynamic text that follows it); a literal "&" is written "&&" so
// that it shows as "&". Texts are UTF-8 and counted per character.
//
// Everything here is pure and runs on any thread; the widgets in mainwnd2.cpp and mainwnd3.cpp
// only show what these functions return.
#pragma once

#include "guicore/command.h"

#include <map>
#include <string>
#include <vector>

// The components of a category, completed to an even count (menu, group, menu, group, …).
std::vector<std::string> SplitMenuCategory(const std::string& category);

// Lower-case form of a UTF-8 text for comparisons (Unicode case folding per character).
std::string FoldMenuText(const std::string& text);

// Whether a sorts before b in menus and on the toolbar; categories is the application's
// top-level order.
bool CompareMenuOrder(const CCommandRecord& a, const CCommandRecord& b,
                      const std::vector<std::string>& categories);

// The top-level name (the text before the first "|").
std::string TopLevelName(const CString& category);

// One menu level's mnemonic use counters.
class CMnemonicTable
{
public:
    // text with "&" before the chosen character and every literal "&" doubled; the chosen
    // character's counter goes up. A text without letters or digits gets "&" before its first
    // character (none when that is "&", a blank, a broken byte or the text is empty).
    std::string Assign(const std::string& text);

private:
    std::map<char32_t, int> m_uses;
};

// "&" doubled, so that a text shows as it is.
std::string EscapeMenuText(const std::string& text);

// The whole label of an item from its static label (with mnemonic): then " " and the dynamic text
// with flag cfDynamicText when there is one, then a tab and the key text when the command has a
// hot key.
std::string MenuItemLabel(const std::string& staticLabel, const CCommandRecord& command);

// Gray and check states read from the command's flags.
struct CCommandState
{
    bool m_enabled = true;
    bool m_checkable = false;
    bool m_checked = false;
};
CCommandState ReadCommandState(const CCommandRecord& command);

// One entry of a popup menu.
struct CMenuEntry
{
    enum class Kind
    {
        Command,
        Separator,
        Submenu,
    };
    Kind m_kind = Kind::Command;
    std::string m_label; // command: static text with mnemonic; submenu: name with mnemonic
    std::string m_text;  // command: the whole label when built (MenuItemLabel)
    int m_uniqueId = 0;  // command only
    std::vector<CMenuEntry> m_children; // submenu only
};

// One top-level menu of the menu bar.
struct CMenuBarEntry
{
    std::string m_name;  // the top-level name as the commands give it
    std::string m_label; // with the menu bar's mnemonic
    std::vector<CMenuEntry> m_entries;
};

// Sorts the commands with cfMenu and builds the menu bar from them. The pointers must stay valid
// during the call only.
std::vector<CMenuBarEntry> BuildMenuBar(const std::vector<const CCommandRecord*>& commands,
                                        const std::vector<std::string>& categories);

// One toolbar slot: a separator or a command's button.
struct CToolbarEntry
{
    bool m_separator = false;
    int m_uniqueId = 0;
};
// The commands with cfToolbar in menu order, a separator wherever the top-level name changes.
std::vector<CToolbarEntry> BuildToolbar(const std::vector<const CCommandRecord*>& commands,
                                        const std::vector<std::string>& categories);

// The image index a toolbar button shows (the variable one when selected), -1 for none.
int ToolbarImageIndex(const CCommandRecord& command);

// Button width: 12, plus 16 with an image, plus the text's width (text and a blank) when shown,
// plus 7 for a drop-down button.
int ToolbarButtonWidth(bool hasImage, bool showText, int textWidth, bool dropDown);

// A readable outline for tests and traces: one line per entry, two blanks per level, "---" for a
// separator, "> " before a submenu, the label with its tab written as " \t ".
std::string MenuOutline(const std::vector<CMenuEntry>& entries, int depth = 0);
