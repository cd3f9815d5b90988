#include "shared/vectorgraphics/vectorgraphics.h"

#include "shared/trace.h"
#include "shared/vectorgraphics/framecopy.h"
#include "support/fontcaches.h"
#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Bgr
{
    int b, g, r;
};

// A small 24-bit bottom-up frame drawn through a drawer in the buffered mode.
class CFrame24
{
public:
    CFrame24(int width, int height, Bgr background = {40, 40, 40})
        : m_width(width), m_height(height), m_drawer(dmBuffered24),
          m_pixels(static_cast<size_t>(width) * height * 3)
    {
        for (size_t i = 0; i < m_pixels.size(); i += 3) {
            m_pixels[i] = static_cast<uint8_t>(background.b);
            m_pixels[i + 1] = static_cast<uint8_t>(background.g);
            m_pixels[i + 2] = static_cast<uint8_t>(background.r);
        }
        m_drawer.SetSize(width, height);
    }
    CVectorGraphics& Begin()
    {
        m_drawer.BeginFrame(m_pixels.data());
        return m_drawer;
    }
    void End() { m_drawer.EndFrame(m_pixels.data()); }

    // Pixel at picture coordinates (origin top left): the picture's top is the buffer's last row.
    Bgr At(int x, int y) const
    {
        const uint8_t* p = &m_pixels[(static_cast<size_t>(m_height - 1 - y) * m_width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    bool Is(int x, int y, Bgr want, int tolerance = 2) const
    {
        const Bgr got = At(x, y);
        return std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
               std::abs(got.r - want.r) <= tolerance;
    }
    std::string Describe(int x, int y) const
    {
        const Bgr p = At(x, y);
        return "(" + std::to_string(x) + "," + std::to_string(y) + ") = bgr " +
               std::to_string(p.b) + "," + std::to_string(p.g) + "," + std::to_string(p.r);
    }
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }

private:
    int m_width, m_height;
    CVectorGraphics m_drawer;
    std::vector<uint8_t> m_pixels;
};

const Bgr kBackground = {40, 40, 40};
const Bgr kRed = {0, 0, 255};
const Bgr kBlue = {255, 0, 0};
const Bgr kWhite = {255, 255, 255};

TEST(VectorGraphicsTest, FilledRectangleHasItsFillInsideAndItsStrokeOnTheEdge)
{
    CFrame24 frame(40, 30);
    CVectorGraphics& drawer = frame.Begin();
    drawer.DrawRectangle(10, 5, 30, 21, CVectorGraphics::Colour("r"), 2.0, lsSolid,
                         CVectorGraphics::Colour("blue"));
    frame.End();
    EXPECT_TRUE(frame.Is(20, 12, kBlue)) << frame.Describe(20, 12);
    // A 2-pixel stroke centred on x = 10 covers columns 9 and 10, on y = 5 rows 4 and 5.
    for (auto [x, y] : {std::pair{9, 12}, {10, 12}, {30, 12}, {20, 4}, {20, 5}, {20, 21}})
        EXPECT_TRUE(frame.Is(x, y, kRed)) << frame.Describe(x, y);
    for (auto [x, y] : {std::pair{7, 12}, {33, 12}, {20, 2}, {20, 24}, {0, 0}, {39, 29}})
        EXPECT_TRUE(frame.Is(x, y, kBackground)) << frame.Describe(x, y);
}

TEST(VectorGraphicsTest, CopiesInAndOutKeepEveryByteOfAnUntouchedFrame)
{
    CFrame24 frame(7, 5); // a width whose 24-bit rows are not 4-byte aligned
    std::vector<uint8_t> pattern(frame.Pixels().size());
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    CVectorGraphics drawer(dmBuffered24);
    drawer.SetSize(7, 5);
    std::vector<uint8_t> pixels = pattern;
    drawer.BeginFrame(pixels.data());
    std::vector<uint8_t> out(pixels.size(), 0);
    drawer.EndFrame(out.data());
    EXPECT_EQ(out, pattern);
}

// A frame's worth of drawing calls chosen by seed: shapes of all widths, styles and joins (sharp
// miters included), translucent fills, texts in several faces and sizes, parts lying outside the
// picture or across its edges. Every third frame has texts alone, which nothing else covers.
void DrawMixture(CVectorGraphics& drawer, unsigned seed, int width, int height)
{
    const bool textsOnly = seed % 3 == 0;
    std::mt19937 random(seed);
    auto x = [&] { return std::uniform_real_distribution<double>(-40, width + 40)(random); };
    auto y = [&] { return std::uniform_real_distribution<double>(-40, height + 40)(random); };
    auto pick = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    const double widths[] = {0.5, 1.0, 2.0, 5.0, 9.0};
    const double sizes[] = {6, 10, 18, 33, 50};
    const char* faces[] = {"Sans", "Serif", "Monospace", "Courier new", "Arial"};
    const char* texts[] = {"Wg|jq", "Time: 6.0s, Current frequency: 4.98 Hz", "[Hz]", "12", "///"};
    auto colour = [&] {
        return CColour{pick(2) * 1.0, pick(2) * 1.0, pick(2) * 1.0, (1 + pick(4)) / 4.0};
    };
    for (int i = 0; i < (textsOnly ? 30 : 12); ++i) {
        switch (textsOnly ? 4 : pick(6)) {
        case 0: {
            std::vector<double> points;
            const int count = 2 + pick(40);
            for (int p = 0; p < count; ++p) {
                points.push_back(x());
                points.push_back(y());
            }
            drawer.DrawPolygon(count, points.data(), colour(), widths[pick(5)], pick(5),
                               pick(2) ? colour() : CColour::Default());
            break;
        }
        case 1: { // a spike: the miter at its tip reaches far past the points
            const double x0 = x(), y0 = y();
            const double points[] = {x0, y0, x0 + 90, y0 + 4, x0, y0 + 8};
            drawer.DrawPolygon(3, points, colour(), widths[pick(5)], lsSolid, colour());
            break;
        }
        case 2:
            drawer.DrawLine(x(), y(), x(), y(), colour(), widths[pick(5)], pick(5));
            break;
        case 3:
            drawer.DrawRectangle(x(), y(), x(), y(), colour(), widths[pick(5)], pick(5), colour());
            break;
        case 4:
            drawer.SetDefaultFont(faces[pick(5)], pick(3), pick(2));
            drawer.DrawText(texts[pick(5)], x(), y(), colour(), sizes[pick(5)]);
            break;
        default:
            drawer.DrawTextBox(texts[pick(5)], x(), y(), colour(), sizes[pick(5)], faces[pick(5)],
                               pick(3), pick(2), colour(), colour(), widths[pick(5)], pick(5),
                               pick(12), pick(12));
            break;
        }
    }
}

// The buffered drawer keeps only the tiles it draws on. Whatever the calls, its picture must be
// the one drawn straight onto a 32-bit copy of the whole frame, byte for byte, whether it writes
// into a separate output or back into the frame, and with nothing of an earlier frame left over.
TEST(VectorGraphicsTest, BufferedPictureIsTheWholeFrameDrawnDirectly)
{
    for (auto [width, height] : {std::pair{640, 480}, {97, 61}, {300, 17}}) {
        CVectorGraphics buffered(dmBuffered24), direct(dmDirect32);
        buffered.SetSize(width, height);
        direct.SetSize(width, height);
        const size_t pixels = size_t(width) * height;
        std::mt19937 random{unsigned(width)};
        for (unsigned frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " frame " +
                         std::to_string(frame));
            std::vector<uint8_t> input(pixels * 3);
            for (uint8_t& byte : input)
                byte = static_cast<uint8_t>(random());
            const bool inPlace = frame % 2 == 1;
            std::vector<uint8_t> output = inPlace ? input : std::vector<uint8_t>(pixels * 3, 0xCD);

            std::vector<uint8_t> surface(pixels * 4);
            FrameCopy::Copy24To32(input.data(), surface.data(), pixels);
            direct.BeginFrame(surface.data());
            DrawMixture(direct, frame * 7 + unsigned(width), width, height);
            direct.EndFrame(nullptr);
            std::vector<uint8_t> expected(pixels * 3);
            FrameCopy::Copy32To24(surface.data(), expected.data(), pixels);

            buffered.BeginFrame(inPlace ? output.data() : input.data());
            DrawMixture(buffered, frame * 7 + unsigned(width), width, height);
            buffered.EndFrame(output.data());
            ASSERT_EQ(output, expected);
        }
    }
}

// EndFrame closes the frame: the caller may free it, and drawing before the next BeginFrame
// must neither read it (AddressSanitizer would see the freed frame) nor reach the next picture.
TEST(VectorGraphicsTest, DrawingAfterEndFrameReadsNothingAndDrawsNothing)
{
    CVectorGraphics drawer(dmBuffered24);
    drawer.SetSize(64, 32);
    std::vector<uint8_t> out(64 * 32 * 3);
    {
        std::vector<uint8_t> first(out.size(), 10);
        drawer.BeginFrame(first.data());
        drawer.EndFrame(out.data());
    }
    drawer.DrawRectangle(0, 0, 64, 32, CVectorGraphics::Colour("w"), 2.0, lsSolid,
                         CVectorGraphics::Colour("w"));
    drawer.DrawText("late", 2, 20);
    drawer.EndFrame(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 10));

