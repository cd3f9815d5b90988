#include "analysis/videofilter.h"

#include "videofiltertesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class VideoFilterTest : public ::testing::Test
{
protected:
    // An analyser for a kWidth x kHeight video of frameCount frames at fps, with the area clicked
    // into the middle of the trembling block.
    void Open(uint32_t frameCount, uint8_t fps = 25, int transparency = 7)
    {
        filter.reset(MakeFilter(&settings, fps, transparency));
        filter->SetInputSize(kWidth, kHeight);
        filter->SetFrameCount(frameCount);
        if (fps > 0)
            filter->SetFrameRate(fps);
        filter->ResetArea();
        filter->SelectArea(0.5f, 0.5f);
    }

    CFakeSettings settings;
    FilterPtr filter;
};

TEST_F(VideoFilterTest, IntervalBinsFollowTheFrameRate)
{
    struct Case
    {
        uint8_t fps;
        int lowBin, highBin;
        const char* lowHz; // f_lowBin as the status text shows it
    };
    // 25 fps: 3.0 Hz -> 31 (3.027 Hz), 12.5 Hz -> 127 (12.40 Hz). Above 25 fps the high bound is
    // beyond bin 127 and stays there; at 10 fps 3.0 Hz lies at 76.8 -> 77.
    const Case cases[] = {{25, 31, 127, "3.03"}, {30, 26, 127, "3.05"}, {10, 77, 127, "3.01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fps));
        Open(300, c.fps);
        const CVideoFilter::CState state = filter->GetState();
        EXPECT_EQ(state.intervalLowBin, c.lowBin);
        EXPECT_EQ(state.intervalHighBin, c.highBin);
        EXPECT_FLOAT_EQ(state.intervalHigh, c.fps * 0.5f);
        EXPECT_EQ(FormatFixed(filter->GetFrequencyAxis()[c.lowBin], 2), c.lowHz);
    }
    // Before SetFrameRate the interval is 3.0 .. 12.0 Hz: 12.0 Hz at 25 fps is bin 123 (12.01 Hz).
    filter.reset(MakeFilter(&settings, 25));
    EXPECT_EQ(filter->GetState().intervalLowBin, 31);
    EXPECT_EQ(filter->GetState().intervalHighBin, 123);
}

TEST_F(VideoFilterTest, TremorLandsOnItsBinLiveAndOverTheSequence)
{
    struct Case
    {
        double hz;
        int bin;
        const char* shown;
    };
    // f_k = 25 k / 256: 5 Hz -> 51 (4.98 Hz), 8 Hz -> 82 (8.01 Hz), 10 Hz -> 102 (9.96 Hz).
    const Case cases[] = {{5.0, 51, "4.98"}, {8.0, 82, "8.01"}, {10.0, 102, "9.96"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        constexpr uint32_t kFrames = 200;
        Open(kFrames);
        CTremorVideo video(kWidth, kHeight, c.hz, 25.0);
        RunFrames(*filter, video, 0, kFrames - 2);
        CVideoFilter::CState state = filter->GetState();
        EXPECT_EQ(state.currentPeakBin, c.bin);
        EXPECT_EQ(FormatFixed(state.currentFrequency, 2), c.shown);
        EXPECT_FALSE(state.resultsReady);

        RunFrames(*filter, video, kFrames - 1, kFrames - 1);
        state = filter->GetState();
        EXPECT_EQ(FormatFixed(state.sequenceFrequency, 2), c.shown);
        EXPECT_TRUE(state.resultsReady);
        EXPECT_TRUE(state.summaryDrawn);
    }
}

TEST_F(VideoFilterTest, ResultsAreReadyOnlyFromTheLastFrame)
{
    constexpr uint32_t kFrames = 140;
    Open(kFrames);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    for (uint32_t f = 0; f + 1 < kFrames; ++f) {
        RunFrames(*filter, video, f, f);
        ASSERT_FALSE(filter->GetState().resultsReady) << f;
    }
    EXPECT_FALSE(settings.resultsReady);
    RunFrames(*filter, video, kFrames - 1, kFrames - 1);
    EXPECT_TRUE(filter->GetState().resultsReady);
    EXPECT_TRUE(settings.resultsReady);
    // Frames past the end show the summary as well.
    RunFrames(*filter, video, kFrames + 5, kFrames + 5);
    EXPECT_TRUE(filter->GetState().summaryDrawn);
    // Any earlier frame clears both flags.
    RunFrames(*filter, video, 10, 10);
    EXPECT_FALSE(filter->GetState().resultsReady);
    EXPECT_FALSE(filter->GetState().summaryDrawn);
}

TEST_F(VideoFilterTest, Frame129ResetsTheProgressRangeAndPoints)
{
    constexpr uint32_t kFrames = 200;
    Open(kFrames);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    RunFrames(*filter, video, 0, 128);
    // Before the first full analysis the range is the initial 3 .. 4 Hz.
    EXPECT_FLOAT_EQ(filter->GetState().progressLow, 3.0f);
    EXPECT_FLOAT_EQ(filter->GetState().progressHigh, 4.0f);

    RunFrames(*filter, video, 129, 160);
    const float f51 = 25.0f * 51 / 256;
    CVideoFilter::CState state = filter->GetState();
    EXPECT_FLOAT_EQ(state.progressLow, f51 - 1.0f);
    EXPECT_FLOAT_EQ(state.progressHigh, f51 + 1.0f);
    std::vector<CGraphPoint> progress = filter->GetProgressPoints();
    ASSERT_EQ(progress.size(), kFrames - 128);
    EXPECT_FLOAT_EQ(progress[1].y, 0.5f); // frame 129: F in the middle of F - 1 .. F + 1
    EXPECT_FLOAT_EQ(progress[160 - 128].y, 0.5f);

    // Playing frame 129 again starts the progress afresh: later points are cleared.
    RunFrames(*filter, video, 129, 129);
    progress = filter->GetProgressPoints();
    EXPECT_FLOAT_EQ(progress[1].y, 0.5f);
    for (size_t j = 2; j < progress.size(); ++j)
        ASSERT_EQ(progress[j].y, 0.0f) << j;
    for (size_t j = 0; j < progress.size(); ++j)
        ASSERT_EQ(progress[j].x, float(j));
}

TEST_F(VideoFilterTest, ProgressPointsKeepTheirFrequencyWhenTheRangeGrows)
{
    constexpr uint32_t kFrames = 400;
    Open(kFrames);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    const std::vector<float> axis = filter->GetFrequencyAxis();
    const int lowBin = filter->GetState().intervalLowBin;
    std::vector<float> found(kFrames, 0.0f); // frequency of each analysed frame, 0 at the low bin
    for (uint32_t f = 0; f + 1 < kFrames; ++f) {
        video.SetFrequency(f < 220 ? 5.0 : 8.0);
        RunFrames(*filter, video, f, f);
        const CVideoFilter::CState state = filter->GetState();
        if (f > 128 && state.currentPeakBin != lowBin)
            found[f] = state.currentFrequency;
    }
    const CVideoFilter::CState state = filter->GetState();
    EXPECT_EQ(state.currentPeakBin, 82);
    EXPECT_FLOAT_EQ(state.progressLow, axis[51] - 1.0f);
    EXPECT_FLOAT_EQ(state.progressHigh, axis[82] + 1.0f);
    const std::vector<CGraphPoint> progress = filter->GetProgressPoints();
    for (uint32_t f = 129; f + 1 < kFrames; ++f) {
        const float y = progress[f - 128].y;
        if (found[f] == 0.0f) {
            EXPECT_EQ(y, 0.0f) << f;
            continue;
        }
        const float hz = state.progressLow + y * (state.progressHigh - state.progressLow);
        EXPECT_NEAR(hz, found[f], 1e-4) << f;
    }
}

TEST_F(VideoFilterTest, AllZeroSignalTakesTheLowBinAndLeavesTheRange)
{
    Open(150);
    CTremorVideo black(kWidth, kHeight, 0.0, 25.0);
    std::vector<uint8_t> input(black.Bytes(), 0);
    std::vector<uint8_t> output(input.size());
    for (uint32_t f = 0; f < 140; ++f)
        ASSERT_TRUE(filter->Process(input.data(), input.size(), output.data(), output.size(), f));
    const CVideoFilter::CState state = filter->GetState();
    EXPECT_EQ(state.currentPeakBin, state.intervalLowBin);
    EXPECT_EQ(FormatFixed(state.currentFrequency, 2), "3.03");
    EXPECT_FLOAT_EQ(state.progressLow, 3.0f); // frame 129 did not reset the range
    EXPECT_FLOAT_EQ(state.progressHigh, 4.0f);
    for (const CGraphPoint& p : filter->GetProgressPoints())
        ASSERT_EQ(p.y, 0.0f);
}

TEST(VideoFilterPeriodogram, MatchesTheDirectSumOfTheWindowedZeroPaddedSegment)
{
    // The Hamming window and its energy, both kept in single precision.
    float window[64];
    float energy = 0.0f;
    for (int i = 0; i < 32; ++i) {
        const float argument = 6.283f * (float(i) / 63.0f);
        window[i] = window[63 - i] = float(0.54f - 0.46f * std::cos(double(argument)));
    }
    for (float w : window)
        energy += w * w;
    EXPECT_NEAR(window[0], 0.08f, 1e-6);
    EXPECT_NEAR(window[31], 0.9994f, 1e-4);

    CFakeSettings settings;
    FilterPtr filter(MakeFilter(&settings));
    const std::vector<std::vector<float>> signals = [] {
        std::vector<std::vector<float>> s(3, std::vector<float>(64));
        for (int i = 0; i < 64; ++i) {
            s[0][i] = 0.5f;                                            // DC only: the mean stays
            s[1][i] = float(0.5 + 0.3 * std::sin(2 * M_PI * 0.2 * i)); // 5 Hz at 25 fps
            s[2][i] = float((i * 37 % 64) / 64.0);                     // irregular
        }
        return s;
    }();
    for (const std::vector<float>& x : signals) {
        double periodogram[CVideoFilter::kBinCount];
        filter->ComputePeriodogram(x.data(), periodogram);
        for (int k = 0; k < CVideoFilter::kBinCount; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < 64; ++i) {
                const double v = x[i] * window[i]; // a float product, as the FFT gets it
                re += v * std::cos(2 * M_PI * i * k / 256.0);
                im -= v * std::sin(2 * M_PI * i * k / 256.0);
            }
            const double expected = (re * re + im * im) / energy;
            ASSERT_NEAR(periodogram[k], expected, 1e-9 * (1.0 + expected)) << k;
        }
    }
}

TEST(VideoFilterPeakSearch, FirstStrictExtremeWinsAndEmptySearchesTakeTheLowBin)
{
    struct Case
    {
        std::vector<float> values;
        int low, high;
        int maximum, minimum;
    };
    const Case cases[] = {
        {{0, 1, 5, 5, 2}, 0, 4, 2, 0},    // equal power: the lower bin
        {{9, 1, 5, 7, 1}, 1, 4, 3, 1},    // only low..high is searched
        {{0, 0, 0, 0}, 1, 3, 1, 1},       // all zero: no maximum, the low bin
        {{-3, -1, -2}, 0, 2, 0, 0},       // nothing above 0.0: the low bin
        {{1e6f, 2e6f, 3e5f}, 0, 2, 1, 0}, // nothing below 99999: the low bin
        {{4, 3, 2, 1, 1}, 0, 4, 0, 3},    // minimum: first of equal values
        {{1, 2, 3}, 2, 1, 2, 2},          // empty range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVideoFilter::FindMaximum(c.values.data(), c.low, c.high), c.maximum);
        EXPECT_EQ(CVideoFilter::FindMinimum(c.values.data(), c.low, c.high), c.minimum);
    }
}

TEST_F(VideoFilterTest, ShortSequencesHaveNoProgressAndStillReachTheSummary)
{
    struct Case
    {
        uint32_t frames;
        size_t progressPoints;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {64, 0}, {128, 0}, {129, 1}, {130, 2}, {131, 3}};
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Open(c.frames);
        EXPECT_EQ(filter->GetProgressPoints().size(), c.progressPoints);
        const uint32_t last = c.frames > 0 ? c.frames - 1 : 0;
        for (uint32_t f = 0; f < last; ++f) {
            RunFrames(*filter, video, f, f);
            ASSERT_FALSE(filter->GetState().resultsReady);
        }
        RunFrames(*filter, video, last, last);
        EXPECT_TRUE(filter->GetState().summaryDrawn);
        // The whole sequence has N div 32 - 1 segments: none below 64 frames (nothing found, the
        // low bin), one from 64 frames on, which finds the 5 Hz (bin 51, 4.98 Hz).
        const int bin = c.frames < 64 ? filter->GetState().intervalLowBin : 51;
        EXPECT_EQ(filter->GetState().sequenceFrequency, filter->GetFrequencyAxis()[bin]);
    }
}

