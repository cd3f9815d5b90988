// The window sink under Qt's offscreen platform: layout arithmetic, timer periods, what reaches the
// window's pixels, and cursor positions in picture fractions.
#include "videotoolkit/windowsink.h"

#include "shared/trace.h"
#include "support/tracecapture.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using CVI = CVideoToolkitInterface;

struct SinkReleaser
{
    void operator()(CWindowSink* sink) const { sink->Release(); }
};
using SinkPtr = std::unique_ptr<CWindowSink, SinkReleaser>;

QApplication* Application()
{
    static int argc = 1;
    static char name[] = "windowsink_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A picture whose upper half (as shown) is one colour and lower half another. Rows are stored
// bottom-up, so the lower half comes first in memory.
CVI::CImage* MakeTwoToneImage(CBlockPool& pool, CVI::CImageFormat format, uint32_t width,
                              uint32_t height, const uint8_t upper[4], const uint8_t lower[4])
{
    CVI::CImage* image =
        CVideoToolkit::CImageImplementation::Create(format, CVI::ppUInt8, width, height, &pool);
    image->AddRef();
    const uint32_t channels = CVI::GetChannelCount(format);
    uint8_t* data = image->GetDataUInt8();
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                data[(row * width + x) * channels + c] = row < height / 2 ? lower[c] : upper[c];
    return image;
}

class WindowSinkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Application(); }

    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 400);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, QColor(255, 0, 0));
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        m_window->show();
    }

    SinkPtr MakeSink(const CWindowRect* target, bool stretchSmall)
    {
        CWindowSink* sink = CWindowSink::Create(m_window.get(), target, stretchSmall);
        sink->AddRef();
        return SinkPtr(sink);
    }

    void Deliver(CWindowSink& sink, CVI::CImage* image, uint32_t frame)
    {
        EXPECT_TRUE(sink.Deliver(image, frame));
        QCoreApplication::processEvents();
    }

    QColor PixelAt(int x, int y) { return m_window->grab().toImage().pixelColor(x, y); }

    CTraceCapture m_trace;
    CBlockPool m_pool;
    std::unique_ptr<QWidget> m_window;
};

struct LayoutCase
{
    const char* name;
    CWindowRect target;
    int32_t width;
    int32_t height;
    bool stretchSmall;
    CWindowRect picture;
};

TEST(WindowSinkLayout, CentresAndFitsWithTheAspectRatioKept)
{
    const LayoutCase cases[] = {
        {"small, natural size", {0, 0, 640, 400}, 320, 240, false, {160, 80, 480, 320}},
        // W/H = 1.6 >= 4/3: full height, width 533, bars of 53 and 54 pixels.
        {"small, stretched", {0, 0, 640, 400}, 320, 240, true, {53, 0, 586, 400}},
        {"larger than the area", {0, 0, 640, 400}, 1280, 960, false, {53, 0, 586, 400}},
        // Equal in one direction is not smaller: it is fitted.
        {"as wide as the area", {0, 0, 320, 400}, 320, 100, false, {0, 150, 320, 250}},
        // A relatively higher area: full width, height 400 / (640/240) = 150, centred.
        {"higher area", {0, 0, 400, 400}, 640, 240, false, {0, 125, 400, 275}},
        {"offset target", {10, 20, 650, 420}, 320, 240, true, {63, 20, 596, 420}},
        // Halving a negative sum rounds down, as an arithmetic shift does.
        {"negative coordinates", {-31, 0, 0, 20}, 10, 10, false, {-21, 5, -11, 15}},
        {"empty area", {0, 0, 0, 0}, 320, 240, false, {0, 0, 0, 0}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CWindowRect p =
            CWindowSink::ComputeLayout(c.target, c.width, c.height, c.stretchSmall);
        EXPECT_EQ(p.left, c.picture.left);
        EXPECT_EQ(p.top, c.picture.top);
        EXPECT_EQ(p.right, c.picture.right);
        EXPECT_EQ(p.bottom, c.picture.bottom);
    }
}

TEST(WindowSinkTimer, PeriodIsFrameRateTimesPlaybackRate)
{
    struct Case
    {
        double fps;
        double rate;
        int64_t periodMs;
    };
    const Case cases[] = {
        {25.0, 1.0, 40},  {25.0, 2.0, 20}, {25.0, 0.5, 80},
        {29.97, 1.0, 33}, {30.0, 1.0, 33}, {15.0, 1.0, 67}, // 66.67 rounds up
        {3000.0, 1.0, 1}, // 0.33 ms would round to 0, which stops a periodic timer for good
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWindowSink::ComputeFramePeriodMs(c.fps, c.rate), c.periodMs)
            << c.fps << " fps at rate " << c.rate;
}

TEST_F(WindowSinkTest, SetRateRearmsTheTimerAndRefusesNonsense)
{
    SinkPtr sink = MakeSink(nullptr, false);
    EXPECT_EQ(sink->GetRate(), 1.0);
    sink->SetFrameRate(25.0);
    EXPECT_EQ(sink->GetFramePeriodMs(), 40);
    EXPECT_TRUE(sink->SetRate(2.0));
    EXPECT_EQ(sink->GetFramePeriodMs(), 20);
    EXPECT_TRUE(sink->SetRate(0.5));
    EXPECT_EQ(sink->GetFramePeriodMs(), 80);
    EXPECT_EQ(sink->GetRate(), 0.5);
    // A zero or negative rate would divide by zero or run time backwards: refused, nothing changes.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(sink->SetRate(bad));
        EXPECT_EQ(sink->GetRate(), 0.5);
        EXPECT_EQ(sink->GetFramePeriodMs(), 80);
    }
    EXPECT_TRUE(m_trace.Contains("Playback rate 0 is not valid."));
    // A frame rate of 0 (live sources) leaves the armed timer as it is.
    sink->SetFrameRate(0.0);
    EXPECT_EQ(sink->GetFramePeriodMs(), 80);
}

