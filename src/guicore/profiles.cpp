/*
 * Reads, writes and manages user profile files and applies them to the GUI core. LoadProfile reads
 * a file through the settings-file layer, parses it into a CProfileContent and hands it to
 * ApplyProfile, which fills the edit modes, delivers the callbacks' and plug-ins' blocks and
 * replaces the command settings. SaveProfile gathers the same parts back and serializes them. The
 * last-read blocks are kept in the core's CSettingsMemory between these two steps. SwitchToProfile
 * saves the outgoing profile before it loads the new one, and RebuildProfileCommands defines one
 * "Switch to" command per scanned file, each checked through a flag in the core's known-profile
 * list.
 */
#include "guicore/profiles.h"

#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "guicore/profilesdialog.h"
#include "guicore/settings/profileformat.h"
#include "guicore/settings/settingsfile.h"
#include "guicore/switchprofiledialog.h"
#include "platform/uuid.h"
#include "shared/trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// Case-insensitive suffix test. For example, "a.UP" with ".up" gives n = 3, and the last three
// characters ".UP" compare equal ignoring case. A text shorter than the suffix is false without
// any substring being taken.
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && CString(text.substr(text.size() - n)).CompareNoCase(suffix) == 0;
}

// Only '/' is looked for, so a path without one is its own file name, and "dir/" gives an empty
// name.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Matches on the file name alone, in any case, so a "default.up" in any folder counts as the
// default profile.
bool IsDefaultProfile(const std::string& path)
{
    return CString(FileNameOf(path)).CompareNoCase("default.up") == 0;
}

// A profile that cannot be read is moved aside rather than left where the next save would replace
// it with defaults: the user (or a newer version of the program) may still want it.
void SetAsideDamagedProfile(const std::string& path)
{
    // The default profile is never renamed, whatever its state.
    if (IsDefaultProfile(path))
        return;
    // Tries path + ".bad" first, then ".1.bad" up to ".99.bad", and takes the first name that does
    // not exist. For example, with "x.up.bad" present, the target becomes "x.up.1.bad". An error
    // from exists counts as not existing.
    std::string target = path + ".bad";
    std::error_code ec;
    for (int n = 1; n < 100 && std::filesystem::exists(target, ec); ++n)
        target = path + "." + std::to_string(n) + ".bad";
    // When the rename fails, the file stays where it was and only the error is logged.
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        KV_ERROR("Nepodarilo se prejmenovat poskozeny profil " << path << " na " << target);
        return;
    }
    KV_ERROR("Profil " << path << " nelze nacist, byl odlozen jako " << target);
}

// Any value other than tsNo or tsYes, including an out-of-range number from a file, becomes
// tsAutomatic.
CTriState ToTriState(uint32_t value)
{
    return value == tsNo ? tsNo : value == tsYes ? tsYes : tsAutomatic;
}

