/*
 * Draws the analysis overlay onto a frame through the CVectorGraphics drawer: framed graphs with
 * filled curves and axis labels, titles, hints, a status line, a selection prompt and a summary
 * page. SetContext must run before any drawing call, since every method reads the drawer, frame
 * size, font size, alpha and scales it stores. Placements and graph rectangles are fractions of
 * the frame and are scaled by m_width and m_height only when drawn. DrawGraph turns normalised
 * points into a polygon, then labels the axes by graph kind, with ForEachLabel spacing integer
 * labels by the font size.
 */
#include "analysis/graphsoverlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const CColour kBlack{0.0, 0.0, 0.0, 1.0};
const CColour kWhite{1.0, 1.0, 1.0, 1.0};
const CColour kRed{1.0, 0.0, 0.0, 1.0};
const CColour kTransparent{0.0, 0.0, 0.0, 0.0};

const char kSelectionPrompt[] = "Select the area of interest by clicking into the video.";

// Frame number to seconds; a frame rate of 0 (not known) shows 0 rather than infinity.
double ToSeconds(double frames, double frameRate)
{
    return frameRate > 0.0 ? frames / frameRate : 0.0;
}

} // namespace

// Writes value in fixed notation with the given number of decimals, returning "?" when the text
// does not fit the 64-character buffer; for example, 1e300 needs over 300 digits in fixed form.
std::string FormatFixed(double value, int decimals)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "?";
    return std::string(buffer, result.ptr);
}

// Locations 1 to 9 pick a cell of a 3x3 grid, row by row from the top left: location 5 gives
// column (5-1)%3 = 1 and row (5-1)/3 = 1, so x = 0.3533 and y = 0.3333. Any other location leaves
// x and y as CGraphPlacement initialises them, and only kHidden makes the placement invisible.
CGraphPlacement CGraphPlacement::FromLocation(float width, float height, int location)
{
    CGraphPlacement placement;
    placement.width = width;
    placement.height = height;
    placement.location = static_cast<uint8_t>(location);
    placement.visible = location != kHidden;
    if (location >= 1 && location <= 9) {
        static const float kColumns[3] = {0.02f, 0.35333335f, 0.68666667f};
        static const float kRows[3] = {0.01f, 0.33333334f, 0.6666667f};
        placement.x = kColumns[(location - 1) % 3];
        placement.y = kRows[(location - 1) / 3];
    }
    return placement;
}

void CGraphsOverlay::SetContext(CVectorGraphics* drawer, int width, int height, int fontSize,
                                float alpha, const CScales& scales)
{
    m_drawer = drawer;
    m_width = width;
    m_height = height;
    m_fontSize = fontSize;
    m_alpha = alpha;
    m_scales = scales;
}

// The outer box is filled white at the overlay alpha and reaches 2 pixels past each side and half
// a font size above. The black inner outline is inset by one font size on the left, top and
// bottom, which leaves room for the title and the labels.
void CGraphsOverlay::DrawGraphFrame(double x, double y, double w, double h)
{
    const int fs = m_fontSize;
    m_drawer->DrawRectangle(x - 2, y - fs / 2, x + w + 2, y + h, kWhite, 1.0, -1,
                            {1.0, 1.0, 1.0, m_alpha});
    m_drawer->DrawRectangle(x + fs, y + fs, x + w, y + h - fs, kBlack, 1.0, -1, kTransparent);
}

// Allows about one label per three font sizes of width after two font sizes of margin. With w =
// 300, fs = 10, from = 0.2 and to = 40: n = 280/30 = 9, first = 1, last = 40, step = 39/9 = 4, so
// the labels are 1, 5, ..., 37. If n is zero or less, only the first label is placed, and only if
// the range holds an integer.
template <typename Place>
void CGraphsOverlay::ForEachLabel(double from, double to, double w, Place place) const
{
    const int first = static_cast<int>(std::ceil(from));
    const int last = static_cast<int>(to);
    // A font size below one pixel would leave no label spacing at all.
    const int fs = std::max(m_fontSize, 1);
    const int n = (static_cast<int>(w) - 2 * fs) / (3 * fs);
    if (n <= 0) {
        if (first <= last)
            place(first);
        return;
    }
    const int step = std::max((last - first) / n, 1);
    for (int v = first; v <= last; v += step)
        place(v);
}

// Each label sits at its share of the range across the width less one font size, truncated to
// whole pixels, with its text at the bottom edge. A zero span puts every label at the left edge.
void CGraphsOverlay::DrawAxisLabels(double x, double y, double w, double h, double from, double to)
{
    const int fs = m_fontSize;
    const double span = to - from;
    ForEachLabel(from, to, w, [&](int v) {
        char text[16];
        std::snprintf(text, sizeof text, "%2d", v);
        const double offset = span != 0.0 ? std::trunc((v - from) * (w - fs) / span) : 0.0;
        m_drawer->DrawText(text, x + offset, y + h, kBlack, fs);
    });
}

