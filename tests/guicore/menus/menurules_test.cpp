/*
 * Checks the rules that turn command records into menus and toolbars. A small table builds
 * CCommandRecord values from short descriptions and hands their addresses to BuildMenuBar and
 * BuildToolbar. The results are flattened into text outlines and compared with expected strings.
 * Separate tests pin down the pieces those builders depend on: mnemonic assignment per menu level,
 * item labels with dynamic text and shortcuts, the ordering comparator, category splitting,
 * toolbar image and width arithmetic, and enable/check state read through the records' pointers.
 */
#include "guicore/menurules.h"

#include "shared/keytable.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Commands as the main window holds them, built from short descriptions.
class CCommandTable
{
public:
    // Appends a record and returns it by reference, so a caller can set fields the parameters
    // don't cover, as the edit-mode loop does with m_dynamicText. A key of 0 means no shortcut,
    // and MenuItemLabel then leaves the shortcut out of the label.
    CCommandRecord& Add(int id, const char* text, const char* category, uint32_t flags = cfMenu,
                        int key = 0, uint32_t modifiers = 0)
    {
        // A deque keeps earlier elements in place on emplace_back, so references returned here and
        // pointers from Pointers stay valid as more commands are added.
        CCommandRecord& record = m_records.emplace_back();
        record.m_uniqueId = id;
        record.m_text = text;
        record.m_category = category;
        record.m_flags = flags;
        record.m_keyCode = key;
        record.m_modifiers = modifiers;
        return record;
    }
    // Hands out addresses in insertion order. They live only as long as the table, so the builders
    // must be called while it is in scope.
    std::vector<const CCommandRecord*> Pointers() const
    {
        std::vector<const CCommandRecord*> pointers;
        for (const CCommandRecord& record : m_records)
            pointers.push_back(&record);
        return pointers;
    }

private:
    std::deque<CCommandRecord> m_records; // stable addresses
};

// The top-level order the builders follow: listed names come in this order, and any other
// top-level name, such as Plugins, comes after them. A listed name with no commands, as Windows
// here, gives no menu.
const std::vector<std::string> kCategories = {"File",    "View", "Control", "Tools",
                                              "Windows", "Edit", "Help"};

// Flattens a bar to text: each top-level label in brackets, then its entries from MenuOutline at
// depth 1, which indents by two spaces, as the expected string shows.
std::string BarOutline(const std::vector<CMenuBarEntry>& bar)
{
    std::string outline;
    for (const CMenuBarEntry& menu : bar)
        outline += "[" + menu.m_label + "]\n" + MenuOutline(menu.m_entries, 1);
    return outline;
}

