// CTraceServer: the receiver of the "Trace Server" channel. It confirms connections through their
// connect events, empties the shared block, and writes every record as a line of the trace log
// file form (and, when asked, to standard output). It ends by itself when the last connected
// process has disconnected or died, or when the process that started it ends without connecting.
#pragma once

#include "platform/process.h"
#include "shared/messages.h"
#include "shared/tracefile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CTraceServer
{
public:
    enum class Echo
    {
        Off,
        StandardOutput
    };

    CTraceServer(std::string channelName, std::string logPath, uint32_t starterPid, Echo echo);

    // Serves until done; the process exit code (1 when the channel could not be created).
    int Run();

private:
    struct Peer
    {
        std::string name = "?";
        unsigned connections = 0;
        int64_t baseCounter = 0;
        bool haveBase = false;
        std::unique_ptr<Platform::CProcess> process;
    };

    void HandleRecord(const uint8_t* record, uint32_t size);
    void WriteLine(uint32_t type, uint32_t pid, const Peer& peer, const tm& local, double counterMs,
                   const char* module, int line, const char* text);
    void DropEndedPeers();
    unsigned ConnectedCount() const;
    Peer& PeerOf(uint32_t pid);

    std::string m_channelName;
    std::string m_logPath;
    uint32_t m_starterPid;
    Echo m_echo;
    CTraceFile m_file;
    std::map<uint32_t, Peer> m_peers;
    bool m_hadConnection = false;
};
