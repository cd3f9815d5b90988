/*
 * Implements a named mutex as a pthread_mutex_t that sits alone at the start of a shared-memory
 * block. Create sets up that mutex inside the block's creation callback as process-shared, robust
 * and error-checking, and can lock it before any other process can see the name. Open only maps a
 * mutex that another process made. Lock turns a time limit into a monotonic deadline and maps
 * pthread results onto LockResult. m_owned records whether this object holds the lock, so Unlock
 * and Close release only a lock they really took.
 */
#include "platform/namedmutex.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace Platform {

namespace {

// The mutex is the only content of the segment and starts at offset 0.
pthread_mutex_t* MutexOf(const CSharedMemory& memory)
{
    return static_cast<pthread_mutex_t*>(memory.Data());
}

bool InitMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    // Process-shared lets every process that maps the segment use the same mutex. Robust makes a
    // lock report EOWNERDEAD instead of blocking when the holder died.
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    // Relocking by the owner reports an error instead of hanging the process.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    bool ok = pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

} // namespace

bool CNamedMutex::Create(const std::string& name, MutexOwnership ownership)
{
    bool initialised = true;
    // The callback runs only when this call creates the segment. When an existing one is attached,
    // initialised stays true and the mutex is neither reset nor locked.
    bool ok = m_memory.Create(name, sizeof(pthread_mutex_t), [&](void* data) {
        auto* mutex = static_cast<pthread_mutex_t*>(data);
        initialised = InitMutex(mutex);
        // Taken while the name is still private to this process, so nobody can get in first.
        if (initialised && ownership == MutexOwnership::Owned)
            initialised = pthread_mutex_lock(mutex) == 0;
    });
    // The segment was created here but its mutex is unusable, so Close drops it (this process is
    // its only holder) and the failure is reported as EINVAL.
    if (ok && !initialised) {
        m_memory.Close();
        errno = EINVAL;
        return false;
    }
    // Ownership counts only when the mutex was created here. An existing mutex keeps whoever holds
    // it.
    m_owned = ok && !m_memory.AlreadyExisted() && ownership == MutexOwnership::Owned;
    return ok;
}

bool CNamedMutex::Open(const std::string& name)
{
    return m_memory.Open(name, sizeof(pthread_mutex_t));
}

void CNamedMutex::Close()
{
    Unlock();
    m_memory.Close();
}

LockResult CNamedMutex::Lock(int timeoutMs)
{
    if (!IsOpen())
        return LockResult::Failed;
    pthread_mutex_t* mutex = MutexOf(m_memory);
    int r;
    if (timeoutMs < 0) {
        r = pthread_mutex_lock(mutex);
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // Example: timeoutMs 1500 adds 1 s and 500,000,000 ns. If tv_nsec was 700,000,000 it
        // becomes 1,200,000,000, and the carry below turns that into one more second and
        // 200,000,000 ns.
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is on CLOCK_MONOTONIC, so changes to the wall clock neither shorten nor
        // stretch the wait.
        r = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (r) {
    case 0:
        m_owned = true;
        return LockResult::Acquired;
    case EOWNERDEAD:
        // Marks the state as consistent again. Without this, unlocking an abandoned robust mutex
        // leaves it permanently unrecoverable.
        pthread_mutex_consistent(mutex);
        m_owned = true;
        return LockResult::Abandoned;
    case ETIMEDOUT:
        return LockResult::Timeout;
    // This covers EDEADLK from the error-checking type when this thread already holds the lock.
    default:
        errno = r;
        return LockResult::Failed;
    }
}

void CNamedMutex::Unlock()
{
    // Unlocking a mutex this object never took would fail or release another holder's lock, so it
    // is guarded by m_owned.
    if (IsOpen() && m_owned)
        pthread_mutex_unlock(MutexOf(m_memory));
    m_owned = false;
}

} // namespace Platform