    std::vector<uint8_t> second(out.size(), 20);
    drawer.BeginFrame(second.data());
    drawer.EndFrame(out.data());
    EXPECT_EQ(out, second);
}

TEST(VectorGraphicsTest, DashPatternIsFixedByTheWidthAtFirstUse)
{
    CFrame24 frame(60, 20);
    CVectorGraphics& drawer = frame.Begin();
    // Style 1 at width 2: 8 on, 2 off, starting at x = 0.
    drawer.DrawLine(0, 5, 60, 5, CVectorGraphics::Colour("w"), 2.0, lsDashed);
    // Later at width 4 the pattern stays 8 on, 2 off.
    drawer.DrawLine(0, 14, 60, 14, CVectorGraphics::Colour("w"), 4.0, lsDashed);
    frame.End();
    for (int y : {5, 14}) {
        for (int x : {1, 7, 11, 17, 21})
            EXPECT_TRUE(frame.Is(x, y, kWhite)) << frame.Describe(x, y);
        for (int x : {8, 9, 18, 19, 28, 29})
            EXPECT_TRUE(frame.Is(x, y, kBackground)) << frame.Describe(x, y);
    }
}

TEST(VectorGraphicsTest, LineStylesDrawTheirPatterns)
{
    struct Case
    {
        int style;
        std::vector<int> lit;
        std::vector<int> dark;
    };
    // Width 2: dots 2 on 2 off; the odd dash array (8, 2, 8) alternates roles on repeat:
    // on 0-8, off 8-10, on 10-18, off 18-26, on 26-28, off 28-36.
    const Case cases[] = {
        {lsSolid, {1, 9, 19, 29}, {}},
        {lsDotted, {0, 1, 4, 5, 8, 9}, {2, 3, 6, 7}},
        {lsDashDot, {1, 7, 10, 17, 26, 27}, {8, 9, 18, 25, 28, 35}},
        {lsInvisible, {}, {1, 9, 19, 29}},
        {17, {1, 9, 19, 29}, {}}, // unknown styles draw solid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        CFrame24 frame(40, 10);
        frame.Begin().DrawLine(0, 5, 40, 5, CVectorGraphics::Colour("w"), 2.0, c.style);
        frame.End();
        for (int x : c.lit)
            EXPECT_TRUE(frame.Is(x, 5, kWhite)) << frame.Describe(x, 5);
        for (int x : c.dark)
            EXPECT_TRUE(frame.Is(x, 5, kBackground)) << frame.Describe(x, 5);
    }
}