TEST_F(WindowSinkTest, NothingIsPaintedBeforeTheFirstFrame)
{
    SinkPtr sink = MakeSink(nullptr, false);
    QCoreApplication::processEvents();
    const QImage shot = m_window->grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(320, 200), QPoint(639, 399), QPoint(100, 300)})
        EXPECT_EQ(shot.pixelColor(p), QColor(255, 0, 0)) << p.x() << "," << p.y();
    double x = -7.0, y = -7.0;
    EXPECT_FALSE(sink->GetCursorPosition(x, y));
    EXPECT_EQ(x, -7.0);
    EXPECT_EQ(y, -7.0);
    EXPECT_FALSE(sink->PaintBorders());
    EXPECT_EQ(sink->GetFrameNumber(), -1);
}

struct PaintCase
{
    const char* name;
    CVI::CImageFormat format;
    uint8_t upper[4]; // as stored: B, G, R, X or gray
    uint8_t lower[4];
    QColor upperShown;
    QColor lowerShown;
};

TEST_F(WindowSinkTest, FramesArePaintedUprightWithBlackBorders)
{
    const PaintCase cases[] = {
        {"RGB", CVI::pfRGB, {10, 20, 200, 0}, {250, 100, 0, 0}, {200, 20, 10}, {0, 100, 250}},
        // The fourth byte carries nothing: 0 there must not make the picture transparent.
        {"RGBX", CVI::pfRGBX, {10, 20, 200, 0}, {250, 100, 0, 0}, {200, 20, 10}, {0, 100, 250}},
        // 8-bit pictures go through the gray ramp: value v shows as (v, v, v).
        {"Gray", CVI::pfGray, {77}, {201}, {77, 77, 77}, {201, 201, 201}},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        SinkPtr sink = MakeSink(nullptr, true);
        CVI::CImage* image = MakeTwoToneImage(m_pool, c.format, 320, 240, c.upper, c.lower);
        Deliver(*sink, image, 5);
        image->Release();
        EXPECT_EQ(sink->GetFrameNumber(), 5);
        const CWindowRect picture = sink->GetPictureRect();
        EXPECT_EQ(picture, (CWindowRect{53, 0, 586, 400}));
        const QImage shot = m_window->grab().toImage();
        // Bars of 53 and 54 pixels.
        for (QPoint p : {QPoint(0, 0), QPoint(52, 399), QPoint(586, 0), QPoint(639, 200)})
            EXPECT_EQ(shot.pixelColor(p), QColor(0, 0, 0)) << p.x() << "," << p.y();
        for (QPoint p : {QPoint(53, 0), QPoint(320, 100), QPoint(585, 199)})
            EXPECT_EQ(shot.pixelColor(p), c.upperShown) << p.x() << "," << p.y();
        for (QPoint p : {QPoint(53, 399), QPoint(320, 300), QPoint(585, 201)})
            EXPECT_EQ(shot.pixelColor(p), c.lowerShown) << p.x() << "," << p.y();
    }
}

