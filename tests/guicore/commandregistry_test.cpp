// The command registry through its two interfaces: identifiers, definitions with the user's
// settings and the hot-key rules, removal, and the routing of commands to their owners.
#include "guicore/commandregistry.h"

#include "guicore/mainwnd.h"
#include "guicoretesthelpers.h"
#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// 'N' is 78, the number that appears in the expected conflict messages.
constexpr int kVkN = 'N';

// The core as the registry sees it: plug-ins, the application, and what it was asked to run.
class CFakeRouter final : public CCommandRouterInterface
{
public:
    size_t GetPluginCount() override { return m_plugins.size(); }
    CPluginInterface* GetPlugin(size_t index) override { return m_plugins[index]; }
    CGUIApplicationInterface* GetApplicationInterface() override { return m_application; }
    void ExecuteCoreCommand(int id) override { m_log.push_back("core " + std::to_string(id)); }
    void TogglePlugin(int index) override { m_log.push_back("toggle " + std::to_string(index)); }
    void SwitchToProfileCommand(int position) override
    {
        m_log.push_back("profile " + std::to_string(position));
    }

    CallLog m_log;
    std::vector<CPluginInterface*> m_plugins;
    CGUIApplicationInterface* m_application = nullptr;
};

// A host that counts hot-key lookups and can refuse additions, around the real main window's
// command table (no widget is created).
class CCountingHost final : public CCommandHostInterface
{
public:
    // Refusal is checked first, so a refused command never reaches the window's table.
    bool AddCommand(const CCommandRecord& command) override
    {
        return !m_refuse && m_window.AddCommand(command);
    }
    bool RemoveCommand(int id) override { return m_window.RemoveCommand(id); }
    // Counts lookups, so a test can prove the registry skipped the hot-key table.
    int FindHotKeyCommand(int32_t key, uint32_t modifiers) override
    {
        ++m_lookups;
        return m_window.FindHotKeyCommand(key, modifiers);
    }

    CMainWindow m_window;
    int m_lookups = 0;
    bool m_refuse = false;
};

// Every record gets category "File|Test". The settings key is built from owner, text and this
// category, which is how the user settings in the tests find their command.
CCommandRecord Command(const char* owner, const char* text, int32_t key = 0, uint32_t modifiers = 0,
                       uint32_t flags = cfMenu)
{
    CCommandRecord record;
    record.m_ownerName = owner;
    record.m_text = text;
    record.m_category = "File|Test";
    record.m_description = "A test command";
    record.m_flags = flags;
    record.m_keyCode = key;
    record.m_modifiers = modifiers;
    return record;
}

class CommandRegistryTest : public ::testing::Test
{
protected:
    // m_trace is declared first, so it captures errors from everything built after it.
    CTraceCapture m_trace;
    CCountingHost m_host;
    CFakeRouter m_router;
    // m_host and m_router are declared above this member, so they are built before the registry
    // that holds references to them and destroyed after it.
    CCommandRegistry m_registry{m_host, m_router};

    // Returns -1 when no command holds the key.
    int HotKeyHolder(int32_t key, uint32_t modifiers) const
    {
        return m_host.m_window.GetHotKey(HotKeyEntry(key, modifiers)).m_uniqueId;
    }
};