TEST(VectorGraphicsTest, TextAtY30LandsNearTheTopOfThePictureUpright)
{
    const int width = 200, height = 100;
    CFrame24 frame(width, height, {0, 0, 0});
    frame.Begin().DrawText("Segment 3", 20.0, 30.0, CVectorGraphics::Colour("white"), 18.0);
    frame.End();
    int top = height, bottom = -1, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (frame.At(x, y).r > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                ++lit;
            }
    EXPECT_GT(lit, 50);
    // Capitals rise about 13 pixels above the baseline; "g" descends a few below it.
    EXPECT_GE(top, 12);
    EXPECT_LE(top, 20);
    EXPECT_GE(bottom, 30);
    EXPECT_LE(bottom, 36);
    // The capital S starts at the baseline's start, so ink sits right of x = 20.
    EXPECT_FALSE(frame.Is(10, 25, kWhite));
}

// The box spans the text's advance plus both margins, and its height comes from "utf8".
TEST(VectorGraphicsTest, TextBoxWidthFollowsTheTextAndItsHeightTheFont)
{
    CFrame24 frame(200, 60);
    CVectorGraphics& drawer = frame.Begin();
    const CColour red = CVectorGraphics::Colour("red");
    const CColour invisible = {0, 0, 0, 0};
    // Empty text: the box is 2 * margin x wide, from x - 5 to x + 5.
    drawer.DrawTextBox("", 20, 40, CVectorGraphics::Colour("k"), 20.0, "Sans", -1, -1, red,
                       invisible, 1.0, lsInvisible, 5.0, 4.0);
    // Two texts of different content share one height.
    drawer.DrawTextBox("a", 60, 40, red, 20.0, "Sans", -1, -1, red, invisible, 1.0, lsInvisible,
                       0.0, 0.0);
    drawer.DrawTextBox("Wide text", 90, 40, red, 20.0, "Sans", -1, -1, red, invisible, 1.0,
                       lsInvisible, 0.0, 0.0);
    frame.End();

    for (int x = 16; x <= 23; ++x)
        EXPECT_TRUE(frame.Is(x, 40, kRed)) << frame.Describe(x, 40);
    EXPECT_TRUE(frame.Is(13, 40, kBackground)) << frame.Describe(13, 40);
    EXPECT_TRUE(frame.Is(26, 40, kBackground)) << frame.Describe(26, 40);

    auto columnHeight = [&](int x) {
        int count = 0;
        for (int y = 0; y < 60; ++y)
            count += frame.Is(x, y, kRed, 60) ? 1 : 0;
        return count;
    };
    const int shortBox = columnHeight(61), longBox = columnHeight(140);
    EXPECT_GT(shortBox, 8);
    EXPECT_NEAR(shortBox, longBox, 1);
    // The long box reaches beyond the short one's right edge; the short one ends after "a".
    EXPECT_TRUE(frame.Is(180, 35, kRed, 60)) << frame.Describe(180, 35);
    EXPECT_TRUE(frame.Is(80, 35, kBackground)) << frame.Describe(80, 35);
}