TEST_F(WindowSinkTest, StretchSmallAndWindowRectLayOutAgain)
{
    SinkPtr sink = MakeSink(nullptr, false);
    const uint8_t white[4] = {255, 255, 255, 255};
    CVI::CImage* image = MakeTwoToneImage(m_pool, CVI::pfRGB, 320, 240, white, white);
    Deliver(*sink, image, 0);
    image->Release();
    EXPECT_EQ(sink->GetPictureRect(), (CWindowRect{160, 80, 480, 320}));
    QImage shot = m_window->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 200), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(160, 80), QColor(255, 255, 255));

    sink->SetStretchSmall(true);
    EXPECT_EQ(sink->GetPictureRect(), (CWindowRect{53, 0, 586, 400}));

    // Only the left half of the window belongs to the video now; the rest is the window's.
    const CWindowRect half{0, 0, 320, 400};
    sink->SetWindowRect(&half);
    EXPECT_EQ(sink->GetTargetRect(), half);
    EXPECT_EQ(sink->GetPictureRect(), (CWindowRect{0, 80, 320, 320}));
    EXPECT_TRUE(sink->PaintBorders());
    QCoreApplication::processEvents();
    shot = m_window->grab().toImage();
    EXPECT_EQ(shot.pixelColor(160, 40), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(160, 200), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(500, 200), QColor(255, 0, 0));

    // Null goes back to the client area, which follows the window's size.
    m_window->resize(800, 400);
    sink->SetWindowRect(nullptr);
    EXPECT_EQ(sink->GetTargetRect(), (CWindowRect{0, 0, 800, 400}));
}

TEST_F(WindowSinkTest, CursorPositionIsAFractionOfThePicture)
{
    SinkPtr sink = MakeSink(nullptr, true);
    QPoint cursor;
    sink->SetCursorSource([&] { return m_window->mapToGlobal(cursor); });
    const uint8_t gray[4] = {128, 128, 128, 0};
    CVI::CImage* image = MakeTwoToneImage(m_pool, CVI::pfRGB, 320, 240, gray, gray);
    Deliver(*sink, image, 0);
    image->Release();
    // The picture spans x 53..585 and y 0..399.
    struct Case
    {
        QPoint at;
        double x;
        double y;
    };
    const Case cases[] = {
        {{53, 0}, 0.0, 0.0},
        {{585, 399}, 1.0, 1.0},
        {{319, 0}, 0.5, 0.0},
        {{0, 399}, -53.0 / 532.0, 1.0},             // in the left bar
        {{639, 500}, 586.0 / 532.0, 500.0 / 399.0}, // beyond the window
    };
    for (const Case& c : cases) {
        cursor = c.at;
        double x = 0, y = 0;
        ASSERT_TRUE(sink->GetCursorPosition(x, y));
        EXPECT_DOUBLE_EQ(x, c.x) << c.at.x() << "," << c.at.y();
        EXPECT_DOUBLE_EQ(y, c.y) << c.at.x() << "," << c.at.y();
    }

    // A picture one pixel high has no fractions to give.
    const CWindowRect strip{0, 0, 640, 1};
    sink->SetWindowRect(&strip);
    double x = -7.0, y = -7.0;
    EXPECT_FALSE(sink->GetCursorPosition(x, y));
    EXPECT_EQ(x, -7.0);
}

TEST_F(WindowSinkTest, ClicksPassThroughToTheWindow)
{
    SinkPtr sink = MakeSink(nullptr, false);
    QWidget* child = m_window->childAt(320, 200);
    EXPECT_EQ(child, nullptr);
}

TEST_F(WindowSinkTest, UnknownFormatKeepsThePreviousPicture)
{
    SinkPtr sink = MakeSink(nullptr, true);
    const uint8_t white[4] = {255, 255, 255, 255};
    CVI::CImage* image = MakeTwoToneImage(m_pool, CVI::pfRGB, 32, 24, white, white);
    Deliver(*sink, image, 1);
    image->Release();
    // A format outside the enumeration cannot be painted; showing its buffer as the old format
    // would read past it.
    CVI::CImage* bad = CVideoToolkit::CImageImplementation::Create(
        static_cast<CVI::CImageFormat>(9), CVI::ppUInt8, 32, 24, &m_pool);
    ASSERT_NE(bad, nullptr);
    bad->AddRef();
    EXPECT_FALSE(sink->Deliver(bad, 2));
    bad->Release();
    EXPECT_TRUE(m_trace.Contains("Assertion failed: Unknown format."));
    EXPECT_EQ(sink->GetFrameNumber(), 1);
}

TEST_F(WindowSinkTest, WindowDestroyedBeforeTheSink)
{
    SinkPtr sink = MakeSink(nullptr, false);
    const uint8_t white[4] = {255, 255, 255, 255};
    CVI::CImage* image = MakeTwoToneImage(m_pool, CVI::pfRGB, 32, 24, white, white);
    EXPECT_TRUE(sink->Deliver(image, 1));
    m_window.reset(); // takes the sink's view with it; the queued repaint finds nothing
    QCoreApplication::processEvents();
    double x, y;
    EXPECT_FALSE(sink->GetCursorPosition(x, y));
    EXPECT_TRUE(sink->Deliver(image, 2));
    sink->PaintWindow();
    sink->SetStretchSmall(true);
    image->Release();
}

} // namespace
