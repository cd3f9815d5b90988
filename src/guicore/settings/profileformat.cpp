/*
 * Converts user profile files between bytes and CProfileContent, and reads or rewrites just a
 * profile's name. ParseProfile reads the fields in file order with a CByteReader through the local
 * Read helpers, and SerializeProfile writes the same order for a chosen version, so the two must
 * change together. ReadProfileName reads only the version and the name field with POSIX calls, so
 * a folder scan does not load whole files. WriteProfileName loads the whole file, patches the name
 * field in place (or reparses a version 3 file) and writes it back through WriteSettingsFile.
 */
#include "guicore/settings/profileformat.h"

#include "guicore/settings/settingsfile.h"
#include "shared/trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The smallest command-settings record: an empty key and five u32 values. A count is checked
// against it before anything is reserved.
constexpr size_t kMinCommandSettingSize = 4 + 5 * 4;

// ParseProfile and SerializeProfile both take the mode count from here, so reading and writing
// agree for each version.
size_t ModeCountOfVersion(uint32_t version)
{
    return version <= 4 ? 6 : kProfileEditModeCount;
}

bool ReadNameField(CByteReader& reader, CString& name)
{
    char field[kProfileNameFieldSize];
    if (!reader.ReadBytes(field, sizeof field))
        return false;
    // The field need not hold a zero: the name then takes all 50 bytes and no more.
    const void* zero = std::memchr(field, 0, sizeof field);
    size_t length =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : sizeof field;
    name = CString(field, length);
    return true;
}

void WriteNameField(CByteWriter& writer, const CString& name)
{
    // Zero-filled, and CutProfileName leaves at most 49 bytes, so at least one zero always ends a
    // written name.
    char field[kProfileNameFieldSize] = {};
    CString cut = CutProfileName(name);
    std::memcpy(field, cut.c_str(), cut.GetLength());
    writer.WriteBytes(field, sizeof field);
}

bool ReadMode(CByteReader& reader, uint32_t version, size_t index, CProfileEditMode& mode)
{
    // The length is checked against the remaining bytes before the resize. A damaged length
    // therefore fails instead of growing the layout past the file, and the ReadBytes that follows
    // cannot run short.
    uint32_t layoutLength;
    if (!reader.ReadU32(layoutLength) || layoutLength > reader.Remaining())
        return false;
    mode.layout.resize(layoutLength);
    reader.ReadBytes(mode.layout.data(), layoutLength);
    // Names are read up to the empty string that ends the list; if the data ends before that
    // string, the mode fails.
    for (;;) {
        CString plugin;
        if (!reader.ReadString(plugin))
            return false;
        if (plugin.IsEmpty())
            break;
        mode.switchedOffPlugins.push_back(plugin);
    }
    if (!reader.ReadBool(mode.current))
        return false;
    // Files before version 7 store no mode name, so the default is used, for example "Edit Mode 0"
    // for index 9.
    if (version >= 7)
        return reader.ReadString(mode.name);
    mode.name = DefaultEditModeName(index);
    return true;
}

bool ReadCommandSettings(CByteReader& reader, std::vector<CProfileCommandSetting>& settings)
{
    uint32_t count;
    // The remaining bytes divided by the 24-byte minimum bound the count before reserve. With 100
    // bytes left at most 4 records fit, so a count of 5 fails at once.
    if (!reader.ReadU32(count) || count > reader.Remaining() / kMinCommandSettingSize)
        return false;
    settings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CProfileCommandSetting s;
        uint32_t userHotKey;
        if (!reader.ReadString(s.key) || !reader.ReadU32(s.menuVisibility) ||
            !reader.ReadU32(s.toolbarVisibility) || !reader.ReadU32(userHotKey) ||
            !reader.ReadU32(s.keyCode) || !reader.ReadU32(s.modifiers))
            return false;
        // The flag was stored as a one-byte boolean widened to four bytes.
        s.userHotKey = (userHotKey & 0xFF) != 0;
        settings.push_back(std::move(s));
    }
    return true;
}

} // namespace

CString DefaultEditModeName(size_t index)
{
    // Index 2 gives "Edit Mode 3", index 8 gives "Edit Mode 9", and any index from 9 up gives
    // "Edit Mode 0".
    return CString::Formatted("Edit Mode %d", index < 9 ? static_cast<int>(index) + 1 : 0);
}

CString CutProfileName(const CString& name)
{
    std::string_view text = name.View();
    // Anything after an embedded zero is dropped, because on reading the field's first zero ends
    // the name.
    text = text.substr(0, text.find('\0'));
    if (text.size() <= kMaxProfileNameLength)
        return CString(text);
    // Take a 60-byte name whose byte 49 continues a character that starts at byte 48: cut backs
    // off to 48, and the result keeps 48 bytes.
    size_t cut = kMaxProfileNameLength;
    // Back off over UTF-8 continuation bytes so that no character is cut in half.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return CString(text.substr(0, cut));
}

