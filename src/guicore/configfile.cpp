#include "guicore/configfile.h"

#include "guicore/guicore.h"
#include "guicore/settings/configformat.h"

CString ConfigurationFilePath(const CGUICore& core)
{
    return CString(GetConfigFilePath(core.GetSettingsFolder().ToStdString()));
}

bool ReadConfiguration(CGUICore& core)
{
    CConfigState state{core.GetCurrentProfilePath(), core.GetProfilesFolder(), core.IsGuest()};
    const ConfigRead result =
        core.GetSettingsMemory().m_config.Read(core.GetSettingsFolder().ToStdString(), state,
                                               CallbackBlockOwners(core), PluginBlockOwners(core));
    if (result == ConfigRead::crFailed)
        return false;
    // Damaged blocks still leave the header fields: the profile in use and its folder are worth
    // more than the defaults.
    core.SetCurrentProfilePath(state.currentProfilePath);
    core.SetProfilesFolder(state.profilesFolder);
    // Per-user mode has no guest: a flag left by a run without it would silently stop every save.
    if (!core.IsPerUser())
        core.SetGuest(state.guest);
    return true;
}

bool WriteConfiguration(CGUICore& core)
{
    CConfigState state{core.GetCurrentProfilePath(), core.GetProfilesFolder(), core.IsGuest()};
    return core.GetSettingsMemory().m_config.Write(core.GetSettingsFolder().ToStdString(), state,
                                                   CallbackBlockOwners(core),
                                                   PluginBlockOwners(core));
}
