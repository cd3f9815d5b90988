// The AVI sink between the processing core's worker (Deliver), its own writer thread and the
// thread that opens and closes it: pictures let go right after Deliver are still written whole and
// in order, and a Close in the middle of an export leaves a complete file.
#include "videotoolkit/avisink.h"

#include "support/runcommand.h"

#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using CVI = CVideoToolkitInterface;
namespace fs = std::filesystem;

constexpr uint32_t kWidth = 24;
constexpr uint32_t kHeight = 16;

uint8_t PatternValue(uint32_t x, uint32_t y, uint32_t channel, uint32_t frame)
{
    return static_cast<uint8_t>(x * 5 + y * 11 + channel * 83 + frame * 37);
}

// Fills a fresh pool image, delivers it and lets it go at once, as the worker's frame does.
bool DeliverPattern(CAviSink& sink, CBlockPool& pool, uint32_t frame)
{
    CVI::CImage* image = CVideoToolkit::CImageImplementation::Create(CVI::pfRGB, CVI::ppUInt8,
                                                                     kWidth, kHeight, &pool);
    if (!image)
        return false;
    image->AddRef();
    uint8_t* data = image->GetDataUInt8();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                data[(y * kWidth + x) * 3 + c] = PatternValue(x, y, c, frame);
    const bool ok = sink.Deliver(image, frame);
    image->Release();
    // Scribble over the recycled block: a writer still reading it would write a wrong frame.
    CVI::CImage* reuse = CVideoToolkit::CImageImplementation::Create(CVI::pfRGB, CVI::ppUInt8,
                                                                     kWidth, kHeight, &pool);
    if (reuse) {
        reuse->AddRef();
        std::fill_n(reuse->GetDataUInt8(), kWidth * kHeight * 3, uint8_t(0xEE));
        reuse->Release();
    }
    return ok;
}

// The file decoded by ffmpeg into top-down BGR pictures, one after the other.
std::string DecodeToBgr(const std::string& file)
{
    return RunCommand("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt bgr24 -");
}

// Number of frames whose every pixel equals the pattern of its index (rows stored bottom-up).
uint32_t CountIdenticalFrames(const std::string& raw)
{
    const size_t frameSize = size_t(kWidth) * kHeight * 3;
    uint32_t identical = 0;
    for (uint32_t n = 0; (n + 1) * frameSize <= raw.size(); ++n) {
        bool same = true;
        for (uint32_t row = 0; row < kHeight && same; ++row)
            for (uint32_t x = 0; x < kWidth && same; ++x)
                for (uint32_t c = 0; c < 3 && same; ++c)
                    same = uint8_t(raw[n * frameSize + (row * kWidth + x) * 3 + c]) ==
                           PatternValue(x, kHeight - 1 - row, c, n);
        identical += same ? 1 : 0;
    }
    return identical;
}

class AviSinkThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/avisink_mt_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_file = (fs::path(m_dir) / "out.avi").string();
        m_sink = CAviSink::Create(CString(m_file.c_str()), CString("ffv1"));
        m_sink->AddRef();
        m_sink->SetFrameRate(25.0);
    }
    void TearDown() override
    {
        m_sink->Release();
        fs::remove_all(m_dir);
    }

    CBlockPool m_pool;
    std::string m_dir;
    std::string m_file;
    CAviSink* m_sink = nullptr;
};

TEST_F(AviSinkThreadsTest, PicturesReleasedAfterDeliverAreWrittenWholeAndInOrder)
{
    ASSERT_TRUE(m_sink->Open(CVI::pfRGB, CVI::ppUInt8, kWidth, kHeight));
    constexpr uint32_t kFrames = 40;
    std::thread worker([&] {
        for (uint32_t n = 0; n < kFrames; ++n)
            EXPECT_TRUE(DeliverPattern(*m_sink, m_pool, n));
    });
    worker.join();
    m_sink->Close();
    const std::string raw = DecodeToBgr(m_file);
    EXPECT_EQ(raw.size(), size_t(kFrames) * kWidth * kHeight * 3);
    EXPECT_EQ(CountIdenticalFrames(raw), kFrames);
}

TEST_F(AviSinkThreadsTest, CloseDuringTheExportLeavesACompleteFile)
{
    ASSERT_TRUE(m_sink->Open(CVI::pfRGB, CVI::ppUInt8, kWidth, kHeight));
    std::atomic<uint32_t> accepted{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // Delivers until the sink is closed under it.
        for (uint32_t n = 0; n < 100000; ++n) {
            if (!DeliverPattern(*m_sink, m_pool, n))
                break;
            ++accepted;
        }
        finished = true;
    });
    while (accepted < 8 && !finished)
        std::this_thread::yield();
    m_sink->Close();
    worker.join();
    const uint32_t frames = accepted.load();
    EXPECT_FALSE(m_sink->IsOpen());
    // Every frame the sink accepted is in the file, intact.
    const std::string raw = DecodeToBgr(m_file);
    EXPECT_EQ(raw.size(), size_t(frames) * kWidth * kHeight * 3);
    EXPECT_EQ(CountIdenticalFrames(raw), frames);
}

} // namespace
