// The core's configuration file, profiles and edit modes, driven through a real core with fake
// plug-ins, in per-user mode (a settings folder under a scratch XDG_CONFIG_HOME) and without it.
#include "../settings/settingstesthelpers.h"
#include "guicore/configfile.h"
#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "guicore/profiles.h"
#include "guicore/settings/configformat.h"
#include "guicore/settings/profileformat.h"
#include "guicore/settings/settingsfile.h"
#include "platform/paths.h"
#include "support/tracecapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

using ::testing::ElementsAre;

namespace {

// Counts deactivation requests, activations and deactivations, and keeps the last block loaded
// from each kind of file. Saves append fixed blocks, {1, 2} for the configuration file and {3, 4,
// 5} for the profile, so a test can tell which block came back to which file.
class CFakePlugin : public CPluginInterface
{
public:
    explicit CFakePlugin(const char* name) : m_name(name)
    {
        m_configBlock = {1, 2};
        m_profileBlock = {3, 4, 5};
    }
    void AcceptMessage(CMessageParam&, int, CMessageParam, CMessageParam, CMessageParam,
                       CMessageParam, CMessageParam, CMessageParam) override
    {
    }
    CString GetName() override { return m_name; }
    void ExecuteCommand(int) override {}
    bool Initialize(CGUICoreInterface*) override { return true; }
    void Release() override { m_released = true; }
    // Each call is counted, and the answer comes from m_mayDeactivate, so a test can make the
    // plug-in refuse a mode switch.
    bool CanDeactivate() override
    {
        ++m_canDeactivateCalls;
        return m_mayDeactivate;
    }
    void Activate() override { ++m_activations; }
    void Deactivate() override { ++m_deactivations; }
    // The configFile flag chooses the member that receives the bytes, so a block from the wrong
    // file shows up in the wrong member.
    bool LoadConfiguration(const ByteVector& bytes, bool configFile) override
    {
        (configFile ? m_configLoaded : m_profileLoaded) = bytes;
        return true;
    }
    // The block is appended, not assigned, so any bytes the caller already put into the vector
    // stay in front of it.
    bool SaveConfiguration(ByteVector& bytes, bool configFile) override
    {
        const ByteVector& block = configFile ? m_configBlock : m_profileBlock;
        bytes.insert(bytes.end(), block.begin(), block.end());
        return true;
    }

    CString m_name;
    bool m_released = false;
    bool m_mayDeactivate = true;
    int m_canDeactivateCalls = 0;
    int m_activations = 0;
    int m_deactivations = 0;
    ByteVector m_configBlock;
    ByteVector m_profileBlock;
    ByteVector m_configLoaded;
    ByteVector m_profileLoaded;
};

// The QApplication is created once per process on first call. argc and argv are static because
// QApplication keeps using them for its lifetime.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "profiles_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// These are passed to Initialize as the ids of the edit-mode and profile status fields.
// GetStatusText reads back the text shown in each field.
constexpr int32_t kModeStatus = 1;
constexpr int32_t kProfileStatus = 2;

// One run of the program: a core started with two fake plug-ins, shut down and destroyed at the
// end of the scope (unless Stop was called).
class CRun
{
public:
    // The default sub-path is the same folder that ProfilesTest::Settings() names under the
    // scratch home. An empty sub-path starts the core without a per-user folder: the tests that
    // pass "" expect IsPerUser() to be false.
    explicit CRun(const char* subPath = "Vornlab/Kelvora")
    {
        App();
        m_core = CreateGUICore();
        const CString categories[] = {"File", "View", "Windows"};
        const CStatusBarExtension extensions[] = {{kModeStatus, 80}, {kProfileStatus, 80}};
        ok = m_core->Initialize("Test", nullptr, categories, 3, extensions, 2, kModeStatus,
                                kProfileStatus, nullptr, 0, CString(), subPath);
        // The fake plug-ins are members. ~CRun calls Stop, which resets the core before a and b
        // are destroyed, so the core never outlives them.
        CPluginInterface* plugins[] = {&a, &b};
        if (ok)
            m_core->CreatePlugins(plugins, 2);
    }
    ~CRun() { Stop(); }
    // Stop may be called more than once, because after the first call m_core is null and it
    // returns at once. This lets a test shut down and inspect files while the run is still in
    // scope.
    void Stop()
    {
        if (!m_core)
            return;
        if (ok)
            m_core->Shutdown();
        m_core.reset();
    }
    CGUICore& Core() { return *m_core; }
    // The index of the mode marked current, counted from 0.
    int CurrentMode() { return CurrentEditModeIndex(m_core->GetEditModes()); }