// The label count is derived from the width w, while the positions run up the height: d is 2 font
// sizes at progressLow and h minus one font size at progressHigh.
void CGraphsOverlay::DrawVerticalLabels(double x, double y, double w, double h)
{
    const int fs = m_fontSize;
    const double low = m_scales.progressLow;
    const double high = m_scales.progressHigh;
    const double span = high - low;
    ForEachLabel(low, high, w, [&](int v) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        const double d =
            std::trunc(span != 0.0 ? (h - 3 * fs) * (v - low) / span + 2 * fs : 2.0 * fs);
        m_drawer->DrawText(text, x, y + h - d + fs, kBlack, fs);
    });
}

void CGraphsOverlay::DrawUnitBox(const char* text, double x, double y)
{
    m_drawer->DrawTextBox(text, x, y, kBlack, m_fontSize, "Arial", -1, -1, kWhite, kWhite, 2.0, -1,
                          0.0, 0.0);
}

// Point x values are divided by the point count, so they are read in index units. Point y values
// run from 0 at the axis to 1 at the top of the inner frame.
void CGraphsOverlay::DrawGraph(double xFraction, double yFraction, double wFraction,
                               double hFraction, std::span<const CGraphPoint> points,
                               GraphKind kind, double from, double to)
{
    const double fs = m_fontSize;
    const double x = xFraction * m_width;
    const double y = yFraction * m_height;
    const double w = wFraction * m_width;
    const double h = hFraction * m_height;
    DrawGraphFrame(x, y, w, h);

    // The polygon runs along the x axis, through the data and back to the axis, so that its closing
    // edge lies on the axis.
    const size_t count = points.size();
    // The polygon has count + 2 vertices: one on the axis at each end with the data between them.
    // With no points it reduces to the axis alone.
    std::vector<double> vertices(2 * (count + 2));
    vertices[0] = x + fs;
    vertices[1] = y + h - fs;
    for (size_t i = 0; i < count; ++i) {
        vertices[2 * (i + 1)] = x + fs + (w - fs) * points[i].x / static_cast<double>(count);
        vertices[2 * (i + 1) + 1] = y + fs + (h - 2 * fs) * (1.0 - points[i].y);
    }
    vertices[2 * (count + 1)] = x + w;
    vertices[2 * (count + 1) + 1] = y + h - fs;
    // Pin the data to the ends of the plot so that the curve starts and ends on its edges.
    for (size_t i = 0; i < std::min<size_t>(count, 2); ++i)
        vertices[2 * (i + 1)] = x + fs;
    // With a single point, the pin above first moves it to the left edge and this step then moves
    // it to the right edge, so the right edge wins.
    if (count > 0)
        vertices[2 * count] = x + w;

    m_drawer->DrawPolygon(static_cast<int>(count + 2), vertices.data(), CColour::Default(), 1.0, -1,
                          kTransparent);
    // Draws the baseline between the two axis vertices, which closes the filled curve along the
    // axis.
    m_drawer->DrawLine(vertices[0], vertices[1], vertices[2 * (count + 1)],
                       vertices[2 * (count + 1) + 1], kBlack, 1.0, -1);

    const double fps = m_scales.frameRate;
    // Signal and Progress graphs take from and to as frame numbers and label them in seconds.
    // Spectrum graphs ignore from and to and label the scales' frequency interval instead.
    switch (kind) {
    case GraphKind::Signal:
        DrawAxisLabels(x + fs, y, w - fs, h, ToSeconds(from, fps), ToSeconds(to, fps));
        DrawUnitBox("[s]", x + w - fs - 1, y + h - 1);
        break;
    case GraphKind::Spectrum:
        DrawAxisLabels(x + fs, y, w - fs, h, m_scales.intervalLow, m_scales.intervalHigh);
        DrawUnitBox("[Hz]", x + w - fs, y + h - 1);
        break;
    case GraphKind::Progress:
        DrawAxisLabels(x + fs, y, w - fs, h - 1, ToSeconds(from, fps), ToSeconds(to, fps));
        DrawUnitBox("[s]", x + w - fs, y + h - 1);
        DrawVerticalLabels(x, y, w, h);
        DrawUnitBox("[Hz]", x - fs, y + 1.5 * fs);
        break;
    }
}

void CGraphsOverlay::DrawAreaRectangle(float left, float top, float width, float height)
{
    m_drawer->DrawRectangle(m_width * left, m_height * top, m_width * (left + width),
                            m_height * (top + height), CVectorGraphics::Colour("g"), 2.0, -1,
                            CColour::Default());
}

void CGraphsOverlay::DrawTitle(const char* title, const CGraphPlacement& graph)
{
    m_drawer->DrawText(title, m_width * graph.x, m_height * graph.y + m_fontSize * 0.5, kBlack,
                       m_fontSize);
}

void CGraphsOverlay::DrawEmptyGraph(const CGraphPlacement& graph, const char* title)
{
    DrawGraphFrame(m_width * graph.x, m_height * graph.y, m_width * graph.width,
                   m_height * graph.height);
    DrawTitle(title, graph);
}

