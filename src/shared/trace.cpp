#include "shared/trace.h"

#include "platform/debugoutput.h"
#include "platform/namedevent.h"
#include "platform/paths.h"
#include "platform/perfcounter.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shared/cstring.h"
#include "shared/hookapi.h"
#include "shared/messages.h"
#include "shared/tracefile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <link.h>
#include <locale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

std::atomic<CTraceLog*> CTraceLog::s_instance{nullptr};
std::mutex CTraceLog::s_instanceMutex;

namespace {

constexpr const char* kDefaultChannelName = "Trace Server";
constexpr size_t kProcessNameCapacity = 512;
constexpr size_t kMaxSourceLength = 260; // with its terminating zero
constexpr size_t kConnectHeaderSize = 20;
constexpr int kConnectConfirmMs = 5000;
constexpr int kServerStartMs = 5000;

std::atomic<CTraceLog::ObserverFn> g_observer{nullptr};
std::atomic<void*> g_observerContext{nullptr};

// Trace servers this process started whose end has not been collected yet: they outlive the trace
// log that started them, and are collected (left no zombie) by a later Connect. Under
// s_instanceMutex.
std::vector<std::unique_ptr<Platform::CProcess>> g_startedServers;

// The OutputDebugStringA that the capture replaced, to pass every string on to.
std::atomic<void (*)(const char*)> g_originalOutputDebugString{nullptr};

// The line assembler of the debug-output capture: survives between calls so that a line may
// arrive in pieces. Used under the trace lock.
char g_odsLine[1024];
size_t g_odsLength = 0;

void PutU32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}
void PutU64(uint8_t* p, uint64_t value)
{
    std::memcpy(p, &value, 8);
}

std::string ChannelNameFromEnvironment()
{
    const char* name = std::getenv("KELVORA_TRACE_CHANNEL");
    return name && *name ? name : kDefaultChannelName;
}

// The trace server to start: $KELVORA_TRACE_SERVER when set (empty: none), else "traceserver"
// in the program folder.
std::string ServerProgram()
{
    if (const char* program = std::getenv("KELVORA_TRACE_SERVER"))
        return program;
    return Platform::GetProgramFolder() + "traceserver";
}

