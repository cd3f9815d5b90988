/*
 * Runs the sample queue against real threads. It covers a keep-all-frames Push that waits for
 * room, Stop waking a waiting Push or Pop, WaitUntilEmpty waiting for a busy consumer to come
 * back, and a producer and a consumer racing in both modes. Waits are probed with LetOthersRun and
 * atomic flags, so a correct queue passes however the threads are scheduled. Every thread is
 * joined before the queue or the images it touches go away.
 */
#include "videotoolkit/samplequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pipelinetesthelpers.h"
#include "videotoolkit/image.h"

using CVI = CVideoToolkitInterface;
using CQueue = CVideoToolkit::CSampleQueue;

namespace {

CVI::CImage* NewImage(CBlockAllocatorInterface* allocator)
{
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(CVI::pfGray, CVI::ppUInt8, 2, 2, allocator);
    // The AddRef brings the count to 1: the caller's own reference, which each test gives back
    // with Release once the queue has let go of its share.
    image->AddRef();
    return image;
}

// Gives another thread a chance to run into a wait. Only makes a wrong implementation fail more
// often; correctness never depends on it.
void LetOthersRun()
{
    for (int i = 0; i < 20; ++i)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(SampleQueueThreads, KeepAllFramesPushWaitsForPop)
{
    CBlockPool pool;
    CVI::CImage* first = NewImage(&pool);
    CVI::CImage* second = NewImage(&pool);
    CQueue queue(CQueue::Mode::KeepAllFrames, 1);
    // Capacity 1 is now full, so the second Push below has to wait for a Pop.
    ASSERT_TRUE(queue.Push(first, 1));

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.Push(second, 2));
        pushed = true;
    });
    // If pushed is still false, the producer is held inside Push; a size of 1 shows it has not
    // stored early either.
    LetOthersRun();
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(queue.GetSize(), 1u);

    CVI::CImage* image = nullptr;
    uint32_t frame = 0;
    // Popping frame 1 frees the slot, so the waiting Push can store frame 2 and return; the join
    // makes pushed visible before it is checked.
    ASSERT_TRUE(queue.Pop(image, frame));
    EXPECT_EQ(frame, 1u);
    image->Release();
    producer.join();
    EXPECT_TRUE(pushed.load());
    ASSERT_TRUE(queue.Pop(image, frame));
    EXPECT_EQ(frame, 2u);
    image->Release();
    first->Release();
    second->Release();
}

TEST(SampleQueueThreads, StopReleasesABlockedPushWithoutStoring)
{
    CBlockPool pool;
    CVI::CImage* first = NewImage(&pool);
    CVI::CImage* second = NewImage(&pool);
    {
        CQueue queue(CQueue::Mode::KeepAllFrames, 1);
        ASSERT_TRUE(queue.Push(first, 1));
        // This Push waits on the full queue until Stop; it still reports true.
        std::thread producer([&] { EXPECT_TRUE(queue.Push(second, 2)); });
        LetOthersRun();
        queue.Stop();
        producer.join();
        // Stop let the Push return without storing: the size stays 1 and second keeps only the
        // test's reference.
        EXPECT_EQ(queue.GetSize(), 1u);
        EXPECT_EQ(second->GetRefCount(), 1u);
    }
    // Leaving the scope destroyed the queue, which gave back its reference to the stored first
    // image.
    EXPECT_EQ(first->GetRefCount(), 1u);
    first->Release();
    second->Release();
}

TEST(SampleQueueThreads, StopWakesABlockedPop)
{
    CQueue queue(CQueue::Mode::Live, 2);
    std::thread consumer([&] {
        CVI::CImage* image = nullptr;
        uint32_t frame = 0;
        // Pop on an empty live queue waits; Stop makes it return false with image untouched.
        EXPECT_FALSE(queue.Pop(image, frame));
        EXPECT_EQ(image, nullptr);
    });
    LetOthersRun();
    queue.Stop();
    consumer.join();
}

TEST(SampleQueueThreads, WaitUntilEmptyReturnsOnlyAfterTheWorkerComesBack)
{
    CBlockPool pool;
    CVI::CImage* image = NewImage(&pool);
    CQueue queue(CQueue::Mode::KeepAllFrames, 2);
    ASSERT_TRUE(queue.Push(image, 1));

    std::atomic<int> stage{0}; // 1: took the sample, 2: finished it and came back
    std::atomic<bool> releaseWorker{false};
    std::thread worker([&] {
        CVI::CImage* taken = nullptr;
        uint32_t frame = 0;
        // After this Pop the worker holds the only sample, so the queue is empty while its
        // consumer is still busy.
        ASSERT_TRUE(queue.Pop(taken, frame));
        stage = 1;
        while (!releaseWorker)
            std::this_thread::yield();
        taken->Release();
        stage = 2;
        EXPECT_FALSE(queue.Pop(taken, frame)); // empty: sets the empty event, then waits for stop
    });
    while (stage.load() < 1)
        std::this_thread::yield();

    std::atomic<bool> drained{false};
    std::thread waiter([&] {
        // WaitUntilEmpty may return only once the worker has come back to Pop, which happens after
        // stage becomes 2; the stage check proves that order.
        EXPECT_EQ(queue.WaitUntilEmpty(), CQueue::WaitResult::Empty);
        EXPECT_EQ(stage.load(), 2);
        drained = true;
    });
    LetOthersRun();
    // The worker still holds the last sample: the queue is not "empty" yet.
    EXPECT_FALSE(drained.load());
    releaseWorker = true;
    waiter.join();
    EXPECT_TRUE(drained.load());
    // Stop ends the worker's second Pop, which would otherwise wait forever on the empty queue.
    queue.Stop();
    worker.join();
    image->Release();
}

TEST(SampleQueueThreads, ProducerAndConsumerKeepOrderUnderLoad)
{
    CFailingAllocator pool(1 << 30);
    constexpr uint32_t kSamples = 3000;
    for (CQueue::Mode mode : {CQueue::Mode::KeepAllFrames, CQueue::Mode::Live}) {
        CQueue queue(mode, 3);
        std::thread producer([&] {
            for (uint32_t i = 0; i < kSamples; ++i) {
                CVI::CImage* image = NewImage(&pool);
                // The producer drops its own reference right after Push, so any image still alive
                // is held by the queue or the consumer.
                queue.Push(image, i);
                image->Release();
            }
        });
        uint32_t previous = 0;
        uint32_t received = 0;
        bool first = true;
        std::thread consumer([&] {
            CVI::CImage* image = nullptr;
            uint32_t frame = 0;
            while (queue.Pop(image, frame)) {
                // Dropping may skip numbers but never reorders them.
                EXPECT_TRUE(first || frame > previous);
                first = false;
                previous = frame;
                ++received;
                image->Release();
                // Nothing stops this queue, so the consumer ends on the last number; a live queue
                // drops its oldest sample, and nothing is pushed after the final one, so frame
                // kSamples - 1 always arrives.
                if (frame == kSamples - 1)
                    break;
            }
        });
        producer.join();
        consumer.join();
        // received, previous and first are read here only after both joins; received plus the
        // dropped count must cover every push, so keep-all-frames must report 0 dropped.
        if (mode == CQueue::Mode::KeepAllFrames) {
            EXPECT_EQ(received, kSamples);
        }
        EXPECT_EQ(received + queue.GetDroppedCount(), kSamples);
    }
    // Every image went back to the pool.
    EXPECT_EQ(pool.Live(), 0);
}
