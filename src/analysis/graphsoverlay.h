// CGraphsOverlay: the graphs and texts that the tremor analyser draws over a frame (the area
// rectangle, the signal, spectrum and progress graphs, status texts, the selection prompt) and the
// summary page at the end of a sequence.
//
// It draws through the analyser's CVectorGraphics in picture pixels (origin top left, y down) and
// holds no picture state of its own: the analyser hands it the drawer, the frame size, the font
// size, the transparency and the axis scales before it draws a frame (SetContext). Like the drawer
// it belongs to the thread that processes frames.
#pragma once

#include "shared/vectorgraphics/vectorgraphics.h"

#include <cstdint>
#include <span>
#include <string>

// One data point of a graph: x counts points from 0, y runs from 0 (bottom) to 1 (top).
struct CGraphPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// Where a graph sits, as fractions of the picture, and its location code: 1 to 9 are the cells of a
// 3 x 3 grid read row by row from the top left; 10 (or any code outside 1..9) hides the graph.
struct CGraphPlacement
{
    static constexpr int kHidden = 10;

    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    bool visible = false;
    uint8_t location = 0;

    static CGraphPlacement FromLocation(float width, float height, int location);
};

enum class GraphKind : char
{
    Signal = 'S',   // x axis in seconds from frame numbers
    Spectrum = 'F', // x axis in Hz over the frequency interval
    Progress = 'P', // x axis in seconds, y axis in Hz over the progress range
};

// Which status line a frame shows.
enum class StatusStage
{
    Start,     // frames 0 and 1
    Gathering, // frames up to 128: not enough history for a spectrum
    Analysing, // the current frequency is known
};

// printf's "%.<decimals>f" without the locale: the decimal separator is always a point, whatever
// LC_NUMERIC the GUI toolkit has set.
std::string FormatFixed(double value, int decimals);

class CGraphsOverlay
{
public:
    // The axis ranges of the graphs at the time of drawing.
    struct CScales
    {
        double frameRate = 0.0;    // frames per second; 0 shows every time as 0
        double intervalLow = 0.0;  // Hz, the spectrum graph's x range
        double intervalHigh = 0.0; // Hz
        double progressLow = 0.0;  // Hz, the progress graph's y range
        double progressHigh = 0.0; // Hz
    };

    // The drawer must stay alive and sized width x height until the next SetContext.
    void SetContext(CVectorGraphics* drawer, int width, int height, int fontSize, float alpha,
                    const CScales& scales);

    // The white box of a graph with its black plot rectangle, in pixels.
    void DrawGraphFrame(double x, double y, double w, double h);
    // A graph placed by fractions of the picture: frame, data polygon, axis, labels and units.
    // Labels run from `from` to `to`: frame numbers for Signal and Progress (shown in seconds),
    // ignored for Spectrum (the frequency interval is shown).
    void DrawGraph(double xFraction, double yFraction, double wFraction, double hFraction,
                   std::span<const CGraphPoint> points, GraphKind kind, double from, double to);
    // Whole numbers from `from` rounded up to `to` truncated along the bottom of a graph, as many
    // as fit the width.
    void DrawAxisLabels(double x, double y, double w, double h, double from, double to);

    // The layout of one analysed frame.
    void DrawAreaRectangle(float left, float top, float width, float height);
    void DrawTitle(const char* title, const CGraphPlacement& graph);
    void DrawEmptyGraph(const CGraphPlacement& graph, const char* title);
    void DrawStartHints(const CGraphPlacement& signalGraph);
    void DrawGatheringData(const CGraphPlacement& graph, CColour colour);
    void DrawStatus(StatusStage stage, double timeSeconds, double frequency);
    void DrawSelectionPrompt();
    void DrawSegmentLabel();

    // The summary page: the progress over the sequence, the sequence spectrum and the results.
    // frameCount is the sequence length N (the progress labels run from 128 to N - 2).
    void DrawSummaryPage(std::span<const CGraphPoint> progress,
                         std::span<const CGraphPoint> spectrum, uint32_t frameCount,
                         double sequenceFrequency);

private:
    void DrawUnitBox(const char* text, double x, double y);
    void DrawVerticalLabels(double x, double y, double w, double h);
    // Labels first, first + step, ... <= last, as many as n = (w - 2 fs) div (3 fs) allow; calls
    // place(v) for each. Draws only the first when there is no room for more.
    template <typename Place>
    void ForEachLabel(double from, double to, double w, Place place) const;

    CVectorGraphics* m_drawer = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_fontSize = 10;
    float m_alpha = 1.0f;
    CScales m_scales;
};