// The platform's own OutputDebugStringA. Looked up by name, because once the capture is installed
// in this module, taking its address here would yield the capture.
void (*RealOutputDebugString())(const char*)
{
    static void (*const real)(const char*) = [] {
        void* symbol = ::dlsym(RTLD_DEFAULT, "OutputDebugStringA");
        return symbol ? reinterpret_cast<void (*)(const char*)>(symbol) : &OutputDebugStringA;
    }();
    return real;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" void KvCaptureOutputDebugString(const char* text);

// One moment for all lines of a message.
struct TraceMoment
{
    tm local{};
    uint64_t fileTime = 0;
    int64_t counter = 0;
};

class CTraceLog::CImpl
{
public:
    // The record header followed by the text area that the stream writes into.
    char message[kMessageBufferSize] = {};
    char processName[kProcessNameCapacity + 1] = {};
    uint32_t processId = 0;
    unsigned connections = 0;
    CTraceFile file;
    int64_t frequency = 0;
    int64_t startCounter = 0;
    std::string channelName;
    std::unique_ptr<CMessageChannel> channel;
    std::unique_ptr<Platform::CProcess> server;
    std::vector<void*> hookedLibraries; // released at Disconnect
    // Set while a record is being sent: debug output that the channel writes meanwhile must not
    // re-enter it.
    bool sending = false;
    // KELVORA_TRACE_STDERR, read once: every line also goes to standard error.
    bool echoToStderr = false;
    // Whether standard error was told that no log file can be written.
    bool reportedUnwritable = false;

    // Emits one line of a message: to the observer, then to the file or the trace server.
    // Called with the trace lock held.
    void EmitLine(uint32_t type, const char* text, const char* source, int line,
                  const TraceMoment& moment);
    // Says once on standard error that the log file cannot be written (where and why): nobody
    // would notice otherwise that every trace line is lost.
    void ReportUnwritable(const std::string& where);
    // Reports a completed line of debug output as HookedODS.
    void ReportDebugLine(const char* text);
    TraceMoment Now() const;
};

const char* TraceMessageTypeName(uint32_t type)
{
    static const char* const names[] = {"Information", "Warning", "Error",
                                        "HookedODS",   "Connect", "Disconnect"};
    return type < 6 ? names[type] : "Unknown";
}

CTraceLog::CTraceLog() : std::ostream(nullptr), m_impl(new CImpl)
{
    m_buffer.Reset(m_impl->message + kRecordHeaderSize, kTextCapacity);
    rdbuf(&m_buffer);
    imbue(std::locale::classic());
    m_impl->processId = Platform::GetCurrentProcessId();
    m_impl->frequency = Platform::QueryPerformanceFrequency();
    if (m_impl->frequency)
        m_impl->startCounter = Platform::QueryPerformanceCounter();
    m_impl->channelName = ChannelNameFromEnvironment();
    m_impl->echoToStderr = std::getenv("KELVORA_TRACE_STDERR") != nullptr;
    m_impl->channel = std::make_unique<CMessageChannel>(
        m_impl->channelName.c_str(), ChannelRole::Sender, ChannelReport::Verbose);
}

CTraceLog::~CTraceLog()
{
    if (m_impl->server) {
        std::lock_guard guard(s_instanceMutex);
        g_startedServers.push_back(std::move(m_impl->server));
    }
    for (void* library : m_impl->hookedLibraries)
        ::dlclose(library);
    delete m_impl;
}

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

void CTraceLog::SetObserver(ObserverFn observer, void* context)
{
    g_observerContext.store(context);
    g_observer.store(observer);
}

bool CTraceLog::IsFileMode() const
{
    return m_impl->file.IsOpen();
}

namespace {

// Reports from inside the trace log itself, through its own stream.
#define KV_SELF_REPORT(type, text)                                                                 \
    do {                                                                                           \
        *this << text << '\0';                                                                     \
        Write(type, KvSourceName(__FILE__), __LINE__);                                             \
    } while (0)

} // namespace

void CTraceLog::Connect(const char* name)
{
    std::lock_guard guard(m_lock);
    CImpl& d = *m_impl;
    ++d.connections;
    std::snprintf(d.processName, sizeof d.processName, "%s", name ? name : "");

    // The mode is fixed once the log file is open: no server is tried again.
    if (d.file.IsOpen())
        return;

    const CTraceFile::Place place =
        CTraceFile::ChoosePlace(Platform::GetProgramFolder(), d.processName);
    const std::string& logPath = place.path;
    if (logPath.empty())
        d.ReportUnwritable(place.refused);
    {
        std::lock_guard instanceGuard(s_instanceMutex);
        std::erase_if(g_startedServers, [](const auto& server) { return server->HasEnded(); });
    }
    if (!d.channel->IsConnected()) {
        d.channel->Close();
        const std::string program = ServerProgram();
        if (!program.empty()) {
            d.server = Platform::CProcess::Start(program, {logPath, std::to_string(d.processId)});
            if (d.server) {
                // The server has no input-idle state to wait for: wait until its channel exists,
                // it gives up, or it takes too long.
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartMs);
                while (!d.channel->Open(ChannelReport::Quiet) && !d.server->HasEnded() &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // A server that started but offers no channel is worth its own line.
                if (!d.channel->IsConnected())
                    d.channel->Open(ChannelReport::Verbose);
            }
        }
        // Without a server that could be started, the construction's line said it already.
    }

    bool signalled = false;
    int error = 0;
    if (d.channel->IsConnected()) {
        Platform::CNamedEvent connected;
        const std::string eventName = CString::Formatted("%s - Connect - %d", d.channelName.c_str(),
                                                         static_cast<int>(d.channel->GetSenderId()))
                                          .ToStdString();
        if (connected.Create(eventName, Platform::EventReset::Auto)) {
            uint8_t record[kConnectHeaderSize + kMaxSourceLength] = {};
            const size_t nameLength = std::min(std::strlen(d.processName), kMaxSourceLength - 1);
            PutU32(record, static_cast<uint32_t>(kConnectHeaderSize + nameLength + 1));
            PutU32(record + 8, mtConnect);
            PutU32(record + 12, d.processId);
            PutU32(record + 16, static_cast<uint32_t>(nameLength + 1));
            std::memcpy(record + kConnectHeaderSize, d.processName, nameLength);
            d.sending = true;
            bool sent = d.channel->Send(record, Platform::kInfinite);
            d.sending = false;
            if (sent) {
                signalled = connected.Wait(kConnectConfirmMs);
                if (!signalled)
                    error = ETIMEDOUT;
            }
        } else {
            error = errno;
        }
    }

    if (signalled) {
        KV_SELF_REPORT(mtInformation, "Connected to trace server.");
        return;
    }
    if (!d.file.IsOpen() && !logPath.empty() && !d.file.Create(logPath))
        d.ReportUnwritable(logPath + " (" + std::strerror(errno) + ")");
    KV_SELF_REPORT(mtError, "Unable to connect trace server. ERR=" << error);
}

void CTraceLog::Disconnect()
{
    m_lock.lock();
    CImpl& d = *m_impl;
    if (d.connections == 0) {
        m_lock.unlock(); // a Disconnect without its Connect changes nothing
        return;
    }
    for (void* library : d.hookedLibraries)
        ::dlclose(library);
    d.hookedLibraries.clear();
    KV_SELF_REPORT(mtInformation, "Disconnected from trace server.");
    if (d.channel->IsConnected()) {
        uint8_t record[16] = {};
        PutU32(record, sizeof record);
        PutU32(record + 8, mtDisconnect);
        PutU32(record + 12, d.processId);
        d.sending = true;
        d.channel->Send(record, Platform::kInfinite);
        d.sending = false;
    }
    if (--d.connections > 0) {
        m_lock.unlock();
        return;
    }
    m_lock.unlock();
    {
        std::lock_guard guard(s_instanceMutex);
        if (s_instance.load() == this)
            s_instance.store(nullptr, std::memory_order_release);
    }
    delete this;
}

void CTraceLog::Write(uint32_t type, const char* source, int line)
{
    char* text = m_impl->message + kRecordHeaderSize;
    text[kTextCapacity - 1] = '\0';
    const size_t used = m_buffer.Used();
    if (used < kTextCapacity)
        text[used] = '\0';
    // The next message starts from an empty text and the default formatting.
    m_buffer.Rewind();
    clear();
    flags(std::ios_base::dec | std::ios_base::skipws);
    width(0);
    precision(6);
    fill(' ');

    const TraceMoment moment = m_impl->Now();
    if (!source)
        source = "";
    for (char* start = text; *start;) {
        char* end = std::strchr(start, '\n');
        if (end)
            *end = '\0';
        m_impl->EmitLine(type, start, source, line, moment);
        if (!end)
            break;
        start = end + 1;
    }
}

void CTraceLog::CImpl::ReportUnwritable(const std::string& where)
{
    if (reportedUnwritable)
        return;
    reportedUnwritable = true;
    std::fprintf(stderr, "%s: no trace log is kept: cannot write %s\n", processName, where.c_str());
}

TraceMoment CTraceLog::CImpl::Now() const
{
    TraceMoment moment;
    moment.counter = Platform::QueryPerformanceCounter();
    if (file.IsOpen()) {
        time_t now = std::time(nullptr);
        localtime_r(&now, &moment.local);
    } else {
        moment.fileTime = Platform::GetSystemTimeAsFileTime();
    }
    return moment;
}

void CTraceLog::CImpl::EmitLine(uint32_t type, const char* text, const char* source, int line,
                                const TraceMoment& moment)
{
    CImpl& d = *this;
    if (CTraceLog::ObserverFn observer = g_observer.load())
        observer(g_observerContext.load(), type, text, source, line);
    if (echoToStderr)
        std::fprintf(stderr, "%s\t%s(%d)\t%s\n", TraceMessageTypeName(type), source, line, text);

    if (d.file.IsOpen()) {
        char date[64];
        char time[64];
        CTraceFile::FormatDate(moment.local, date, sizeof date);
        CTraceFile::FormatTime(moment.local, time, sizeof time);
        const double counterMs = d.frequency
                                     ? static_cast<double>(moment.counter - d.startCounter) /
                                           static_cast<double>(d.frequency) * 1000.0
                                     : 0.0;
        char buffer[CTraceFile::kLineBufferSize];
        size_t length =
            CTraceFile::FormatLine(buffer, TraceMessageTypeName(type), d.processId, d.processName,
                                   date, time, counterMs, source, line, text);
        d.file.WriteRaw(buffer, length);
        return;
    }
    if (d.sending || !d.channel->IsConnected())
        return; // no trace server: the line is dropped
    uint8_t record[CTraceLog::kMessageBufferSize];
    size_t sourceLength = std::min(std::strlen(source), kMaxSourceLength - 1) + 1;
    size_t textLength = std::min(std::strlen(text), CTraceLog::kTextCapacity - 1) + 1;
    // The channel refuses a record of the full buffer size; cut the text by what is too much
    // rather than lose the whole message.
    const size_t limit = CMessageChannel::kMaxRecordSize - 1;
    if (CTraceLog::kRecordHeaderSize + textLength + sourceLength > limit)
        textLength = limit - CTraceLog::kRecordHeaderSize - sourceLength;
    const size_t total = CTraceLog::kRecordHeaderSize + textLength + sourceLength;
    PutU32(record, static_cast<uint32_t>(total));
    PutU32(record + 4, 0);
    PutU32(record + 8, type);
    PutU32(record + 12, d.processId);
    PutU64(record + 16, moment.fileTime);
    PutU64(record + 24, static_cast<uint64_t>(moment.counter));
    PutU32(record + 32, static_cast<uint32_t>(sourceLength));
    PutU32(record + 36, static_cast<uint32_t>(line));
    PutU32(record + 40, static_cast<uint32_t>(textLength));
    uint8_t* p = record + CTraceLog::kRecordHeaderSize;
    std::memcpy(p, text, textLength - 1);
    p[textLength - 1] = 0;
    p += textLength;
    std::memcpy(p, source, sourceLength - 1);
    p[sourceLength - 1] = 0;
    d.sending = true;
    d.channel->Send(record, Platform::kInfinite); // a refused record is dropped
    d.sending = false;
}

namespace {

struct ModuleSearch
{
    uintptr_t address;
    uintptr_t base = 0;
    std::string path;
    bool found = false;
    bool mainProgram = false;
};

int FindModuleOfAddress(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    uintptr_t start = 0, end = 0;
    bool any = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t s = info->dlpi_addr + ph.p_vaddr;
        uintptr_t e = s + ph.p_memsz;
        if (!any || s < start)
            start = s;
        if (!any || e > end)
            end = e;
        any = true;
    }
    if (!any || search->address < start || search->address >= end)
        return 0;
    search->base = start;
    search->found = true;
    search->mainProgram = !info->dlpi_name || !*info->dlpi_name;
    search->path = search->mainProgram ? Platform::GetExecutablePath() : info->dlpi_name;
    return 1;
}

} // namespace