    bool ok = false;
    CFakePlugin a{"Alpha"};
    CFakePlugin b{"Beta"};

private:
    GUICorePtr m_core;
};

// Each test runs with an empty scratch home, so the first CRun in a test is a first start with no
// settings files.
class ProfilesTest : public ::testing::Test
{
protected:
    CScratchFolder m_home;
    CScopedEnv m_xdg{"XDG_CONFIG_HOME", m_home.Path().c_str()};
    CScopedEnv m_local{"ZIZIZ_LOCAL_CONFIG", nullptr};
    CTraceCapture m_trace;
    std::string Settings() const { return m_home / "Vornlab/Kelvora"; }
};

} // namespace

TEST_F(ProfilesTest, FirstStartUsesTheDefaultsAndTheFirstExitWritesBothFiles)
{
    {
        // The inner scope ends the first run, and its shutdown is what writes config.bin and
        // profile.up.
        CRun run;
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.Core().GetCurrentProfileName(), "Default");
        EXPECT_EQ(run.CurrentMode(), 0);
        EXPECT_TRUE(run.a.IsActive() && run.b.IsActive());
        EXPECT_THAT(m_trace.Errors(), ElementsAre()) << "a first start is no fault";
    }
    CConfigFileContent config;
    ByteVector bytes = ReadBytes(Settings() + "/config.bin");
    ASSERT_EQ(ParseConfigFile(bytes.data(), bytes.size(), config), ConfigParse::cpComplete);
    EXPECT_EQ(config.currentProfilePath.ToStdString(), Settings() + "/profile.up");
    EXPECT_EQ(config.profilesFolder.ToStdString(), Settings());
    ASSERT_EQ(config.pluginBlocks.size(), 2u);
    // Block 0 is the configuration block of the first plug-in, {1, 2}. The profile blocks, {3, 4,
    // 5}, must go only into profile.up.
    EXPECT_EQ(config.pluginBlocks[0].data, (ByteVector{1, 2}));

    CProfileContent profile;
    bytes = ReadBytes(Settings() + "/profile.up");
    ASSERT_TRUE(ParseProfile(bytes.data(), bytes.size(), profile));
    EXPECT_EQ(profile.name, "Default");
    EXPECT_TRUE(profile.modes[0].current);
    EXPECT_EQ(profile.pluginBlocks.size(), 2u);

    // The next start hands both blocks back, each to its own kind of file.
    CRun second;
    EXPECT_EQ(second.a.m_configLoaded, (ByteVector{1, 2}));
    EXPECT_EQ(second.a.m_profileLoaded, (ByteVector{3, 4, 5}));
}

TEST_F(ProfilesTest, ModeNamesCommandSettingsAndSwitchedOffPluginsSurviveARestart)
{
    {
        CRun run;
        CGUICore& core = run.Core();
        core.GetEditModes()[3].m_name = "Zoom";
        auto settings = core.GetRegistry().GetSettings();
        // These are non-default command settings: a toolbar state, a user-defined key and the key
        // code 'Q' with the Ctrl modifier. After the restart, three of these fields are checked.
        settings["|Exit|File|XSpecial"] = CCommandSettings{tsYes, tsNo, true, 'Q', hkCtrl};
        core.GetRegistry().SetSettings(settings);
        // In mode 2 Beta is switched off.
        core.ExecuteCommand(ccFirstEditMode + 1);
        EXPECT_EQ(run.CurrentMode(), 1);
        core.TogglePlugin(1);
        EXPECT_FALSE(run.b.IsActive());
        // Mode index 0 does not list Beta, so switching to it reactivates Beta. Switching back to
        // index 1 deactivates it again.
        core.ExecuteCommand(ccFirstEditMode);
        EXPECT_TRUE(run.b.IsActive()) << "mode 1 does not list Beta";
        core.ExecuteCommand(ccFirstEditMode + 1);
        EXPECT_FALSE(run.b.IsActive());
    }
    // Everything checked from here on had to come back through the files written when the first
    // run shut down.
    CRun run;
    CGUICore& core = run.Core();
    EXPECT_EQ(core.GetEditModes()[3].m_name, "Zoom");
    EXPECT_EQ(run.CurrentMode(), 1);
    EXPECT_FALSE(run.b.IsActive());
    EXPECT_THAT(core.GetEditModes()[1].m_switchedOff, ElementsAre("Beta"));
    const auto& settings = core.GetRegistry().GetSettings();
    auto it = settings.find("|Exit|File|XSpecial");
    ASSERT_NE(it, settings.end());
    EXPECT_TRUE(it->second.m_userDefinedKey);
    EXPECT_EQ(it->second.m_keyCode, 'Q');
    EXPECT_EQ(it->second.m_toolbar, tsNo);
}

