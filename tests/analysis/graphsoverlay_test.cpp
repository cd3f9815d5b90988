#include "analysis/graphsoverlay.h"

#include "videofiltertesthelpers.h"

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

// Every text the drawer shows passes through cairo_show_text: this definition takes the calls of
// the program's own code, records the text while a test asks for it and hands it on to cairo.
namespace {
std::vector<std::string>* g_shownTexts = nullptr;
}

extern "C" void cairo_show_text(cairo_t* cr, const char* utf8)
{
    using ShowText = void (*)(cairo_t*, const char*);
    static const auto real = reinterpret_cast<ShowText>(::dlsym(RTLD_NEXT, "cairo_show_text"));
    if (g_shownTexts && utf8)
        g_shownTexts->emplace_back(utf8);
    real(cr, utf8);
}

namespace {

TEST(GraphPlacement, LocationCodesPickTheCellsOfAThreeByThreeGrid)
{
    struct Case
    {
        int location;
        float x, y;
        bool visible;
    };
    const Case cases[] = {
        {1, 0.02f, 0.01f, true},
        {2, 0.35333335f, 0.01f, true},
        {3, 0.68666667f, 0.01f, true},
        {4, 0.02f, 0.33333334f, true},
        {5, 0.35333335f, 0.33333334f, true},
        {6, 0.68666667f, 0.33333334f, true},
        {7, 0.02f, 0.6666667f, true},
        {8, 0.35333335f, 0.6666667f, true},
        {9, 0.68666667f, 0.6666667f, true},
        {10, 0.0f, 0.0f, false},
        {0, 0.0f, 0.0f, true},
        {11, 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        const CGraphPlacement p = CGraphPlacement::FromLocation(0.3f, 0.28f, c.location);
        EXPECT_EQ(p.x, c.x) << c.location;
        EXPECT_EQ(p.y, c.y) << c.location;
        EXPECT_EQ(p.visible, c.visible) << c.location;
        EXPECT_EQ(p.location, c.location);
        EXPECT_EQ(p.width, 0.3f);
        EXPECT_EQ(p.height, 0.28f);
    }
}

TEST(FormatFixed, MatchesPrintfInTheCLocale)
{
    const double values[] = {4.98046875, 3.02734375, 0.0,    12.40234375, 5.125,    0.05,
                             -0.004,     1e6 / 3,    99.995, 2.5,         10.0 / 25};
    for (double v : values) {
        for (int decimals : {1, 2}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(FormatFixed(v, decimals), expected) << v;
        }
    }
}

// A 200 x 100 gray picture with an overlay of font size 10 and opaque boxes.
class GraphsOverlayTest : public ::testing::Test
{
protected:
    static constexpr int kW = 200;
    static constexpr int kH = 100;
    static constexpr int kGray = 128;

    void SetUp() override
    {
        m_drawer.SetSize(kW, kH);
        m_frame.assign(kW * kH * 3, kGray);
        m_drawer.BeginFrame(m_frame.data());
        CGraphsOverlay::CScales scales;
        scales.frameRate = 25;
        scales.intervalLow = 3.0;
        scales.intervalHigh = 12.5;
        scales.progressLow = 3.0;
        scales.progressHigh = 4.0;
        m_overlay.SetContext(&m_drawer, kW, kH, 10, 1.0f, scales);
    }

    // Green of picture pixel (x, y) after EndFrame.
    int Green(int x, int y)
    {
        m_drawer.EndFrame(m_frame.data());
        return m_frame[(size_t(kH - 1 - y) * kW + x) * 3 + 1];
    }

    // Whether any pixel in the box x0..x1, y0..y1 is darker than the gray.
    bool AnyDark(int x0, int y0, int x1, int y1)
    {
        m_drawer.EndFrame(m_frame.data());
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (m_frame[(size_t(kH - 1 - y) * kW + x) * 3 + 1] < kGray / 2)
                    return true;
        return false;
    }

    CVectorGraphics m_drawer{dmBuffered24};
    CGraphsOverlay m_overlay;
    std::vector<uint8_t> m_frame;
};

TEST_F(GraphsOverlayTest, GraphFrameIsAWhiteBoxAroundABlackPlotRectangle)
{
    // Box (18, 15) .. (122, 80); plot rectangle (30, 30) .. (120, 70).
    m_overlay.DrawGraphFrame(20, 20, 100, 60);
    EXPECT_EQ(Green(24, 50), 255); // margin left of the plot
    EXPECT_EQ(Green(75, 50), 255); // the plot is clear, over the white box
    EXPECT_EQ(Green(75, 17), 255); // above the plot, inside y - fs/2
    EXPECT_EQ(Green(10, 50), kGray);
    EXPECT_EQ(Green(75, 90), kGray);
    EXPECT_LT(Green(75, 30), 200); // the plot's top edge
}

TEST_F(GraphsOverlayTest, DataRunsFromTheAxisToThePlotTop)
{
    // Graph at (20, 10), 160 x 80 pixels: plot from y = 20 (value 1) to y = 80 (value 0).
    std::vector<CGraphPoint> points(10);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {float(i), i >= 3 && i <= 6 ? 1.0f : 0.0f};
    m_overlay.DrawGraph(0.1, 0.1, 0.8, 0.8, points, GraphKind::Spectrum, 0, 0);
    m_drawer.EndFrame(m_frame.data());
    // The plateau's top edge in the default stroke green (0, 0.7, 0) at the plot's top, between
    // x = 30 + 150 * 3 / 10 = 75 and 30 + 150 * 6 / 10 = 120.
    const uint8_t* top = m_frame.data() + (size_t(kH - 1 - 20) * kW + 100) * 3;
    EXPECT_LT(top[2], 100);
    EXPECT_GT(top[1], 120);
    // The x axis in black along the plot's bottom.
    EXPECT_LT(Green(60, 80), 100);
}

TEST_F(GraphsOverlayTest, DegenerateGraphsDrawTheirFrameAndAxis)
{
    // No points, one point, an empty label range and an empty progress range: nothing divides
    // by zero and the frame and axis are still drawn.
    CGraphsOverlay::CScales flat;
    m_overlay.SetContext(&m_drawer, kW, kH, 10, 1.0f, flat);
    m_overlay.DrawGraph(0.1, 0.1, 0.8, 0.8, {}, GraphKind::Progress, 128, 128);
    const CGraphPoint one[1] = {{0.0f, 0.5f}};
    m_overlay.DrawGraph(0.1, 0.1, 0.8, 0.8, one, GraphKind::Signal, 0, 0);
    EXPECT_LT(Green(60, 80), 100);
    EXPECT_EQ(Green(25, 50), 255);
}

TEST_F(GraphsOverlayTest, AxisLabelsFitTheWidthAndANarrowAxisShowsOnlyTheFirst)
{
    // Wide: n = (180 - 20) div 30 = 5 labels' room, step (12 - 3) div 5 = 1: labels 3 .. 12 across
    // the axis, so the right half has text.
    m_overlay.DrawAxisLabels(10, 0, 180, 40, 3.0, 12.5);
    EXPECT_TRUE(AnyDark(10, 30, 40, 40));
    EXPECT_TRUE(AnyDark(120, 30, 190, 40));

    // Narrow: n = (40 - 20) div 30 = 0; only the first label, at the axis' start.
    SetUp();
    m_overlay.DrawAxisLabels(10, 0, 40, 40, 3.0, 12.5);
    EXPECT_TRUE(AnyDark(10, 30, 30, 40));
    EXPECT_FALSE(AnyDark(31, 30, 199, 40));

    // A range without whole numbers draws nothing.
    SetUp();
    m_overlay.DrawAxisLabels(10, 0, 180, 40, 3.2, 3.9);
    EXPECT_FALSE(AnyDark(0, 0, kW - 1, kH - 1));
}

// The texts of one frame, in a fixed order: axis numbers are left out, and the second showing of
// a text box's text (the box is measured by showing it once) counts once.
class CTextRecorder
{
public:
    CTextRecorder() { g_shownTexts = &m_texts; }
    ~CTextRecorder() { g_shownTexts = nullptr; }
    CTextRecorder(const CTextRecorder&) = delete;
    CTextRecorder& operator=(const CTextRecorder&) = delete;

    std::vector<std::string> Take()
    {
        std::vector<std::string> texts;
        for (const std::string& text : m_texts) {
            const bool number =
                !text.empty() && text.find_first_not_of(" -0123456789") == std::string::npos;
            if (!number && (texts.empty() || texts.back() != text))
                texts.push_back(text);
        }
        m_texts.clear();
        std::sort(texts.begin(), texts.end());
        return texts;
    }

private:
    std::vector<std::string> m_texts;
};

std::vector<std::string> Sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(GraphsOverlayTexts, EveryStageShowsItsTextsLetterForLetter)
{
    // 200 frames of a 5 Hz tremor at 25 fps, 160 x 120 pixels.
    constexpr uint32_t kFrames = 200;
    CFakeSettings settings;
    FilterPtr filter(MakeFilter(&settings, 25));
    filter->SetInputSize(160, 120);
    filter->SetFrameCount(kFrames);
    filter->SetFrameRate(25);
    filter->ResetArea();
    CTremorVideo video(160, 120, 5.0, 25.0);
    CTextRecorder recorder;

    RunFrames(*filter, video, 0, 0);
    EXPECT_EQ(recorder.Take(),
              Sorted({"Select the area of interest by clicking into the video.", "Segment 3"}));

    filter->SelectArea(0.5f, 0.5f);
    RunFrames(*filter, video, 0, 0);
    EXPECT_EQ(recorder.Take(),
              Sorted({"Signal progress", "Frequency analysis", "Frequency progress",
                      "Press play or run", "to start analysis.",
                      "Time: 0s, Current frequency: not available yet.", "Segment 3"}));

    RunFrames(*filter, video, 1, 49);
    recorder.Take();
    RunFrames(*filter, video, 50, 50);
    EXPECT_EQ(recorder.Take(),
              Sorted({"[s]", "Signal progress", "Frequency analysis", "Gathering data ...",
                      "Frequency progress", "Gathering data ...",
                      "Time: 2.0s, Current frequency: not available yet.", "Segment 3"}));

    RunFrames(*filter, video, 51, 149);
    recorder.Take();
    RunFrames(*filter, video, 150, 150);
    EXPECT_EQ(recorder.Take(), Sorted({"[s]", "Signal progress", "[Hz]", "Frequency analysis",
                                       "[s]", "[Hz]", "Frequency progress",
                                       "Time: 6.0s, Current frequency: 4.98 Hz", "Segment 3"}));

    RunFrames(*filter, video, 151, kFrames - 2);
    recorder.Take();
    RunFrames(*filter, video, kFrames - 1, kFrames - 1);
    ASSERT_TRUE(filter->GetState().summaryDrawn);
    EXPECT_EQ(recorder.Take(),
              Sorted({"[s]", "[Hz]", "Frequency progress in the sequence", "[Hz]",
                      "Frequency spectrum", "Summary:", "Average frequency:", "4.98 Hz",
                      "Frequency Interval:", "4.98 - 4.98 Hz", "Segment 3"}));
}

} // namespace
