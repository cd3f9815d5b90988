#include "guicore/profiles.h"

#include "guicore/guicore.h"

// Profiles are not read or written yet: the environment starts from its defaults.
bool LoadProfile(CGUICore&, const CString&, bool)
{
    return false;
}

bool SaveProfile(CGUICore&, const CString&)
{
    return true;
}

void RebuildProfileCommands(CGUICore&) {}

void SwitchToProfileCommand(CGUICore&, int) {}

void ManageProfiles(CGUICore&) {}
