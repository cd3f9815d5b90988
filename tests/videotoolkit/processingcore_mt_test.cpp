/*
 * Tests the processing core with its worker thread running. Samples pushed into a CSampleQueue,
 * from the test thread or a producer thread, are taken by the worker, run through the frame
 * processors and delivered to a recording sink. The tests check that a failing processor is logged
 * for every frame while the worker keeps going, and that a second Start leaves the first queue and
 * sink in place. They also check that repeated start/stop cycles with a concurrent producer return
 * every block, and that reference counts hold under concurrent AddRef/Release. Shutdown always
 * stops the queue, then the core.
 */
#include "videotoolkit/processingcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pipelinefakes.h"
#include "pipelinetesthelpers.h"
#include "videotoolkit/rgb2gray.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/transformwrapper.h"

using CCore = CVideoToolkit::CProcessingCore;
using CQueue = CVideoToolkit::CSampleQueue;
using CWrapper = CVideoToolkit::CTransformWrapper;

namespace {

// Name used for the core's input slot; tests without transforms also use it as the final slot.
const CString kInput = "Processing Core Input";

// Pushes count RGB samples numbered first, first + 1, ... from the calling thread.
void PushSamples(CQueue& queue, CBlockAllocatorInterface* allocator, uint32_t first, uint32_t count,
                 uint32_t width = 4, uint32_t height = 3)
{
    // Each image is filled with the byte first + i truncated to eight bits, so frame 300 carries
    // 44; the stress test checks this. The caller's own reference covers the Push call and is
    // dropped right after it. ASSERT_NE only leaves this helper, not the test.
    for (uint32_t i = 0; i < count; ++i) {
        CVI::CImage* image = CVideoToolkit::CImageImplementation::Create(CVI::pfRGB, CVI::ppUInt8,
                                                                         width, height, allocator);
        ASSERT_NE(image, nullptr);
        image->AddRef();
        std::fill_n(image->GetDataUInt8(), width * height * 3, uint8_t(first + i));
        queue.Push(image, first + i);
        image->Release();
    }
}

} // namespace

// A budget of 1 << 30 never runs out in practice; the allocator is used to count live blocks. The
// inner scope destroys sink, processor, core and queue before Live is checked.
TEST(ProcessingCoreThreads, FailingProcessorLogsEveryFrameAndTheWorkerKeepsRunning)
{
    CTraceCapture trace;
    CFailingAllocator pool(1 << 30);
    {
        CRecordingSink sink;
        TRef<CSwitchableProcessor> processor(new CSwitchableProcessor(false));
        TRef<CCore> core(new CCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, kInput, {processor.p}));
        CQueue queue(CQueue::Mode::KeepAllFrames, 2);
        ASSERT_TRUE(core->Start(&queue, &sink));
        ASSERT_TRUE(core->IsRunning());

        PushSamples(queue, &pool, 1, 5);
        EXPECT_EQ(queue.WaitUntilEmpty(), CQueue::WaitResult::Empty);
        // Five pushed samples give five calls and five logged failures, and none of them reaches
        // the sink.
        EXPECT_EQ(processor->Calls(), 5);
        EXPECT_EQ(trace.Count(mtError, "Frame processor `Switchable' has failed."), 5u);
        EXPECT_TRUE(sink.Frames().empty());

        // Still alive: the next good sample reaches the sink.
        processor->SetSucceed(true);
        PushSamples(queue, &pool, 6, 1);
        EXPECT_EQ(queue.WaitUntilEmpty(), CQueue::WaitResult::Empty);
        EXPECT_EQ(sink.Frames(), std::vector<uint32_t>{6});

        queue.Stop();
        core->Stop();
        EXPECT_FALSE(core->IsRunning());
        // The smoothed frame time is non-zero only after at least two sample ends were recorded.
        EXPECT_GT(core->GetFrameTime(), 0.0);
    }
    EXPECT_EQ(pool.Live(), 0);
}

