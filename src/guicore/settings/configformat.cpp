/*
 * Reads and writes the installation's configuration file. ParseConfigFile turns bytes into a
 * CConfigFileContent, and SerializeConfigFile writes one back, always at kConfigFileVersion.
 * CConfigurationFile::Read loads the file through ReadSettingsFile, turns a version 3 file into a
 * new profile, copies the header into the caller's CConfigState and hands each block to its owner.
 * Write asks the owners for fresh blocks and replaces the file. Read keeps the blocks it delivered
 * in m_lastCallbackBlocks and m_lastPluginBlocks, and Write falls back on them for any owner whose
 * save fails.
 */
#include "guicore/settings/configformat.h"

#include "guicore/settings/settingsfile.h"
#include "platform/uuid.h"
#include "shared/trace.h"

#include <cstdlib>
#include <cstring>

ConfigParse ParseConfigFile(const uint8_t* data, size_t size, CConfigFileContent& content)
{
    CByteReader reader(data, size);
    // Parsing goes into a local, so content is assigned only on success; on cpFailed the caller's
    // content is left as it was.
    CConfigFileContent parsed;
    if (!reader.ReadU32(parsed.version))
        return ConfigParse::cpFailed;
    // Nothing past the version is read for version 3, because its bytes are a whole profile that
    // Read copies out; the header fields stay empty.
    if (parsed.version == 3) {
        content = std::move(parsed);
        return ConfigParse::cpComplete;
    }
    if (parsed.version != 4 && parsed.version != 5)
        return ConfigParse::cpFailed;
    if (!reader.ReadString(parsed.currentProfilePath) ||
        !reader.ReadString(parsed.profilesFolder) || !reader.ReadBool(parsed.guest))
        return ConfigParse::cpFailed;
    if (parsed.version == 4) {
        content = std::move(parsed);
        return ConfigParse::cpComplete;
    }
    // The sections are read in order, and when the callback section fails the && skips the plug-in
    // section. Either failure clears both lists, so a half-read section never reaches an owner.
    bool whole = ReadBlockSection(reader, parsed.callbackBlocks) &&
                 ReadBlockSection(reader, parsed.pluginBlocks);
    if (!whole) {
        parsed.callbackBlocks.clear();
        parsed.pluginBlocks.clear();
    }
    content = std::move(parsed);
    return whole ? ConfigParse::cpComplete : ConfigParse::cpHeaderOnly;
}

ByteVector SerializeConfigFile(const CConfigFileContent& content)
{
    ByteVector bytes;
    CByteWriter writer(bytes);
    // The version written ignores content.version. A file read as version 4 is written back as
    // version 5, with both sections appended.
    writer.WriteU32(kConfigFileVersion);
    writer.WriteString(content.currentProfilePath);
    writer.WriteString(content.profilesFolder);
    writer.WriteBool(content.guest);
    WriteBlockSection(writer, content.callbackBlocks);
    WriteBlockSection(writer, content.pluginBlocks);
    return bytes;
}

std::string GetConfigFilePath(const std::string& settingsFolder)
{
    // Read and Write both go through here, so the variable redirects both of them. A value over
    // kMaxConfigPathLength, for example 300 characters, is ignored and the default path is used.
    if (const char* value = std::getenv("ZIZIZ_LOCAL_CONFIG")) {
        size_t length = std::strlen(value);
        if (length >= 1 && length <= kMaxConfigPathLength)
            return value;
    }
    return settingsFolder + "/config.bin";
}

