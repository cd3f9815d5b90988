// Helpers shared by the analyser's tests: a fake of the application's settings and synthesised
// tremor frames.
#pragma once

#include "analysis/analysissettings.h"
#include "analysis/videofilter.h"
#include "shared/trace.h"
#include "support/fontcaches.h"
#include "support/tracecapture.h"

#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records what the analyser writes back.
class CFakeSettings final : public CAnalysisSettingsInterface
{
public:
    void SetAreaOfInterest(int32_t w, int32_t h, int32_t l, int32_t t) override
    {
        std::lock_guard lock(m_lock);
        width = w;
        height = h;
        left = l;
        top = t;
        ++areaReports;
    }
    void SetFontSize(int32_t pixels) override
    {
        std::lock_guard lock(m_lock);
        fontSize = pixels;
    }
    void SetResultsReady(bool ready) override
    {
        std::lock_guard lock(m_lock);
        resultsReady = ready;
    }
    void RefreshProperties() override
    {
        std::lock_guard lock(m_lock);
        ++refreshes;
    }

    std::mutex m_lock;
    int32_t width = -1, height = -1, left = -1, top = -1, fontSize = -1;
    bool resultsReady = false;
    int areaReports = 0;
    int refreshes = 0;
};

// The analyser as the application creates it: 10 % area, three 30 % x 28 % graphs at "Top Left",
// "Left" and "Bottom Left", the given transparency, frame rate and font size.
inline CVideoFilter* MakeFilter(CAnalysisSettingsInterface* settings, int frameRate = 25,
                                int transparency = 7, int fontSize = 14)
{
    auto* filter = new CVideoFilter(settings, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7,
                                    transparency, frameRate, fontSize);
    filter->AddRef();
    return filter;
}

struct CFilterReleaser
{
    void operator()(CVideoFilter* filter) const { filter->Release(); }
};
using FilterPtr = std::unique_ptr<CVideoFilter, CFilterReleaser>;

// A pfRGB frame (bottom-up rows, B G R) whose block x0..x1, y0..y1 (picture coordinates, top row 0)
// trembles: its blue channel is 128 + 100 sin(2 pi frequency f / fps); the rest is a still gray.
class CTremorVideo
{
public:
    CTremorVideo(int width, int height, double frequency, double fps)
        : m_width(width), m_height(height), m_frequency(frequency), m_fps(fps)
    {
        m_x0 = width * 3 / 8;
        m_x1 = width * 5 / 8;
        m_y0 = height * 3 / 8;
        m_y1 = height * 5 / 8;
    }

    void SetFrequency(double frequency) { m_frequency = frequency; }
    void SetBlock(int x0, int y0, int x1, int y1)
    {
        m_x0 = x0;
        m_y0 = y0;
        m_x1 = x1;
        m_y1 = y1;
    }

    size_t Bytes() const { return size_t(m_width) * m_height * 3; }

    std::vector<uint8_t> Frame(uint32_t f) const
    {
        std::vector<uint8_t> frame(Bytes(), 60);
        const double phase = 2.0 * M_PI * m_frequency * f / m_fps;
        const auto blue = static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(phase)));
        for (int y = m_y0; y < m_y1; ++y) {
            uint8_t* row = frame.data() + size_t(m_height - 1 - y) * m_width * 3;
            for (int x = m_x0; x < m_x1; ++x)
                row[3 * x] = blue;
        }
        return frame;
    }

private:
    int m_width, m_height;
    double m_frequency, m_fps;
    int m_x0, m_x1, m_y0, m_y1;
};

// Runs frames first..last (inclusive) through the analyser; returns the output of the last one.
inline std::vector<uint8_t> RunFrames(CVideoFilter& filter, const CTremorVideo& video,
                                      uint32_t first, uint32_t last)
{
    std::vector<uint8_t> output(video.Bytes());
    for (uint32_t f = first; f <= last; ++f) {
        const std::vector<uint8_t> input = video.Frame(f);
        filter.Process(input.data(), input.size(), output.data(), output.size(), f);
    }
    return output;
}

// The B, G, R bytes of picture pixel (x, y), y counted from the top.
struct CPixel
{
    int b, g, r;
};
inline CPixel PixelAt(const std::vector<uint8_t>& frame, int width, int height, int x, int y)
{
    const uint8_t* p = frame.data() + (size_t(height - 1 - y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}