void* CTraceLog::GetModuleFromAddress(const void* address, char* path)
{
    std::lock_guard guard(m_lock);
    ModuleSearch search{reinterpret_cast<uintptr_t>(address)};
    dl_iterate_phdr(FindModuleOfAddress, &search);
    if (!search.found) {
        if (path)
            path[0] = '\0';
        KV_SELF_REPORT(mtError, "No module found at address " << address);
        return nullptr;
    }
    void* module = reinterpret_cast<void*>(search.base);
    if (path) {
        std::snprintf(path, 260, "%s", search.path.c_str());
    }
    if (!search.path.empty())
        KV_SELF_REPORT(mtInformation, "Found module " << search.path << " with hadle " << module);
    return module;
}

bool CTraceLog::HookOutputDebugString(const char* library)
{
    std::lock_guard guard(m_lock);
    void* module = nullptr;
    if (library) {
        void* handle = ::dlopen(library, RTLD_NOW);
        if (handle) {
            m_impl->hookedLibraries.push_back(handle);
            link_map* map = nullptr;
            if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map)
                module = GetModuleFromAddress(map->l_ld);
        }
    } else {
        module = GetModuleFromAddress(&s_instance);
    }

    // The library that provides OutputDebugStringA is the one the module imports it from.
    std::string provider = "libkelvora_platform.so";
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(RealOutputDebugString()), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        provider = slash ? slash + 1 : info.dli_fname;
    }
    bool ok = false;
    if (module) {
        HookFunctionPair pair{"OutputDebugStringA",
                              reinterpret_cast<void*>(&KvCaptureOutputDebugString)};
        void* replaced = nullptr;
        ok = HookImportedFunctionsByName(module, provider.c_str(), 1, &pair, &replaced);
        // Never remember the capture itself (hooking a module twice), or it would call itself.
        if (ok && replaced && replaced != pair.replacement)
            g_originalOutputDebugString.store(reinterpret_cast<void (*)(const char*)>(replaced));
    }
    if (!ok)
        KV_SELF_REPORT(mtError, "Nemuzu zahookovat OutputDebugString " << (library ? library : ""));
    return ok;
}

