/*
 * Moves variable-length records from sender processes to one receiver through a fixed-size shared
 * block whose header holds the receiver's pid, the next sender id and the fill level. The receiver
 * creates the named objects and holds the startup mutex until the block is initialised. A sender
 * locks that mutex to attach, then takes an id and the receiver's pid. Send appends under the data
 * mutex, and on the empty-to-non-empty transition it sets have-message and resets room. Receive
 * copies the block out, empties it, signals room and frames the copy outside the lock.
 */
#include "shared/messages.h"

#include "platform/debugoutput.h"
#include "platform/thread.h"
#include "shared/trace.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// Layout of the shared block. Every field may have been written by another process, possibly a
// faulty or hostile one, so the code reads it once and checks it before use.
struct __attribute__((packed)) CMessageChannel::Block
{
    // Set to 0 by RetireIfIdle. A sender seeing any pid other than the one it attached to closes.
    uint32_t receiverPid;
    // Advanced by each attaching sender. RetireIfIdle compares it with the receiver's count to
    // detect newcomers.
    uint32_t nextSenderId;
    uint32_t bytesInUse; // counted from the start of the block; 12 when empty
    // Records sit back to back, each starting with its 4-byte size. Packing matters: without it
    // the 4094-byte struct would be padded to 4096.
    uint8_t records[kBlockSize - kBlockHeaderSize];
};

namespace {

constexpr int kRoomPollMs = 20; // how often a waiting sender looks whether the receiver ended

// Copies instead of dereferencing, because records start at arbitrary byte offsets and may be
// unaligned.
uint32_t ReadU32(const void* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Holds a named mutex for a scope.
class CMutexHold
{
public:
    // Treats an abandoned mutex (its owner died holding it) as held. Any other failure leaves Held
    // false, and Release then does nothing.
    explicit CMutexHold(Platform::CNamedMutex& mutex) : m_mutex(mutex)
    {
        Platform::LockResult r = mutex.Lock();
        // An owner that died mid-update leaves the block to the checks made on every read.
        m_held = r == Platform::LockResult::Acquired || r == Platform::LockResult::Abandoned;
    }
    ~CMutexHold() { Release(); }
    CMutexHold(const CMutexHold&) = delete;
    CMutexHold& operator=(const CMutexHold&) = delete;
    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held)
            m_mutex.Unlock();
        m_held = false;
    }

private:
    Platform::CNamedMutex& m_mutex;
    bool m_held = false;
};

} // namespace

// A null name becomes empty. The channel opens during construction, and IsConnected reports
// whether that worked.
CMessageChannel::CMessageChannel(const char* name, ChannelRole role, ChannelReport report)
    : m_name(name ? name : ""), m_role(role)
{
    Open(report);
}

CMessageChannel::~CMessageChannel()
{
    Close();
}

CMessageChannel::Block* CMessageChannel::GetBlock() const
{
    static_assert(sizeof(Block) == kBlockSize);
    return static_cast<Block*>(m_block.Data());
}

void CMessageChannel::Report(int line, const char* message) const
{
    char text[512];
    std::snprintf(text, sizeof text, "%s(%d):\t%s\n", KvSourceName(__FILE__), line, message);
    OutputDebugStringA(text);
}

// A receiver reads the shared counter on each call, so the value grows as senders attach. It
// answers 0 without a mapped block.
uint32_t CMessageChannel::GetSenderId() const
{
    if (m_role == ChannelRole::Sender)
        return m_senderId;
    Block* block = GetBlock();
    return block ? block->nextSenderId : 0;
}

// Closing first lets Open reconnect an open object. Closing again on failure releases whatever the
// failed attempt opened.
bool CMessageChannel::Open(ChannelReport report)
{
    Close();
    m_connected = m_role == ChannelRole::Sender ? OpenSender(report) : OpenReceiver(report);
    if (!m_connected)
        Close();
    return m_connected;
}