// The second Start reports success, but samples on the first queue still go to the first sink and
// the other sink gets nothing.
TEST(ProcessingCoreThreads, SecondStartKeepsTheRunningWorkersQueueAndSink)
{
    CBlockPool pool;
    CRecordingSink sink;
    CRecordingSink otherSink;
    TRef<CCore> core(new CCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, kInput, {}));
    CQueue queue(CQueue::Mode::KeepAllFrames, 1);
    CQueue otherQueue(CQueue::Mode::KeepAllFrames, 1);
    ASSERT_TRUE(core->Start(&queue, &sink));
    EXPECT_TRUE(core->Start(&otherQueue, &otherSink));
    PushSamples(queue, &pool, 1, 3);
    EXPECT_EQ(queue.WaitUntilEmpty(), CQueue::WaitResult::Empty);
    EXPECT_EQ(sink.Frames(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(otherSink.Frames().empty());
    queue.Stop();
    core->Stop();
}

// Producer, worker and a slow sink that keeps the last picture, over repeated open/stop cycles in
// both queue modes: every image must come back and the pool must end up holding every block.
TEST(ProcessingCoreThreads, StressOpenStopCyclesReleaseEverything)
{
    // Six cycles: mode is KeepAllFrames for cycles 0, 1, 4 and 5 and Live for 2 and 3. Odd cycles
    // stop early with 500 samples instead of 1500. The sink sleeps 50 microseconds in cycles 0 and
    // 3, and queue capacity runs 1, 2, 3, 1, 2, 3.
    CFailingAllocator pool(1 << 30);
    constexpr uint32_t kSamplesPerCycle = 1500;
    uint32_t delivered = 0;
    for (int cycle = 0; cycle < 6; ++cycle) {
        const CQueue::Mode mode =
            (cycle / 2) % 2 ? CQueue::Mode::Live : CQueue::Mode::KeepAllFrames;
        const bool stopEarly = cycle % 2 == 1;
        CRecordingSink sink(std::chrono::microseconds(cycle % 3 == 0 ? 50 : 0),
                            /*keepLast=*/true);
        TRef<CVI::CFrameProcessor> gray(
            new CWrapper(kInput, "gray", CreateRGB2GrayTransform(CVI::pfRGB, CVI::ppUInt8)));
        TRef<CCore> core(new CCore(&pool, CVI::pfRGB, CVI::ppUInt8, kInput, "gray", {gray.p}));
        CVI::CImageFormat format{};
        CVI::CPrecision precision{};
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(core->Prepare(4, 3, format, precision, w, h));
        ASSERT_EQ(format, CVI::pfGray);

        auto queue = std::make_unique<CQueue>(mode, 1 + cycle % 3);
        ASSERT_TRUE(core->Start(queue.get(), &sink));
        // Odd cycles stop while the producer may still be pushing, as closing a playing video does.
        const uint32_t count = stopEarly ? kSamplesPerCycle / 3 : kSamplesPerCycle;
        std::thread producer([&] { PushSamples(*queue, &pool, 0, count); });
        if (!stopEarly) {
            producer.join();
            EXPECT_EQ(queue->WaitUntilEmpty(), CQueue::WaitResult::Empty);
            // Only KeepAllFrames guarantees every sample; Live mode may drop some, so its count is
            // not checked.
            if (mode == CQueue::Mode::KeepAllFrames) {
                EXPECT_EQ(sink.Frames().size(), count); // nothing is lost
            }
        }
        queue->Stop();
        core->Stop();
        // In early-stop cycles the producer is joined only after queue and core are stopped.
        if (producer.joinable())
            producer.join();
        queue.reset(); // releases samples still waiting
        sink.Close();  // releases the kept picture
        delivered += uint32_t(sink.Frames().size());
        // Gray values follow the frame numbers: the picture of each sample reached the sink intact.
        const std::vector<uint32_t> frames = sink.Frames();
        const std::vector<uint8_t> bytes = sink.FirstBytes();
        ASSERT_EQ(frames.size(), bytes.size());
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(bytes[i], uint8_t(frames[i]));
    }
    EXPECT_GT(delivered, 0u);
    EXPECT_EQ(pool.Live(), 0);
}

// Two threads each do 100000 AddRef/Release pairs. The count must come back to exactly 1, and the
// final Release must return both blocks to the pool.
TEST(ProcessingCoreThreads, ReferenceCountsSurviveConcurrentHolders)
{
    CBlockPool pool;
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(CVI::pfGray, CVI::ppUInt8, 1, 1, &pool);
    image->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([image] {
            for (int i = 0; i < 100000; ++i) {
                image->AddRef();
                image->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(image->GetRefCount(), 1u);
    image->Release();
    EXPECT_EQ(pool.GetPooledBlockCount(), 2u);
}