TEST_F(CommandRegistryTest, HandsOutTheSmallestFreeIdentifierUntilAllAreTaken)
{
    // The identifiers run from 19 through 32766 inclusive: 32766 - 19 + 1 = 32748.
    EXPECT_EQ(m_registry.GetFreeIdCount(), 32748u);
    std::set<int> seen;
    for (int local = 0; local < 32748; ++local) {
        const int id = m_registry.AllocateId(coApplication, local);
        ASSERT_EQ(id, kFirstFreeCommandId + local);
        seen.insert(id);
    }
    EXPECT_EQ(*seen.rbegin(), kMaxCommandId);
    // Once every identifier is taken, allocation returns 0 and logs an error.
    EXPECT_EQ(m_registry.AllocateId(coApplication, 32748), 0);
    EXPECT_TRUE(m_trace.HasError("Pruser! Dosly unikatni commandy."));
    // A definition that cannot get an identifier fails.
    EXPECT_FALSE(m_registry.Define(coApplication, 32748, Command("Application", "Late")));
    EXPECT_EQ(m_registry.FindRecord(0), nullptr);

    // A freed identifier is handed out again before any larger one.
    ASSERT_TRUE(m_registry.FreeId(1000));
    ASSERT_TRUE(m_registry.FreeId(500));
    EXPECT_EQ(m_registry.AllocateId(coFirstPlugin, 7), 500);
    EXPECT_EQ(m_registry.AllocateId(coFirstPlugin, 8), 1000);
    // The (owner, local) pair keeps pointing to the identifier that was reused.
    EXPECT_EQ(m_registry.LookupId(coFirstPlugin, 8), 1000);
    EXPECT_EQ(m_registry.GetEntry(1000).m_owner, coFirstPlugin);
    EXPECT_EQ(m_registry.GetEntry(1000).m_local, 8);
}

TEST_F(CommandRegistryTest, RefusesBadIdentifiersAndPairs)
{
    EXPECT_EQ(m_registry.LookupId(coApplication, 3), 0);
    EXPECT_TRUE(m_trace.HasError("Neplatny unikatni command (4, 3)"));

    // 19 is inside the range but was never allocated, so freeing it is refused as well.
    for (int id : {0, 19, 40000, -5}) {
        m_trace.Clear();
        EXPECT_FALSE(m_registry.FreeId(id)) << id;
        EXPECT_TRUE(m_trace.HasError("Neplatny command ID")) << id;
    }

    // A local number outside 16 bits would alias another command; a pair bound twice would leave
    // the first identifier unreachable. Neither costs an identifier.
    const size_t free = m_registry.GetFreeIdCount();
    m_trace.Clear();
    EXPECT_EQ(m_registry.AllocateId(coApplication, 70000), 0);
    EXPECT_EQ(m_registry.AllocateId(coApplication, -40000), 0);
    EXPECT_EQ(m_trace.CountErrors(), 2u);
    // The first allocation gets 19.
    ASSERT_EQ(m_registry.AllocateId(coApplication, 1), 19);
    m_trace.Clear();
    // The repeated pair is refused with exactly one error, and the count below shows it cost no
    // identifier.
    EXPECT_EQ(m_registry.AllocateId(coApplication, 1), 0);
    EXPECT_EQ(m_trace.CountErrors(), 1u);
    EXPECT_EQ(m_registry.GetFreeIdCount(), free - 1);

    ASSERT_TRUE(m_registry.Define(coApplication, 2, Command("Application", "Two")));
    // Redefining the same pair fails and keeps the first record; the free count drops by two in
    // total, not three.
    EXPECT_FALSE(m_registry.Define(coApplication, 2, Command("Application", "Two again")));
    EXPECT_EQ(m_registry.GetFreeIdCount(), free - 2);
    EXPECT_EQ(m_registry.FindRecord(20)->m_text, "Two");
}

TEST_F(CommandRegistryTest, ARefusedDefinitionLeavesNothingBehind)
{
    bool enabled = true;
    CCommandRecord record = Command("P", "Refused", kVkN, hkCtrl);
    // The enable flag is given so the refused record carries a pointer the registry could have
    // kept.
    record.m_enable = &enabled;
    m_host.m_refuse = true;
    const size_t free = m_registry.GetFreeIdCount();
    EXPECT_FALSE(m_registry.Define(coFirstPlugin, 0, record));
    EXPECT_TRUE(m_registry.GetRecords().empty());
    EXPECT_EQ(m_registry.GetFreeIdCount(), free);
    // No hot-key entry is left behind for Ctrl+N.
    EXPECT_EQ(HotKeyHolder(kVkN, hkCtrl), -1);

    // A fixed identifier the host already holds keeps its first record.
    m_host.m_refuse = false;
    // ccExitApplication is a fixed identifier that DefineWithId takes directly instead of
    // allocating one.
    ASSERT_TRUE(m_registry.DefineWithId(ccExitApplication, Command("", "Exit")));
    EXPECT_FALSE(m_registry.DefineWithId(ccExitApplication, Command("", "Other")));
    EXPECT_TRUE(m_trace.HasError("Command s ID 1 jiz existuje"));
    EXPECT_EQ(m_registry.FindRecord(ccExitApplication)->m_text, "Exit");
}