void CGraphsOverlay::DrawStartHints(const CGraphPlacement& signalGraph)
{
    const double x = m_width * signalGraph.x + 2 * m_fontSize;
    const double y = m_height * signalGraph.y;
    m_drawer->DrawText("Press play or run", x, y + 3 * m_fontSize, kRed, m_fontSize);
    m_drawer->DrawText("to start analysis.", x, y + 4 * m_fontSize, kRed, m_fontSize);
}

void CGraphsOverlay::DrawGatheringData(const CGraphPlacement& graph, CColour colour)
{
    m_drawer->DrawText("Gathering data ...", m_width * graph.x + 2 * m_fontSize,
                       m_height * (graph.y + 0.5 * graph.height), colour, m_fontSize);
}

// Start and Gathering use a fixed 8-pixel position and margin. Analysing uses half the font size
// in integer division, so a font size of 15 gives 7.
void CGraphsOverlay::DrawStatus(StatusStage stage, double timeSeconds, double frequency)
{
    std::string text;
    double x = 8.0;
    double y = m_height - 8;
    double margin = 8.0;
    switch (stage) {
    case StatusStage::Start:
        text = "Time: 0s, Current frequency: not available yet.";
        break;
    case StatusStage::Gathering:
        text = "Time: " + FormatFixed(timeSeconds, 1) + "s, Current frequency: not available yet.";
        break;
    case StatusStage::Analysing:
        text = "Time: " + FormatFixed(timeSeconds, 1) +
               "s, Current frequency: " + FormatFixed(frequency, 2) + " Hz";
        x = m_fontSize / 2;
        y = m_height - m_fontSize / 2;
        margin = m_fontSize / 2;
        break;
    }
    m_drawer->DrawTextBox(text.c_str(), x, y, kBlack, m_fontSize, "Courier new", -1, -1,
                          {1.0, 1.0, 1.0, m_alpha}, {0.0, 0.0, 0.0, m_alpha}, 2.0, -1, margin,
                          margin);
}

void CGraphsOverlay::DrawSelectionPrompt()
{
    // Centres the prompt by estimating its width as 55 characters of 0.6 font size each. With a
    // width of 1280 and a font size of 20, the box starts at (1280 - 660) / 2 = 310.
    m_drawer->DrawTextBox(kSelectionPrompt, (m_width - 55 * m_fontSize * 0.6) * 0.5, m_height / 4,
                          kRed, m_fontSize, "Courier new", -1, -1, {1.0, 1.0, 1.0, m_alpha},
                          {0.0, 0.0, 0.0, m_alpha}, 2.0, -1, 8.0, 8.0);
}

void CGraphsOverlay::DrawSegmentLabel()
{
    m_drawer->DrawText("Segment 3", 20.0, 30.0, kWhite, 18.0);
}

// Clears the whole frame to white, then draws the frequency progress across the top, the spectrum
// at the lower left and the text summary at the lower right.
void CGraphsOverlay::DrawSummaryPage(std::span<const CGraphPoint> progress,
                                     std::span<const CGraphPoint> spectrum, uint32_t frameCount,
                                     double sequenceFrequency)
{
    const double W = m_width;
    const double H = m_height;
    const int fs = m_fontSize;
    m_drawer->DrawRectangle(0, 0, W, H, kWhite, 2.0, -1, kWhite);

    // The progress axis spans frames 128 to frameCount - 2, shown in seconds.
    DrawGraph(0.05, 0.05, 0.9, 0.3, progress, GraphKind::Progress, 128,
              static_cast<double>(frameCount) - 2);
    m_drawer->DrawText("Frequency progress in the sequence", 0.05 * W, 0.05 * H + fs / 2, kBlack,
                       fs);
    DrawGraph(0.05, 0.45, 0.4, 0.45, spectrum, GraphKind::Spectrum, 0, 128);
    m_drawer->DrawText("Frequency spectrum", 0.05 * W, 0.45 * H + fs / 2, kBlack, fs);

    const double top = 0.45 * H;
    m_drawer->DrawText("Summary:", 0.55 * W, top + fs / 2, kBlack, 1.5 * fs);
    m_drawer->DrawText("Average frequency:", 0.55 * W, top + 2 * fs, kBlack, fs);
    const std::string frequency = FormatFixed(sequenceFrequency, 2) + " Hz";
    m_drawer->DrawText(frequency.c_str(), 0.6 * W, top + 3.5 * fs, kBlack, fs);
    m_drawer->DrawText("Frequency Interval:", 0.55 * W, top + 5 * fs, kBlack, fs);
    // The progress range carries 1 Hz of margin on each side; the interval found is inside it.
    // Single precision, as the range is kept and as the text export writes it.
    const float low = static_cast<float>(m_scales.progressLow) + 1.0f;
    const float high = static_cast<float>(m_scales.progressHigh) - 1.0f;
    const std::string interval = FormatFixed(low, 2) + " - " + FormatFixed(high, 2) + " Hz";
    m_drawer->DrawText(interval.c_str(), 0.6 * W, top + 6.5 * fs, kBlack, fs);
}