bool ParseProfile(const uint8_t* data, size_t size, CProfileContent& content)
{
    CByteReader reader(data, size);
    CProfileContent parsed;
    if (!reader.ReadU32(parsed.version) || parsed.version < kOldestProfileVersion ||
        parsed.version > kProfileVersion)
        return false;
    if (parsed.version == 3)
        parsed.name = "Nameless Profile";
    else if (!ReadNameField(reader, parsed.name))
        return false;
    // Default names are set for all ten modes first, so modes beyond modeCount also have names.
    for (size_t i = 0; i < kProfileEditModeCount; ++i)
        parsed.modes[i].name = DefaultEditModeName(i);
    // A name-only file yields modeCount 0, and SerializeProfile writes such content back as the
    // version and the name alone.
    if (reader.AtEnd()) {
        parsed.nameOnly = true;
        parsed.modeCount = 0;
        content = std::move(parsed);
        return true;
    }
    parsed.modeCount = ModeCountOfVersion(parsed.version);
    // Any damaged mode fails the whole parse, and content stays untouched because parsed is local.
    for (size_t i = 0; i < parsed.modeCount; ++i)
        if (!ReadMode(reader, parsed.version, i, parsed.modes[i]))
            return false;
    if (!ReadBlockSection(reader, parsed.callbackBlocks) ||
        !ReadBlockSection(reader, parsed.pluginBlocks))
        return false;
    if (parsed.version >= 6 && !ReadCommandSettings(reader, parsed.commandSettings))
        return false;
    content = std::move(parsed);
    return true;
}

ByteVector SerializeProfile(const CProfileContent& content, uint32_t version)
{
    ByteVector bytes;
    CByteWriter writer(bytes);
    writer.WriteU32(version);
    // Version 3 has no name field, so serializing to it drops the name.
    if (version >= 4)
        WriteNameField(writer, content.name);
    if (content.nameOnly)
        return bytes;
    // Only the modes the target version holds are written; serializing to version 4 or lower drops
    // modes 6 to 9.
    for (size_t i = 0; i < ModeCountOfVersion(version); ++i) {
        const CProfileEditMode& mode = content.modes[i];
        writer.WriteU32(static_cast<uint32_t>(mode.layout.size()));
        writer.WriteBytes(mode.layout.data(), mode.layout.size());
        // Empty names are skipped because an empty string ends the list, and writing one would cut
        // the list short on reading.
        for (const CString& plugin : mode.switchedOffPlugins)
            if (!plugin.IsEmpty())
                writer.WriteString(plugin);
        writer.WriteString(std::string_view());
        writer.WriteBool(mode.current);
        if (version >= 7)
            writer.WriteString(mode.name);
    }
    WriteBlockSection(writer, content.callbackBlocks);
    WriteBlockSection(writer, content.pluginBlocks);
    if (version >= 6) {
        writer.WriteU32(static_cast<uint32_t>(content.commandSettings.size()));
        for (const CProfileCommandSetting& s : content.commandSettings) {
            writer.WriteString(s.key);
            writer.WriteU32(s.menuVisibility);
            writer.WriteU32(s.toolbarVisibility);
            // Written as 0 or 1; on reading only the lowest byte counts.
            writer.WriteU32(s.userHotKey ? 1 : 0);
            writer.WriteU32(s.keyCode);
            writer.WriteU32(s.modifiers);
        }
    }
    return bytes;
}

bool ReadProfileName(const std::string& path, CString& name)
{
    // Only the first 54 bytes are read. The loop repeats on short reads and on EINTR, and stops at
    // end of file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        KV_ERROR("Nepodarilo se otevrit " << path);
        return false;
    }
    uint8_t head[kProfileNameOffset + kProfileNameFieldSize];
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            KV_ERROR("Chyba pri pristupu k souboru " << path);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // got may be below 54 for a short file. ReadNameField then fails when fewer than 50 bytes
    // follow the version.
    CByteReader reader(head, got);
    uint32_t version;
    if (!reader.ReadU32(version)) {
        KV_ERROR("Chyba pri pristupu k souboru " << path);
        return false;
    }
    if (version == 3) {
        name = "Nameless Profile";
        return true;
    }
    if (!ReadNameField(reader, name)) {
        KV_ERROR("Chyba cteni k souboru " << path);
        return false;
    }
    return true;
}

bool WriteProfileName(const std::string& path, const CString& name)
{
    ByteVector bytes;
    // The whole file is read, because WriteSettingsFile replaces the whole file.
    switch (ReadSettingsFile(path, bytes)) {
    case SettingsFileRead::sfrOk:
        break;
    case SettingsFileRead::sfrNotFound:
    case SettingsFileRead::sfrOpenFailed:
        KV_ERROR("Nepodarilo se otevrit " << path);
        return false;
    default:
        KV_ERROR("Chyba pri pristupu k souboru " << path);
        return false;
    }
    CByteReader reader(bytes);
    uint32_t version;
    if (!reader.ReadU32(version)) {
        KV_ERROR("Chyba pri pristupu k souboru " << path);
        return false;
    }
    if (version == 3) {
        // Version 3 has no name field: writing one at its offset would overwrite the first mode.
        CProfileContent content;
        if (!ParseProfile(bytes.data(), bytes.size(), content)) {
            KV_ERROR("Chyba pri pristupu k souboru " << path);
            return false;
        }
        content.name = name;
        bytes = SerializeProfile(content);
    } else {
        // The size check keeps the memcpy inside the buffer: every version except 3 needs at least
        // 54 bytes here.
        if (bytes.size() < kProfileNameOffset + kProfileNameFieldSize) {
            KV_ERROR("Chyba pri pristupu k souboru " << path);
            return false;
        }
        ByteVector field;
        CByteWriter writer(field);
        WriteNameField(writer, name);
        // Only the 50 name bytes change; every byte after them stays as it was.
        std::memcpy(bytes.data() + kProfileNameOffset, field.data(), field.size());
    }
    if (WriteSettingsFile(path, bytes) != SettingsFileWrite::sfwOk) {
        KV_ERROR("Chyba zapisu do souboru " << path);
        return false;
    }
    return true;
}
