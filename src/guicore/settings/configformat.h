// The installation's configuration file "config.bin": which profile was in use, where the profiles
// are kept, the guest flag, and one block per configuration callback and per plug-in.
//
// Layout (little-endian): u32 version (5 written; 3, 4 and 5 read); from version 4 the current
// profile path and the profiles folder (strings) and the guest flag (bool); from version 5 the
// callback section and the plug-in section (settingsblocks.h). A version 3 file predates profiles:
// its whole content is the user's first profile.
#pragma once

#include "guicore/settings/settingsblocks.h"

#include <string>

constexpr uint32_t kConfigFileVersion = 5;
// ZIZIZ_LOCAL_CONFIG is honoured up to this many characters.
constexpr size_t kMaxConfigPathLength = 259;

struct CConfigFileContent
{
    uint32_t version = kConfigFileVersion;
    CString currentProfilePath;
    CString profilesFolder;
    bool guest = false;
    SettingsBlocks callbackBlocks;
    SettingsBlocks pluginBlocks;
};

enum class ConfigParse
{
    cpComplete,   // everything the version holds was read
    cpHeaderOnly, // the header fields were read but the block sections are damaged (no blocks)
    cpFailed,     // unknown version or damaged header: nothing usable
};

// Parses the whole file into content. Block sections are kept only when both are whole.
ConfigParse ParseConfigFile(const uint8_t* data, size_t size, CConfigFileContent& content);
// Always version 5.
ByteVector SerializeConfigFile(const CConfigFileContent& content);

// The path of the configuration file: ZIZIZ_LOCAL_CONFIG when set to 1 to 259 characters, else
// settingsFolder + "/config.bin".
std::string GetConfigFilePath(const std::string& settingsFolder);

// What the configuration file tells the core.
struct CConfigState
{
    CString currentProfilePath;
    CString profilesFolder;
    bool guest = false;
};

enum class ConfigRead
{
    crComplete,   // all of it read and delivered
    crHeaderOnly, // the state was read, the blocks were damaged and none was delivered
    crFailed,     // nothing read; the state is untouched
};

// Reads and writes the configuration file for the core. Remembers the blocks last read so that an
// owner whose save fails keeps its block in the file.
class CConfigurationFile
{
public:
    // Reads the file and on success sets state and hands every block to its owner.
    // A version 3 file is migrated: its content is written to a new profile named by a fresh UUID
    // in the settings folder, which becomes current.
    ConfigRead Read(const std::string& settingsFolder, CConfigState& state,
                    const SettingsBlockOwners& callbacks, const SettingsBlockOwners& plugins);
    bool Write(const std::string& settingsFolder, const CConfigState& state,
               const SettingsBlockOwners& callbacks, const SettingsBlockOwners& plugins);

private:
    SettingsBlocks m_lastCallbackBlocks;
    SettingsBlocks m_lastPluginBlocks;
};
