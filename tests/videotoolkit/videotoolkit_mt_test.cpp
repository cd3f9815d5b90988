// The whole pipeline on a real video: the FFmpeg source's delivery thread, the sample queue, the
// processing core's worker and a sink, driven through the toolkit as the program drives it. Checks
// the end-of-video hand-over after the queue has drained, and that running, seeking, pausing,
// closing and reopening many times neither loses frames, deadlocks nor leaks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pipelinefakes.h"
#include "testvideo.h"
#include "testvideofile.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/videotoolkit.h"

namespace {

using PositionMode = CVI::PositionMode;

constexpr int kFrames = 30;

using CVideoFile = TestVideo::CVideoFileEnvironment;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CVideoFile(kFrames));

// Reads the frame number that each delivered picture shows; can take its time like a paced sink.
class CPatternSink final : public CVideoToolkitAux::CSink
{
public:
    struct CDelivery
    {
        uint32_t frameNumber;
        int pattern;
    };

    explicit CPatternSink(std::chrono::microseconds delay = {}) : m_delay(delay) {}

    bool Open(CVI::CImageFormat format, CVI::CPrecision, uint32_t, uint32_t) override
    {
        return format == CVI::pfRGB;
    }
    void Close() override {}
    void SetFrameRate(double) override {}
    bool Deliver(CVI::CImage* image, uint32_t frameNumber) override
    {
        if (m_delay.count() > 0)
            std::this_thread::sleep_for(m_delay);
        const int pattern = TestVideo::ReadNumber(image->GetDataUInt8(), int(image->GetWidth()),
                                                  int(image->GetHeight()), 3);
        std::lock_guard lock(m_lock);
        m_deliveries.push_back({frameNumber, pattern});
        return true;
    }
    double GetRate() override { return 1.0; }
    bool SetRate(double) override { return true; }

    std::vector<CDelivery> Deliveries()
    {
        std::lock_guard lock(m_lock);
        return m_deliveries;
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_deliveries.size();
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_deliveries.clear();
    }

private:
    const std::chrono::microseconds m_delay;
    std::mutex m_lock;
    std::vector<CDelivery> m_deliveries; // guarded by m_lock
};

// Remembers how many pictures the sink had when the end of the video was reported.
class CEndListener final : public CVideoToolkitListener
{
public:
    void OnEndOfVideo() override { deliveredAtEnd.push_back(sink ? sink->Count() : 0); }
    // The test thread only (the end arrives there, through ProcessEvents).
    CPatternSink* sink = nullptr;
    std::vector<size_t> deliveredAtEnd;
};

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The application's loop: wait for the pipeline's handles and let it process them until the
// listener has heard the end. False after a generous time limit.
bool PlayToEnd(CVideoToolkit& toolkit, const CEndListener& listener)
{
    const size_t ends = listener.deliveredAtEnd.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listener.deliveredAtEnd.size() == ends) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::vector<Platform::CWaitable*> handles;
        toolkit.GetWaitHandles(handles);
        if (handles.empty())
            return false;
        const int index = Platform::WaitForAny(handles, 100);
        if (index >= 0)
            toolkit.ProcessEvents(handles[size_t(index)]);
    }
    return true;
}

class VideoToolkitPipeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(CVideoFile::Path().empty());
        m_add = new CAddTransform(0); // a plain copy into a slot of its own
        m_add->AddRef();
        m_toolkit.reset(CreateVideoToolkit());
        m_toolkit->SetListener(&m_listener);
        ASSERT_TRUE(m_toolkit->OpenSource(CVideoFile::Path().c_str(), nullptr));
        m_toolkit->SetTransforms({m_add});
    }
    void TearDown() override
    {
        m_toolkit.reset();
        m_add->Release();
    }

    void UseSink(CPatternSink* sink)
    {
        m_sink = sink;
        m_listener.sink = sink;
        m_toolkit->SetSink(sink);
    }

    CAddTransform* m_add = nullptr;
    CPatternSink* m_sink = nullptr; // held by the toolkit
    CEndListener m_listener;
    CVideoToolkitPtr m_toolkit;
};

TEST_F(VideoToolkitPipeline, TheEndIsReportedAfterTheLastQueuedFrameWasProcessed)
{
    // A slow sink and a long queue: when the source reaches the end, frames still wait.
    UseSink(new CPatternSink(std::chrono::milliseconds(3)));
    m_toolkit->SetQueueCapacity(8);
    ASSERT_EQ(m_toolkit->GetDuration(), kFrames);
    EXPECT_DOUBLE_EQ(m_toolkit->GetFrameRate(), 25.0);
    ASSERT_TRUE(m_toolkit->Run());
    ASSERT_TRUE(PlayToEnd(*m_toolkit, m_listener));
    ASSERT_EQ(m_listener.deliveredAtEnd.size(), 1u);
    EXPECT_EQ(m_listener.deliveredAtEnd[0], size_t(kFrames));
    const auto deliveries = m_sink->Deliveries();
    ASSERT_EQ(deliveries.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(deliveries[size_t(i)].frameNumber, uint32_t(i));
        EXPECT_EQ(deliveries[size_t(i)].pattern, i);
    }
    EXPECT_GT(m_toolkit->GetFrameTime(), 0.0);
}

