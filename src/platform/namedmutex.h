// A mutex shared between processes by name: a robust, process-shared pthread mutex in its own
// small shared-memory segment. When the owner dies holding it, the next locker gets it with
// LockResult::Abandoned (the Win32 WAIT_ABANDONED case).
#pragma once

#include "platform/kernelobjects.h"
#include "platform/sharedmemory.h"

#include <string>

namespace Platform {

enum class LockResult
{
    Acquired,
    Abandoned, // acquired, but its previous owner died holding it
    Timeout,
    Failed
};

enum class MutexOwnership
{
    NotOwned,
    Owned
};

class CNamedMutex
{
public:
    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex() { Close(); }

    // Creates the mutex (owned by the calling thread when asked) or opens the existing one, whose
    // ownership is then left alone; AlreadyExisted tells which happened.
    bool Create(const std::string& name, MutexOwnership ownership);
    // Opens an existing mutex; false (errno ENOENT) when there is none.
    bool Open(const std::string& name);
    // Releases the mutex if this object holds it, then closes it.
    void Close();

    bool IsOpen() const { return m_memory.IsOpen(); }
    bool AlreadyExisted() const { return m_memory.AlreadyExisted(); }

    LockResult Lock(int timeoutMs = kInfinite);
    void Unlock();

private:
    CSharedMemory m_memory;
    // Whether this object holds the lock: Close releases it first, because a mutex unmapped
    // while held could never be taken again (not even as abandoned).
    bool m_owned = false;
};

} // namespace Platform
