// Messages per second through the trace log: in file mode, and in server mode with the trace
// server from the program folder running; one and four reporting threads. The peer is the bare
// cost of the file line: formatting it and writing it with one write call under a lock.
#include "platform/paths.h"
#include "shared/trace.h"
#include "shared/tracefile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Path of the current run's log file. It is shared because setup and teardown are separate
// callbacks: Connect or SetupPeer sets it, and Disconnect or TeardownPeer unlinks it.
std::string g_logPath;

void Connect(bool server)
{
    // The process id in the name keeps two runs at once from sharing a channel or a file.
    const std::string name =
        std::string("tracebench-") + (server ? "server-" : "file-") + std::to_string(::getpid());
    ::setenv("KELVORA_TRACE_CHANNEL", ("kvbench " + name).c_str(), 1);
    if (server)
        ::unsetenv("KELVORA_TRACE_SERVER");
    else
        ::setenv("KELVORA_TRACE_SERVER", "", 1);
    // Built from the same name that is passed to Connect, so that Disconnect can remove the file.
    g_logPath = Platform::GetProgramFolder() + "trace-" + name + ".csv";
    // The trace server echoes to a terminal: keep it off the benchmark's output.
    int saved = ::dup(STDOUT_FILENO);
    // Standard output points at /dev/null only while Connect runs. The saved duplicate puts the
    // terminal back afterwards.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    CTraceLog::GetInstance()->Connect(name.c_str());
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
}

void Disconnect()
{
    // When no log instance exists, only the file is removed.
    if (CTraceLog* log = CTraceLog::GetExisting())
        log->Disconnect();
    ::unlink(g_logPath.c_str());
}

// Google Benchmark calls Setup and Teardown once per run, on one thread, before and after all the
// reporting threads.
void SetupFile(const benchmark::State&)
{
    Connect(false);
}
void SetupServer(const benchmark::State&)
{
    Connect(true);
}
void Teardown(const benchmark::State&)
{
    Disconnect();
}

void BM_TraceMessage(benchmark::State& state)
{
    // Only thread 0 checks the mode. Example: Arg(1) asks for server mode; if IsFileMode() is
    // true, !true is false, which differs from true, so the run is skipped.
    if (state.thread_index() == 0 && CTraceLog::GetExisting() &&
        !CTraceLog::GetExisting()->IsFileMode() != (state.range(0) == 1))
        state.SkipWithError("the trace log is not in the asked mode");
    int64_t i = 0;
    for (auto _ : state)
        KV_INFO("benchmark message " << i++ << " from thread " << state.thread_index());
    state.SetItemsProcessed(state.iterations());
}

std::mutex g_peerLock;
int g_peerFd = -1;

void SetupPeer(const benchmark::State&)
{
    g_logPath = Platform::GetProgramFolder() + "tracebench-peer-" + std::to_string(::getpid());
    // O_APPEND puts every write at the current end of the file, so the four peer threads never
    // overwrite each other.
    g_peerFd = ::open(g_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
}

void TeardownPeer(const benchmark::State&)
{
    ::close(g_peerFd);
    ::unlink(g_logPath.c_str());
}

void BM_PeerFormatAndWrite(benchmark::State& state)
{
    // One line buffer per thread, kept across iterations so it is not set up again each time.
    static thread_local char line[CTraceFile::kLineBufferSize];
    int64_t i = 0;
    for (auto _ : state) {
        // The lock covers both formatting and writing, so the peer pays the same serialisation for
        // a whole line.
        std::lock_guard guard(g_peerLock);
        char text[64];
        std::snprintf(text, sizeof text, "benchmark message %lld from thread %d",
                      static_cast<long long>(i++), state.thread_index());
        size_t length = CTraceFile::FormatLine(line, "Information", 1, "tracebench", "12/12/26",
                                               "12:00:00", 1.0, "trace_bench.cpp", 1, text);
        benchmark::DoNotOptimize(::write(g_peerFd, line, length));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Real time, because four threads contend for one lock and one file. Threads(1) and Threads(4)
// give two separate runs.
BENCHMARK(BM_PeerFormatAndWrite)
    ->Setup(SetupPeer)
    ->Teardown(TeardownPeer)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
// One function under two names. Arg 0 asks for file mode and Arg 1 asks for server mode, as
// checked in BM_TraceMessage.
BENCHMARK(BM_TraceMessage)
    ->Name("BM_TraceFileMode")
    ->Arg(0)
    ->Setup(SetupFile)
    ->Teardown(Teardown)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK(BM_TraceMessage)
    ->Name("BM_TraceServerMode")
    ->Arg(1)
    ->Setup(SetupServer)
    ->Teardown(Teardown)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

BENCHMARK_MAIN();
