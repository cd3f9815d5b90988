// traceserver "<log path>" <process id>
// Started by a program's trace log from its program folder; see traceserver.h.
#include "traceserver.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const char* channel = std::getenv("KELVORA_TRACE_CHANNEL");
    CTraceServer server(channel && *channel ? channel : "Trace Server", argc > 1 ? argv[1] : "",
                        argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 0,
                        ::isatty(STDOUT_FILENO) ? CTraceServer::Echo::StandardOutput
                                                : CTraceServer::Echo::Off);
    return server.Run();
}