// A name-only profile changes just the shown name and leaves modes, blocks and command settings as
// they were. Layouts and switched-off lists are moved out of content, so content no longer holds
// them afterwards.
void ApplyProfile(CGUICore& core, CProfileContent& content, bool skipLayouts)
{
    core.SetCurrentProfileName(content.name);
    if (content.nameOnly) {
        ShowProfileName(core);
        return;
    }

    CEditModes& modes = core.GetEditModes();
    for (size_t i = 0; i < modes.size(); ++i) {
        CEditMode& mode = modes[i];
        // modeCount is how many modes the file held; core modes past it are reset in the else
        // branch.
        if (i < content.modeCount) {
            CProfileEditMode& read = content.modes[i];
            if (!skipLayouts)
                mode.m_layout = std::move(read.layout);
            mode.m_switchedOff = std::move(read.switchedOffPlugins);
            mode.m_current = read.current;
            mode.m_name = read.name;
        } else {
            // Older files have fewer modes: the rest keep their names and start over.
            if (!skipLayouts)
                mode.m_layout.clear();
            mode.m_switchedOff.clear();
            mode.m_current = false;
        }
    }
    // Exactly one mode is current, whatever the file said: the first one it marked, else mode 1.
    const int current = CurrentEditModeIndex(modes);
    for (size_t i = 0; i < modes.size(); ++i)
        modes[i].m_current = static_cast<int>(i) == current;

    // The blocks are stored before delivery, so the next SaveProfile passes exactly what was read
    // here to CollectBlocks.
    CSettingsMemory& memory = core.GetSettingsMemory();
    memory.m_profileCallbackBlocks = content.callbackBlocks;
    memory.m_profilePluginBlocks = content.pluginBlocks;
    // The callbacks' blocks are delivered before the plug-ins' blocks.
    DeliverBlocks(content.callbackBlocks, CallbackBlockOwners(core), BlockSection::bsCallbacks,
                  false);
    DeliverBlocks(content.pluginBlocks, PluginBlockOwners(core), BlockSection::bsPlugins, false);

    // Keyed by command: if a key appears twice in the file, the later entry overwrites the earlier
    // one.
    std::map<CString, CCommandSettings> settings;
    for (const CProfileCommandSetting& read : content.commandSettings) {
        CCommandSettings& s = settings[read.key];
        s.m_menu = ToTriState(read.menuVisibility);
        s.m_toolbar = ToTriState(read.toolbarVisibility);
        s.m_userDefinedKey = read.userHotKey;
        s.m_keyCode = static_cast<int32_t>(read.keyCode);
        s.m_modifiers = read.modifiers;
    }
    // The whole map is replaced, so a command absent from the profile keeps no earlier setting.
    core.GetRegistry().SetSettings(std::move(settings));

    ShowProfileName(core);
    // Runs only after the new settings and the profile name are in place.
    core.GetRegistry().ReapplyAll();
}

// Uses SameProfilePath, so a differently spelled path to the same file still matches; returns -1
// when none does.
int IndexOfKnownProfile(const std::vector<CKnownProfile>& known, const CString& path)
{
    for (size_t i = 0; i < known.size(); ++i)
        if (SameProfilePath(known[i].m_path, path))
            return static_cast<int>(i);
    return -1;
}

// Asks with the profile chooser, the profile at position selected, and switches.
void ChooseAndSwitch(CGUICore& core, int position)
{
    // position preselects that entry in the chooser.
    CSwitchProfileDialog dialog(core.GetMainWindow(), core.GetKnownProfiles(), position);
    // Cancelling, or accepting with no selection, leaves the profile unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.GetSelectedPath().IsEmpty())
        return;
    // The dialog's guest and layout choices pass straight to SwitchToProfile.
    SwitchToProfile(core, dialog.GetSelectedPath(), dialog.IsGuest(), dialog.TakesLayouts());
}

} // namespace

// One owner per configuration callback, with its name and its load and save functions.
SettingsBlockOwners CallbackBlockOwners(CGUICore& core)
{
    SettingsBlockOwners owners;
    for (const CConfigurationCallback& callback : core.GetConfigurationCallbacks())
        owners.push_back({callback.m_name, callback.m_load, callback.m_save});
    return owners;
}

SettingsBlockOwners PluginBlockOwners(CGUICore& core)
{
    SettingsBlockOwners owners;
    // The lambdas capture the raw plugin pointer, so the returned owners must not be used after
    // the plug-ins are gone.
    for (CPluginInterface* plugin : core.GetPlugins())
        owners.push_back({plugin->GetName(),
                          [plugin](const ByteVector& bytes, bool configFile) {
                              return plugin->LoadConfiguration(bytes, configFile);
                          },
                          [plugin](ByteVector& bytes, bool configFile) {
                              return plugin->SaveConfiguration(bytes, configFile);
                          }});
    return owners;
}

bool SameProfilePath(const CString& a, const CString& b)
{
    // Empty paths never match, not even each other, so having no current profile never equals any
    // path.
    if (a.IsEmpty() || b.IsEmpty())
        return false;
    std::error_code ea, eb;
    // weakly_canonical resolves the part of the path that exists and normalizes the rest, so
    // "a/./x.up" equals "a/x.up". If either call fails, the paths are compared as plain text.
    const auto ca = std::filesystem::weakly_canonical(a.ToStdString(), ea);
    const auto cb = std::filesystem::weakly_canonical(b.ToStdString(), eb);
    if (ea || eb)
        return a == b;
    return ca == cb;
}