// The program's own commands, a plug-in's and the application's, defined out of menu order.
TEST(MenuRules, GoldenMenuBar)
{
    CCommandTable table;
    // The ampersand in the second name is doubled in the label, so it shows as a literal character
    // while the mnemonic stays on the static text.
    const CString modeNames[2] = {"Edit Mode 1", "Zoom & Pan"};
    table.Add(2, "Kelvora", "Special", 0, kVkEscape); // "Set focus": no menu item
    // Category File|XSpecial puts Exit in a group of its own. XSpecial sorts after Items and
    // Special, so Exit lands last in File, behind a separator.
    table.Add(1, "Exit", "File|XSpecial", cfMenu, kVkEscape, kHotKeyShift);
    table.Add(14, "Manage...", "File|Special|User Profiles|Manage");
    table.Add(16, "Guest", "File|Special|User Profiles|Manage");
    table.Add(17, "Save Current", "File|Special|User Profiles|Manage");
    table.Add(3, "Manage...", "View|Special|Edit Modes|Manage");
    table.Add(18, "Contents", "Help|Special");
    table.Add(15, "Commands Manager...", "Edit|Preferences");
    // Ids 4 and 5, with keys '1' and '2' under Alt, give labels such as "&1 -- Edit Mode 1 \t
    // Alt+1": the mnemonic falls on the digit of the static text and the dynamic text follows it.
    for (int mode = 1; mode <= 2; ++mode) {
        CCommandRecord& record =
            table.Add(3 + mode, mode == 1 ? "1 --" : "2 --", "View|Special|Edit Modes|Switch",
                      cfMenu | cfDynamicText, '0' + mode, kHotKeyAlt);
        record.m_dynamicText = &modeNames[mode - 1];
    }
    // File's top level shares one mnemonic table: New Item takes N, Next skips the used N for e,
    // User Profiles takes U, and Exit skips E for x.
    table.Add(19, "New Item", "File|Items", cfMenu | cfToolbar, 'N', kHotKeyCtrl);
    table.Add(20, "Next", "File|Items");
    // kVkF1 + 4 is shown as F5.
    table.Add(21, "Refresh", "View|Test", cfMenu, kVkF1 + 4);
    table.Add(22, "Hold", "Control|Test", cfMenu, 'H', kHotKeyCtrl);
    // Faster sits directly in the Playback Speed group and comes before that group's Rate submenu.
    // The Playback Speed Presets group follows, since a group's submenus sort before a longer
    // group name that starts with it.
    table.Add(23, "Rate 2x", "Control|Playback Speed|Rate");
    table.Add(24, "Faster", "Control|Playback Speed");
    table.Add(25, "Normal", "Control|Playback Speed Presets");
    // Plugins is not in kCategories, so it comes after every listed menu. Its items sort by text:
    // Analysis precedes TestHost although it is defined later.
    table.Add(26, "TestHost", "Plugins|Activation");
    table.Add(27, "Analysis", "Plugins|Activation");
    // The Switch group sorts after Manage inside User Profiles, which gives the separator between
    // Save Current and Default. Žofie gets its mnemonic on the whole UTF-8 character.
    table.Add(28, "Default", "File|Special|User Profiles|Switch");
    table.Add(29, "Žofie", "File|Special|User Profiles|Switch");
    // In Tools, as in File, items of one group follow unique-id order rather than text, so Veto
    // Exit (30) precedes Refuse Deactivation (31).
    table.Add(30, "Veto Exit", "Tools|Test");
    table.Add(31, "Refuse Deactivation", "Tools|Test");
    table.Add(32, "Signal Event", "Tools|loop"); // groups compare without case
    // Without cfMenu this command is left out of the menus; the toolbar test shows that cfToolbar
    // alone is enough for a button.
    table.Add(33, "Toolbar only", "Tools|Test", cfToolbar);

    const std::string expected = "[&File]\n"
                                 "  &New Item \t Ctrl+N\n"
                                 "  N&ext\n"
                                 "  ---\n"
                                 "  > &User Profiles\n"
                                 "    &Manage...\n"
                                 "    &Guest\n"
                                 "    &Save Current\n"
                                 "    ---\n"
                                 "    &Default\n"
                                 "    &Žofie\n"
                                 "  ---\n"
                                 "  E&xit \t Shift+Esc\n"
                                 "[&View]\n"
                                 "  > &Edit Modes\n"
                                 "    &Manage...\n"
                                 "    ---\n"
                                 "    &1 -- Edit Mode 1 \t Alt+1\n"
                                 "    &2 -- Zoom && Pan \t Alt+2\n"
                                 "  ---\n"
                                 "  &Refresh \t F5\n"
                                 "[&Control]\n"
                                 "  &Faster\n"
                                 "  > &Rate\n"
                                 "    &Rate 2x\n"
                                 "  ---\n"
                                 "  &Normal\n"
                                 "  ---\n"
                                 "  &Hold \t Ctrl+H\n"
                                 "[&Tools]\n"
                                 "  &Signal Event\n"
                                 "  ---\n"
                                 "  &Veto Exit\n"
                                 "  &Refuse Deactivation\n"
                                 "[&Edit]\n"
                                 "  &Commands Manager...\n"
                                 "[&Help]\n"
                                 "  &Contents\n"
                                 "[&Plugins]\n"
                                 "  &Analysis\n"
                                 "  &TestHost\n";
    EXPECT_EQ(BarOutline(BuildMenuBar(table.Pointers(), kCategories)), expected);
}

// The menu bar splits runs by the exact top-level name, so a name written in two ways gives two
// menus.
TEST(MenuRules, TopLevelNamesCompareExactly)
{
    CCommandTable table;
    table.Add(19, "A", "Tools|Test");
    table.Add(20, "B", "tools|Test");
    // With an empty category list both names are unlisted. Unlike group names, Tools and tools
    // stay distinct and make two menus.
    const std::vector<CMenuBarEntry> bar = BuildMenuBar(table.Pointers(), {});
    ASSERT_EQ(bar.size(), 2u);
}