struct CConflictCase
{
    const char* name;
    bool firstUser;  // the command defined first has a user-defined Ctrl+N
    bool secondUser; // the one defined second has
    bool secondKeepsKey;
    const char* error; // expected Error, or "" for none
};

class HotKeyConflictTest : public CommandRegistryTest,
                           public ::testing::WithParamInterface<CConflictCase>
{
};

TEST_P(HotKeyConflictTest, ResolvesTwoCommandsWithOneKey)
{
    const CConflictCase& c = GetParam();
    std::map<CString, CCommandSettings> settings;
    CCommandSettings user;
    user.m_userDefinedKey = true;
    user.m_keyCode = kVkN;
    user.m_modifiers = hkCtrl;
    if (c.firstUser)
        settings[CommandSettingsKey("Alpha", "First", "File|Test")] = user;
    if (c.secondUser)
        settings[CommandSettingsKey("Beta", "Second", "File|Test")] = user;
    // The settings are given before the definitions, so Define applies them as each command
    // arrives.
    m_registry.SetSettings(settings);

    // Alpha gets identifier 19 and Beta gets 20.
    ASSERT_TRUE(m_registry.Define(coFirstPlugin, 0, Command("Alpha", "First", kVkN, hkCtrl)));
    ASSERT_TRUE(m_registry.Define(coFirstPlugin + 1, 0, Command("Beta", "Second", kVkN, hkCtrl)));
    EXPECT_EQ(HotKeyHolder(kVkN, hkCtrl), c.secondKeepsKey ? 20 : 19);
    const CCommandRecord* second = m_host.m_window.FindCommand(20);
    ASSERT_NE(second, nullptr);
    // The command that loses the conflict reaches the main window with key 0.
    EXPECT_EQ(second->m_keyCode, c.secondKeepsKey ? kVkN : 0);
    // The registry's record keeps the owner's default whatever the main window got.
    EXPECT_EQ(m_registry.FindRecord(20)->m_keyCode, kVkN);
    if (*c.error)
        EXPECT_TRUE(m_trace.HasError(c.error)) << ::testing::PrintToString(m_trace.Errors());
    else
        EXPECT_EQ(m_trace.CountErrors(), 0u);
}