std::vector<CKnownProfile> ScanProfilesFolder(const CString& folder, const CString& currentPath)
{
    std::vector<std::string> paths;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop runs zero times, so the result is an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder.ToStdString(), ec)) {
        const std::string path = entry.path().string();
        std::error_code typeError;
        // An entry whose type cannot be read counts as not a regular file.
        if (entry.is_regular_file(typeError) && EndsWithNoCase(path, ".up") &&
            !IsDefaultProfile(path))
            paths.push_back(path);
    }
    // All paths share the folder, so this byte-wise sort orders by file name, ASCII upper case
    // before lower case. Command numbers in RebuildProfileCommands follow this order.
    std::sort(paths.begin(), paths.end());
    std::vector<CKnownProfile> known;
    for (const std::string& path : paths) {
        CString name;
        // A file whose name cannot be read is left out of the list.
        if (!ReadProfileName(path, name))
            continue;
        known.push_back({CString(path), name, SameProfilePath(CString(path), currentPath)});
    }
    return known;
}

// Returns false without touching the core when the file cannot be read or parsed; a parse failure
// also moves the file aside.
bool LoadProfile(CGUICore& core, const CString& path, bool skipLayouts)
{
    const std::string file = path.ToStdString();
    ByteVector bytes;
    // Every read failure is logged and returns false; only sfrOk goes on to parsing.
    switch (ReadSettingsFile(file, bytes)) {
    case SettingsFileRead::sfrOk:
        break;
    case SettingsFileRead::sfrNotFound:
        // A user's profile that does not exist yet is the first start; a missing default.up is
        // a broken installation.
        if (IsDefaultProfile(file))
            KV_ERROR("Nepodarilo se otevrit " << file);
        else
            KV_INFO("Nepodarilo se otevrit " << file);
        return false;
    case SettingsFileRead::sfrOpenFailed:
        KV_ERROR("Nepodarilo se otevrit " << file);
        return false;
    case SettingsFileRead::sfrSizeFailed:
        KV_ERROR("Nepodarilo se ziskat velikost souboru " << file);
        return false;
    case SettingsFileRead::sfrReadFailed:
        KV_ERROR("Nepodarilo se precist layout ze souboru " << file);
        return false;
    }
    CProfileContent content;
    if (!ParseProfile(bytes.data(), bytes.size(), content)) {
        SetAsideDamagedProfile(file);
        return false;
    }
    ApplyProfile(core, content, skipLayouts);
    return true;
}

// Modes are copied here, not moved, so the core keeps its layouts after saving.
bool SaveProfile(CGUICore& core, const CString& path)
{
    CProfileContent content;
    content.name = core.GetCurrentProfileName();
    const CEditModes& modes = core.GetEditModes();
    for (size_t i = 0; i < modes.size(); ++i) {
        content.modes[i].layout = modes[i].m_layout;
        content.modes[i].switchedOffPlugins = modes[i].m_switchedOff;
        content.modes[i].current = modes[i].m_current;
        content.modes[i].name = modes[i].m_name;
    }
    CSettingsMemory& memory = core.GetSettingsMemory();
    content.callbackBlocks = CollectBlocks(CallbackBlockOwners(core), BlockSection::bsCallbacks,
                                           false, memory.m_profileCallbackBlocks);
    content.pluginBlocks = CollectBlocks(PluginBlockOwners(core), BlockSection::bsPlugins, false,
                                         memory.m_profilePluginBlocks);
    for (const auto& [key, s] : core.GetRegistry().GetSettings())
        content.commandSettings.push_back({key, s.m_menu, s.m_toolbar, s.m_userDefinedKey,
                                           static_cast<uint32_t>(s.m_keyCode), s.m_modifiers});

    const std::string file = path.ToStdString();
    switch (WriteSettingsFile(file, SerializeProfile(content))) {
    case SettingsFileWrite::sfwOk:
        return true;
    case SettingsFileWrite::sfwOpenFailed:
        KV_ERROR("Nepodarilo se otevrit " << file << " pro zapis.");
        return false;
    case SettingsFileWrite::sfwWriteFailed:
        KV_ERROR("Nepodarilo se zapsat profile do " << file);
        return false;
    }
    // Reached only for a result value outside the listed cases.
    return false;
}