TEST_F(VideoToolkitPipeline, LiveModeDropsFramesButKeepsTheLast)
{
    UseSink(new CPatternSink(std::chrono::milliseconds(4)));
    m_toolkit->SetKeepAllFrames(false);
    ASSERT_TRUE(m_toolkit->Run());
    ASSERT_TRUE(PlayToEnd(*m_toolkit, m_listener));
    const auto deliveries = m_sink->Deliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries.back().frameNumber, uint32_t(kFrames - 1));
    for (size_t i = 1; i < deliveries.size(); ++i)
        EXPECT_LT(deliveries[i - 1].frameNumber, deliveries[i].frameNumber);
    for (const auto& d : deliveries)
        EXPECT_EQ(d.pattern, int(d.frameNumber));
}

TEST_F(VideoToolkitPipeline, RunSeekPauseCloseAndReopenManyTimes)
{
    UseSink(new CPatternSink);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        // Every few rounds something that closes the pipeline: a new sink, a new source, new
        // queue settings (they take effect at the reopening).
        switch (round % 4) {
        case 1:
            UseSink(new CPatternSink(std::chrono::microseconds(round * 50)));
            break;
        case 2:
            ASSERT_TRUE(m_toolkit->OpenSource(CVideoFile::Path().c_str(), nullptr));
            break;
        case 3:
            m_toolkit->SetQueueCapacity(uint32_t(1 + round % 5));
            m_toolkit->SetTransforms({m_add});
            break;
        default:
            break;
        }

        // Play a little, pause, and seek: the frame the seek lands on is shown.
        m_sink->Clear();
        ASSERT_TRUE(m_toolkit->Run());
        ASSERT_TRUE(WaitUntil([&] { return m_sink->Count() >= 3; }));
        ASSERT_TRUE(m_toolkit->Pause());
        const int32_t target = (round * 7) % kFrames;
        m_toolkit->SetPosition(target, PositionMode::Absolute);
        EXPECT_EQ(m_toolkit->GetPosition(), target);
        // The seek has pushed its frame; once the worker has drained the queue it is the last
        // one the sink got.
        ASSERT_NE(m_toolkit->GetSampleQueue(), nullptr);
        EXPECT_EQ(m_toolkit->GetSampleQueue()->WaitUntilEmpty(),
                  CVideoToolkitAux::CSampleQueue::WaitResult::Empty);
        ASSERT_FALSE(m_sink->Deliveries().empty());
        EXPECT_EQ(m_sink->Deliveries().back().frameNumber, uint32_t(target));
        EXPECT_EQ(m_sink->Deliveries().back().pattern, target);

        // Every other round plays on to the end from there, without losing a frame.
        if (round % 2 == 0) {
            m_sink->Clear();
            ASSERT_TRUE(m_toolkit->Run());
            ASSERT_TRUE(PlayToEnd(*m_toolkit, m_listener));
            const auto deliveries = m_sink->Deliveries();
            ASSERT_EQ(deliveries.size(), size_t(kFrames - 1 - target));
            for (size_t i = 0; i < deliveries.size(); ++i)
                EXPECT_EQ(deliveries[i].pattern, target + 1 + int(i));
        } else {
            // Closed in the middle of playback: the worker and the source thread stop.
            ASSERT_TRUE(m_toolkit->Run());
            m_toolkit->SetSink(m_sink);
            EXPECT_FALSE(m_toolkit->IsOpened());
        }
    }
}

TEST(VideoToolkitPipelineEnd, DestroyingTheToolkitWhilePlayingStopsEverything)
{
    ASSERT_FALSE(CVideoFile::Path().empty());
    for (uint32_t capacity : {1u, 4u}) {
        SCOPED_TRACE(capacity);
        TRef<CAddTransform> add(new CAddTransform(0));
        CVideoToolkitPtr toolkit(CreateVideoToolkit());
        ASSERT_TRUE(toolkit->OpenSource(CVideoFile::Path().c_str(), nullptr));
        toolkit->SetTransforms({add.p});
        auto* sink = new CPatternSink(std::chrono::milliseconds(1));
        toolkit->SetSink(sink);
        toolkit->SetQueueCapacity(capacity);
        ASSERT_TRUE(toolkit->Run());
        ASSERT_TRUE(WaitUntil([&] { return sink->Count() >= 2; }));
        toolkit.reset();
    }
}

} // namespace