ConfigRead CConfigurationFile::Read(const std::string& settingsFolder, CConfigState& state,
                                    const SettingsBlockOwners& callbacks,
                                    const SettingsBlockOwners& plugins)
{
    const std::string path = GetConfigFilePath(settingsFolder);
    ByteVector bytes;
    switch (ReadSettingsFile(path, bytes)) {
    case SettingsFileRead::sfrOk:
        break;
    case SettingsFileRead::sfrNotFound:
        // No file yet is the first start, not a fault: the defaults apply.
        KV_INFO("Nepodarilo se otevrit " << path);
        return ConfigRead::crFailed;
    case SettingsFileRead::sfrOpenFailed:
        KV_ERROR("Nepodarilo se otevrit " << path);
        return ConfigRead::crFailed;
    case SettingsFileRead::sfrSizeFailed:
        KV_ERROR("Nepodarilo se ziskat velikost souboru " << path);
        return ConfigRead::crFailed;
    case SettingsFileRead::sfrReadFailed:
        KV_ERROR("Nepodarilo se precist konfiguraci ze souboru " << path);
        return ConfigRead::crFailed;
    }

    CConfigFileContent content;
    ConfigParse parse = ParseConfigFile(bytes.data(), bytes.size(), content);
    if (parse == ConfigParse::cpFailed) {
        KV_ERROR("Konfigurace " << path << " je poskozena nebo ma neznamou verzi");
        return ConfigRead::crFailed;
    }

    // This case is handled before any state field is set from content, because a version 3 content
    // has no header fields; state.guest keeps the caller's value.
    if (content.version == 3) {
        // The old file was the user's settings: they become the first profile. The bytes that
        // were read are what is copied, wherever the variable pointed.
        const std::string profilePath =
            settingsFolder + "/" + Platform::UuidToString(Platform::CreateSequentialUuid()) + ".up";
        // On failure the state is untouched and config.bin has not been changed, so the next Read
        // tries the migration again.
        if (WriteSettingsFile(profilePath, bytes) != SettingsFileWrite::sfwOk) {
            KV_ERROR("Nepodarilo se zapsat profile do " << profilePath);
            return ConfigRead::crFailed;
        }
        state.currentProfilePath = CString(profilePath);
        state.profilesFolder = CString(settingsFolder);
        // config.bin itself is not rewritten here; it stays at version 3 until Write replaces it.
        return ConfigRead::crComplete;
    }

    state.currentProfilePath = content.currentProfilePath;
    state.profilesFolder = content.profilesFolder;
    state.guest = content.guest;
    // The header state is still applied, but the remembered blocks keep their earlier contents and
    // no owner is called.
    if (parse == ConfigParse::cpHeaderOnly) {
        KV_ERROR("Bloky konfigurace v " << path << " jsou poskozene, nepouziji se");
        return ConfigRead::crHeaderOnly;
    }
    // Kept so that Write can fall back on them for owners whose save fails.
    m_lastCallbackBlocks = content.callbackBlocks;
    m_lastPluginBlocks = content.pluginBlocks;
    // The true passed as configFile tells each owner's load that the block comes from the
    // configuration file.
    DeliverBlocks(content.callbackBlocks, callbacks, BlockSection::bsCallbacks, true);
    DeliverBlocks(content.pluginBlocks, plugins, BlockSection::bsPlugins, true);
    return ConfigRead::crComplete;
}

bool CConfigurationFile::Write(const std::string& settingsFolder, const CConfigState& state,
                               const SettingsBlockOwners& callbacks,
                               const SettingsBlockOwners& plugins)
{
    CConfigFileContent content;
    content.currentProfilePath = state.currentProfilePath;
    content.profilesFolder = state.profilesFolder;
    content.guest = state.guest;
    // An owner whose save fails keeps the block last read here, and an owner that saves nothing is
    // left out.
    content.callbackBlocks =
        CollectBlocks(callbacks, BlockSection::bsCallbacks, true, m_lastCallbackBlocks);
    content.pluginBlocks =
        CollectBlocks(plugins, BlockSection::bsPlugins, true, m_lastPluginBlocks);

    const std::string path = GetConfigFilePath(settingsFolder);
    // The file is written whole with both sections. A file whose blocks were damaged is therefore
    // replaced by one that holds only what the owners saved.
    switch (WriteSettingsFile(path, SerializeConfigFile(content))) {
    case SettingsFileWrite::sfwOk:
        return true;
    case SettingsFileWrite::sfwOpenFailed:
        KV_ERROR("Nepodarilo se otevrit " << path << " pro zapis");
        return false;
    case SettingsFileWrite::sfwWriteFailed:
        KV_ERROR("Nepodarilo se zapsat konfiguraci do " << path);
        return false;
    }
    return false;
}
