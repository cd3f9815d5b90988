/*
 * Receives trace records from a message channel and turns each one into a line of the trace log
 * file, echoed to standard output when asked. Run calls Receive in short slices and passes every
 * record to HandleRecord. HandleRecord reads fields at fixed offsets, keeps a Peer per process id
 * in m_peers, and formats the line through WriteLine. Connect records raise a peer's connection
 * count and set the sender's confirm event, and disconnect records lower it. DropEndedPeers
 * forgets peers whose process has ended. Once the exit test holds and the channel retires idle,
 * the loop stops and the records still waiting are handled.
 */
#include "traceserver.h"

#include "platform/namedevent.h"
#include "platform/perfcounter.h"
#include "platform/thread.h"
#include "shared/cstring.h"
#include "shared/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// This is the longest time one Receive call blocks, so ended processes and the exit condition are
// checked about every 100 ms even when nothing arrives.
constexpr int kWaitSliceMs = 100;

// memcpy copies the bytes, so record fields need no alignment; the value is taken in host byte
// order.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t U64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A zero-terminated copy of at most length bytes of a record field.
std::string Field(const uint8_t* p, uint32_t length)
{
    // The result stops at the first zero byte inside the field, or at length when there is none:
    // "abc\0xyz" with length 7 gives "abc".
    const void* zero = std::memchr(p, 0, length);
    return std::string(reinterpret_cast<const char*>(p),
                       zero ? static_cast<const uint8_t*>(zero) - p : length);
}

// localtime_r fills a caller-owned tm, so no shared static result is used.
tm LocalNow()
{
    time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

CTraceServer::CTraceServer(std::string channelName, std::string logPath, uint32_t starterPid,
                           Echo echo)
    : m_channelName(std::move(channelName)), m_logPath(std::move(logPath)),
      m_starterPid(starterPid), m_echo(echo)
{
}

CTraceServer::Peer& CTraceServer::PeerOf(uint32_t pid)
{
    // operator[] creates an entry with the name "?" for an unseen pid. The process is opened only
    // while the entry holds none, so a failed open is tried again on the pid's next record.
    Peer& peer = m_peers[pid];
    if (!peer.process)
        peer.process = Platform::CProcess::Open(static_cast<pid_t>(pid));
    return peer;
}

unsigned CTraceServer::ConnectedCount() const
{
    // This counts peers, not connections: a process that connected twice still counts 1.
    unsigned count = 0;
    for (const auto& [pid, peer] : m_peers)
        count += peer.connections > 0 ? 1 : 0;
    return count;
}

void CTraceServer::WriteLine(uint32_t type, uint32_t pid, const Peer& peer, const tm& local,
                             double counterMs, const char* module, int line, const char* text)
{
    char date[64];
    char time[64];
    CTraceFile::FormatDate(local, date, sizeof date);
    CTraceFile::FormatTime(local, time, sizeof time);
    // The static buffer is reused by every call and is rewritten in full before each write.
    static char buffer[CTraceFile::kLineBufferSize];
    size_t length =
        CTraceFile::FormatLine(buffer, TraceMessageTypeName(type), pid, peer.name.c_str(), date,
                               time, counterMs, module, line, text);
    m_file.WriteRaw(buffer, length);
    if (m_echo == Echo::StandardOutput) {
        // The formatted line ends in CR LF. Putting LF over the CR and writing one byte fewer
        // drops the trailing LF, so the terminal gets a single LF.
        buffer[length - 2] = '\n'; // a terminal wants no CR
        std::fwrite(buffer, 1, length - 1, stdout);
        std::fflush(stdout);
    }
}

void CTraceServer::HandleRecord(const uint8_t* record, uint32_t size)
{
    if (size < 16)
        return; // no record of ours is this short: ignore it
    // Bytes 0 to 3 are not read; the sender id, type and pid are at offsets 4, 8 and 12.
    const uint32_t senderId = U32(record + 4);
    const uint32_t type = U32(record + 8);
    const uint32_t pid = U32(record + 12);
    if (type == mtConnect) {
        if (size < 20)
            return;
        const uint32_t nameLength = U32(record + 16);
        Peer& peer = PeerOf(pid);
        // The name length is clamped to the bytes present: a 30-byte record that claims 50 name
        // bytes gives at most 10.
        peer.name = Field(record + 20, std::min(nameLength, size - 20));
        ++peer.connections;
        // The base is reset at every connect, so message times count from the latest connection.
        peer.baseCounter = Platform::QueryPerformanceCounter();
        peer.haveBase = true;
        m_hadConnection = true;
        Platform::CNamedEvent confirm;
        // The sender waits on the event named "<channel> - Connect - <sender id>". If it cannot be
        // opened, the connection is still counted and logged.
        if (confirm.Open(CString::Formatted("%s - Connect - %d", m_channelName.c_str(),
                                            static_cast<int>(senderId))
                             .ToStdString()))
            confirm.Set();
        WriteLine(mtConnect, pid, peer, LocalNow(), 0.0, "", 0, "Process connected.");
        return;
    }
    if (type == mtDisconnect) {
        // An unknown pid is ignored. A known pid is logged first, then its count is lowered, never
        // below zero; the entry stays until its process ends.
        auto it = m_peers.find(pid);
        if (it == m_peers.end())
            return;
        WriteLine(mtDisconnect, pid, it->second, LocalNow(), 0.0, "", 0, "Process disconnected.");
        if (it->second.connections > 0)
            --it->second.connections;
        return;
    }
    // A message record holds the file time at 16, the counter at 24, and the source length, line
    // and text length at 32, 36 and 40. The text and then the source follow the header.
    if (size < CTraceLog::kRecordHeaderSize)
        return;
    const uint32_t sourceLength = U32(record + 32);
    const int line = static_cast<int>(U32(record + 36));
    const uint32_t textLength = U32(record + 40);
    const uint32_t room = size - CTraceLog::kRecordHeaderSize;
    // Comparing against room - textLength avoids adding two lengths that could overflow: with room
    // 100 and text 60, a source of 50 is refused because 50 > 40.
    if (textLength > room || sourceLength > room - textLength)
        return; // its strings would run past the record
    const std::string text = Field(record + CTraceLog::kRecordHeaderSize, textLength);
    const std::string source =
        Field(record + CTraceLog::kRecordHeaderSize + textLength, sourceLength);
    Peer& peer = PeerOf(pid);
    const int64_t counter = static_cast<int64_t>(U64(record + 24));
    // A peer that sends before connecting takes its first counter as the base, so its first line
    // shows 0 ms.
    if (!peer.haveBase) {
        peer.baseCounter = counter;
        peer.haveBase = true;
    }
    // FILETIME: 100-ns units since 1601; the counter is nanoseconds of the shared monotonic clock.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    const uint64_t fileTime = U64(record + 16);
    // Dividing by 10,000,000 gives seconds since 1601, and subtracting the difference gives
    // time_t: a file time of 116444736000000000 becomes 0.
    time_t when = static_cast<time_t>(fileTime / 10000000ULL - kEpochDifference);
    tm local{};
    localtime_r(&when, &local);
    // A difference of 2,500,000 ticks at a frequency of 1,000,000,000 gives 2.5 ms.
    const double counterMs = static_cast<double>(counter - peer.baseCounter) /
                             static_cast<double>(Platform::QueryPerformanceFrequency()) * 1000.0;
    WriteLine(type, pid, peer, local, counterMs, source.c_str(), line, text.c_str());
}

void CTraceServer::DropEndedPeers()
{
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        Peer& peer = it->second;
        if (peer.process && peer.process->HasEnded()) {
            // Only peers still counted as connected get the ended line; a peer that disconnected
            // cleanly is dropped silently. erase returns the next iterator, so only the else
            // branch advances.
            if (peer.connections > 0)
                WriteLine(mtDisconnect, it->first, peer, LocalNow(), 0.0, "", 0,
                          "Process ended without disconnecting.");
            it = m_peers.erase(it);
        } else {
            ++it;
        }
    }
}

