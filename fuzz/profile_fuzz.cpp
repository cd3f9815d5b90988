// Reads arbitrary bytes as a user profile (".up"). A profile that reads must write back (as
// version 7) to one that reads the same; nothing may read outside the input or allocate beyond it.
#include "guicore/settings/profileformat.h"

#include "settingsfuzz.h"

using SettingsFuzz::Check;
using SettingsFuzz::SameBlocks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CProfileContent content;
    if (!ParseProfile(data, size, content))
        return 0;
    Check(content.version >= kOldestProfileVersion && content.version <= kProfileVersion);
    Check(content.name.GetLength() <= kProfileNameFieldSize);
    Check(content.commandSettings.size() <= size / 24);

    const ByteVector written = SerializeProfile(content);
    CProfileContent back;
    Check(ParseProfile(written.data(), written.size(), back));
    Check(back.version == kProfileVersion);
    Check(back.nameOnly == content.nameOnly);
    Check(back.name == CutProfileName(content.name));
    if (content.nameOnly)
        return 0;
    Check(back.modeCount == kProfileEditModeCount);
    for (size_t i = 0; i < content.modeCount; ++i) {
        const CProfileEditMode& a = content.modes[i];
        const CProfileEditMode& b = back.modes[i];
        Check(a.layout == b.layout && a.current == b.current && a.name == b.name);
        Check(a.switchedOffPlugins.size() == b.switchedOffPlugins.size());
    }
    Check(SameBlocks(back.callbackBlocks, content.callbackBlocks));
    Check(SameBlocks(back.pluginBlocks, content.pluginBlocks));
    // Versions before 6 carry no command settings; the rewrite stores what was read.
    Check(back.commandSettings.size() == content.commandSettings.size());
    for (size_t i = 0; i < back.commandSettings.size(); ++i) {
        const CProfileCommandSetting& a = content.commandSettings[i];
        const CProfileCommandSetting& b = back.commandSettings[i];
        Check(a.key == b.key && a.menuVisibility == b.menuVisibility &&
              a.toolbarVisibility == b.toolbarVisibility && a.userHotKey == b.userHotKey &&
              a.keyCode == b.keyCode && a.modifiers == b.modifiers);
    }
    return 0;
}