TEST(MenuRules, MnemonicsPerLevel)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::string> labels;
    };
    // Within one table the pick is the first letter or digit with the lowest use count, compared
    // without case. "open" finds o and p taken and marks e; the third "ab" finds a and b used once
    // each and takes the earlier a. The "\xff" "A" literal is split so the hex escape doesn't
    // absorb the A. A byte that is not valid UTF-8 is copied unchanged and never marked.
    const Case cases[] = {
        {"least used letter, without case",
         {"Open", "Options", "Output", "open"},
         {"&Open", "O&ptions", "O&utput", "op&en"}},
        {"per character on UTF-8", {"Über", "über", "Ü"}, {"&Über", "ü&ber", "&Ü"}},
        {"literal ampersand", {"Save & Exit", "&", "R&D"}, {"&Save && Exit", "&&", "&R&&D"}},
        {"no letters or digits", {"...", " -", ""}, {"&...", " -", ""}},
        {"digits count", {"1 --", "2 --", "1 x"}, {"&1 --", "&2 --", "1 &x"}},
        {"stray byte stays whole",
         {"\xff"
          "A",
          "\xc3"},
         {"\xff&A", "\xc3"}},
        {"every letter used once", {"ab", "ba", "ab"}, {"&ab", "&ba", "&ab"}},
    };
    // A fresh table per case, since counts belong to one menu level. Inside a case the texts share
    // the table and are assigned in order.
    for (const Case& c : cases) {
        CMnemonicTable table;
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(table.Assign(c.texts[i]), c.labels[i]) << c.name << ", text " << i;
    }
}

TEST(MenuRules, ItemLabelKeepsMnemonicInStaticText)
{
    // The dynamic text's & is doubled so it can't become a second mnemonic, while the static
    // text's marker is kept as given.
    const CString dynamic = "A&B";
    CCommandRecord record;
    record.m_flags = cfMenu | cfDynamicText;
    record.m_dynamicText = &dynamic;
    record.m_keyCode = '1';
    record.m_modifiers = kHotKeyAlt;
    EXPECT_EQ(MenuItemLabel("&1 --", record), "&1 -- A&&B\tAlt+1");
    record.m_flags = cfMenu; // without the flag the dynamic text is not shown
    EXPECT_EQ(MenuItemLabel("&1 --", record), "&1 --\tAlt+1");
    // A key code of 0 drops the tab and the shortcut part.
    record.m_keyCode = 0;
    EXPECT_EQ(MenuItemLabel("&1 --", record), "&1 --");
    record.m_flags = cfMenu | cfDynamicText;
    // With the flag set but no text pointer, only the static text is shown.
    record.m_dynamicText = nullptr;
    EXPECT_EQ(MenuItemLabel("E&xit", record), "E&xit");
}

TEST(MenuRules, Order)
{
    struct Case
    {
        const char* name;
        const char* categoryA;
        const char* textA;
        int idA;
        const char* categoryB;
        const char* textB;
        int idB;
        bool aFirst;
    };
    // The cases show order decided level by level. First comes the top-level name by its place in
    // the list, with unlisted names alphabetical after listed ones. Then group names compare
    // without case, with a group's direct items before its submenus and a group that is a prefix
    // of another before it. Last comes text without case in Plugins and Windows, and unique id in
    // File. Comparing whole category strings would put File|X Y first, since the space sorts
    // before the bar.
    const Case cases[] = {
        {"listed top-level order", "Help|Special|", "Contents", 18, "File|Items", "New", 19, false},
        {"unlisted after listed", "Plugins|Activation", "A", 19, "Help|Special|", "B", 20, false},
        {"unlisted among themselves", "Zeta|G", "A", 19, "Alpha|G", "B", 20, false},
        {"group name alphabetically", "File|XSpecial", "Exit", 1, "File|Special|P|M", "Guest", 16,
         false},
        {"case-insensitive category", "File|items", "B", 20, "File|Items", "A", 21, true},
        {"definition order elsewhere", "File|Projects", "Zebra", 19, "File|Projects", "Apple", 20,
         true},
        {"text in Plugins", "Plugins|Activation", "Zebra", 19, "Plugins|Activation", "apple", 20,
         false},
        {"text in Windows", "Windows|Tools ", "b", 19, "Windows|Tools ", "A", 20, false},
        {"items before the group's submenus", "File|X|Sub|G", "A", 19, "File|X", "B", 20, false},
        {"a group's submenu before a longer group name", "File|X|Sub|G", "A", 19, "File|X Y", "B",
         20, true},
        {"same for a non-ASCII name", "File|X|Sub|G", "A", 19, "File|Xé", "B", 20, true},
    };
    // Each pair is compared both ways, so for these distinct records exactly one direction of
    // CompareMenuOrder may return true.
    for (const Case& c : cases) {
        CCommandRecord a, b;
        a.m_category = c.categoryA;
        a.m_text = c.textA;
        a.m_uniqueId = c.idA;
        b.m_category = c.categoryB;
        b.m_text = c.textB;
        b.m_uniqueId = c.idB;
        EXPECT_EQ(CompareMenuOrder(a, b, kCategories), c.aFirst) << c.name;
        EXPECT_EQ(CompareMenuOrder(b, a, kCategories), !c.aFirst) << c.name;
    }
}