int CTraceServer::Run()
{
    Platform::SetCurrentThreadName("traceserver");
    CMessageChannel channel(m_channelName.c_str(), ChannelRole::Receiver, ChannelReport::Verbose);
    if (!channel.IsConnected())
        return 1;
    // The program chose a place it could write; say so should the file still fail here.
    if (!m_logPath.empty() && !m_file.Create(m_logPath))
        std::fprintf(stderr, "traceserver: no trace log is kept: cannot write %s (%s)\n",
                     m_logPath.c_str(), std::strerror(errno));
    std::unique_ptr<Platform::CProcess> starter;
    // starter stays null when the pid is 0 or the process cannot be opened; the exit test tells
    // these apart through m_starterPid.
    if (m_starterPid)
        starter = Platform::CProcess::Open(static_cast<pid_t>(m_starterPid));

    uint32_t sendersBefore = channel.GetSenderId();
    for (;;) {
        auto handle = [this](const uint8_t* record, uint32_t size) { HandleRecord(record, size); };
        channel.Receive(handle, kWaitSliceMs);
        bool anyEnded = false;
        for (const auto& [pid, peer] : m_peers)
            anyEnded = anyEnded || (peer.process && peer.process->HasEnded());
        if (anyEnded) {
            // Take what an ended process left in the block before forgetting it.
            channel.Receive(handle, 0);
            DropEndedPeers();
        }
        // After any connection, the server is done when no peer holds one. Before that, it is done
        // only when a starter pid was given and that process could not be opened or has ended.
        // With pid 0, it waits for a first connection.
        const bool done = m_hadConnection ? ConnectedCount() == 0
                                          : (starter == nullptr && m_starterPid != 0) ||
                                                (starter && starter->HasEnded());
        // Retire only when no sender attached during the last slice: one that just did is about
        // to send its connection record.
        if (done && channel.RetireIfIdle(sendersBefore))
            break;
        // The snapshot is taken again so that the next RetireIfIdle judges only that slice.
        sendersBefore = channel.GetSenderId();
    }
    // Whatever arrived before the block was retired.
    channel.Receive([this](const uint8_t* record, uint32_t size) { HandleRecord(record, size); },
                    0);
    return 0;
}
