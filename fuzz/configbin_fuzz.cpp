// Reads arbitrary bytes as "config.bin". A file that reads must write back to a file that reads
// the same; nothing may read outside the input or allocate beyond it.
#include "guicore/settings/configformat.h"

#include "settingsfuzz.h"

using SettingsFuzz::Check;
using SettingsFuzz::SameBlocks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CConfigFileContent content;
    ConfigParse result = ParseConfigFile(data, size, content);
    if (result == ConfigParse::cpFailed)
        return 0;
    size_t total = content.currentProfilePath.GetLength() + content.profilesFolder.GetLength();
    for (const SettingsBlocks* section : {&content.callbackBlocks, &content.pluginBlocks})
        for (const CSettingsBlock& block : *section) {
            Check(!block.name.IsEmpty());
            total += block.name.GetLength() + block.data.size();
        }
    Check(total <= size);
    if (content.version == 3)
        return 0;

    const ByteVector written = SerializeConfigFile(content);
    CConfigFileContent back;
    Check(ParseConfigFile(written.data(), written.size(), back) == ConfigParse::cpComplete);
    Check(back.version == kConfigFileVersion);
    Check(back.currentProfilePath == content.currentProfilePath);
    Check(back.profilesFolder == content.profilesFolder);
    Check(back.guest == content.guest);
    Check(SameBlocks(back.callbackBlocks, content.callbackBlocks));
    Check(SameBlocks(back.pluginBlocks, content.pluginBlocks));
    return 0;
}
