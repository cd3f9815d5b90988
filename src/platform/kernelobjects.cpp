/*
 * Builds the waitable objects on Linux descriptors: events and semaphores use eventfd counters,
 * and timers use timerfd. WaitForAny polls the descriptors for readability and then calls
 * TryAcquire. For auto-reset kinds this reads the counter, which consumes the signal, and a read
 * that finds nothing means another waiter took it first. Every descriptor is non-blocking, so no
 * read or write here ever sleeps.
 */
#include "platform/kernelobjects.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

bool ReadCounter(int fd, uint64_t& value)
{
    for (;;) {
        ssize_t n = ::read(fd, &value, sizeof value);
        if (n == sizeof value)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false; // EAGAIN: nothing there (any more)
    }
}

bool WriteCounter(int fd, uint64_t value)
{
    for (;;) {
        ssize_t n = ::write(fd, &value, sizeof value);
        if (n == sizeof value)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool IsReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

} // namespace

CWaitable::~CWaitable()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CWaitable::Wait(int timeoutMs)
{
    CWaitable* self = this;
    // The single object sits at index 0, so a result of 0 means it was acquired.
    return WaitForAny(std::span<CWaitable* const>(&self, 1), timeoutMs) == 0;
}

CEvent::CEvent(EventReset reset, bool initiallySet) : m_reset(reset)
{
    m_fd = ::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void CEvent::Set()
{
    // The counter only needs to be non-zero; skipping the write when it already is keeps it small.
    if (!IsReadable(m_fd))
        WriteCounter(m_fd, 1);
}

void CEvent::Reset()
{
    uint64_t v;
    // Reading an eventfd opened without the semaphore flag returns its count and sets it to 0. On
    // an unset event the read fails with EAGAIN, and that is ignored.
    ReadCounter(m_fd, v);
}

bool CEvent::IsSet() const
{
    return IsReadable(m_fd);
}

bool CEvent::TryAcquire()
{
    // A manual-reset event is only checked, not read, so every waiter sees it until Reset.
    if (m_reset == EventReset::Manual)
        return IsReadable(m_fd);
    uint64_t v;
    return ReadCounter(m_fd, v);
}

CSemaphore::CSemaphore(uint32_t initialCount, uint32_t maximumCount)
    : m_maximum(maximumCount), m_count(initialCount)
{
    // EFD_SEMAPHORE makes each read take exactly 1 from the counter, so one TryAcquire takes one
    // unit.
    m_fd = ::eventfd(initialCount, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
}

bool CSemaphore::Release(uint32_t count, uint32_t* previousCount)
{
    uint32_t current = m_count.load();
    do {
        // The check and the add form one compare-and-exchange, so two releases together cannot
        // pass the maximum. With maximum 5 and count 4, Release(2) fails and Release(1) leaves 5.
        if (count == 0 || current + static_cast<uint64_t>(count) > m_maximum)
            return false;
    } while (!m_count.compare_exchange_weak(current, current + count));
    if (previousCount)
        *previousCount = current;
    return WriteCounter(m_fd, count);
}

bool CSemaphore::TryAcquire()
{
    uint64_t v;
    if (!ReadCounter(m_fd, v))
        return false;
    m_count.fetch_sub(1);
    return true;
}

CWaitableTimer::CWaitableTimer()
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

bool CWaitableTimer::SetPeriodic(int64_t dueNs, int64_t periodNs)
{
    if (dueNs <= 0)
        dueNs = 1; // zero would disarm the timer
    itimerspec timing{};
    // A dueNs of 1500000000 becomes 1 s plus 500000000 ns. A periodNs of 0 gives a single
    // expiration.
    timing.it_value.tv_sec = dueNs / 1000000000;
    timing.it_value.tv_nsec = dueNs % 1000000000;
    timing.it_interval.tv_sec = periodNs / 1000000000;
    timing.it_interval.tv_nsec = periodNs % 1000000000;
    return ::timerfd_settime(m_fd, 0, &timing, nullptr) == 0;
}

bool CWaitableTimer::Cancel()
{
    itimerspec timing{};
    uint64_t v;
    // Reading first drops any expirations already counted, so a cancelled timer no longer polls as
    // readable.
    ReadCounter(m_fd, v);
    return ::timerfd_settime(m_fd, 0, &timing, nullptr) == 0;
}

bool CWaitableTimer::TryAcquire()
{
    uint64_t v;
    // The read returns and clears the number of expirations, so one acquire takes every missed
    // period.
    return ReadCounter(m_fd, v);
}

int WaitForAny(std::span<CWaitable* const> objects, int timeoutMs)
{
    if (objects.empty())
        return kWaitFailed;
    // Small fixed array on the stack: the pipeline waits on two or three objects per frame.
    constexpr size_t kStackObjects = 8;
    pollfd stackFds[kStackObjects];
    std::vector<pollfd> heapFds;
    pollfd* fds = stackFds;
    if (objects.size() > kStackObjects) {
        heapFds.resize(objects.size());
        fds = heapFds.data();
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i] || !objects[i]->IsValid())
            return kWaitFailed;
        fds[i] = pollfd{objects[i]->Fd(), POLLIN, 0};
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // With a negative timeout, poll gets -1 and waits without limit; the deadline is only used
        // for a finite timeout.
        int wait = kInfinite;
        if (timeoutMs >= 0) {
            // Rounding up keeps poll from waking just before the deadline and then spinning
            // through zero-length waits.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int r = ::poll(fds, objects.size(), wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        if (r > 0) {
            for (size_t i = 0; i < objects.size(); ++i) {
                if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0)
                    return kWaitFailed;
                // Another waiter may have taken an auto-reset object between poll and here;
                // then we simply poll again.
                if ((fds[i].revents & POLLIN) && objects[i]->TryAcquire())
                    return static_cast<int>(i);
            }
        }
        // When r is above 0 but other waiters took every signal, the loop simply polls again.
        if (r == 0 && timeoutMs >= 0 && Clock::now() >= deadline)
            return kWaitTimeout;
    }
}

int WaitForAny(std::initializer_list<CWaitable*> objects, int timeoutMs)
{
    return WaitForAny(std::span<CWaitable* const>(objects.begin(), objects.size()), timeoutMs);
}

} // namespace Platform
