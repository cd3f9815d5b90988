// The process-wide trace log and the reporting macros used everywhere.
//
// Report with the macros, never by hand:
//     KV_ERROR("Call to " << call << " has failed with error " << code);
//     KV_ASSERT(index < count);
// A report takes the recursive trace lock, streams the text, and writes one message tagged with the
// reporting file's base name and line. Reports made while no trace log exists are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>

enum TraceMessageType : uint32_t
{
    mtInformation = 0,
    mtWarning = 1,
    mtError = 2,
    mtHookedODS = 3,
    mtConnect = 4,
    mtDisconnect = 5,
};

// The name a message type has in the log file ("Unknown" from 6 on).
const char* TraceMessageTypeName(uint32_t type);

class CTraceLog : public std::ostream
{
public:
    static constexpr size_t kMessageBufferSize = 4082;
    static constexpr size_t kRecordHeaderSize = 44;
    static constexpr size_t kTextCapacity = 3778;
    static constexpr size_t kFileLineBufferSize = 32656;

    // The process's trace log, created on first request.
    static CTraceLog* GetInstance();
    // The trace log if it exists, without creating it (what the reporting macros use).
    static CTraceLog* GetExisting() { return s_instance.load(std::memory_order_acquire); }

    // Registers the program under name and connects to a trace server, or falls back to the log
    // file. Counted: every Connect needs its Disconnect; the last one destroys the trace log.
    void Connect(const char* name);
    void Disconnect();

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    // Sends or writes the message held by the stream, one line per line of text, and empties the
    // stream. Called with the trace lock held.
    void Write(uint32_t type, const char* source, int line);

    // Test seam: called for every line that Write emits, in either mode (and when neither a server
    // nor a file takes it), with the trace lock held. Pass nullptr to remove.
    using ObserverFn = void (*)(void* context, uint32_t type, const char* text, const char* source,
                                int line);
    static void SetObserver(ObserverFn observer, void* context);

    bool IsFileMode() const;

    // The loaded module (shared object or executable) that contains address; its file path goes
    // into path (at least 260 characters) when given. Returns its base address or nullptr.
    void* GetModuleFromAddress(const void* address, char* path = nullptr);

    // Routes the debug output of a module (a library by name, or the module holding the trace log)
    // through the trace log as HookedODS messages.
    bool HookOutputDebugString(const char* library = nullptr);

    // Feeds debug-output text into the line assembler (what the capture does with each string).
    void FeedDebugOutput(const char* text);

    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

private:
    class CImpl;
    class CFixedBuffer : public std::streambuf
    {
    public:
        void Reset(char* begin, size_t capacity) { setp(begin, begin + capacity); }
        size_t Used() const { return static_cast<size_t>(pptr() - pbase()); }
        void Rewind() { setp(pbase(), epptr()); }
    };

    CTraceLog();
    ~CTraceLog() override;

    static std::atomic<CTraceLog*> s_instance;
    static std::mutex s_instanceMutex;

    std::recursive_mutex m_lock;
    CFixedBuffer m_buffer;
    CImpl* m_impl;
};

// The base name of a source path, at compile time.
consteval const char* KvSourceName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

#define KV_REPORT(type, text)                                                                      \
    do {                                                                                           \
        if (CTraceLog* kvTrace_ = CTraceLog::GetExisting()) {                                      \
            kvTrace_->Lock();                                                                      \
            *kvTrace_ << text << '\0';                                                             \
            kvTrace_->Write(type, KvSourceName(__FILE__), __LINE__);                               \
            kvTrace_->Unlock();                                                                    \
        }                                                                                          \
    } while (0)

#define KV_INFO(text) KV_REPORT(mtInformation, text)
#define KV_WARNING(text) KV_REPORT(mtWarning, text)
#define KV_ERROR(text) KV_REPORT(mtError, text)

// Reports "Assertion failed: <expression>" as an Error and carries on.
#define KV_ASSERT(condition)                                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            KV_ERROR("Assertion failed: " #condition);                                             \
    } while (0)

// Reports like KV_ASSERT, then runs action (for instance: return false).
#define KV_CHECK(condition, action)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            KV_ERROR("Assertion failed: " #condition);                                             \
            action;                                                                                \
        }                                                                                          \
    } while (0)
