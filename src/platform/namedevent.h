// An event shared between processes by name (manual or auto reset), kept as one word in its own
// small shared-memory segment and waited on with a futex. It holds no lock, so a process that
// dies at any point leaves it usable.
#pragma once

#include "platform/kernelobjects.h"
#include "platform/sharedmemory.h"

#include <string>

namespace Platform {

class CNamedEvent
{
public:
    CNamedEvent() = default;
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;
    ~CNamedEvent() { Close(); }

    // Creates the event or opens the existing one (whose kind and state are then kept).
    bool Create(const std::string& name, EventReset reset, bool initiallySet = false);
    // Opens an existing event; false (errno ENOENT) when there is none.
    bool Open(const std::string& name);
    void Close();

    bool IsOpen() const { return m_memory.IsOpen(); }
    bool AlreadyExisted() const { return m_memory.AlreadyExisted(); }

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled (and, for auto reset, taken) within the time limit.
    bool Wait(int timeoutMs = kInfinite);

private:
    CSharedMemory m_memory;
};

} // namespace Platform