// Opens rather than creates, so a missing startup mutex means no receiver exists. Locking it waits
// until the receiver, which created it owned, has finished initialising. Quiet mode silences only
// the no-receiver message.
bool CMessageChannel::OpenSender(ChannelReport report)
{
    const std::string name = m_name.ToStdString();
    if (!m_startupMutex.Open(name + " - Startup Mutex")) {
        if (report != ChannelReport::Quiet)
            Report(__LINE__, "Nemohu otevrit startovni mutex -- server zrejmne jeste nebezi.");
        return false;
    }
    // Unlike CMutexHold, only a clean acquisition is accepted here; an abandoned startup mutex
    // makes the attach fail.
    if (m_startupMutex.Lock() != Platform::LockResult::Acquired)
        return false;
    bool ok = false;
    if (!m_dataMutex.Open(name + " - Data Mutex")) {
        Report(__LINE__, "Nemohu vytvorit datovy mutex.");
    } else if (!m_bufferFree.Open(name + " - Buffer Full") ||
               !m_haveMessage.Open(name + " - Have Message")) {
        Report(__LINE__, "Nemohu vytvorit event.");
    } else if (!m_block.Open(
                   CString::Formatted("%s - Buffer v%d", name.c_str(), kVersion).ToStdString(),
                   kBlockSize)) {
        Report(__LINE__, "Nemohu vytvorit file mapping.");
    } else {
        CMutexHold hold(m_dataMutex);
        if (!hold.Held()) {
            Report(__LINE__, "Nemohu vstoupit do kriticke sekce.");
        } else {
            Block* block = GetBlock();
            // The pid lets Send detect a changed receiver and lets WaitForRoom watch the receiver
            // process.
            m_receiverPid = block->receiverPid;
            m_receiver = Platform::CProcess::Open(static_cast<pid_t>(m_receiverPid));
            if (!m_receiver) {
                hold.Release();
                Report(__LINE__, "Nemohu ziskat handle prijemce.");
            } else {
                // Taking and advancing the counter under the data mutex gives concurrent attaches
                // distinct ids.
                m_senderId = block->nextSenderId++;
                ok = true;
            }
        }
    }
    // Every path that locked it releases it so the next sender can attach. A sender keeps no
    // handle to it.
    m_startupMutex.Unlock();
    m_startupMutex.Close();
    return ok;
}

bool CMessageChannel::OpenReceiver(ChannelReport report)
{
    const std::string name = m_name.ToStdString();
    // Created owned, so attaching senders block until the Unlock at the end of this function.
    if (!m_startupMutex.Create(name + " - Startup Mutex", Platform::MutexOwnership::Owned)) {
        Report(__LINE__, "Nemohu vytvorit startovni mutex.");
        return false;
    }
    // An existing startup mutex means another receiver is running, so this one gives up.
    if (m_startupMutex.AlreadyExisted()) {
        if (report != ChannelReport::Quiet) {
            CString text = CString("Prijemce '") + m_name + "' uz bezi.";
            Report(__LINE__, text.c_str());
        }
        return false;
    }
    bool ok = false;
    // The events are manual-reset: they stay set until reset, so one Set releases every waiting
    // sender.
    if (!m_dataMutex.Create(name + " - Data Mutex", Platform::MutexOwnership::NotOwned)) {
        Report(__LINE__, "Nemohu vytvorit datovy mutex.");
    } else if (!m_bufferFree.Create(name + " - Buffer Full", Platform::EventReset::Manual) ||
               !m_haveMessage.Create(name + " - Have Message", Platform::EventReset::Manual)) {
        Report(__LINE__, "Nemohu vytvorit event.");
    } else if (!m_block.Create(
                   CString::Formatted("%s - Buffer v%d", name.c_str(), kVersion).ToStdString(),
                   kBlockSize)) {
        Report(__LINE__, "Nemohu vytvorit file mapping.");
    } else {
        CMutexHold hold(m_dataMutex);
        if (!hold.Held()) {
            Report(__LINE__, "Nemohu vstoupit do kriticke sekce.");
        } else {
            Block* block = GetBlock();
            // Resets the header to an empty block owned by this process, where a level of 12 means
            // no records. Room is set and have-message cleared to match.
            block->receiverPid = Platform::GetCurrentProcessId();
            block->nextSenderId = 0;
            block->bytesInUse = kBlockHeaderSize;
            m_bufferFree.Set();
            m_haveMessage.Reset();
            ok = true;
        }
    }
    // The startup mutex stays open for the receiver's life: its existence says a receiver runs.
    m_startupMutex.Unlock();
    return ok;
}

void CMessageChannel::Close()
{
    m_connected = false;
    m_receiver.reset();
    m_block.Close();
    m_haveMessage.Close();
    m_bufferFree.Close();
    m_dataMutex.Close();
    m_startupMutex.Close();
}

// Polls in slices of kRoomPollMs so that a dead receiver is noticed. With timeoutMs 50 it waits
// 20, 20 and 10 ms. With -1 it loops until room appears or the receiver ends. With 0 it fails
// right after the liveness check. Only a dead receiver closes the channel.
bool CMessageChannel::WaitForRoom(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (m_receiver->HasEnded()) {
            Close();
            return false;
        }
        int slice = kRoomPollMs;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return false; // time-out: the channel stays open
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        if (m_bufferFree.Wait(slice))
            return true;
    }
}