TEST_F(ProfilesTest, UnreadableProfileIsSetAsideAndTheDefaultsAreUsed)
{
    {
        CRun run;
    }
    const std::string profile = Settings() + "/profile.up";
    ByteVector bytes = ReadBytes(profile);
    // Cutting the profile to 30 bytes makes it unparsable for the second run.
    bytes.resize(30);
    WriteBytes(profile, bytes);
    // Clearing the trace means that only the second run's errors are searched for the set-aside
    // name.
    m_trace.Clear();
    {
        CRun run;
        EXPECT_EQ(run.Core().GetCurrentProfileName(), "Default");
        bool named = false;
        for (const std::string& e : m_trace.Errors())
            named = named || e.find(profile + ".bad") != std::string::npos;
        EXPECT_TRUE(named);
    }
    // The .bad file holds the cut bytes unchanged. A parsable profile is back at the original
    // path, written when the second run exited with the defaults.
    EXPECT_EQ(ReadBytes(profile + ".bad"), bytes);
    CProfileContent content;
    ByteVector saved = ReadBytes(profile);
    EXPECT_TRUE(ParseProfile(saved.data(), saved.size(), content));
}

TEST_F(ProfilesTest, ModeSwitchAsksBeforeDeactivatingAndTheCurrentModeDoesNothing)
{
    CRun run;
    CGUICore& core = run.Core();
    // Mode index 2 switches off both plug-ins, and Alpha is told to refuse. The switch must still
    // happen: Beta is deactivated and Alpha stays active.
    core.GetEditModes()[2].m_switchedOff = {"Alpha", "Beta"};
    run.a.m_mayDeactivate = false;
    // Startup may already have counted deactivations for Beta, so only the increase is checked.
    const int deactivations = run.b.m_deactivations;
    core.ExecuteCommand(ccFirstEditMode + 2);
    EXPECT_EQ(run.CurrentMode(), 2);
    EXPECT_TRUE(run.a.IsActive()) << "Alpha refused";
    EXPECT_EQ(run.a.m_canDeactivateCalls, 1);
    EXPECT_FALSE(run.b.IsActive());
    EXPECT_EQ(run.b.m_deactivations, deactivations + 1);

    const int calls = run.a.m_canDeactivateCalls;
    // Switching to the mode that is already current must not ask any plug-in again.
    core.ExecuteCommand(ccFirstEditMode + 2);
    EXPECT_EQ(run.a.m_canDeactivateCalls, calls);
    // The status text numbers modes from 1, so index 2 shows "Edit Mode 3".
    EXPECT_EQ(core.GetMainWnd().GetStatusText(kModeStatus), "Edit Mode 3");
}

TEST_F(ProfilesTest, LoadingLeavesExactlyOneCurrentMode)
{
    CRun run;
    CProfileContent content;
    for (size_t i = 0; i < kProfileEditModeCount; ++i) {
        content.modes[i].name = DefaultEditModeName(i);
        // Two modes, 4 and 7, are marked current. After loading, only one may be current, and the
        // test expects the lower index, 4.
        content.modes[i].current = i == 4 || i == 7;
    }
    const std::string path = m_home / "two.up";
    WriteBytes(path, SerializeProfile(content));
    ASSERT_TRUE(LoadProfile(run.Core(), CString(path), false));
    int current = 0;
    for (const CEditMode& mode : run.Core().GetEditModes())
        current += mode.m_current;
    EXPECT_EQ(current, 1);
    EXPECT_EQ(run.CurrentMode(), 4);

    // With no mode marked current, loading makes index 0 current.
    content.modes[4].current = content.modes[7].current = false;
    WriteBytes(path, SerializeProfile(content));
    ASSERT_TRUE(LoadProfile(run.Core(), CString(path), false));
    EXPECT_EQ(run.CurrentMode(), 0);
    EXPECT_TRUE(run.Core().GetEditModes()[0].m_current);
}

