// One overlay-sized frame through the drawer (three graph frames, three 128-point polylines,
// fifteen texts, a status box, written to a separate output as the analyser does) against the same
// picture drawn with cairo directly on a 32-bit surface; and the drawer with nothing drawn against
// the two whole-frame copies between 24 and 32 bits that it used to make.
#include "shared/vectorgraphics/framecopy.h"
#include "shared/vectorgraphics/vectorgraphics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Layout
{
    // Fractions of the frame's width and height. At 640 × 480 the first graph is x 32, y 24, w
    // 256, h 120.
    double x, y, w, h;
};

const Layout kGraphs[3] = {
    {0.05, 0.05, 0.4, 0.25}, {0.55, 0.05, 0.4, 0.25}, {0.05, 0.65, 0.9, 0.3}};

std::vector<double> Polyline(const Layout& g, int width, int height, double fs, int phase)
{
    const double x = g.x * width, y = g.y * height, w = g.w * width, h = g.h * height;
    std::vector<double> points;
    points.reserve(2 * 130);
    points.push_back(x + fs);
    points.push_back(y + h - fs);
    for (int i = 0; i < 128; ++i) {
        const double py = 0.5 + 0.45 * std::sin(0.2 * (i + phase));
        points.push_back(x + fs + (w - fs) * i / 128.0);
        points.push_back(y + fs + (h - 2 * fs) * (1 - py));
    }
    points.push_back(x + w);
    points.push_back(y + h - fs);
    return points;
}

void BM_DrawerOverlay(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // 480 / 40 gives 12 and 720 / 40 gives 18. The floor of 10 applies only below 400 rows.
    const double fs = std::max(10, height / 40);
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 90), output(frame.size());
    CVectorGraphics drawer(dmBuffered24);
    drawer.SetSize(width, height);
    const CColour white = CVectorGraphics::Colour("w"), black = CVectorGraphics::Colour("k");
    // The 0.6-alpha white backs each graph. An alpha of 0 leaves a shape unfilled.
    const CColour translucent = {1, 1, 1, 0.6}, clear = {0, 0, 0, 0};
    int phase = 0;
    char text[64];
    for (auto _ : state) {
        drawer.BeginFrame(frame.data());
        for (const Layout& g : kGraphs) {
            const double x = g.x * width, y = g.y * height, w = g.w * width, h = g.h * height;
            // DrawRectangle takes two corners. The peer's cairo_rectangle(x − 2, y − fs / 2, w +
            // 4, h + fs / 2) is the same box given as width and height.
            drawer.DrawRectangle(x - 2, y - fs / 2, x + w + 2, y + h, white, 1.0, -1, translucent);
            drawer.DrawRectangle(x + fs, y + fs, x + w, y + h - fs, black, 1.0, -1, clear);
            const std::vector<double> points = Polyline(g, width, height, fs, phase);
            // The count 130 must match the 260 doubles that Polyline returns.
            drawer.DrawPolygon(130, points.data(), CColour::Default(), 1.0, -1, clear);
            for (int i = 0; i < 5; ++i) {
                // Tick labels 0, 2, 4, 6 and 8, placed at fifths of the graph's width.
                std::snprintf(text, sizeof text, "%2d", i * 2);
                drawer.DrawText(text, x + fs + i * w / 5, y + h, black, fs);
            }
        }
        std::snprintf(text, sizeof text, "Time: %.1fs, Current frequency: %.2f Hz", phase / 25.0,
                      4.25);
        // A Courier new box at the bottom left. The peer draws it by hand, using text extents to
        // size its background.
        drawer.DrawTextBox(text, fs / 2, height - fs / 2, black, fs, "Courier new", -1, -1,
                           translucent, black, 2.0, -1, fs / 2, fs / 2);
        // The drawing goes to a separate output, not back into the frame, so the input frame is
        // left unchanged for the next iteration.
        drawer.EndFrame(output.data());
        benchmark::DoNotOptimize(output.data());
        // Advancing the phase changes the polyline and the time text in every frame.
        ++phase;
    }
}