// The sequence spectrum recomputed from the samples with the analyser's own periodogram: segments
// 0, 32, 64, ... of the signal of frames 0 .. N - 1 (frame N - 1 is never sampled and holds 0),
// summed over the points, divided by 3 and by the frame rate; the peak's frequency.
float ReferenceSequenceFrequency(CVideoFilter& filter,
                                 const std::function<std::vector<uint8_t>(uint32_t)>& frame,
                                 uint32_t frames, int64_t segments)
{
    const std::vector<uint32_t> offsets = filter.GetSampleOffsets();
    std::vector<std::vector<float>> signal(offsets.size(), std::vector<float>(frames, 0.0f));
    for (uint32_t f = 0; f + 1 < frames; ++f) {
        const std::vector<uint8_t> input = frame(f);
        for (size_t i = 0; i < offsets.size(); ++i)
            signal[i][f] = input[offsets[i]] / 256.0f;
    }
    std::vector<double> sum(CVideoFilter::kBinCount, 0.0);
    for (size_t i = 0; i < offsets.size(); ++i) {
        for (int64_t s = 0; s < segments; ++s) {
            double periodogram[CVideoFilter::kBinCount];
            filter.ComputePeriodogram(signal[i].data() + s * 32, periodogram);
            for (int k = 0; k < CVideoFilter::kBinCount; ++k)
                sum[size_t(k)] += periodogram[k];
        }
    }
    const CVideoFilter::CState state = filter.GetState();
    std::vector<float> spectrum(CVideoFilter::kBinCount);
    for (int k = 0; k < CVideoFilter::kBinCount; ++k)
        spectrum[size_t(k)] = float(sum[size_t(k)] / 3.0 / state.frameRate);
    const int peak =
        CVideoFilter::FindMaximum(spectrum.data(), state.intervalLowBin, state.intervalHighBin);
    return filter.GetFrequencyAxis()[size_t(peak)];
}

