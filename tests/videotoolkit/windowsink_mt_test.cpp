// The window sink with a worker delivering while the GUI thread paints, lays out and asks for the
// cursor: the picture is swapped under the sink's lock and painting stays on the GUI thread.
#include "videotoolkit/windowsink.h"

#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using CVI = CVideoToolkitInterface;

QApplication* Application()
{
    static int argc = 1;
    static char name[] = "windowsink_mt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// One gray frame of value n, delivered and let go as the processing core does.
bool DeliverGray(CWindowSink& sink, CBlockPool& pool, uint32_t width, uint32_t height, uint32_t n)
{
    CVI::CImage* image = CVideoToolkit::CImageImplementation::Create(CVI::pfGray, CVI::ppUInt8,
                                                                     width, height, &pool);
    if (!image)
        return false;
    image->AddRef();
    std::fill_n(image->GetDataUInt8(), size_t(width) * height, uint8_t(n));
    const bool ok = sink.Deliver(image, n);
    image->Release();
    return ok;
}

class WindowSinkThreadsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Application(); }
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        // Below 96 rows Qt's raster engine paints on the calling thread; larger fills go to its
        // thread pool, whose (uninstrumented) locking ThreadSanitizer cannot see.
        m_window->resize(160, 80);
        m_window->show();
    }

    CBlockPool m_pool;
    std::unique_ptr<QWidget> m_window;
};

TEST_F(WindowSinkThreadsTest, WorkerDeliversWhileTheGuiPaintsAndLaysOut)
{
    CWindowSink* sink = CWindowSink::Create(m_window.get(), nullptr, false);
    sink->AddRef();
    // A fast clock so the worker really waits on the timer without making the test slow.
    sink->SetFrameRate(500.0);
    constexpr uint32_t kFrames = 120;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (uint32_t n = 1; n <= kFrames; ++n) {
            // Sizes change now and then, so the worker lays out while the GUI thread does too.
            const uint32_t width = n % 40 < 20 ? 64 : 48;
            EXPECT_TRUE(DeliverGray(*sink, m_pool, width, 32, n));
        }
        done = true;
    });

    int round = 0;
    while (!done) {
        QCoreApplication::processEvents();
        m_window->grab();
        double x, y;
        sink->GetCursorPosition(x, y);
        const CWindowRect target{0, 0, 160 - (round % 3) * 10, 80};
        sink->SetWindowRect(&target);
        sink->SetStretchSmall(round % 2 == 0);
        if (round % 5 == 0)
            sink->SetRate(round % 10 == 0 ? 2.0 : 1.0);
        ++round;
    }
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(sink->GetFrameNumber(), int64_t(kFrames));
    const CWindowRect picture = sink->GetPictureRect();
    const QImage shot = m_window->grab().toImage();
    const QPoint middle((picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2);
    EXPECT_EQ(shot.pixelColor(middle), QColor(kFrames, kFrames, kFrames));
    sink->Release();
}

TEST_F(WindowSinkThreadsTest, SinkReleasedWithARepaintStillQueued)
{
    CWindowSink* sink = CWindowSink::Create(m_window.get(), nullptr, true);
    sink->AddRef();
    std::thread worker([&] { EXPECT_TRUE(DeliverGray(*sink, m_pool, 16, 16, 1)); });
    worker.join();
    // The worker has posted its repaint request; the sink goes first. The request must vanish
    // with it instead of reaching a destroyed sink.
    sink->Release();
    QCoreApplication::processEvents();
    m_window->grab();
}

} // namespace