TEST(VectorGraphicsTest, DefaultsChangedInOneFrameAreBackAtTheNext)
{
    CFrame24 frame(40, 20);
    CVectorGraphics& drawer = frame.Begin();
    EXPECT_EQ(drawer.GetDefaultLineWidth(), 2.0);
    drawer.SetDefaultLineWidth(9.0);
    drawer.SetDefaultTextSize(3.0);
    drawer.SetDefaultLineStyle(lsInvisible);
    drawer.SetDefaultStrokeColour(CVectorGraphics::Colour("red"));
    drawer.SetDefaultFillColour(CVectorGraphics::Colour("blue"));
    drawer.SetDefaultTextColour(CVectorGraphics::Colour("white"));
    drawer.SetDefaultFont("Courier new", fsItalic, fwNormal);
    frame.End();

    frame.Begin();
    EXPECT_EQ(drawer.GetDefaultLineWidth(), 2.0);
    EXPECT_EQ(drawer.GetDefaultTextSize(), 25.0);
    EXPECT_EQ(drawer.GetDefaultLineStyle(), lsSolid);
    const CColour stroke = drawer.GetDefaultStrokeColour();
    EXPECT_EQ(stroke.green, 0.7);
    EXPECT_EQ(stroke.alpha, 1.0);
    EXPECT_EQ(drawer.GetDefaultFillColour().alpha, 0.4);
    EXPECT_EQ(drawer.GetDefaultTextColour().blue, 0.7);
    EXPECT_EQ(drawer.GetDefaultFontName(), "Sans");
    EXPECT_EQ(drawer.GetDefaultSlant(), fsNormal);
    EXPECT_EQ(drawer.GetDefaultWeight(), fwBold);
    // Every -1 takes the restored defaults: a solid 2-pixel line in (0, 0.7, 0).
    drawer.DrawLine(0, 10, 40, 10);
    frame.End();
    EXPECT_TRUE(frame.Is(20, 10, {0, 178, 0}, 2)) << frame.Describe(20, 10);
    EXPECT_TRUE(frame.Is(20, 9, {0, 178, 0}, 2)) << frame.Describe(20, 9);
    EXPECT_TRUE(frame.Is(20, 12, kBackground)) << frame.Describe(20, 12);
}

TEST(VectorGraphicsTest, DefaultFillIsTranslucentGreen)
{
    CFrame24 frame(20, 20, {0, 0, 0});
    frame.Begin().DrawRectangle(2, 2, 18, 18);
    frame.End();
    // 0.4 * 0.7 * 255 on black.
    EXPECT_TRUE(frame.Is(10, 10, {0, 71, 0}, 2)) << frame.Describe(10, 10);
}

