// User profiles: one user's edit modes, configuration blocks and command settings in a "*.up" file.
#pragma once

#include "guicore/settings/configformat.h"
#include "shared/cstring.h"

#include <vector>

class CGUICore;

// A profile file of the profiles folder.
struct CKnownProfile
{
    CString m_path;
    CString m_name;
    bool m_current = false;
};

// What the core remembers of its settings files between reading and writing them: the blocks last
// read, so that an owner whose save fails keeps its block in the file instead of losing it.
struct CSettingsMemory
{
    CConfigurationFile m_config;
    SettingsBlocks m_profileCallbackBlocks;
    SettingsBlocks m_profilePluginBlocks;
};

// The owners of the callbacks' and plug-ins' blocks (every installed plug-in, active or not).
SettingsBlockOwners CallbackBlockOwners(CGUICore& core);
SettingsBlockOwners PluginBlockOwners(CGUICore& core);

// Whether two profile paths name the same file (canonical paths, compared byte for byte: Linux
// names are case-sensitive).
bool SameProfilePath(const CString& a, const CString& b);

// Reads the profiles folder: every "*.up" file (suffix in any case) except "default.up", by file
// name, its current flag set when it is the current profile.
std::vector<CKnownProfile> ScanProfilesFolder(const CString& folder, const CString& currentPath);

// The user-confirmed change of profile: saves the current one (unless guest or none), loads the
// new one (its layouts only with takeLayouts; the settings folder's "default.up" when it cannot be
// read) and switches to its current edit mode. Nothing happens when path is the current profile.
void SwitchToProfile(CGUICore& core, const CString& path, bool guest, bool takeLayouts);

// The profile manager's file operations. New, copied and imported profiles get a fresh sequential
// UUID as their file name in folder; each returns the new path, or an empty string after logging.
// A new profile starts as a copy of defaultProfile (a bare version-7 profile when there is none)
// named "New Profile".
CString CreateNewProfile(const CString& folder, const CString& defaultProfile);
// The copy is named "Copy of " + the old name.
CString CopyProfile(const CString& path, const CString& folder);
// Only a file that reads as a profile is imported.
CString ImportProfile(const CString& from, const CString& folder);
bool ExportProfile(const CString& path, const CString& to);
// Writes the name into the file (and into the core when it is the current profile).
bool RenameProfile(CGUICore& core, const CString& path, const CString& name);

// The "default.up" the environment falls back to: the program folder's in per-user mode; otherwise
// the settings folder's, or the program folder's while the settings folder has none of its own.
CString DefaultProfilePath(const CGUICore& core);

// Shows the profile's name in its status-bar part, with "G " in front while the guest flag is set.
void ShowProfileName(CGUICore& core);

// Loads a profile; with skipLayouts the edit modes keep their present layouts. Does not switch the
// edit mode (the caller does).
bool LoadProfile(CGUICore& core, const CString& path, bool skipLayouts);

// Saves the current environment into a profile file.
bool SaveProfile(CGUICore& core, const CString& path);

// Rescans the profiles folder and redefines the "Switch to" commands (per-user flag clear only).
void RebuildProfileCommands(CGUICore& core);

// The "Switch to" command of the known profile at position (asks with the profile chooser).
void SwitchToProfileCommand(CGUICore& core, int position);

// The profile manager (command "Manage user profiles").
void ManageProfiles(CGUICore& core);
