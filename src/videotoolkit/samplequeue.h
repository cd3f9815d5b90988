// CVideoToolkit::CSampleQueue: the bounded FIFO of samples (image, frame number) between the
// source's delivery thread (Push) and the processing core's worker (Pop).
//
// Two modes, fixed at construction: keep-all-frames blocks the producer while the queue is full;
// live mode drops the oldest waiting sample to make room. Stop (or destruction) wakes every waiter
// for good: Pop and WaitUntilEmpty return at once, a keep-all-frames Push returns without storing.
// The toolkit makes a new queue for every opening of the pipeline.
#pragma once

#include <mutex>
#include <vector>

#include "platform/kernelobjects.h"
#include "videotoolkit/videotoolkit.h"

class CVideoToolkit::CSampleQueue final : public CVideoToolkitAux::CSampleQueue
{
public:
    using CImage = CVideoToolkitInterface::CImage;

    enum class Mode
    {
        KeepAllFrames, // Push waits for room
        Live,          // Push drops the oldest sample when full
    };

    // capacity below 1 counts as 1.
    CSampleQueue(Mode mode, uint32_t capacity);
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;
    // Stops the queue and releases the images of the samples still in it.
    ~CSampleQueue();

    bool Push(CImage* image, uint32_t frameNumber) override;
    bool Pop(CImage*& image, uint32_t& frameNumber) override;
    WaitResult WaitUntilEmpty() override;

    // Sets the stop event; there is no way back.
    void Stop();

    bool GetKeepAllFrames() const { return m_mode == Mode::KeepAllFrames; }
    uint32_t GetCapacity() const { return m_capacity; }
    // Samples stored now.
    size_t GetSize() const;
    // Samples thrown away by live-mode pushes so far.
    uint64_t GetDroppedCount() const;

private:
    struct CSample
    {
        CImage* image; // one reference held by the queue
        uint32_t frameNumber;
    };

    const Mode m_mode;
    const uint32_t m_capacity;

    // Serialises Push calls. Taken before m_queueLock.
    std::mutex m_producerLock;
    // Guards the ring, its head and size, and m_dropped.
    mutable std::mutex m_queueLock;
    // Fixed ring of m_capacity samples, so that no sample allocates. m_head is the oldest sample.
    std::vector<CSample> m_ring;
    size_t m_head = 0;
    size_t m_size = 0;
    uint64_t m_dropped = 0;

    Platform::CSemaphore m_items;     // one count per stored sample
    Platform::CSemaphore m_freeSlots; // one count per free place
    Platform::CEvent m_stop;          // manual reset; set once, for good
    Platform::CEvent m_empty;         // manual reset; set by Pop on an empty queue, reset by Push
    bool m_emptySet = false;          // whether m_empty is set; guarded by m_queueLock
};