// Splits a completed debug-output line into source, line and message ("file(12) : text"), or
// takes it whole with source "?" and line 0.
void CTraceLog::CImpl::ReportDebugLine(const char* text)
{
    const size_t length = std::strlen(text);
    size_t colon = length;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == ':' && i != 1) { // a colon at index 1 belongs to a drive letter
            colon = i;
            break;
        }
    // The last group "(digits)" followed only by white space up to the colon.
    size_t open = 0;
    size_t close = 0;
    bool matched = false;
    enum class Scan
    {
        Idle,
        Digits,
        AfterClose
    } state = Scan::Idle;
    size_t digits = 0;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (state == Scan::Digits) {
            if (IsDigit(c)) {
                ++digits;
                continue;
            }
            if (c == ')' && digits > 0) {
                close = i;
                state = Scan::AfterClose;
                continue;
            }
            state = Scan::Idle; // the candidate is discarded; look at c afresh
        } else if (state == Scan::AfterClose) {
            if (IsSpace(c))
                continue;
            state = Scan::Idle;
        }
        if (c == '(') {
            open = i;
            digits = 0;
            state = Scan::Digits;
        }
    }
    matched = state == Scan::AfterClose && colon < length;

    const TraceMoment moment = Now();
    if (!matched) {
        EmitLine(mtHookedODS, text, "?", 0, moment);
        return;
    }
    char source[sizeof g_odsLine];
    std::memcpy(source, text, open);
    source[open] = '\0';
    long number = 0;
    for (size_t i = open + 1; i < close; ++i)
        number = std::min<long>(number * 10 + (text[i] - '0'), 2147483647L);
    const char* message = text + colon + 1;
    while (*message && IsSpace(*message))
        ++message;
    EmitLine(mtHookedODS, message, source, static_cast<int>(number), moment);
}

void CTraceLog::FeedDebugOutput(const char* text)
{
    if (!text)
        return;
    std::lock_guard guard(m_lock);
    constexpr size_t kMaxLine = sizeof g_odsLine - 1;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            g_odsLine[g_odsLength] = '\0';
            g_odsLength = 0;
            m_impl->ReportDebugLine(g_odsLine);
            continue;
        }
        if (g_odsLength == kMaxLine) {
            g_odsLine[g_odsLength] = '\0';
            g_odsLength = 0;
            m_impl->ReportDebugLine(g_odsLine);
        }
        g_odsLine[g_odsLength++] = *p;
    }
}

extern "C" void KvCaptureOutputDebugString(const char* text)
{
    CTraceLog* log = CTraceLog::GetExisting();
    if (log) {
        log->Lock();
        log->FeedDebugOutput(text);
    }
    auto original = g_originalOutputDebugString.load();
    if (!original)
        original = RealOutputDebugString();
    original(text);
    if (log)
        log->Unlock();
}
