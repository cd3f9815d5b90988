// Samples per second through the sample queue and the processing core with an empty processor chain
// (640x480 RGB, the source's copy into a pooled image included), against a peer: the same hand-off
// built the obvious way with a mutex, a condition variable and a heap-allocated frame per sample.
// Both report heap allocations per frame in steady state, counted here by replacing operator new
// and malloc; the pooled pipeline must show 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"
#include "videotoolkit/processingcore.h"
#include "videotoolkit/rgb2gray.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/transformwrapper.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

} // namespace

extern "C" void* __libc_malloc(size_t size);

// Every heap allocation of the process passes through one of these two.
extern "C" void* malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

// These replacements pair new with malloc and delete with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using CVI = CVideoToolkitInterface;
using CQueue = CVideoToolkit::CSampleQueue;
using CCore = CVideoToolkit::CProcessingCore;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
constexpr int kWarmUpSamples = 64;

class CCountingSink final : public CVideoToolkitAux::CSink
{
public:
    bool Open(CVI::CImageFormat, CVI::CPrecision, uint32_t, uint32_t) override { return true; }
    void Close() override {}
    void SetFrameRate(double) override {}
    bool Deliver(CVI::CImage* image, uint32_t) override
    {
        m_checksum += image->GetDataUInt8()[0];
        m_delivered.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    double GetRate() override { return 1.0; }
    bool SetRate(double) override { return true; }

    std::atomic<uint64_t> m_delivered{0};
    uint64_t m_checksum = 0; // worker only
};

// One sample the way the video source makes it: a pooled image filled with a copy of the decoded
// picture, pushed, and released.
void PushSample(CQueue& queue, CBlockAllocatorInterface* pool, CVI::CImageFormat format,
                const uint8_t* picture, uint32_t frameNumber)
{
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(format, CVI::ppUInt8, kWidth, kHeight, pool);
    image->AddRef();
    std::memcpy(image->GetData(), picture, kFrameBytes);
    queue.Push(image, frameNumber);
    image->Release();
}

void RunPipeline(benchmark::State& state, bool grayChain)
{
    CBlockPool pool;
    CCountingSink sink;
    const CString input = "Processing Core Input";
    std::vector<CVI::CFrameProcessor*> processors;
    CString finalSlot = input;
    if (grayChain) {
        processors.push_back(new CVideoToolkit::CTransformWrapper(
            input, "gray", CreateRGB2GrayTransform(CVI::pfRGB, CVI::ppUInt8)));
        finalSlot = "gray";
    }
    auto* core = new CCore(&pool, CVI::pfRGB, CVI::ppUInt8, input, finalSlot, processors);
    core->AddRef();
    std::vector<uint8_t> picture(kFrameBytes, 90);

    {
        CQueue queue(CQueue::Mode::KeepAllFrames, 4);
        core->Start(&queue, &sink);
        uint32_t frame = 0;
        for (int i = 0; i < kWarmUpSamples; ++i)
            PushSample(queue, &pool, CVI::pfRGB, picture.data(), frame++);
        queue.WaitUntilEmpty();

        const uint64_t allocationsBefore = g_allocations.load();
        const uint64_t deliveredBefore = sink.m_delivered.load();
        for (auto _ : state)
            PushSample(queue, &pool, CVI::pfRGB, picture.data(), frame++);
        queue.WaitUntilEmpty();
        const uint64_t allocations = g_allocations.load() - allocationsBefore;
        const uint64_t delivered = sink.m_delivered.load() - deliveredBefore;

        queue.Stop();
        core->Stop();
        state.SetItemsProcessed(int64_t(delivered));
        state.counters["samples_per_s"] =
            benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
        state.counters["heap_allocs_per_frame"] =
            double(allocations) / double(std::max<uint64_t>(delivered, 1));
        if (delivered != uint64_t(state.iterations()))
            state.SkipWithError("samples were lost");
    }
    core->Release();
}

void BM_QueueAndCore_EmptyChain(benchmark::State& state)
{
    RunPipeline(state, false);
}
void BM_QueueAndCore_GrayChain(benchmark::State& state)
{
    RunPipeline(state, true);
}

// The peer: a mutex/condition-variable queue of heap-allocated frames, consumed by a thread that
// hands each frame to a sink and frees it.
void BM_Peer_MutexQueueHeapFrames(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<std::vector<uint8_t>>> frames;
    bool stop = false;
    std::atomic<uint64_t> delivered{0};
    uint64_t checksum = 0;
    std::thread consumer([&] {
        for (;;) {
            std::unique_ptr<std::vector<uint8_t>> frame;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stop || !frames.empty(); });
                if (frames.empty())
                    return;
                frame = std::move(frames.front());
                frames.pop_front();
            }
            changed.notify_all();
            checksum += (*frame)[0];
            delivered.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::vector<uint8_t> picture(kFrameBytes, 90);
    auto push = [&] {
        auto frame = std::make_unique<std::vector<uint8_t>>(picture);
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return frames.size() < 4; });
        frames.push_back(std::move(frame));
        changed.notify_all();
    };
    for (int i = 0; i < kWarmUpSamples; ++i)
        push();

    const uint64_t allocationsBefore = g_allocations.load();
    const uint64_t deliveredBefore = delivered.load();
    for (auto _ : state)
        push();
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return frames.empty(); });
        stop = true;
    }
    changed.notify_all();
    consumer.join();
    const uint64_t allocations = g_allocations.load() - allocationsBefore;
    const uint64_t count = delivered.load() - deliveredBefore;
    state.SetItemsProcessed(int64_t(count));
    state.counters["samples_per_s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    state.counters["heap_allocs_per_frame"] =
        double(allocations) / double(std::max<uint64_t>(count, 1));
    benchmark::DoNotOptimize(checksum);
}

} // namespace

BENCHMARK(BM_QueueAndCore_EmptyChain)->UseRealTime();
BENCHMARK(BM_QueueAndCore_GrayChain)->UseRealTime();
BENCHMARK(BM_Peer_MutexQueueHeapFrames)->UseRealTime();

BENCHMARK_MAIN();