TEST_F(VideoFilterTest, SequenceSpectrumTakesNDiv32MinusOneSegments)
{
    // A still block that trembles at 8 Hz only in the last 32 frames: a count that leaves out the
    // segment reaching the unsampled last frame (N a multiple of 32) sees the still block alone.
    const struct
    {
        uint32_t frames;
        int64_t segments;
        int64_t wholeSegments; // segments lying wholly inside the sampled frames 0 .. N - 2
    } cases[] = {{256, 7, 6}, {64, 1, 0}, {255, 6, 6}, {300, 8, 8}};
    const CTremorVideo still(kWidth, kHeight, 0.0, 25.0);
    const CTremorVideo burst(kWidth, kHeight, 8.0, 25.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        Open(c.frames);
        const uint32_t burstStart = c.frames - 32;
        auto frame = [&](uint32_t f) { return f < burstStart ? still.Frame(f) : burst.Frame(f); };
        std::vector<uint8_t> output(still.Bytes());
        for (uint32_t f = 0; f < c.frames; ++f) {
            const std::vector<uint8_t> input = frame(f);
            filter->Process(input.data(), input.size(), output.data(), output.size(), f);
        }
        ASSERT_TRUE(filter->GetState().summaryDrawn);
        const float expected = ReferenceSequenceFrequency(*filter, frame, c.frames, c.segments);
        EXPECT_EQ(filter->GetState().sequenceFrequency, expected);
        if (c.segments != c.wholeSegments) {
            // The fixture tells the two counts apart: the burst is found only with every segment.
            EXPECT_NE(ReferenceSequenceFrequency(*filter, frame, c.frames, c.wholeSegments),
                      expected);
            EXPECT_NEAR(expected, 8.0, 0.5);
        }
    }
}

