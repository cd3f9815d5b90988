// CMessageChannel: variable-length records from any number of sender processes to one receiver
// process, through a named block of shared memory guarded by named mutexes and events.
//
// A record is any byte sequence whose first 4 bytes hold its total size (little-endian) and whose
// next 4 bytes the channel overwrites with the sender's id. The channel reports its own problems
// as debug-output lines (OutputDebugStringA) in the form "file(line):\tmessage\n", never through
// the trace log, which may be the one sending.
//
// A channel object is not locked: its user serialises the calls (the trace log does so under its
// trace lock). The named mutexes order all processes on the shared block.
#pragma once

#include "platform/namedevent.h"
#include "platform/namedmutex.h"
#include "platform/process.h"
#include "platform/sharedmemory.h"
#include "shared/cstring.h"

#include <cstdint>
#include <functional>
#include <memory>

enum class ChannelRole
{
    Sender,
    Receiver
};

enum class ChannelReport
{
    Verbose,
    Quiet // no debug-output line when there is no receiver (sender) or one already runs (receiver)
};

class CMessageChannel
{
public:
    static constexpr uint32_t kBlockSize = 4094;
    static constexpr uint32_t kBlockHeaderSize = 12;
    // Records of this size and above are refused.
    static constexpr uint32_t kMaxRecordSize = 4082;
    static constexpr uint32_t kRecordHeaderSize = 8; // size and sender id
    static constexpr int kVersion = 1;

    // Stores name and role and opens the channel at once.
    CMessageChannel(const char* name, ChannelRole role, ChannelReport report);
    ~CMessageChannel();
    CMessageChannel(const CMessageChannel&) = delete;
    CMessageChannel& operator=(const CMessageChannel&) = delete;

    // Opens (sender) or creates (receiver) the named objects; true when connected.
    bool Open(ChannelReport report);
    void Close();
    bool IsConnected() const { return m_connected; }

    // Places the record in the shared block, waiting up to timeoutMs (-1: no limit) for room.
    // Fills in the sender id. False when refused, timed out or the channel is (now) closed.
    bool Send(void* record, int timeoutMs);

    // Receiver: waits up to timeoutMs for records, takes every record out of the block, empties it
    // and signals room, then calls onRecord for each well-formed record in order. Returns the
    // number of records handed on; -1 when the channel is not connected as a receiver.
    int Receive(const std::function<void(const uint8_t* record, uint32_t size)>& onRecord,
                int timeoutMs);
    // Receiver: marks the block as abandoned (senders then close) unless senders attached since
    // knownSenders ids were handed out or records are waiting. True when it was marked.
    bool RetireIfIdle(uint32_t knownSenders);

    const CString& GetName() const { return m_name; }
    ChannelRole GetRole() const { return m_role; }
    // Sender: the id the receiver's block gave this sender. Receiver: the next id to hand out.
    uint32_t GetSenderId() const;
    // Sender: the receiver's process id.
    uint32_t GetReceiverProcessId() const { return m_receiverPid; }

private:
    struct Block;
    Block* GetBlock() const;
    void Report(int line, const char* message) const;
    bool OpenSender(ChannelReport report);
    bool OpenReceiver(ChannelReport report);
    bool WaitForRoom(int timeoutMs);

    bool m_connected = false;
    CString m_name;
    ChannelRole m_role;
    Platform::CNamedMutex m_startupMutex;
    Platform::CNamedMutex m_dataMutex;
    Platform::CNamedEvent m_bufferFree;
    Platform::CNamedEvent m_haveMessage;
    Platform::CSharedMemory m_block;
    // Sender only.
    std::unique_ptr<Platform::CProcess> m_receiver;
    uint32_t m_receiverPid = 0;
    uint32_t m_senderId = 0;
};