TEST(VectorGraphicsTest, PolygonIsClosedFilledAndStroked)
{
    CFrame24 frame(40, 40);
    const double triangle[] = {5, 5, 35, 5, 5, 35};
    frame.Begin().DrawPolygon(3, triangle, CVectorGraphics::Colour("r"), 2.0, lsSolid,
                              CVectorGraphics::Colour("b"));
    frame.End();
    EXPECT_TRUE(frame.Is(12, 12, kBlue)) << frame.Describe(12, 12);
    EXPECT_TRUE(frame.Is(20, 20, kRed, 80)) << frame.Describe(20, 20); // the closing edge
    EXPECT_TRUE(frame.Is(30, 30, kBackground)) << frame.Describe(30, 30);
}

TEST(VectorGraphicsTest, DirectModeDrawsIntoTheCallersMemory)
{
    const int width = 16, height = 8;
    std::vector<uint32_t> pixels(width * height, 0x00101010u);
    CVectorGraphics drawer(dmDirect32);
    drawer.SetSize(width, height);
    drawer.BeginFrame(reinterpret_cast<uint8_t*>(pixels.data()));
    ASSERT_TRUE(drawer.IsReady());
    // Fill the picture's top two rows: that is the buffer's last two rows.
    drawer.DrawRectangle(0, 0, width, 2, CColour{1, 0, 0, 1}, 0.0, lsSolid, CColour{1, 0, 0, 1});
    drawer.EndFrame(nullptr);
    EXPECT_EQ(pixels[(height - 1) * width + 3] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(pixels[(height - 2) * width + 3] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(pixels[3] & 0xFFFFFFu, 0x101010u);

    // A new size drops the surface over the old memory: nothing is drawn until the next frame.
    drawer.SetSize(width / 2, height / 2);
    EXPECT_FALSE(drawer.IsReady());
    drawer.DrawRectangle(0, 0, width, height, CColour{0, 0, 1, 1}, 0.0, lsSolid,
                         CColour{0, 0, 1, 1});
    EXPECT_EQ(pixels[3] & 0xFFFFFFu, 0x101010u);
}

TEST(VectorGraphicsTest, UnsupportedModeReportsAndDrawsNothing)
{
    CTraceCapture trace;
    CVectorGraphics drawer(static_cast<DrawerMode>(2));
    EXPECT_TRUE(trace.Contains("Assertion failed: Unknown or unsupported format."));
    drawer.SetSize(8, 8);
    std::vector<uint8_t> pixels(8 * 8 * 3, 7);
    drawer.BeginFrame(pixels.data());
    drawer.DrawRectangle(0, 0, 8, 8, CVectorGraphics::Colour("w"), 2.0, 0,
                         CVectorGraphics::Colour("w"));
    drawer.DrawText("x", 1, 7);
    drawer.EndFrame(pixels.data());
    EXPECT_FALSE(drawer.IsReady());
    EXPECT_EQ(pixels, std::vector<uint8_t>(8 * 8 * 3, 7));
}

TEST(VectorGraphicsTest, DrawingBeforeSetSizeIsHarmless)
{
    CTraceCapture trace;
    CVectorGraphics drawer(dmBuffered24);
    std::vector<uint8_t> pixels(4 * 4 * 3, 9);
    drawer.BeginFrame(pixels.data()); // reported: no size yet
    drawer.DrawLine(0, 0, 3, 3);
    drawer.DrawTextBox("box", 1, 3);
    drawer.EndFrame(pixels.data());
    EXPECT_EQ(pixels, std::vector<uint8_t>(4 * 4 * 3, 9));
    EXPECT_GT(trace.Count(), 0u);
}

// cairo refuses image surfaces wider or taller than 32767 pixels, and has no row stride at all for
// absurd widths. Such a size must leave a drawer that reports the failure and draws nothing, in
// both modes, instead of copying through the pixel-less surface cairo returns or allocating a
// buffer from a negative stride.
TEST(VectorGraphicsTest, SizeBeyondCairosLimitIsReportedAndDrawsNothing)
{
    struct Case
    {
        int width;
        const char* report;
    };
    const Case cases[] = {{40000, "Call to cairo_image_surface_create_for_data"},
                          {100000000, "Assertion failed: stride > 0"}};
    const int height = 2;
    for (const Case& c : cases) {
        for (DrawerMode mode : {dmBuffered24, dmDirect32}) {
            SCOPED_TRACE(std::to_string(c.width) +
                         (mode == dmBuffered24 ? " buffered" : " direct"));
            CTraceCapture trace;
            CVectorGraphics drawer(mode);
            drawer.SetSize(c.width, height);
            // A real frame where it is small enough to hold; otherwise a token buffer that the
            // drawer must not touch either.
            const size_t bytes =
                c.width <= 40000 ? size_t(c.width) * height * (mode == dmBuffered24 ? 3 : 4) : 64;
            std::vector<uint8_t> pixels(bytes, 9);
            drawer.BeginFrame(pixels.data());
            EXPECT_FALSE(drawer.IsReady());
            drawer.DrawRectangle(0, 0, c.width, height, CVectorGraphics::Colour("w"), 2.0, 0,
                                 CVectorGraphics::Colour("w"));
            drawer.EndFrame(pixels.data());
            EXPECT_EQ(pixels, std::vector<uint8_t>(bytes, 9));
            if (mode == dmBuffered24) {
                EXPECT_TRUE(trace.Contains(c.report));
            } else {
                EXPECT_TRUE(trace.Contains("Call to cairo_image_surface_create_for_data"));
            }
        }
    }
}

TEST(VectorGraphicsTest, ColourTableHasSixteenNamesMatchedExactly)
{
    struct Case
    {
        const char* name;
        CColour want;
    };
    const Case cases[] = {
        {"yellow", {1, 1, 0, 1}}, {"y", {1, 1, 0, 1}},    {"magenta", {1, 0, 1, 1}},
        {"m", {1, 0, 1, 1}},      {"cyan", {0, 1, 1, 1}}, {"c", {0, 1, 1, 1}},
        {"red", {1, 0, 0, 1}},    {"r", {1, 0, 0, 1}},    {"green", {0, 1, 0, 1}},
        {"g", {0, 1, 0, 1}},      {"blue", {0, 0, 1, 1}}, {"b", {0, 0, 1, 1}},
        {"white", {1, 1, 1, 1}},  {"w", {1, 1, 1, 1}},    {"black", {0, 0, 0, 1}},
        {"k", {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const CColour got = CVectorGraphics::Colour(c.name);
        EXPECT_EQ(got.red, c.want.red) << c.name;
        EXPECT_EQ(got.green, c.want.green) << c.name;
        EXPECT_EQ(got.blue, c.want.blue) << c.name;
        EXPECT_EQ(got.alpha, c.want.alpha) << c.name;
    }
    CTraceCapture trace;
    for (const char* unknown : {"Red", "BLACK", "grey", "", "bl"}) {
        EXPECT_TRUE(CVectorGraphics::Colour(unknown).IsDefault()) << unknown;
    }
    EXPECT_TRUE(trace.Contains("Unknown colour name grey"));
}

// The overlay asks for these faces by name; each must come out as a real face (metric twins of
// Arial and Courier New where the originals are absent), not a fallback without glyphs.
TEST(VectorGraphicsTest, FontNamesResolveToRealFaces)
{
    struct Case
    {
        const char* name;
        bool monospace;
    };
    const Case cases[] = {{"Sans", false}, {"Arial", false}, {"Courier new", true}};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* cr = cairo_create(surface);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cairo_select_font_face(cr, c.name, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 20.0);
        cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
        ASSERT_EQ(cairo_scaled_font_status(scaled), CAIRO_STATUS_SUCCESS);
        FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
        ASSERT_NE(face, nullptr);
        const std::string family = face->family_name ? face->family_name : "";
        const long glyphs = face->num_glyphs;
        cairo_ft_scaled_font_unlock_face(scaled);
        EXPECT_FALSE(family.empty());
        EXPECT_GT(glyphs, 200) << family;
        if (std::strcmp(c.name, "Arial") == 0) {
            EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family;
        }
        if (c.monospace) {
            EXPECT_TRUE(family == "Courier New" || family == "Liberation Mono") << family;
        }

        cairo_text_extents_t narrow, wide;
        cairo_text_extents(cr, "iiii", &narrow);
        cairo_text_extents(cr, "MMMM", &wide);
        EXPECT_GT(narrow.width, 0.0);
        if (c.monospace)
            EXPECT_DOUBLE_EQ(narrow.x_advance, wide.x_advance) << family;
        else
            EXPECT_LT(narrow.x_advance, wide.x_advance) << family;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace
