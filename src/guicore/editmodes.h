// Edit modes: ten named arrangements of switched-on plug-ins and window layouts, one current.
#pragma once

#include "shared/bytevector.h"
#include "shared/cstring.h"

#include <array>
#include <vector>

class CGUICore;

inline constexpr int kEditModeCount = 10;

struct CEditMode
{
    ByteVector m_layout;                // the main window's layout record; empty: none stored yet
    std::vector<CString> m_switchedOff; // names of the plug-ins that are off in this mode
    bool m_current = false;
    CString m_name; // "Edit Mode %d" with 1 … 9, and 0 for the tenth
};

using CEditModes = std::array<CEditMode, kEditModeCount>;

// The ten modes with their default names, mode 1 current.
CEditModes DefaultEditModes();

// The first mode whose current flag is set (0 when none is).
int CurrentEditModeIndex(const CEditModes& modes);

// Activates every plug-in the mode does not list and deactivates the listed ones (in index order,
// "Activating plugin %s..." on the splash), applies the mode's layout (or the default arrangement)
// and shows its name in its status-bar part.
void SwitchToEditMode(CGUICore& core, int index);

// Stores which plug-ins are off and the main window's layout into the mode. Returns true.
bool StoreArrangement(CGUICore& core, int index);

// The switch command of mode index (0 … 9): nothing when it is current; otherwise store the
// current arrangement, switch, move the current flag and refresh the menus.
void RunEditModeCommand(CGUICore& core, int index);

// The names dialog (command "Manage edit modes").
void ManageEditModes(CGUICore& core);
