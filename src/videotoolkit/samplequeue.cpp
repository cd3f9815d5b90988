#include "videotoolkit/samplequeue.h"

#include <algorithm>

#include "shared/trace.h"

CVideoToolkit::CSampleQueue::CSampleQueue(Mode mode, uint32_t capacity)
    : m_mode(mode), m_capacity(std::max<uint32_t>(capacity, 1)), m_ring(m_capacity),
      m_items(0, m_capacity), m_freeSlots(m_capacity, m_capacity),
      m_stop(Platform::EventReset::Manual), m_empty(Platform::EventReset::Manual)
{
    if (!m_items.IsValid() || !m_freeSlots.IsValid() || !m_stop.IsValid() || !m_empty.IsValid())
        KV_ERROR("Cannot create the sample queue's events.");
}

CVideoToolkit::CSampleQueue::~CSampleQueue()
{
    Stop();
    std::lock_guard lock(m_queueLock);
    for (; m_size > 0; --m_size) {
        m_ring[m_head].image->Release();
        m_head = (m_head + 1) % m_capacity;
    }
}

void CVideoToolkit::CSampleQueue::Stop()
{
    m_stop.Set();
}

bool CVideoToolkit::CSampleQueue::Push(CImage* image, uint32_t frameNumber)
{
    KV_CHECK(image != nullptr, return false);
    std::lock_guard producer(m_producerLock);

    // Every call on the queue's objects is a system call, a few per frame: none is made twice.
    bool slotTaken = false;
    if (m_mode == Mode::KeepAllFrames) {
        // The slot taken here is this sample's: the producer lock keeps other pushes out.
        const int which = Platform::WaitForAny({&m_stop, &m_freeSlots});
        if (which != 1) {
            if (which != 0)
                KV_ERROR("Call to WaitForAny(stop, free slots) has failed with error " << which);
            return true; // stopped: nothing stored, the caller keeps its reference
        }
        slotTaken = true;
    }

    std::lock_guard lock(m_queueLock);
    image->AddRef();
    if (m_size < m_capacity) {
        // Never blocks: the ring is not full, so the semaphore has a count.
        if (!slotTaken)
            m_freeSlots.Wait();
        m_ring[(m_head + m_size) % m_capacity] = CSample{image, frameNumber};
        ++m_size;
        m_items.Release(1);
        if (m_emptySet) {
            m_empty.Reset();
            m_emptySet = false;
        }
        return true;
    }

    KV_ASSERT(m_mode == Mode::Live);
    // Full: the oldest sample makes room. One out, one in, so the semaphores stay as they are.
    CSample& oldest = m_ring[m_head];
    oldest.image->Release();
    oldest = CSample{image, frameNumber};
    m_head = (m_head + 1) % m_capacity;
    ++m_dropped;
    return false;
}

bool CVideoToolkit::CSampleQueue::Pop(CImage*& image, uint32_t& frameNumber)
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_size == 0 && !m_emptySet) {
            m_empty.Set();
            m_emptySet = true;
        }
    }
    // The stop event comes first, so it wins when both are signalled.
    const int which = Platform::WaitForAny({&m_stop, &m_items});
    if (which != 1) {
        if (which != 0)
            KV_ERROR("Call to WaitForAny(stop, items) has failed with error " << which);
        return false;
    }

    std::lock_guard lock(m_queueLock);
    KV_CHECK(m_size > 0, return false);
    const CSample sample = m_ring[m_head];
    m_ring[m_head] = CSample{nullptr, 0};
    m_head = (m_head + 1) % m_capacity;
    --m_size;
    // The queue's reference goes to the caller.
    image = sample.image;
    frameNumber = sample.frameNumber;
    m_freeSlots.Release(1);
    return true;
}

CVideoToolkit::CSampleQueue::WaitResult CVideoToolkit::CSampleQueue::WaitUntilEmpty()
{
    switch (Platform::WaitForAny({&m_stop, &m_empty})) {
    case 0:
        return WaitResult::Stopped;
    case 1:
        return WaitResult::Empty;
    default:
        KV_ERROR("Call to WaitForAny(stop, empty) has failed with error " << Platform::kWaitFailed);
        return WaitResult::Failed;
    }
}

size_t CVideoToolkit::CSampleQueue::GetSize() const
{
    std::lock_guard lock(m_queueLock);
    return m_size;
}

uint64_t CVideoToolkit::CSampleQueue::GetDroppedCount() const
{
    std::lock_guard lock(m_queueLock);
    return m_dropped;
}
