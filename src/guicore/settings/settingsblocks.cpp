/*
 * Reads, writes and exchanges the named data blocks in the callback and plug-in sections of the
 * configuration file and of profiles. A section is a run of name, u32 size and bytes, ended by an
 * empty name. ReadBlockSection and WriteBlockSection keep that form, and CollectBlocks and
 * DeliverBlocks move blocks between a section and the owners matched by name, calling each owner's
 * save or load.
 */
#include "guicore/settings/settingsblocks.h"

#include "shared/trace.h"

bool ReadBlockSection(CByteReader& reader, SettingsBlocks& blocks)
{
    for (;;) {
        CString name;
        if (!reader.ReadString(name))
            return false;
        if (name.IsEmpty())
            return true;
        uint32_t size;
        // The size is checked against the remaining bytes before the vector is made, so a damaged
        // size fails instead of allocating past the data.
        if (!reader.ReadU32(size) || size > reader.Remaining())
            return false;
        CSettingsBlock block{name, ByteVector(size)};
        reader.ReadBytes(block.data.data(), size);
        blocks.push_back(std::move(block));
    }
}

void WriteBlockSection(CByteWriter& writer, const SettingsBlocks& blocks)
{
    for (const CSettingsBlock& block : blocks) {
        writer.WriteString(block.name);
        writer.WriteU32(static_cast<uint32_t>(block.data.size()));
        writer.WriteBytes(block.data.data(), block.data.size());
    }
    writer.WriteString(std::string_view());
}

SettingsBlocks CollectBlocks(const SettingsBlockOwners& owners, BlockSection section,
                             bool configFile, const SettingsBlocks& lastLoaded)
{
    SettingsBlocks blocks;
    ByteVector scratch;
    for (const CSettingsBlockOwner& owner : owners) {
        // This owner's name, written first, would read back as the end of the section.
        if (owner.name.IsEmpty()) {
            KV_ERROR("Blok bez jmena nelze ulozit, prazdne jmeno by ukoncilo sekci");
            continue;
        }
        // One buffer is reused for every owner, so it is cleared each time.
        scratch.clear();
        if (!owner.save || !owner.save(scratch, configFile)) {
            if (section == BlockSection::bsCallbacks)
                KV_ERROR("Nepodarilo se ulozit callback configuraci" << owner.name.View());
            else
                KV_ERROR("Nepodarilo se ulozit configuraci pluginu " << owner.name.View());
            // When the save fails or is absent, the block from the last load with this name is
            // written instead; with no such block the owner is left out.
            for (const CSettingsBlock& last : lastLoaded)
                if (last.name == owner.name) {
                    blocks.push_back(last);
                    break;
                }
            continue;
        }
        // An owner that saves zero bytes gets no block.
        if (!scratch.empty())
            blocks.push_back({owner.name, scratch});
    }
    return blocks;
}

void DeliverBlocks(const SettingsBlocks& blocks, const SettingsBlockOwners& owners,
                   BlockSection section, bool configFile)
{
    for (const CSettingsBlock& block : blocks) {
        const CSettingsBlockOwner* found = nullptr;
        // The first owner with the block's name gets it. A block with no owner is skipped and is
        // logged only in the plug-in section.
        for (const CSettingsBlockOwner& owner : owners)
            if (owner.name == block.name) {
                found = &owner;
                break;
            }
        if (!found) {
            if (section == BlockSection::bsPlugins)
                KV_ERROR("Plugin '" << block.name.View() << "' is not installed.");
            continue;
        }
        // An owner without load is still matched, and its block is dropped silently.
        if (found->load)
            found->load(block.data, configFile);
    }
}
