#include "shared/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>

// Interim trace log: keeps the stream and the observer so that every module can report now;
// the file and server modes replace the body of Write.

std::atomic<CTraceLog*> CTraceLog::s_instance{nullptr};
std::mutex CTraceLog::s_instanceMutex;

namespace {
CTraceLog::ObserverFn g_observer = nullptr;
void* g_observerContext = nullptr;
} // namespace

class CTraceLog::CImpl
{
public:
    char message[kMessageBufferSize] = {};
    unsigned connections = 0;
};

const char* TraceMessageTypeName(uint32_t type)
{
    static const char* const names[] = {"Information", "Warning",    "Error",
                                        "HookedODS",   "Connect",    "Disconnect"};
    return type < 6 ? names[type] : "Unknown";
}

CTraceLog::CTraceLog() : std::ostream(nullptr), m_impl(new CImpl)
{
    m_buffer.Reset(m_impl->message + kRecordHeaderSize, kTextCapacity);
    rdbuf(&m_buffer);
    imbue(std::locale::classic());
}

CTraceLog::~CTraceLog() { delete m_impl; }

CTraceLog* CTraceLog::GetInstance()
{
    std::lock_guard guard(s_instanceMutex);
    CTraceLog* log = s_instance.load();
    if (!log) {
        log = new CTraceLog;
        s_instance.store(log, std::memory_order_release);
    }
    return log;
}

void CTraceLog::Connect(const char*)
{
    std::lock_guard guard(m_lock);
    ++m_impl->connections;
}

void CTraceLog::Disconnect()
{
    {
        std::lock_guard guard(m_lock);
        if (--m_impl->connections > 0)
            return;
    }
    std::lock_guard guard(s_instanceMutex);
    s_instance.store(nullptr);
    delete this;
}

void CTraceLog::SetObserver(ObserverFn observer, void* context)
{
    g_observer = observer;
    g_observerContext = context;
}

bool CTraceLog::IsFileMode() const { return false; }

void CTraceLog::Write(uint32_t type, const char* source, int line)
{
    char* text = m_impl->message + kRecordHeaderSize;
    text[kTextCapacity - 1] = '\0';
    size_t used = m_buffer.Used();
    if (used < kTextCapacity)
        text[used] = '\0';
    m_buffer.Rewind();
    clear();
    for (char* start = text; *start;) {
        char* end = std::strchr(start, '\n');
        if (end)
            *end = '\0';
        if (g_observer)
            g_observer(g_observerContext, type, start, source, line);
        if (std::getenv("KELVORA_TRACE_STDERR"))
            std::fprintf(stderr, "%s\t%s(%d)\t%s\n", TraceMessageTypeName(type), source, line,
                         start);
        if (!end)
            break;
        start = end + 1;
    }
}

void* CTraceLog::GetModuleFromAddress(const void*, char* path)
{
    if (path)
        path[0] = '\0';
    return nullptr;
}

bool CTraceLog::HookOutputDebugString(const char*) { return false; }

void CTraceLog::FeedDebugOutput(const char*) {}