TEST_F(VideoFilterTest, SamplePointsFormAGridInsideTheAreaAndStayInsideTheFrame)
{
    Open(200);
    auto pictureXY = [](uint32_t offset) {
        const uint32_t pixel = offset / 3;
        return std::pair<int, int>(int(pixel % kWidth), kHeight - 1 - int(pixel / kWidth));
    };
    // A centred click: 25 distinct points, inside the area, columns left to right and rows top
    // to bottom.
    std::vector<uint32_t> offsets = filter->GetSampleOffsets();
    ASSERT_EQ(offsets.size(), 25u);
    EXPECT_EQ(std::set<uint32_t>(offsets.begin(), offsets.end()).size(), 25u);
    for (int v = 0; v < 5; ++v) {
        for (int u = 0; u < 5; ++u) {
            const auto [x, y] = pictureXY(offsets[u + 5 * v]);
            EXPECT_GE(x, 72);
            EXPECT_LE(x, 88);
            EXPECT_GE(y, 54);
            EXPECT_LE(y, 66);
            if (u > 0) {
                EXPECT_EQ(x - pictureXY(offsets[u - 1 + 5 * v]).first, 3); // trunc(16 / 5)
            }
            if (v > 0) {
                EXPECT_EQ(y - pictureXY(offsets[u + 5 * (v - 1)]).second, 2); // trunc(12 / 5)
            }
        }
    }

    // Clicks at the border put part of the grid outside: those points sit on the edge.
    struct Case
    {
        float x, y;
        int edgeX, edgeY; // picture coordinate a clamped point takes, -1 for none expected
    };
    const Case cases[] = {{0.0f, 0.0f, 0, 0},
                          {1.0f, 1.0f, kWidth - 1, kHeight - 1},
                          {0.999f, 0.001f, kWidth - 1, 0},
                          {-0.5f, 1.5f, 0, kHeight - 1}};
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        filter->SelectArea(c.x, c.y);
        offsets = filter->GetSampleOffsets();
        bool edgeX = false, edgeY = false;
        for (uint32_t offset : offsets) {
            ASSERT_LT(offset + 2, uint32_t(kWidth * kHeight * 3));
            const auto [x, y] = pictureXY(offset);
            edgeX |= x == c.edgeX;
            edgeY |= y == c.edgeY;
        }
        EXPECT_TRUE(edgeX);
        EXPECT_TRUE(edgeY);
        RunFrames(*filter, video, 0, 140);
    }
}

