// The command registry: unique identifiers, command records, the user's command settings, hot-key
// conflict rules and the routing of an executed command to its owner.
//
// A plain class without widgets, so that tests drive it through two small interfaces: the host that
// shows the commands (the main window) and the router that reaches the owners (the core).
// User-interface thread only; no lock.
#pragma once

#include "guicore/command.h"

#include <cstdint>
#include <map>
#include <vector>

class CPluginInterface;
class CGUIApplicationInterface;

// What the registry expects of the main window.
class CCommandHostInterface
{
public:
    // Takes a copy of the command with the user's settings applied; false when refused (an
    // identifier it already holds). A key code above 255 is reported and the command kept without
    // hot key. The command with a hot key overwrites that key's hot-key table entry.
    virtual bool AddCommand(const CCommandRecord& command) = 0;
    // Drops the command; clears its hot-key entry when the entry is still its own. False when the
    // host does not hold the identifier.
    virtual bool RemoveCommand(int uniqueId) = 0;
    // The identifier whose hot key is this key code + modifiers, or 0.
    virtual int FindHotKeyCommand(int32_t keyCode, uint32_t modifiers) = 0;

protected:
    ~CCommandHostInterface() = default;
};

// What the registry expects of the core: the owners of commands.
class CCommandRouterInterface
{
public:
    virtual size_t GetPluginCount() = 0;
    virtual CPluginInterface* GetPlugin(size_t index) = 0;
    virtual CGUIApplicationInterface* GetApplicationInterface() = 0;
    // A core command 1 … 18 whose record exists.
    virtual void ExecuteCoreCommand(int uniqueId) = 0;
    // Owner coTogglePlugin: switch plug-in index on or off.
    virtual void TogglePlugin(int index) = 0;
    // Owner coProfile: switch to the known profile at that position.
    virtual void SwitchToProfileCommand(int position) = 0;

protected:
    ~CCommandRouterInterface() = default;
};

class CCommandRegistry
{
public:
    // {owner index, local number}: one entry of the unique-command table.
    struct CEntry
    {
        uint16_t m_owner = coFree;
        int16_t m_local = 0;
    };

    CCommandRegistry(CCommandHostInterface& host, CCommandRouterInterface& router);

    // Every identifier 19 … 32 766 free, every table entry free. Records and settings are kept.
    void ResetIdentifiers();

    // The smallest free identifier, now bound to {owner, local}; 0 (with an Error) when none is
    // free, when local does not fit 16 bits or when the pair is bound already.
    int AllocateId(uint16_t owner, int local);
    // Returns an allocated identifier to the free set; false (Error) for 0 or a free entry.
    bool FreeId(int uniqueId);
    // The identifier of {owner, local}; 0 with an Error when there is none.
    int LookupId(uint16_t owner, int local) const;
    // The table entry of an identifier (m_owner == coFree when unused or out of range).
    CEntry GetEntry(int uniqueId) const;
    size_t GetFreeIdCount() const { return m_freeCount; }

    // Defines a command under an identifier that is already fixed (the core's 1 … 18) or already
    // allocated: stores the record, applies the user's settings, resolves a hot-key conflict and
    // hands the command to the host. On failure nothing of the command is left behind.
    bool DefineWithId(int uniqueId, const CCommandRecord& record);
    // Allocates an identifier for {owner, local} and defines the command; on failure the
    // identifier is freed again.
    bool Define(uint16_t owner, int local, const CCommandRecord& record);
    // Removes the command of {owner, local} from the records and the host and frees its identifier.
    bool Undefine(uint16_t owner, int local);
    // Same, by identifier (the core's own commands keep their fixed identifiers).
    bool UndefineId(int uniqueId);

    // Runs a command: the core's own, a plug-in's (only when active), the application's, a toggle
    // or a profile switch. Invalid identifiers are reported and do nothing.
    void Execute(int uniqueId);
    // Tells the owner of a cfKeyState command that its key went down (true) or up.
    void NotifyKeyState(int uniqueId, bool pressed);

    const CCommandRecord* FindRecord(int uniqueId) const;
    const std::map<int, CCommandRecord>& GetRecords() const { return m_records; }

    // The user's command settings (profile and commands manager).
    const std::map<CString, CCommandSettings>& GetSettings() const { return m_settings; }
    void SetSettings(std::map<CString, CCommandSettings> settings)
    {
        m_settings = std::move(settings);
    }
    const CCommandSettings* FindSettings(const CCommandRecord& record) const;
    // Removes every command from the host and adds it again with the current settings, without the
    // hot-key conflict rules (after a profile load or the commands manager's OK).
    void ReapplyAll();

private:
    std::vector<CEntry> m_table; // indexed by identifier, 0 … 32 766
    std::vector<bool> m_free;    // free[id] for 19 … 32 766
    size_t m_freeCount = 0;
    int m_lowestFree = kFirstFreeCommandId; // no free identifier below this one
    std::map<std::pair<uint16_t, int16_t>, int> m_ids;
    std::map<int, CCommandRecord> m_records;
    std::map<CString, CCommandSettings> m_settings;

    CCommandHostInterface& m_host;
    CCommandRouterInterface& m_router;

    void ReportInvalid(int uniqueId) const;
    // The plug-in that owns a plug-in command, when it exists (else reported as invalid) and is
    // active (else reported); null otherwise.
    CPluginInterface* ActivePluginOf(const CEntry& entry, int uniqueId) const;
    bool IsUserDefined(const CCommandRecord& record) const;
};