// A user-defined key beats a default one. When both are default or both are user-defined, the
// later definition wins, and only these two tie cases log an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyConflictTest,
    ::testing::Values(
        CConflictCase{
            "Defaults", false, false, true,
            "Pluginy Beta a Alpha pouzivaji stejnou defaultni klavesovou zkratku 'Ctrl+N' (78 + 2) "
            "pro prikazy File|Test|Second a File|Test|First"},
        CConflictCase{"NewUser", false, true, true, ""},
        CConflictCase{"OldUser", true, false, false, ""},
        CConflictCase{"BothUser", true, true, true,
                      "Tohle se nemelo stat! Uzivatel nadefinoval dvakrat stejnou klavesovou "
                      "zkratku Ctrl+N' (78 + 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandRegistryTest, KeysWithoutAHotKeyStayOutOfTheTable)
{
    // No key: no lookup and no entry (key code 0 with Ctrl would otherwise claim entry 2).
    ASSERT_TRUE(m_registry.Define(coApplication, 0, Command("Application", "Plain", 0, hkCtrl)));
    EXPECT_EQ(m_host.m_lookups, 0);
    EXPECT_EQ(m_host.m_window.GetHotKey(HotKeyEntry(0, hkCtrl)).m_uniqueId, -1);

    // A code above 255 is reported before any lookup, and the command comes without hot key.
    ASSERT_TRUE(m_registry.Define(coApplication, 1, Command("Application", "Wide", 300, 0)));
    EXPECT_EQ(m_host.m_lookups, 0);
    EXPECT_TRUE(m_trace.HasError("Kod klavesy 300 je prilis veliky"));
    EXPECT_EQ(m_host.m_window.FindCommand(20)->m_keyCode, 0);
    EXPECT_EQ(m_host.m_window.GetHotKey(HotKeyEntry(300, 0)).m_uniqueId, -1);
}

TEST_F(CommandRegistryTest, RemovingACommandClearsOnlyItsOwnHotKeyEntry)
{
    ASSERT_TRUE(m_registry.Define(coFirstPlugin, 0, Command("Alpha", "First", kVkN, hkCtrl)));
    ASSERT_TRUE(m_registry.Define(coFirstPlugin + 1, 0, Command("Beta", "Second", kVkN, hkCtrl)));
    ASSERT_EQ(HotKeyHolder(kVkN, hkCtrl), 20);
    // Alpha does not hold the key, so removing it leaves Beta's entry in place.
    ASSERT_TRUE(m_registry.Undefine(coFirstPlugin, 0));
    EXPECT_EQ(HotKeyHolder(kVkN, hkCtrl), 20);
    ASSERT_TRUE(m_registry.Undefine(coFirstPlugin + 1, 0));
    EXPECT_EQ(HotKeyHolder(kVkN, hkCtrl), -1);
    EXPECT_TRUE(m_registry.GetRecords().empty());
    // Both identifiers are free again, the smallest first.
    EXPECT_EQ(m_registry.AllocateId(coApplication, 9), 19);

    m_trace.Clear();
    // ccSetFocus was never defined, so removing it fails with an error.
    EXPECT_FALSE(m_registry.UndefineId(ccSetFocus));
    EXPECT_TRUE(m_trace.HasError("Pokus o zruseni neexistujiciho prikazu"));
}

TEST_F(CommandRegistryTest, AppliesTheUsersSettingsToTheMainWindowOnly)
{
    CCommandSettings settings;
    settings.m_menu = tsNo;
    settings.m_toolbar = tsYes;
    m_registry.SetSettings({{CommandSettingsKey("Alpha", "First", "File|Test"), settings}});
    ASSERT_TRUE(m_registry.Define(coFirstPlugin, 0, Command("Alpha", "First", 0, 0, cfMenu)));
    // The user's settings turn the menu off and the toolbar on, so the main window's copy has only
    // cfToolbar.
    EXPECT_EQ(m_host.m_window.FindCommand(19)->m_flags, uint32_t(cfToolbar));
    // The registry's own record keeps the owner's flags.
    EXPECT_EQ(m_registry.FindRecord(19)->m_flags, uint32_t(cfMenu));
    EXPECT_EQ(m_host.m_window.FindCommand(19)->m_category, "File|Test");

    // Back to the owner's defaults once the settings go.
    m_registry.SetSettings({});
    // ReapplyAll pushes the now-empty settings to the commands that are already defined.
    m_registry.ReapplyAll();
    EXPECT_EQ(m_host.m_window.FindCommand(19)->m_flags, uint32_t(cfMenu));
}

TEST_F(CommandRegistryTest, RoutesCommandsToTheirOwners)
{
    CallLog log;
    CFakePlugin active("Active", log), inactive("Sleeping", log);
    active.m_active = true;
    CFakeApplication application(log);
    m_router.m_plugins = {&active, &inactive};
    m_router.m_application = &application;

    ASSERT_TRUE(m_registry.DefineWithId(ccExitApplication, Command("", "Exit")));
    ASSERT_TRUE(m_registry.Define(coFirstPlugin, 5, Command("Active", "Run")));       // 19
    ASSERT_TRUE(m_registry.Define(coFirstPlugin + 1, 3, Command("Sleeping", "Nap"))); // 20
    ASSERT_TRUE(m_registry.Define(coApplication, 1, Command("Application", "App")));  // 21
    ASSERT_TRUE(m_registry.Define(coTogglePlugin, 1, Command("", "Toggle")));         // 22
    ASSERT_TRUE(m_registry.Define(coProfile, 2, Command("", "Profile")));             // 23
    ASSERT_TRUE(m_registry.Define(coFirstPlugin + 7, 0, Command("Gone", "Orphan")));  // 24
    // 25 is allocated but never defined.
    ASSERT_EQ(m_registry.AllocateId(coToolWindow, 0), 25);

    // 1 reaches the core, 19 the active plug-in, 21 the application, 22 the toggle and 23 the
    // profile switch. 20 belongs to an inactive plug-in and only logs an error; 25 and 0 run
    // nothing.
    for (int id : {1, 19, 20, 21, 22, 23, 25, 0})
        m_registry.Execute(id);
    EXPECT_EQ(log, (CallLog{"Active:execute 5", "app:execute 1"}));
    EXPECT_EQ(m_router.m_log, (CallLog{"core 1", "toggle 1", "profile 2"}));
    EXPECT_TRUE(m_trace.HasError("Volan command 3 neaktivniho pluginu Sleeping"));

    // Invalid identifiers, a plug-in index beyond the vector and a core command that was never
    // defined run nothing.
    m_trace.Clear();
    // 24 belongs to plug-in index 7, but only two plug-ins exist; 26 was never allocated.
    for (int id : {-1, 32767, 26, 24, int(ccManageProfiles)})
        m_registry.Execute(id);
    for (const char* error :
         {"Invalid unique command -1", "Invalid unique command 32767", "Invalid unique command 26",
          "Invalid unique command 24", "Invalid unique command 14"})
        EXPECT_TRUE(m_trace.HasError(error)) << error;
    // Neither log grew: none of these identifiers ran anything.
    EXPECT_EQ(m_router.m_log.size(), 3u);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(CommandRegistryTest, TellsOwnersOfKeyStateCommandsAboutTheirKey)
{
    CallLog log;
    CFakePlugin plugin("Keys", log);
    plugin.m_active = true;
    CFakeApplication application(log);
    m_router.m_plugins = {&plugin};
    m_router.m_application = &application;
    ASSERT_TRUE(
        m_registry.Define(coFirstPlugin, 6, Command("Keys", "Hold", 'H', hkCtrl, cfKeyState)));
    ASSERT_TRUE(
        m_registry.Define(coApplication, 2, Command("Application", "Hold", 'J', 0, cfKeyState)));
    ASSERT_TRUE(
        m_registry.Define(coApplication, 3, Command("Application", "Plain", 'K', 0, cfMenu)));

    // 19 and 20 are key-state commands, so both the press and the release of 19 reach its owner.
    m_registry.NotifyKeyState(19, true);
    m_registry.NotifyKeyState(19, false);
    m_registry.NotifyKeyState(20, true);
    // 21 is a menu command, so it is ignored and produces no log line.
    m_registry.NotifyKeyState(21, true); // not a key-state command
    EXPECT_EQ(log,
              (CallLog{"Keys:message 4 2/6 1/1", "Keys:message 4 2/6 1/0", "app:message 3 2 1"}));

    plugin.m_active = false;
    // Once the plug-in is inactive, its key state is not delivered; an error is logged and the
    // count stays at 3.
    m_registry.NotifyKeyState(19, false);
    EXPECT_TRUE(m_trace.HasError("Volan command 6 neaktivniho pluginu Keys"));
    EXPECT_EQ(log.size(), 3u);
}

} // namespace