namespace {

// The sequential UUID gives each new file a unique name in folder that is independent of the
// profile's display name.
CString NewProfilePath(const CString& folder)
{
    return CGUICore::JoinPath(
        folder, CString(Platform::UuidToString(Platform::CreateSequentialUuid()) + ".up"));
}

} // namespace

// The settings folder's copy is looked at only when not in per-user mode. An error from exists
// counts as absent and selects the program folder's file.
CString DefaultProfilePath(const CGUICore& core)
{
    const CString own = CGUICore::JoinPath(core.GetSettingsFolder(), "default.up");
    std::error_code ec;
    if (core.IsPerUser() || !std::filesystem::exists(own.ToStdString(), ec))
        return CGUICore::JoinPath(core.GetProgramFolder(), "default.up");
    return own;
}

CString CreateNewProfile(const CString& folder, const CString& defaultProfile)
{
    const CString path = NewProfilePath(folder);
    // When defaultProfile cannot be copied, a name-only profile is written instead; loading it
    // later changes only the shown name.
    if (!CopySettingsFile(defaultProfile.ToStdString(), path.ToStdString())) {
        CProfileContent bare;
        bare.nameOnly = true;
        if (WriteSettingsFile(path.ToStdString(), SerializeProfile(bare)) !=
            SettingsFileWrite::sfwOk) {
            KV_ERROR("Nepodarilo se otevrit " << path.c_str() << " pro zapis.");
            return CString();
        }
    }
    // The name is written in both cases; failing to write it gives an empty result.
    return WriteProfileName(path.ToStdString(), "New Profile") ? path : CString();
}

CString CopyProfile(const CString& path, const CString& folder)
{
    CString name;
    // The source name is read first, so an unreadable source produces no copy.
    if (!ReadProfileName(path.ToStdString(), name))
        return CString();
    const CString copy = NewProfilePath(folder);
    if (!CopySettingsFile(path.ToStdString(), copy.ToStdString())) {
        KV_ERROR("Nepodarilo se zkopirovat " << path.c_str() << " do " << copy.c_str());
        return CString();
    }
    return WriteProfileName(copy.ToStdString(), "Copy of " + name) ? copy : CString();
}

CString ImportProfile(const CString& from, const CString& folder)
{
    ByteVector bytes;
    CProfileContent content;
    // The bytes are parsed only as a check. They are then written unchanged, so the import keeps
    // its name and content.
    if (ReadSettingsFile(from.ToStdString(), bytes) != SettingsFileRead::sfrOk ||
        !ParseProfile(bytes.data(), bytes.size(), content)) {
        KV_ERROR("Soubor " << from.c_str() << " neni uzivatelsky profil");
        return CString();
    }
    const CString path = NewProfilePath(folder);
    if (WriteSettingsFile(path.ToStdString(), bytes) != SettingsFileWrite::sfwOk) {
        KV_ERROR("Nepodarilo se otevrit " << path.c_str() << " pro zapis.");
        return CString();
    }
    return path;
}

bool ExportProfile(const CString& path, const CString& to)
{
    // Copies the file as it is, without parsing it.
    if (!CopySettingsFile(path.ToStdString(), to.ToStdString())) {
        KV_ERROR("Nepodarilo se zkopirovat " << path.c_str() << " do " << to.c_str());
        return false;
    }
    return true;
}

bool RenameProfile(CGUICore& core, const CString& path, const CString& name)
{
    // The file is written first. The core's name changes only after that succeeds, and only for
    // the current profile, where the name is cut with CutProfileName.
    if (!WriteProfileName(path.ToStdString(), name))
        return false;
    if (SameProfilePath(path, core.GetCurrentProfilePath())) {
        core.SetCurrentProfileName(CutProfileName(name));
        ShowProfileName(core);
    }
    return true;
}

