// The block sections that the configuration file and the user profiles share: one opaque block per
// configuration callback of the application and per plug-in, each a name, a size and the owner's
// bytes, the section ended by an empty name.
#pragma once

#include "shared/bytevector.h"
#include "shared/cstring.h"

#include <functional>
#include <vector>

struct CSettingsBlock
{
    CString name;
    ByteVector data;
};
using SettingsBlocks = std::vector<CSettingsBlock>;

// Reads blocks up to and including the empty name that ends the section. False on a short read;
// blocks then holds what was read before the damage (callers that load transactionally drop it).
bool ReadBlockSection(CByteReader& reader, SettingsBlocks& blocks);
void WriteBlockSection(CByteWriter& writer, const SettingsBlocks& blocks);

// An owner of one block: a configuration callback of the application or a plug-in. The flag
// passed to both functions is true for the configuration file and false for a user profile.
struct CSettingsBlockOwner
{
    CString name;
    std::function<bool(const ByteVector& data, bool configFile)> load;
    std::function<bool(ByteVector& data, bool configFile)> save;
};
using SettingsBlockOwners = std::vector<CSettingsBlockOwner>;

enum class BlockSection
{
    bsCallbacks,
    bsPlugins,
};

// Asks every owner for its block. An owner whose save fails keeps the block it last loaded from
// lastLoaded (its settings are not lost for one failed save); an owner that saves nothing leaves no
// block; an owner with an empty name is skipped, since its name would end the section.
SettingsBlocks CollectBlocks(const SettingsBlockOwners& owners, BlockSection section,
                             bool configFile, const SettingsBlocks& lastLoaded);

// Hands every block to the owner of that name. A plug-in block without its plug-in is reported;
// a callback block without its callback is skipped quietly.
void DeliverBlocks(const SettingsBlocks& blocks, const SettingsBlockOwners& owners,
                   BlockSection section, bool configFile);
