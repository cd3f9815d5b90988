// A trace log connected for one test, in file mode or to a trace server, and what it wrote.
#pragma once

#include "platform/paths.h"
#include "shared/trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TestHelpers {

struct ObservedLine
{
    uint32_t type;
    std::string text;
    std::string source;
    int line;
};

// Collects what the trace log emits, through its observer.
class CTraceObserver
{
public:
    CTraceObserver() { CTraceLog::SetObserver(&Observe, this); }
    ~CTraceObserver() { CTraceLog::SetObserver(nullptr, nullptr); }
    std::vector<ObservedLine> lines;

private:
    static void Observe(void* context, uint32_t type, const char* text, const char* source,
                        int line)
    {
        static_cast<CTraceObserver*>(context)->lines.push_back({type, text, source, line});
    }
};

enum class TraceMode
{
    File,
    // With the trace server from the program folder, on a channel of the test's own.
    Server,
    // With a receiver that the test runs itself (started in beforeConnect).
    OwnReceiver,
    // With a "server" program that ends at once.
    BrokenServer
};

// Connects a fresh trace log under a name of the test's own and disconnects it at the end.
class CConnectedTrace
{
public:
    CConnectedTrace(const std::string& base, TraceMode mode,
                    const std::function<void(const std::string& channel)>& beforeConnect = {})
    {
        processName = base + "-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count);
        channel = "kvtest trace " + processName;
        ::setenv("KELVORA_TRACE_CHANNEL", channel.c_str(), 1);
        if (mode == TraceMode::Server)
            ::unsetenv("KELVORA_TRACE_SERVER");
        else
            ::setenv("KELVORA_TRACE_SERVER", mode == TraceMode::BrokenServer ? "/bin/true" : "", 1);
        if (beforeConnect)
            beforeConnect(channel);
        path = Platform::GetProgramFolder() + "trace-" + processName + ".csv";
        EXPECT_EQ(CTraceLog::GetExisting(), nullptr) << "an earlier test left its trace log";
        log = CTraceLog::GetInstance();
        log->Connect(processName.c_str());
    }
    ~CConnectedTrace()
    {
        Disconnect();
        ::unlink(path.c_str());
    }
    void Disconnect()
    {
        if (log)
            log->Disconnect();
        log = nullptr;
    }

    // The file's lines without their CR LF (each must have one).
    std::vector<std::string> Lines() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                ADD_FAILURE() << "a line without CR LF: " << text.substr(start, 80);
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Waits (bounded) until a line containing text appears, for files another process writes.
    bool WaitForLine(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            if (all.str().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string processName;
    std::string channel;
    std::string path;
    CTraceLog* log = nullptr;

private:
    static inline int s_count = 0;
};

inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Writes one message the way the reporting macros do, with a chosen type, source and line.
inline void Report(CTraceLog* log, uint32_t type, const std::string& text,
                   const char* source = "source.cpp", int line = 7)
{
    log->Lock();
    *log << text << '\0';
    log->Write(type, source, line);
    log->Unlock();
}

} // namespace TestHelpers
