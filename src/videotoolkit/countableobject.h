// CCountableObject: the reference-counted base of every shared pipeline object (images, transforms,
// frame processors, sources, sinks, the processing core).
//
// Ownership rule: a factory or accessor hands out an object without adding a reference for the
// receiver; a new object has count 0 and whoever keeps a pointer calls AddRef, and Release when it
// drops it. The last Release calls Destroy.
//
// The count is atomic: images travel between the source thread, the worker and the sinks, and a
// sink may keep a reference on its own thread, so two threads may change one count at the same
// time.
#pragma once

#include <atomic>
#include <cstdint>

#include "shared/trace.h"

class CCountableObject
{
public:
    CCountableObject() = default;
    CCountableObject(const CCountableObject&) = delete;
    CCountableObject& operator=(const CCountableObject&) = delete;

    virtual ~CCountableObject() = default;

    // Called by the last Release. The default deletes the object; images return their memory to
    // the block allocator instead.
    virtual void Destroy() { delete this; }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

    void Release()
    {
        const uint32_t previous = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
        if (previous == 1) {
            Destroy();
        } else if (previous == 0) {
            // A Release without a matching AddRef: undo it rather than wrap the count around.
            m_refCount.fetch_add(1, std::memory_order_relaxed);
            KV_ERROR("Assertion failed: RefCount > 0");
        }
    }

    // For tests and diagnostics only: the value may change at once on another thread.
    uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_refCount{0};
};