TEST_F(VideoFilterTest, ReportsAreaAndFontSizeToTheSettings)
{
    filter.reset(MakeFilter(&settings));
    // The first size sets the font from the height: height / 40, at least 10.
    filter->SetInputSize(1280, 720);
    EXPECT_EQ(settings.fontSize, 18);
    filter->SetInputSize(320, 240);
    EXPECT_EQ(settings.fontSize, 10);
    EXPECT_EQ(filter->GetState().fontSize, 10);
    const int refreshes = settings.refreshes;

    // Whole percents of the area size come back as they went in: the float product 0.29f * 100.0f
    // is 29.0f.
    for (int percent = 5; percent <= 30; ++percent) {
        filter->SetAreaSize(percent / 100.0f, (35 - percent) / 100.0f);
        filter->SelectArea(0.5f, 0.5f);
        ASSERT_EQ(settings.width, percent);
        ASSERT_EQ(settings.height, 35 - percent);
    }
    // Left and top are the click minus half the size, in floats, and the percent is the float
    // product truncated: a click between two percents reports the lower one, above the picture
    // the one towards zero.
    const struct
    {
        int width, height; // percent
        float x, y;
        int left, top;
    } clicks[] = {
        {10, 10, 0.5f, 0.5f, 45, 45},     {10, 10, 0.337f, 0.662f, 28, 61},
        {9, 26, 0.445f, 0.73f, 39, 60},   {29, 5, 0.5f, 0.5f, 35, 47},
        {12, 12, 0.999f, 0.001f, 93, -5},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        filter->SetAreaSize(c.width / 100.0f, c.height / 100.0f);
        filter->SelectArea(c.x, c.y);
        EXPECT_EQ(settings.width, c.width);
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.left, c.left);
        EXPECT_EQ(settings.top, c.top);
        EXPECT_FLOAT_EQ(filter->GetState().areaLeft, c.x - c.width / 100.0f / 2);
        EXPECT_FLOAT_EQ(filter->GetState().areaTop, c.y - c.height / 100.0f / 2);
    }
    EXPECT_GT(settings.refreshes, refreshes);

    filter->SelectArea(0.5f, 0.5f);
    filter->ResetArea();
    EXPECT_EQ(settings.width, 10);
    EXPECT_EQ(settings.height, 10);
    EXPECT_FALSE(filter->GetState().areaSelected);
    // The user's font size holds until the frame size changes again.
    filter->SetFontSize(22);
    filter->SetInputSize(320, 240);
    EXPECT_EQ(filter->GetState().fontSize, 22);
}

