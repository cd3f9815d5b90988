// Waitable kernel objects on file descriptors: the Linux stand-in for Win32 events, semaphores and
// waitable timers, and one wait for any of several of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace Platform {

// Time limits are in milliseconds; kInfinite waits without limit.
inline constexpr int kInfinite = -1;

// Results of the waits: an index into the waited objects, or one of these.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Something a thread can wait on. The descriptor becomes readable while the object is signalled;
// TryAcquire takes the signal (consumes it for auto-reset objects) without blocking.
class CWaitable
{
public:
    CWaitable() = default;
    CWaitable(const CWaitable&) = delete;
    CWaitable& operator=(const CWaitable&) = delete;
    virtual ~CWaitable();

    // The descriptor that poll() watches; -1 when the object could not be created.
    int Fd() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

    // Takes the signal if the object is signalled now; false when it is not (or another waiter
    // took it first).
    virtual bool TryAcquire() = 0;

    // Waits for this object alone: true when it was acquired, false on time-out or failure.
    bool Wait(int timeoutMs = kInfinite);

protected:
    int m_fd = -1;
};

enum class EventReset
{
    Manual,
    Auto
};

// A Win32-style event. A manual-reset event stays signalled until Reset; an auto-reset event is
// consumed by the one waiter that acquires it.
class CEvent final : public CWaitable
{
public:
    explicit CEvent(EventReset reset, bool initiallySet = false);

    void Set();
    void Reset();
    bool IsSet() const;
    bool TryAcquire() override;

private:
    EventReset m_reset;
};

// A counting semaphore with a maximum count.
class CSemaphore final : public CWaitable
{
public:
    CSemaphore(uint32_t initialCount, uint32_t maximumCount);

    // Adds count; fails (and changes nothing) when the result would pass the maximum.
    // previousCount, when given, receives the count before the release.
    bool Release(uint32_t count = 1, uint32_t* previousCount = nullptr);
    uint32_t Count() const { return m_count.load(); }
    bool TryAcquire() override;

private:
    const uint32_t m_maximum;
    std::atomic<uint32_t> m_count;
};

// A waitable timer. Periodic: signalled every periodNs after a first dueNs; each wait consumes the
// expirations that have piled up.
class CWaitableTimer final : public CWaitable
{
public:
    CWaitableTimer();

    bool SetPeriodic(int64_t dueNs, int64_t periodNs);
    bool Cancel();
    bool TryAcquire() override;
};

// Waits until one of the objects is signalled and acquires it. When several are signalled, the one
// with the lowest index wins. Returns its index, kWaitTimeout or kWaitFailed.
int WaitForAny(std::span<CWaitable* const> objects, int timeoutMs = kInfinite);
int WaitForAny(std::initializer_list<CWaitable*> objects, int timeoutMs = kInfinite);

} // namespace Platform