void ShowProfileName(CGUICore& core)
{
    // The profile extension id selects the status-bar part.
    core.SetStatusText(core.GetProfileExtensionId(),
                       (core.IsGuest() ? CString("G ") : CString()) + core.GetCurrentProfileName());
}

void RebuildProfileCommands(CGUICore& core)
{
    // Per-user mode defines no profile commands at all.
    if (core.IsPerUser())
        return;
    std::vector<CKnownProfile>& known = core.GetKnownProfiles();
    CCommandRegistry& registry = core.GetRegistry();
    // The old commands are undefined by the old list's indices, 0 to size minus 1, before the list
    // is replaced.
    for (size_t k = 0; k < known.size(); ++k)
        registry.Undefine(coProfile, static_cast<int>(k));
    // The commands point at the records' current flags: the list is replaced only while no
    // command refers to it.
    known = ScanProfilesFolder(core.GetProfilesFolder(), core.GetCurrentProfilePath());
    // Command k is the profile at index k of the sorted scan, and its check points at that
    // record's m_current, which SwitchToProfile updates in place.
    for (size_t k = 0; k < known.size(); ++k) {
        CCommandRecord record;
        record.m_text = known[k].m_name;
        record.m_category = "File|Special|User Profiles|Switch";
        record.m_description = "Switch to " + known[k].m_name;
        record.m_flags = cfMenu;
        record.m_check = &known[k].m_current;
        record.m_lastValue = -1;
        registry.Define(coProfile, static_cast<int>(k), record);
    }
    core.GetMainWnd().RefreshMenus(CMainWindow::Refresh::Deferred);
}

void SwitchToProfile(CGUICore& core, const CString& path, bool guest, bool takeLayouts)
{
    // Order matters here. The arrangement is stored and the old profile saved under its old path
    // before the guest flag and path change, and a guest profile is not saved back. If the new
    // file cannot be loaded, DefaultProfilePath is loaded with the same layout choice, while the
    // current path stays the new one.
    if (SameProfilePath(path, core.GetCurrentProfilePath()))
        return;
    if (!core.IsGuest() && !core.GetCurrentProfilePath().IsEmpty()) {
        StoreArrangement(core, CurrentEditModeIndex(core.GetEditModes()));
        SaveProfile(core, core.GetCurrentProfilePath());
    }
    core.SetGuest(guest);
    core.SetCurrentProfilePath(path);
    if (!LoadProfile(core, path, !takeLayouts))
        LoadProfile(core, DefaultProfilePath(core), !takeLayouts);
    ShowProfileName(core);
    // Flags are set in place rather than by rescanning, so the commands' check pointers stay
    // valid.
    for (CKnownProfile& profile : core.GetKnownProfiles())
        profile.m_current = SameProfilePath(profile.m_path, path);
    SwitchToEditMode(core, CurrentEditModeIndex(core.GetEditModes()));
    core.RefreshMenus();
}

void SwitchToProfileCommand(CGUICore& core, int position)
{
    // position is checked against the known list before the chooser opens; a bad index is logged
    // and nothing else happens.
    if (position < 0 || static_cast<size_t>(position) >= core.GetKnownProfiles().size()) {
        KV_ERROR("Neplatny index profilu " << position);
        return;
    }
    ChooseAndSwitch(core, position);
}

void ManageProfiles(CGUICore& core)
{
    CProfilesDialog dialog(core.GetMainWindow(), core);
    const int result = dialog.exec();
    // Rebuilt however the dialog closed, since it may have added, renamed or deleted files. The
    // selected path is then looked up in the rebuilt list, and a path no longer there does
    // nothing.
    RebuildProfileCommands(core);
    ShowProfileName(core);
    if (result == QDialog::Accepted && !dialog.GetSelectedPath().IsEmpty()) {
        const int position = IndexOfKnownProfile(core.GetKnownProfiles(), dialog.GetSelectedPath());
        if (position >= 0)
            ChooseAndSwitch(core, position);
    }
}