// The configuration written here sets the guest flag. A core with a per-user folder must start as
// a non-guest anyway.
TEST_F(ProfilesTest, PerUserModeIgnoresAGuestFlagFromTheConfiguration)
{
    Platform::CreateFolders(Settings());
    CConfigFileContent config;
    config.currentProfilePath = CString(Settings() + "/profile.up");
    config.profilesFolder = CString(Settings());
    config.guest = true;
    WriteBytes(Settings() + "/config.bin", SerializeConfigFile(config));
    CRun run;
    EXPECT_FALSE(run.Core().IsGuest());
}

TEST_F(ProfilesTest, ProfilesFolderWithoutThePerUserFlag)
{
    // The settings folder is "core" beside the program; the configuration goes elsewhere.
    const std::string config = m_home / "config.bin";
    // The variable sends the configuration file to the scratch home. The empty sub-path on the
    // next line starts the core without a per-user folder.
    CScopedEnv local("ZIZIZ_LOCAL_CONFIG", config.c_str());
    CScratchFolder folder;
    CRun run("");
    ASSERT_TRUE(run.ok);
    CGUICore& core = run.Core();
    EXPECT_FALSE(core.IsPerUser());
    core.SetProfilesFolder(CString(folder.Path()));

    // The template path does not exist, yet a new profile is still expected to be created.
    const CString first = CreateNewProfile(core.GetProfilesFolder(), CString(m_home / "none.up"));
    ASSERT_FALSE(first.IsEmpty());
    const CString copy = CopyProfile(first, core.GetProfilesFolder());
    ASSERT_FALSE(copy.IsEmpty());
    // The file list gets an upper-case copy of a profile and a non-profile file. The rebuilt list
    // must still hold only the two profiles, in creation order.
    WriteBytes(folder / "DEFAULT.UP", ReadBytes(first.ToStdString()));
    WriteBytes(folder / "junk.txt", {1});
    RebuildProfileCommands(core);
    ASSERT_EQ(core.GetKnownProfiles().size(), 2u);
    EXPECT_EQ(core.GetKnownProfiles()[0].m_name, "New Profile");
    EXPECT_EQ(core.GetKnownProfiles()[1].m_name, "Copy of New Profile");

    ASSERT_TRUE(RenameProfile(core, copy, "Second"));
    // The arguments are false, false: a plain switch. The switched-to profile becomes current,
    // gets the check mark and appears in the profile status field.
    SwitchToProfile(core, first, false, false);
    EXPECT_EQ(core.GetCurrentProfilePath(), first);
    EXPECT_EQ(core.GetCurrentProfileName(), "New Profile");
    EXPECT_TRUE(core.GetKnownProfiles()[0].m_current);
    EXPECT_EQ(core.GetMainWnd().GetStatusText(kProfileStatus), "New Profile");

    // Renaming the current profile renames it in memory too; the check mark moves on a switch.
    ASSERT_TRUE(RenameProfile(core, first, "Main"));
    EXPECT_EQ(core.GetCurrentProfileName(), "Main");
    RebuildProfileCommands(core);
    // This mode name is changed after loading "Main". It is found in the file afterwards because
    // switching away saves the current profile first.
    core.GetEditModes()[5].m_name = "Saved on switch";
    // Passing true as the third argument makes this a guest switch. The status text gets the "G "
    // prefix, and IsGuest stays set.
    SwitchToProfile(core, copy, true, false);
    EXPECT_FALSE(core.GetKnownProfiles()[0].m_current);
    EXPECT_TRUE(core.GetKnownProfiles()[1].m_current);
    EXPECT_EQ(core.GetMainWnd().GetStatusText(kProfileStatus), "G Second");
    CProfileContent saved;
    ByteVector bytes = ReadBytes(first.ToStdString());
    ASSERT_TRUE(ParseProfile(bytes.data(), bytes.size(), saved));
    EXPECT_EQ(saved.name, "Main");
    EXPECT_EQ(saved.modes[5].name, "Saved on switch");

    // The same profile again changes nothing, not even the guest flag.
    SwitchToProfile(core, copy, false, false);
    EXPECT_TRUE(core.IsGuest());

    // Import reads the file first; export copies it.
    const CString imported = ImportProfile(first, core.GetProfilesFolder());
    EXPECT_FALSE(imported.IsEmpty());
    EXPECT_TRUE(ImportProfile(CString(folder / "junk.txt"), core.GetProfilesFolder()).IsEmpty());
    EXPECT_TRUE(ExportProfile(copy, CString(m_home / "out.up")));
    EXPECT_EQ(ReadBytes(m_home / "out.up"), ReadBytes(copy.ToStdString()));
}

