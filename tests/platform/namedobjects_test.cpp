/*
 * Checks the named objects shared between processes: shared memory, named mutexes and named
 * events. Each test uses UniqueName for its names, and Fork and Join run a child process that
 * opens or holds the same object. CPipe lets parent and child wait for each other: Await returns
 * the byte that the other side sent with Signal. Children exit through _exit without running
 * destructors, to stand in for a process that dies while holding an object. A global environment
 * deletes leftover shared objects once all tests have ended.
 */
#include "platform/namedevent.h"
#include "platform/namedmutex.h"
#include "platform/sharedmemory.h"

#include "../shared/processhelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace Platform;
using namespace TestHelpers;

namespace {

// gtest owns the environment after AddGlobalTestEnvironment and calls TearDown once after the last
// test.
class LeftoverCleanup : public ::testing::Environment
{
public:
    void TearDown() override { RemoveLeftoverSharedObjects(); }
};
[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new LeftoverCleanup);

} // namespace

TEST(SharedMemory, NameLivesAsLongAsAHolder)
{
    // The name contains a space and a slash, to check that such names are still accepted.
    const std::string name = UniqueName("kvtest shm/with slash");
    CSharedMemory missing;
    errno = 0;
    EXPECT_FALSE(missing.Open(name, 64));
    // Opening a name that doesn't exist fails with ENOENT, so callers can tell absence from other
    // errors.
    EXPECT_EQ(errno, ENOENT);

    CSharedMemory first;
    // The init callback runs only for the process that really creates the block; the second Create
    // would fail the test if it ran again.
    ASSERT_TRUE(first.Create(name, 64, [](void* data) { std::memcpy(data, "init", 5); }));
    EXPECT_FALSE(first.AlreadyExisted());
    CSharedMemory second;
    ASSERT_TRUE(second.Create(name, 64, [](void*) { ADD_FAILURE() << "init runs only once"; }));
    EXPECT_TRUE(second.AlreadyExisted());
    EXPECT_STREQ(static_cast<char*>(second.Data()), "init");
    std::memcpy(second.Data(), "both", 5);
    EXPECT_STREQ(static_cast<char*>(first.Data()), "both") << "one memory";

    CSharedMemory larger;
    // Opening with a size larger than the existing block fails with EINVAL.
    EXPECT_FALSE(larger.Open(name, 128)) << "an existing block smaller than asked is refused";
    EXPECT_EQ(errno, EINVAL);

    first.Close();
    CSharedMemory third;
    // The name stays alive while any holder is open; it is removed only when the last one closes.
    EXPECT_TRUE(third.Open(name, 64)) << "still held by the second";
    third.Close();
    second.Close();
    EXPECT_FALSE(third.Open(name, 64)) << "the last holder removed the name";
}

TEST(SharedMemory, BlockOfADeadProcessCountsAsAbsent)
{
    const std::string name = UniqueName("kvtest shm stale");
    // The child creates and writes the block, then exits with _exit while still holding it.
    pid_t child = Fork([&] {
        CSharedMemory memory;
        if (!memory.Create(name, 32))
            return 1;
        std::memcpy(memory.Data(), "old", 4);
        ::_exit(0); // dies holding it
    });
    ASSERT_EQ(Join(child), 0);
    CSharedMemory probe;
    // A block left behind by a dead process is treated as absent, and a new Create gets a fresh
    // zeroed block.
    EXPECT_FALSE(probe.Open(name, 32));
    CSharedMemory fresh;
    ASSERT_TRUE(fresh.Create(name, 32));
    EXPECT_FALSE(fresh.AlreadyExisted());
    EXPECT_EQ(static_cast<char*>(fresh.Data())[0], '\0') << "a new, zeroed block";
}

TEST(NamedMutex, OwnershipTimeoutAndAbandonment)
{
    const std::string name = UniqueName("kvtest mutex");
    CPipe locked;
    CPipe release;
    pid_t child = Fork([&] {
        CNamedMutex mutex;
        if (!mutex.Create(name, MutexOwnership::Owned))
            return 1;
        locked.Signal();
        // Only on 'd' does the child die while owning the mutex; any other byte makes it return 2.
        if (release.Await() == 'd')
            ::_exit(0); // dies holding it, the way a crashing process would
        return 2;
    });
    ASSERT_EQ(locked.Await(), '1');
    CNamedMutex mutex;
    ASSERT_TRUE(mutex.Open(name));
    EXPECT_EQ(mutex.Lock(30), LockResult::Timeout) << "the creator owns it";
    release.Signal('d');
    EXPECT_EQ(Join(child), 0);
    // Lock after the owner died reports Abandoned yet still takes the mutex, so Unlock must
    // follow.
    EXPECT_EQ(mutex.Lock(2000), LockResult::Abandoned);
    mutex.Unlock();
    EXPECT_EQ(mutex.Lock(0), LockResult::Acquired) << "usable again after abandonment";
    mutex.Unlock();

    CNamedMutex again;
    ASSERT_TRUE(again.Create(name, MutexOwnership::Owned));
    // Create with Owned on an existing name only opens it and takes no ownership.
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_EQ(again.Lock(0), LockResult::Acquired) << "opening an existing one takes no ownership";
    again.Unlock();

    // Closing a held mutex releases it for the others.
    CNamedMutex holder;
    ASSERT_TRUE(holder.Open(name));
    ASSERT_EQ(holder.Lock(0), LockResult::Acquired);
    holder.Close();
    EXPECT_EQ(again.Lock(0), LockResult::Acquired);
    again.Unlock();
}

TEST(NamedEvent, ResetKindsInOneProcess)
{
    CNamedEvent manual;
    CNamedEvent automatic;
    ASSERT_TRUE(manual.Create(UniqueName("kvtest manual"), EventReset::Manual));
    ASSERT_TRUE(automatic.Create(UniqueName("kvtest auto"), EventReset::Auto, true));
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(10)) << "stays set";
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(10)) << "taken by the first wait";
}

TEST(NamedEvent, SignalsAnotherProcess)
{
    const std::string name = UniqueName("kvtest event");
    CNamedEvent event;
    ASSERT_TRUE(event.Create(name, EventReset::Auto));
    CPipe ready;
    pid_t child = Fork([&] {
        CNamedEvent mine;
        if (!mine.Open(name))
            return 1;
        ready.Signal();
        // The child's exit code reports whether the wait saw the parent's Set within the timeout.
        return mine.Wait(10000) ? 0 : 2;
    });
    ASSERT_EQ(ready.Await(), '1');
    event.Set();
    EXPECT_EQ(Join(child), 0);
    // The event is auto-reset, so the child's wait cleared the signal.
    EXPECT_FALSE(event.IsSet()) << "the child's wait took the signal";
}
