/*
 * Keeps a named event in a small record in shared memory. The state word is also the futex
 * address: Set stores 1 and wakes every sleeper, and Reset stores 0. Wait either checks the word
 * (manual reset) or swaps it from 1 to 0 (auto reset), and sleeps on the futex while the word is
 * 0.
 */
#include "platform/namedevent.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

struct SharedEvent
{
    std::atomic<uint32_t> state; // 1 while signalled
    uint32_t manualReset;
};
// The atomic must be lock-free so that it is just the plain word that other processes and the
// futex see.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

SharedEvent* EventOf(const CSharedMemory& memory)
{
    return static_cast<SharedEvent*>(memory.Data());
}

uint32_t* Word(SharedEvent* event)
{
    // The futex calls need the raw address of the word that the atomic holds.
    return reinterpret_cast<uint32_t*>(&event->state);
}

} // namespace

bool CNamedEvent::Create(const std::string& name, EventReset reset, bool initiallySet)
{
    return m_memory.Create(name, sizeof(SharedEvent), [&](void* data) {
        auto* event = static_cast<SharedEvent*>(data);
        event->manualReset = reset == EventReset::Manual ? 1 : 0;
        event->state.store(initiallySet ? 1 : 0);
    });
}

bool CNamedEvent::Open(const std::string& name)
{
    return m_memory.Open(name, sizeof(SharedEvent));
}

void CNamedEvent::Close()
{
    m_memory.Close();
}

void CNamedEvent::Set()
{
    if (!IsOpen())
        return;
    SharedEvent* event = EventOf(m_memory);
    event->state.store(1, std::memory_order_release);
    // Shared (not private) futex: the waiters live in other processes.
    ::syscall(SYS_futex, Word(event), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void CNamedEvent::Reset()
{
    if (IsOpen())
        EventOf(m_memory)->state.store(0, std::memory_order_release);
}

bool CNamedEvent::IsSet() const
{
    return IsOpen() && EventOf(m_memory)->state.load(std::memory_order_acquire) != 0;
}

bool CNamedEvent::Wait(int timeoutMs)
{
    if (!IsOpen())
        return false;
    SharedEvent* event = EventOf(m_memory);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (event->manualReset) {
            if (event->state.load(std::memory_order_acquire) != 0)
                return true;
        } else {
            uint32_t expected = 1;
            // Only the waiter whose exchange turns 1 into 0 returns; the others woken by the same
            // Set go back to sleep.
            if (event->state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
                return true;
        }
        timespec relative{};
        timespec* limit = nullptr;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            relative.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            relative.tv_nsec = static_cast<long>(left.count() % 1000000000);
            limit = &relative;
        }
        // The kernel sleeps only while the word is still 0. If Set runs between the check above
        // and this call, the call returns EAGAIN and the loop checks again, so the signal is not
        // missed.
        long r = ::syscall(SYS_futex, Word(event), FUTEX_WAIT, 0, limit, nullptr, 0);
        // A time-out does not return here; the next pass finds no time left and returns false,
        // unless the event was set in the meantime.
        if (r != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT)
            return false;
    }
}

} // namespace Platform
