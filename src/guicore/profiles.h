// User profiles: one user's edit modes, configuration blocks and command settings in a "*.up" file.
#pragma once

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