// Splitting alternates menu and group names, and a path with an odd number of parts gains an empty
// group. So Special and Special| both become a top-level menu with the unnamed group, and a path
// ending in submenu Rate gets the unnamed group inside Rate.
TEST(MenuRules, CategoriesAreCompletedToGroupLevel)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitMenuCategory("Special"), (V{"Special", ""}));
    EXPECT_EQ(SplitMenuCategory("Special|"), (V{"Special", ""}));
    EXPECT_EQ(SplitMenuCategory("Control|Playback Speed|Rate"),
              (V{"Control", "Playback Speed", "Rate", ""}));
    EXPECT_EQ(SplitMenuCategory("File|Projects"), (V{"File", "Projects"}));
}

TEST(MenuRules, ToolbarSeparatesTopLevelRuns)
{
    CCommandTable table;
    table.Add(21, "Play", "Control|Playback", cfMenu | cfToolbar);
    table.Add(19, "New", "File|Projects", cfToolbar);
    table.Add(20, "Open", "File|Projects", cfMenu | cfToolbar);
    table.Add(22, "Stop", "Control|Playback", cfToolbar);
    table.Add(23, "Menu only", "Control|Playback", cfMenu);
    table.Add(24, "Help", "Help|Special", cfToolbar);
    // Only records with cfToolbar become buttons, in menu order rather than definition order, with
    // one separator between top-level runs and none at either end. That gives File's 19 and 20,
    // then Control's 21 and 22, then Help's 24; Menu only (23) lacks cfToolbar.
    const std::vector<CToolbarEntry> entries = BuildToolbar(table.Pointers(), kCategories);
    std::string outline;
    for (const CToolbarEntry& entry : entries)
        outline += entry.m_separator ? std::string("| ") : std::to_string(entry.m_uniqueId) + " ";
    EXPECT_EQ(outline, "19 20 | 21 22 | 24 ");
    EXPECT_TRUE(BuildToolbar({}, kCategories).empty());
}

TEST(MenuRules, ToolbarImagesAndWidths)
{
    CCommandRecord record;
    // A record without an image gives -1, and m_variableIndex is read only once m_useVariable is
    // set.
    EXPECT_EQ(ToolbarImageIndex(record), -1);
    record.m_icon.m_imageIndex = 4;
    EXPECT_EQ(ToolbarImageIndex(record), 4);
    const int32_t variable = 9;
    record.m_icon.m_variableIndex = &variable;
    EXPECT_EQ(ToolbarImageIndex(record), 4); // the selector byte is not set
    record.m_icon.m_useVariable = true;
    EXPECT_EQ(ToolbarImageIndex(record), 9);

    struct Case
    {
        bool image, text;
        int textWidth;
        bool dropDown;
        int width;
    };
    // Width is 12, plus 16 for an image, plus the text width when text is shown, plus 7 for a
    // drop-down: 12+16+50 = 78 and 12+16+30+7 = 65. The first case shows the text width ignored
    // when no text is shown.
    const Case cases[] = {{false, false, 50, false, 12},
                          {true, false, 50, false, 28},
                          {true, true, 50, false, 78},
                          {false, true, 30, true, 49},
                          {true, true, 30, true, 65}};
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarButtonWidth(c.image, c.text, c.textWidth, c.dropDown), c.width);
}

TEST(MenuRules, StatesFromFlags)
{
    CCommandRecord record;
    // A null m_enable counts as enabled and a null m_check as not checkable. Set pointers are read
    // through on each call, so later changes to the bools show up in the next state.
    CCommandState state = ReadCommandState(record);
    EXPECT_TRUE(state.m_enabled);
    EXPECT_FALSE(state.m_checkable);
    bool enable = false, check = true;
    record.m_enable = &enable;
    record.m_check = &check;
    state = ReadCommandState(record);
    EXPECT_FALSE(state.m_enabled);
    EXPECT_TRUE(state.m_checkable);
    EXPECT_TRUE(state.m_checked);
    enable = true;
    check = false;
    state = ReadCommandState(record);
    EXPECT_TRUE(state.m_enabled);
    EXPECT_FALSE(state.m_checked);
}

} // namespace