TEST_F(ProfilesTest, OlderAndShorterProfilesReplaceOnlyWhatTheyHold)
{
    CRun run;
    CGUICore& core = run.Core();
    // Marks every mode, layout, switched-off list and the command registry with known values
    // before each load, so the checks can tell what the load replaced and what it left alone.
    auto prepare = [&core] {
        for (size_t i = 0; i < kEditModeCount; ++i) {
            core.GetEditModes()[i].m_name = CString::Formatted("Mine %zu", i);
            core.GetEditModes()[i].m_layout = {9};
            core.GetEditModes()[i].m_switchedOff = {"Beta"};
        }
        std::map<CString, CCommandSettings> settings;
        settings["a|b|c"] = CCommandSettings{};
        core.GetRegistry().SetSettings(settings);
    };
    CProfileContent content;
    content.name = "Old";
    for (size_t i = 0; i < kProfileEditModeCount; ++i) {
        content.modes[i].name = CString::Formatted("Named %zu", i);
        content.modes[i].layout = {7};
        content.modes[i].current = i == 0;
    }
    content.commandSettings = {{"x|y|z", 1, 1, false, 0, 0}};
    const std::string path = m_home / "old.up";

    // Version 4: six modes with default names; the other four keep their names, lose the rest.
    prepare();
    WriteBytes(path, SerializeProfile(content, 4));
    ASSERT_TRUE(LoadProfile(core, CString(path), false));
    EXPECT_EQ(core.GetEditModes()[5].m_name, "Edit Mode 6");
    EXPECT_EQ(core.GetEditModes()[5].m_layout, ByteVector{7});
    EXPECT_EQ(core.GetEditModes()[6].m_name, "Mine 6");
    EXPECT_TRUE(core.GetEditModes()[6].m_layout.empty());
    EXPECT_TRUE(core.GetEditModes()[6].m_switchedOff.empty());
    EXPECT_TRUE(core.GetRegistry().GetSettings().empty()) << "no command settings before version 6";

    // Version 5 with the layouts skipped: ten default names, the present layouts stay.
    prepare();
    WriteBytes(path, SerializeProfile(content, 5));
    ASSERT_TRUE(LoadProfile(core, CString(path), true));
    EXPECT_EQ(core.GetEditModes()[9].m_name, "Edit Mode 0");
    EXPECT_EQ(core.GetEditModes()[9].m_layout, ByteVector{9});

    // Version and name only: the name changes, nothing else.
    prepare();
    // A name-only file replaces just the profile name and its status text. The modes and the
    // single registry entry set by prepare stay.
    content.nameOnly = true;
    content.name = "Just a name";
    WriteBytes(path, SerializeProfile(content));
    ASSERT_TRUE(LoadProfile(core, CString(path), false));
    EXPECT_EQ(core.GetCurrentProfileName(), "Just a name");
    EXPECT_EQ(core.GetEditModes()[2].m_name, "Mine 2");
    EXPECT_EQ(core.GetRegistry().GetSettings().size(), 1u);
    EXPECT_EQ(core.GetMainWnd().GetStatusText(kProfileStatus), "Just a name");
}

TEST_F(ProfilesTest, GuestSavesNothing)
{
    const std::string config = m_home / "config.bin";
    CScopedEnv local("ZIZIZ_LOCAL_CONFIG", config.c_str());
    CScratchFolder folder;
    const std::string path = folder / "p.up";
    {
        CRun run("");
        CGUICore& core = run.Core();
        core.SetProfilesFolder(CString(folder.Path()));
        // A new profile is created and its bytes are copied to p.up, which then becomes the
        // current profile path.
        WriteBytes(path,
                   ReadBytes(CreateNewProfile(core.GetProfilesFolder(), DefaultProfilePath(core))
                                 .ToStdString()));
        core.SetCurrentProfilePath(CString(path));
        const ByteVector before = ReadBytes(path);
        // After the guest command, neither the explicit save command nor shutdown through Stop may
        // change p.up.
        core.ExecuteCommand(ccGuest);
        EXPECT_TRUE(core.IsGuest());
        core.GetEditModes()[0].m_name = "Changed";
        core.ExecuteCommand(ccSaveProfile);
        EXPECT_EQ(ReadBytes(path), before);
        run.Stop();
        EXPECT_EQ(ReadBytes(path), before) << "exit saves nothing for a guest";
    }
    // The configuration keeps the guest flag across runs when there is no per-user folder.
    CRun again("");
    EXPECT_TRUE(again.Core().IsGuest());
}