// Sizes of kMaxRecordSize and above, or below 8, are refused. The caller's record has its id field
// overwritten.
bool CMessageChannel::Send(void* record, int timeoutMs)
{
    if (!m_connected || m_role != ChannelRole::Sender || !record)
        return false;
    const uint32_t size = ReadU32(record);
    if (size >= kMaxRecordSize) {
        Report(__LINE__, "Zprava je prisis velka");
        return false;
    }
    if (size < kRecordHeaderSize) {
        // Too short to carry the sender id: writing it would run past the record.
        Report(__LINE__, "Neplatna velikost zpravy");
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // Each pass retakes the mutex and rereads the header, which others may have changed during the
    // wait.
    for (bool waitedWithoutRoom = false;;) {
        CMutexHold hold(m_dataMutex);
        if (!hold.Held()) {
            Report(__LINE__, "Nemohu vstoupit do kriticke sekce pri odesilani zpravy.");
            Close();
            return false;
        }
        Block* block = GetBlock();
        if (block->receiverPid != m_receiverPid) {
            // Another receiver took over (or the receiver retired): this sender is done.
            hold.Release();
            Close();
            return false;
        }
        // The level is read once, and any value outside 12 to 4094 closes the channel.
        const uint32_t used = block->bytesInUse;
        if (used < kBlockHeaderSize || used > kBlockSize) {
            hold.Release();
            Report(__LINE__, "Sdileny blok je poskozen.");
            Close();
            return false;
        }
        // For example, with used 12 and size 100 the record occupies offsets 12 to 111 and the
        // level becomes 112.
        if (size <= kBlockSize - used) {
            std::memcpy(static_cast<uint8_t*>(record) + 4, &m_senderId, 4);
            std::memcpy(reinterpret_cast<uint8_t*>(block) + used, record, size);
            // Only the first record into an empty block signals. Resetting room makes senders
            // whose records don't fit wait until Receive empties the block.
            if (used == kBlockHeaderSize) {
                m_haveMessage.Set();
                m_bufferFree.Reset();
            }
            block->bytesInUse = used + size;
            return true;
        }
        // Released before waiting so the receiver can take the mutex and drain the block.
        hold.Release();
        if (waitedWithoutRoom) {
            // The buffer-free event said room but there was none (a block written by something
            // other than a well-behaved receiver): do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // -1 keeps WaitForRoom unlimited. An elapsed deadline passes 0, which makes it return
        // false at once.
        int left = -1;
        if (timeoutMs >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                          .count();
            left = ms > 0 ? static_cast<int>(ms) : 0;
        }
        if (!WaitForRoom(left))
            return false;
        waitedWithoutRoom = true;
    }
}

// Callbacks run after the mutex is released, so a slow onRecord does not stall senders.
int CMessageChannel::Receive(const std::function<void(const uint8_t*, uint32_t)>& onRecord,
                             int timeoutMs)
{
    if (!m_connected || m_role != ChannelRole::Receiver)
        return -1;
    // A time-out gives 0, the same result as a block without valid records.
    if (!m_haveMessage.Wait(timeoutMs))
        return 0;
    uint8_t copy[kBlockSize - kBlockHeaderSize];
    uint32_t length = 0;
    {
        CMutexHold hold(m_dataMutex);
        if (!hold.Held())
            return 0;
        Block* block = GetBlock();
        const uint32_t used = block->bytesInUse;
        // A size outside the block is not trusted: whatever it claims is dropped.
        if (used > kBlockHeaderSize && used <= kBlockSize) {
            length = used - kBlockHeaderSize;
            std::memcpy(copy, block->records, length);
        }
        block->bytesInUse = kBlockHeaderSize;
        m_haveMessage.Reset();
        m_bufferFree.Set();
    }
    int count = 0;
    // offset only grows by sizes already checked against length - offset, so the unsigned
    // subtraction cannot wrap. For example, length 30 with records of 12 and 10 bytes reads them
    // at 0 and 12, and the 8 bytes at 22 are framed only if their size reads 8.
    for (uint32_t offset = 0; length - offset >= kRecordHeaderSize;) {
        const uint32_t size = ReadU32(copy + offset);
        if (size < kRecordHeaderSize || size > length - offset)
            break; // a broken record: the rest of the block cannot be framed
        if (onRecord)
            onRecord(copy + offset, size);
        ++count;
        offset += size;
    }
    return count;
}

// Retires only if no sender attached beyond knownSenders and the block is empty. Zeroing the pid
// makes each sender close on its next Send, while the receiver itself stays connected.
bool CMessageChannel::RetireIfIdle(uint32_t knownSenders)
{
    if (!m_connected || m_role != ChannelRole::Receiver)
        return false;
    CMutexHold hold(m_dataMutex);
    if (!hold.Held())
        return false;
    Block* block = GetBlock();
    if (block->nextSenderId != knownSenders || block->bytesInUse != kBlockHeaderSize)
        return false;
    block->receiverPid = 0;
    return true;
}