TEST_F(VideoFilterTest, AnyChangeOfTheFrameSizeResizesTheDrawerAndTheSnapshot)
{
    Open(3);
    // Only the width changes: the drawer and the snapshot must follow, or the copies would run
    // past the narrower frame (AddressSanitizer watches this test).
    const int sizes[][2] = {{200, kHeight}, {96, kHeight}, {96, 64}};
    for (const auto& size : sizes) {
        filter->SetInputSize(size[0], size[1]);
        CTremorVideo video(size[0], size[1], 5.0, 25.0);
        std::vector<uint8_t> out = RunFrames(*filter, video, 0, 2);
        EXPECT_TRUE(filter->GetState().summaryDrawn);
        // The summary page is white to the last pixel of the new size.
        const CPixel corner = PixelAt(out, size[0], size[1], size[0] - 2, 1);
        EXPECT_EQ(corner.b + corner.g + corner.r, 3 * 255);
    }
}

TEST_F(VideoFilterTest, RefusesFramesThatDoNotMatchTheInputSize)
{
    CTraceCapture trace;
    Open(10);
    std::vector<uint8_t> small(kWidth * kHeight * 3 - 1), full(kWidth * kHeight * 3);
    EXPECT_FALSE(filter->Process(small.data(), small.size(), full.data(), full.size(), 3));
    EXPECT_FALSE(filter->Process(full.data(), full.size(), small.data(), small.size(), 3));
    EXPECT_TRUE(filter->Process(full.data(), full.size(), full.data(), full.size(), 3));
    EXPECT_EQ(trace.Errors().size(), 2u);

    FilterPtr unsized(MakeFilter(&settings));
    EXPECT_FALSE(unsized->Process(full.data(), full.size(), full.data(), full.size(), 0));
}

TEST_F(VideoFilterTest, FrameRateZeroAnalysesWithoutDividingByZero)
{
    filter.reset(MakeFilter(&settings, 0));
    filter->SetInputSize(kWidth, kHeight);
    filter->SetFrameCount(160);
    filter->SetFrameRate(0);
    filter->SelectArea(0.5f, 0.5f);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    RunFrames(*filter, video, 0, 159);
    const CVideoFilter::CState state = filter->GetState();
    EXPECT_EQ(state.intervalLowBin, 0);
    EXPECT_EQ(state.intervalHighBin, 0);
    EXPECT_EQ(state.currentFrequency, 0.0f);
    EXPECT_EQ(state.sequenceFrequency, 0.0f);
    EXPECT_TRUE(std::isfinite(state.progressLow) && std::isfinite(state.progressHigh));
    for (const CGraphPoint& p : filter->GetProgressPoints())
        ASSERT_TRUE(std::isfinite(p.y));
}