// The peer: the same calls straight on cairo over a 32-bit surface, without the 24-bit copies.
void BM_CairoDirectOverlay(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const double fs = std::max(10, height / 40);
    // RGB24 uses four bytes per pixel, so a row of 640 pixels takes 2560 bytes.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 90);
    // The surface draws into the pixels vector, which must outlive it. Context and surface are
    // destroyed at the end, while the vector still exists.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixels.data(), CAIRO_FORMAT_RGB24, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t flip;
    // Maps y to height − y, so coordinates grow upward from the bottom edge and the peer can use
    // the same numbers as the drawer calls.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(cr, &flip);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_SUBPIXEL);
    int phase = 0;
    char text[64];
    for (auto _ : state) {
        // Reset each frame because the text box switches the face to Courier new, and the next
        // frame's labels must be drawn in Sans again.
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, fs);
        cairo_set_line_width(cr, 1.0);
        for (const Layout& g : kGraphs) {
            const double x = g.x * width, y = g.y * height, w = g.w * width, h = g.h * height;
            cairo_rectangle(cr, x - 2, y - fs / 2, w + 4, h + fs / 2);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
            // fill_preserve keeps the path, so the same rectangle can be stroked in opaque white.
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_stroke(cr);
            cairo_rectangle(cr, x + fs, y + fs, w - fs, h - 2 * fs);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_stroke(cr);
            const std::vector<double> points = Polyline(g, width, height, fs, phase);
            cairo_move_to(cr, points[0], points[1]);
            for (int i = 0; i < 130; ++i)
                cairo_line_to(cr, points[2 * i], points[2 * i + 1]);
            cairo_close_path(cr);
            cairo_set_source_rgba(cr, 0, 0.7, 0, 1);
            cairo_stroke(cr);
            for (int i = 0; i < 5; ++i) {
                std::snprintf(text, sizeof text, "%2d", i * 2);
                cairo_move_to(cr, x + fs + i * w / 5, y + h);
                cairo_set_source_rgba(cr, 0, 0, 0, 1);
                cairo_show_text(cr, text);
            }
        }
        std::snprintf(text, sizeof text, "Time: %.1fs, Current frequency: %.2f Hz", phase / 25.0,
                      4.25);
        cairo_select_font_face(cr, "Courier new", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        // The box starts at x 0. It is as wide as the text advance plus fs, which leaves fs / 2 of
        // padding on each side, and as tall as the text plus fs.
        cairo_rectangle(cr, fs / 2 - fs / 2, height - fs - e.height, e.x_advance + fs,
                        fs + e.height);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
        cairo_fill(cr);
        cairo_move_to(cr, fs / 2, height - fs / 2);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_show_text(cr, text);
        // Flushes pending drawing into the pixel memory before it is counted as done.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
        ++phase;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Nothing drawn: what buffered mode adds to a frame, the frame copied across to the output.
void BM_DrawerCopiesOnly(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 90), output(frame.size());
    CVectorGraphics drawer(dmBuffered24);
    drawer.SetSize(width, height);
    for (auto _ : state) {
        drawer.BeginFrame(frame.data());
        drawer.EndFrame(output.data());
        benchmark::DoNotOptimize(output.data());
    }
}

// The peer: the whole frame into a 32-bit surface and back out.
void BM_Peer_WholeFrameCopies(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const size_t pixels = static_cast<size_t>(width) * height;
    // The 32-bit surface takes four bytes per pixel. At 640 × 480, 921,600 bytes go in and
    // 1,228,800 bytes sit in between.
    std::vector<uint8_t> frame(pixels * 3, 90), surface(pixels * 4), output(frame.size());
    for (auto _ : state) {
        FrameCopy::Copy24To32(frame.data(), surface.data(), pixels);
        FrameCopy::Copy32To24(surface.data(), output.data(), pixels);
        benchmark::DoNotOptimize(output.data());
    }
}

} // namespace

BENCHMARK(BM_DrawerOverlay)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoDirectOverlay)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawerCopiesOnly)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_WholeFrameCopies)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
