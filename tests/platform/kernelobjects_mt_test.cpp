/*
 * Checks the process-local synchronisation objects in Platform: manual and auto-reset events,
 * counting semaphores with a maximum, a periodic waitable timer and WaitForAny over several of
 * them. WaitForAny returns the index of the first signalled object, or kWaitTimeout, and it
 * consumes only the object it reports. The last test has four threads drain a semaphore while it
 * is released 1000 times, which checks that every count goes to exactly one waiter.
 */
#include "platform/kernelobjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Platform;

TEST(KernelObjects, EventResetKinds)
{
    CEvent manual(EventReset::Manual);
    // The second argument creates the event already set.
    CEvent autoReset(EventReset::Auto, true);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)) << "a manual-reset event stays set";
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());

    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0)) << "an auto-reset event is consumed by one wait";
    autoReset.Set();
    autoReset.Set();
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0)) << "setting twice is still one signal";
}

TEST(KernelObjects, SemaphoreCountsAndMaximum)
{
    // Starts with count 1 and maximum 2.
    CSemaphore sem(1, 2);
    uint32_t previous = 99;
    EXPECT_TRUE(sem.Release(1, &previous));
    EXPECT_EQ(previous, 1u);
    // A release that would lift the count above 2 fails and leaves the count at 2.
    EXPECT_FALSE(sem.Release(1)) << "past the maximum";
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(0));
    EXPECT_EQ(sem.Count(), 0u);
}

TEST(KernelObjects, WaitForAnyPrefersLowestIndexAndTimesOut)
{
    CEvent stop(EventReset::Manual);
    CSemaphore items(0, 4);
    EXPECT_EQ(WaitForAny({&stop, &items}, 0), kWaitTimeout);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForAny({&stop, &items}, 30), kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));

    items.Release(1);
    stop.Set();
    // Both are signalled; the lowest index wins and the semaphore keeps its count.
    EXPECT_EQ(WaitForAny({&stop, &items}, 0), 0);
    EXPECT_EQ(items.Count(), 1u) << "the semaphore was not taken";
    stop.Reset();
    EXPECT_EQ(WaitForAny({&stop, &items}), 1);
    EXPECT_EQ(items.Count(), 0u);
}

TEST(KernelObjects, PeriodicTimerTicks)
{
    CWaitableTimer timer;
    ASSERT_TRUE(timer.SetPeriodic(1000000, 1000000));
    // Each of three periods must fire within a 1000 wait; after Cancel no tick may arrive within
    // 20.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(timer.Wait(1000));
    timer.Cancel();
    EXPECT_FALSE(timer.Wait(20));
}

TEST(KernelObjects, SemaphoreHandsEachCountToExactlyOneWaiter)
{
    CSemaphore sem(0, 1000);
    CEvent stop(EventReset::Manual);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < 4; ++t)
        waiters.emplace_back([&] {
            // Waiters stop only once stop, index 0, is set; each return of 1 has taken exactly one
            // count.
            while (WaitForAny({&stop, &sem}) == 1)
                taken.fetch_add(1);
        });
    for (int i = 0; i < 1000; ++i)
        while (!sem.Release(1))
            std::this_thread::yield();
    // Stop is set only after every count is taken; otherwise waiters could quit and leave counts
    // behind.
    while (sem.Count() != 0)
        std::this_thread::yield();
    stop.Set();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(taken.load(), 1000);
}
