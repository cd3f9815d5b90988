// The toolkit with the real window sink, made through the factory that the widget library
// installs: the forwarded window operations before the first picture, and a video frame that the
// worker delivers into the window, after which the cursor maps onto the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "pipelinefakes.h"
#include "testvideo.h"
#include "videotoolkit/videotoolkit.h"
#include "videotoolkit/windowsink.h"
#include "videotoolkit/windowsinkfactory.h"

namespace {

QApplication* Application()
{
    static int argc = 1;
    static char name[] = "videotoolkitwindow_mt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class VideoToolkitWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application();
        InstallWindowSinkFactory();
        m_window = std::make_unique<QWidget>();
        // Not shown: nothing is painted, so Qt's own painting threads, which ThreadSanitizer
        // cannot follow, stay out of this test; the window sink's own tests paint.
        m_window->resize(200, 150);
        m_toolkit.reset(CreateVideoToolkit());
    }
    void TearDown() override
    {
        m_toolkit.reset();
        m_window.reset();
        CVideoToolkit::SetWindowSinkFactory(nullptr);
    }

    std::unique_ptr<QWidget> m_window;
    CVideoToolkitPtr m_toolkit;
};

TEST_F(VideoToolkitWindow, BeforeTheFirstPictureThereIsNoCursorPositionAndNoBorders)
{
    const CWindowRect area{10, 10, 170, 130};
    ASSERT_TRUE(
        m_toolkit->OpenWindowSink(m_window.get(), &area, CVideoToolkit::SmallPicture::KeepSize));
    auto* sink = dynamic_cast<CWindowSink*>(m_toolkit->GetSink());
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->GetTargetRect(), area);

    double x = -7.0, y = -8.0;
    EXPECT_FALSE(m_toolkit->GetCursorPosition(x, y));
    EXPECT_EQ(x, -7.0);
    EXPECT_EQ(y, -8.0);
    EXPECT_FALSE(m_toolkit->PaintBorders());
    EXPECT_TRUE(m_toolkit->PaintWindow());
    const CWindowRect moved{0, 0, 100, 80};
    m_toolkit->SetWindowRect(&moved);
    EXPECT_EQ(sink->GetTargetRect(), moved);
}

TEST_F(VideoToolkitWindow, AFrameOfTheVideoReachesTheWindow)
{
    const std::string path = TestVideo::TempPath(".avi");
    TestVideo::CVideoParams params;
    params.frames = 12;
    ASSERT_TRUE(TestVideo::Write(path, params));

    TRef<CAddTransform> copy(new CAddTransform(0));
    ASSERT_TRUE(m_toolkit->OpenSource(path.c_str(), nullptr));
    m_toolkit->SetTransforms({copy.p});
    ASSERT_TRUE(
        m_toolkit->OpenWindowSink(m_window.get(), nullptr, CVideoToolkit::SmallPicture::Stretch));
    auto* sink = dynamic_cast<CWindowSink*>(m_toolkit->GetSink());
    ASSERT_NE(sink, nullptr);

    // A seek while paused shows the frame it lands on.
    m_toolkit->SetPosition(5, CVI::PositionMode::Absolute);
    ASSERT_TRUE(m_toolkit->IsOpened());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink->GetFrameNumber() != 5 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sink->GetFrameNumber(), 5);
    QCoreApplication::processEvents();

    // The mouse over the middle of the picture is half way across and down it.
    const CWindowRect picture = sink->GetPictureRect();
    const QPoint middle((picture.left + picture.right - 1) / 2,
                        (picture.top + picture.bottom - 1) / 2);
    sink->SetCursorSource([&] { return m_window->mapToGlobal(middle); });
    double x = -1.0, y = -1.0;
    ASSERT_TRUE(m_toolkit->GetCursorPosition(x, y));
    EXPECT_NEAR(x, 0.5, 0.02);
    EXPECT_NEAR(y, 0.5, 0.02);
    EXPECT_TRUE(m_toolkit->PaintBorders());

    m_toolkit.reset();
    std::remove(path.c_str());
}

} // namespace