TEST_F(VideoFilterTest, SettingsThatReallocateRestartTheHistory)
{
    Open(300);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    RunFrames(*filter, video, 0, 200);
    ASSERT_EQ(filter->GetState().currentPeakBin, 51);
    float spectrum[CVideoFilter::kBinCount];
    ASSERT_TRUE(filter->ComputeAreaSpectrum(200, spectrum));
    EXPECT_GT(spectrum[51], 0.0f);

    filter->SetAreaSize(0.2f, 0.2f);
    EXPECT_EQ(filter->GetState().currentPeakBin, -1);
    ASSERT_TRUE(filter->ComputeAreaSpectrum(200, spectrum));
    EXPECT_TRUE(std::all_of(spectrum, spectrum + CVideoFilter::kBinCount,
                            [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(filter->ComputeAreaSpectrum(100, spectrum)); // not 128 frames of history
    filter->ResetArea();
    EXPECT_FALSE(filter->ComputeAreaSpectrum(200, spectrum)); // no area
}

// The live spectrum reuses the segments of earlier frames; whatever order frames come in, it must
// equal the spectrum of the samples as they are now.
TEST_F(VideoFilterTest, LiveSpectrumFollowsReplayedAndSkippedFrames)
{
    constexpr uint32_t kFrames = 400;
    Open(kFrames);
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    std::vector<uint8_t> samples(kFrames, 0); // what every grid point saw at each frame
    const uint32_t offset = filter->GetSampleOffsets()[0];
    auto play = [&](uint32_t first, uint32_t last, double hz) {
        video.SetFrequency(hz);
        for (uint32_t f = first; f <= last; ++f) {
            samples[f] = video.Frame(f)[offset];
            RunFrames(*filter, video, f, f);
        }
    };
    auto check = [&](uint32_t f) {
        SCOPED_TRACE(f);
        float spectrum[CVideoFilter::kBinCount];
        ASSERT_TRUE(filter->ComputeAreaSpectrum(f, spectrum));
        double sum[CVideoFilter::kBinCount] = {};
        for (int s = 0; s < 3; ++s) {
            float segment[64];
            for (int j = 0; j < 64; ++j)
                segment[j] = samples[f - 128 + 32 * s + j] / 256.0f;
            double periodogram[CVideoFilter::kBinCount];
            filter->ComputePeriodogram(segment, periodogram);
            for (int k = 0; k < CVideoFilter::kBinCount; ++k)
                sum[k] += periodogram[k];
        }
        // 25 points alike, the mean of 3 segments, per frame per second at 25 fps.
        for (int k = 0; k < CVideoFilter::kBinCount; ++k) {
            const double expected = 25.0 * sum[k] / 3.0 / 25.0;
            ASSERT_NEAR(spectrum[k], expected, 1e-5 * expected + 1e-9) << k;
        }
    };

    play(0, 250, 5.0);
    for (uint32_t f : {129u, 200u, 250u})
        check(f);
    play(150, 175, 8.0); // a stretch played again with other content
    for (uint32_t f : {176u, 200u, 250u})
        check(f);
    play(240, 245, 3.5); // a jump back
    play(300, 310, 6.0); // and forward, over frames never played
    for (uint32_t f : {246u, 250u, 311u, 330u})
        check(f);
}

TEST_F(VideoFilterTest, HiddenGraphsAndPlacements)
{
    Open(10);
    filter->SetSignalGraph(0.5f, 0.25f, 9);
    filter->SetSpectrumGraph(0.3f, 0.3f, CGraphPlacement::kHidden);
    const CVideoFilter::CState state = filter->GetState();
    EXPECT_FLOAT_EQ(state.signalGraph.x, 0.68666667f);
    EXPECT_FLOAT_EQ(state.signalGraph.y, 0.6666667f);
    EXPECT_FLOAT_EQ(state.signalGraph.width, 0.5f);
    EXPECT_TRUE(state.signalGraph.visible);
    EXPECT_FALSE(state.spectrumGraph.visible);
    EXPECT_EQ(filter->GetName(), "Video Filter");
    EXPECT_TRUE(filter->SupportsMode(0));
    EXPECT_FALSE(filter->SupportsMode(1));
}

// Pixel checks of the overlay at the places the layout gives.
TEST_F(VideoFilterTest, OverlayDrawsTheAreaTheGraphBoxesAndTheSummaryPage)
{
    constexpr uint32_t kFrames = 150;
    Open(kFrames, 25, 10); // opaque graph boxes
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    video.SetBlock(0, 0, 0, 0); // a still gray picture: every colour below comes from the overlay

    // Frame 0: the area rectangle outline in "g" (2 px wide over x = 72 .. 88, y = 54 .. 66)
    // and its translucent default green fill.
    std::vector<uint8_t> out = RunFrames(*filter, video, 0, 0);
    const CPixel edge = PixelAt(out, kWidth, kHeight, 71, 60);
    EXPECT_EQ(edge.b, 0);
    EXPECT_EQ(edge.g, 255);
    EXPECT_EQ(edge.r, 0);
    const CPixel inside = PixelAt(out, kWidth, kHeight, 80, 60);
    EXPECT_EQ(inside.r, 36);                        // 60 * 0.6
    EXPECT_NEAR(inside.g, 36 + 0.4 * 0.7 * 255, 1); // green over gray
    const CPixel outside = PixelAt(out, kWidth, kHeight, 100, 60);
    EXPECT_EQ(outside.g, 60);

    // The signal graph's white box ("Top Left": x = 0.02 W = 3.2, y = 0.01 H = 1.2, 48 x 33.6):
    // its left margin, left of the plot rectangle (which starts at x + fs), is opaque white.
    const CPixel margin = PixelAt(out, kWidth, kHeight, 6, 25);
    EXPECT_EQ(margin.b + margin.g + margin.r, 3 * 255);
    // The plot rectangle's black outline starts at x + fs = 13.2.
    const CPixel plot = PixelAt(out, kWidth, kHeight, 13, 20);
    EXPECT_LT(plot.g, 128);
    EXPECT_EQ(plot.g, plot.r);

    // Transparency 7 gives 70 % white over the gray.
    filter->SetTransparency(7);
    out = RunFrames(*filter, video, 1, 1);
    const CPixel translucent = PixelAt(out, kWidth, kHeight, 6, 25);
    EXPECT_NEAR(translucent.g, 0.7 * 255 + 0.3 * 60, 1);

    // The last frame: the summary page is white, and the frame keeps no trace of the gray.
    out = RunFrames(*filter, video, kFrames - 1, kFrames - 1);
    for (const auto& [x, y] : {std::pair{kWidth - 2, 1}, std::pair{kWidth / 2, kHeight - 2},
                               std::pair{kWidth - 4, kHeight / 3}}) {
        const CPixel page = PixelAt(out, kWidth, kHeight, x, y);
        EXPECT_EQ(page.b + page.g + page.r, 3 * 255) << x << "," << y;
    }
}

// With the overlay off the analysis is the same frame for frame, the output of the frames before
// the last is left alone, and the last one carries the same summary page.
TEST_F(VideoFilterTest, WithoutTheOverlayTheResultsAndTheSummaryPageAreTheSame)
{
    constexpr uint32_t kFrames = 300;
    CTremorVideo video(kWidth, kHeight, 7.3, 25.0);
    Open(kFrames);
    FilterPtr drawn = std::move(filter);
    Open(kFrames);
    filter->SetOverlayDrawn(false);
    std::vector<uint8_t> withOverlay(video.Bytes()), withoutOverlay(video.Bytes());
    for (uint32_t f = 0; f < kFrames; ++f) {
        const std::vector<uint8_t> input = video.Frame(f);
        ASSERT_TRUE(
            drawn->Process(input.data(), input.size(), withOverlay.data(), withOverlay.size(), f));
        ASSERT_TRUE(filter->Process(input.data(), input.size(), withoutOverlay.data(),
                                    withoutOverlay.size(), f));
        const CVideoFilter::CState a = drawn->GetState(), b = filter->GetState();
        ASSERT_EQ(a.currentPeakBin, b.currentPeakBin) << f;
        ASSERT_EQ(a.currentFrequency, b.currentFrequency) << f;
        ASSERT_EQ(a.progressLow, b.progressLow) << f;
        ASSERT_EQ(a.progressHigh, b.progressHigh) << f;
        if (f + 1 < kFrames) {
            ASSERT_NE(withOverlay, input) << f;
            ASSERT_EQ(withoutOverlay, std::vector<uint8_t>(video.Bytes())) << f;
        }
    }
    const CVideoFilter::CState a = drawn->GetState(), b = filter->GetState();
    EXPECT_EQ(a.sequenceFrequency, b.sequenceFrequency);
    EXPECT_TRUE(b.resultsReady);
    EXPECT_TRUE(b.summaryDrawn);
    const auto pointsA = drawn->GetProgressPoints(), pointsB = filter->GetProgressPoints();
    ASSERT_EQ(pointsA.size(), pointsB.size());
    for (size_t i = 0; i < pointsA.size(); ++i)
        EXPECT_EQ(pointsA[i].y, pointsB[i].y) << i;
    EXPECT_EQ(withOverlay, withoutOverlay) << "the summary page";
}

TEST_F(VideoFilterTest, WithoutAnAreaOnlyThePromptIsDrawnAndNothingIsRecorded)
{
    Open(200);
    filter->ResetArea();
    CTremorVideo video(kWidth, kHeight, 5.0, 25.0);
    video.SetBlock(0, 0, 0, 0);
    std::vector<uint8_t> out = RunFrames(*filter, video, 0, 150);
    EXPECT_EQ(filter->GetState().currentPeakBin, -1);
    // The prompt box lies at H div 4; its text is red.
    bool red = false;
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const CPixel p = PixelAt(out, kWidth, kHeight, x, y);
            red |= p.r > 200 && p.g < 100 && p.b < 100;
        }
    }
    EXPECT_TRUE(red);
    // No area rectangle.
    EXPECT_EQ(PixelAt(out, kWidth, kHeight, 71, 60).g, 60);
}

} // namespace
