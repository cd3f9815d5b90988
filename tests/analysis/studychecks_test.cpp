// The study's additions to the analysis: the refined frequency from long windows, the analyser's
// signals and frame observer, the sampler of shifted grids and background points, and the checks
// with their warnings (lighting flicker, placement, peak quality, half the frame rate, variable
// frame rate), run through the real analyser on synthesised frames.
#include "analysis/refinedfrequency.h"
#include "analysis/studychecks.h"

#include "videofiltertesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// A small deterministic generator, so that noisy cases do not flicker between runs.
class CRandom
{
public:
    explicit CRandom(uint64_t seed) : m_state(seed | 1) {}
    double Uniform() // -1 .. 1
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return double(m_state >> 11) / double(1ull << 52) - 1.0;
    }

private:
    uint64_t m_state;
};

uint8_t Byte(double value)
{
    return uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

TEST(RefinedFrequency, FindsOffBinFrequenciesWithinAHundredthOfAHertz)
{
    struct Case
    {
        double hz;
        double fps;
        int frames;
        double noise; // uniform, +- levels
    };
    // Short sequences (one window), long ones (half-overlapping 512-frame windows), and noise.
    const Case cases[] = {
        {5.55, 25, 200, 3},  {9.13, 30, 240, 3},  {3.33, 24, 300, 0},
        {7.21, 60, 1200, 8}, {11.87, 50, 900, 4}, {4.07, 25, 2000, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.fps << " fps");
        CRandom random(42);
        std::vector<uint8_t> rows(25 * size_t(c.frames));
        for (int i = 0; i < 25; ++i)
            for (int n = 0; n < c.frames; ++n)
                rows[size_t(i) * c.frames + n] =
                    Byte(120 + 30 * std::sin(2 * M_PI * c.hz * n / c.fps + 0.7 * i) +
                         0.2 * n / c.fps + c.noise * random.Uniform());
        CLongSpectrum spectrum;
        spectrum.Compute({rows.data(), 25, size_t(c.frames), size_t(c.frames)});
        ASSERT_GT(spectrum.Bins(), 0);
        EXPECT_EQ(spectrum.SegmentLength(), std::min(c.frames, CLongSpectrum::kMaxSegment));
        // The analyser's peak: the nearest of its bins, or one beside it.
        const int bin = int(std::lround(c.hz / c.fps * 256.0)) + 1;
        const CRefinedPeak peak = FindRefinedPeak(spectrum, bin, 3.0 / c.fps, 0.5);
        EXPECT_NEAR(peak.cyclesPerFrame * c.fps, c.hz, 0.01);
    }
}

TEST(RefinedFrequency, SearchesOnlyNearTheAnalysersPeakAndInsideTheBand)
{
    // A weaker line at 6.1 Hz and a stronger one at 9.0 Hz (25 fps): the analyser's peak decides
    // which one is refined.
    constexpr int kFrames = 400;
    std::vector<uint8_t> rows(kFrames);
    for (int n = 0; n < kFrames; ++n)
        rows[size_t(n)] = Byte(128 + 20 * std::sin(2 * M_PI * 6.1 * n / 25) +
                               60 * std::sin(2 * M_PI * 9.0 * n / 25));
    CLongSpectrum spectrum;
    spectrum.Compute({rows.data(), 1, kFrames, kFrames});
    const double band = 12.5 / 25;
    EXPECT_NEAR(FindRefinedPeak(spectrum, 62, 3.0 / 25, band).cyclesPerFrame * 25, 6.1, 0.01);
    EXPECT_NEAR(FindRefinedPeak(spectrum, 92, 3.0 / 25, band).cyclesPerFrame * 25, 9.0, 0.01);
    // A band that ends before the line keeps the estimate inside it.
    EXPECT_LE(FindRefinedPeak(spectrum, 92, 3.0 / 25, 8.5 / 25).cyclesPerFrame * 25, 8.5 + 1e-9);
    // Too few samples give no spectrum and no estimate.
    CLongSpectrum tiny;
    tiny.Compute({rows.data(), 1, 4, 4});
    EXPECT_EQ(tiny.Bins(), 0);
    EXPECT_LT(FindRefinedPeak(tiny, 62, 0.1, 0.5).cyclesPerFrame, 0.0);
}

// Records what the analyser shows its observer.
class CRecordingObserver final : public CVideoFilter::CFrameObserver
{
public:
    void OnSampledFrame(const uint8_t* frame, int32_t width, int32_t height,
                        uint32_t frameNumber) override
    {
        frames.push_back(frameNumber);
        firstBytes.push_back(frame[0]);
        sizes.emplace_back(width, height);
    }
    std::vector<uint32_t> frames;
    std::vector<uint8_t> firstBytes;
    std::vector<std::pair<int32_t, int32_t>> sizes;
};

TEST(StudyAnalyser, ExposesItsSignalsAndShowsEverySampledFrameToItsObserver)
{
    CFakeSettings settings;
    FilterPtr filter(MakeFilter(&settings));
    EXPECT_TRUE(filter->GetSignals().empty()); // no area yet
    constexpr uint32_t kFrames = 200;
    filter->SetInputSize(kWidth, kHeight);
    filter->SetFrameCount(kFrames);
    filter->SetFrameRate(25);
    filter->ResetArea();
    filter->SelectArea(0.5f, 0.5f);
    CRecordingObserver observer;
    filter->SetFrameObserver(&observer);

    CTremorVideo video(kWidth, kHeight, 7.3, 25.0);
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> output(video.Bytes());
    for (uint32_t f = 0; f < kFrames; ++f) {
        inputs.push_back(video.Frame(f));
        inputs.back()[0] = uint8_t(f); // tells the frames apart at the observer
        filter->Process(inputs.back().data(), inputs.back().size(), output.data(), output.size(),
                        f);
    }
    filter->SetFrameObserver(nullptr);

    // Frames 0 .. N - 2 once each, in order; the summary frame is not sampled.
    ASSERT_EQ(observer.frames.size(), kFrames - 1);
    for (uint32_t f = 0; f + 1 < kFrames; ++f) {
        EXPECT_EQ(observer.frames[f], f);
        EXPECT_EQ(observer.firstBytes[f], uint8_t(f));
        EXPECT_EQ(observer.sizes[f], std::make_pair(kWidth, kHeight));
    }

    const std::vector<uint8_t> signals = filter->GetSignals();
    const std::vector<uint32_t> offsets = filter->GetSampleOffsets();
    ASSERT_EQ(signals.size(), size_t(CVideoFilter::kSamplePoints) * kFrames);
    for (int i = 0; i < CVideoFilter::kSamplePoints; ++i)
        for (uint32_t f = 0; f + 1 < kFrames; ++f)
            ASSERT_EQ(signals[size_t(i) * kFrames + f], inputs[f][offsets[size_t(i)]])
                << "point " << i << " frame " << f;

    // The rebuilt sequence spectrum peaks where the analyser's does.
    const std::vector<float> spectrum =
        SequenceSpectrum({signals.data(), CVideoFilter::kSamplePoints, kFrames, kFrames - 1}, 25);
    const CVideoFilter::CState state = filter->GetState();
    const int peak =
        CVideoFilter::FindMaximum(spectrum.data(), state.intervalLowBin, state.intervalHighBin);
    EXPECT_EQ(filter->GetFrequencyAxis()[size_t(peak)], state.sequenceFrequency);
}

TEST(StudySampler, ShiftsTheGridTwoPixelsEachWayAndRingsThePictureAwayFromTheArea)
{
    constexpr int w = 40, h = 30;
    auto offset = [](int x, int y) { return uint32_t(3 * ((h - 1 - y) * w + x)); };
    // Points inside, and on the edges where a shift must stay in the picture.
    const std::vector<uint32_t> grid = {offset(10, 10), offset(20, 15), offset(39, 0),
                                        offset(1, 29)};
    CStudySampler sampler(grid, w, h, {0.45f, 0.45f, 0.1f, 0.1f}, 2);
    // Frame 0 holds each pixel's x in its blue byte, frame 1 its y (from the top).
    for (uint32_t f = 0; f < 2; ++f) {
        std::vector<uint8_t> frame(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame[offset(x, y)] = uint8_t(f == 0 ? x : y);
        sampler.OnSampledFrame(frame.data(), w, h, f);
    }
    sampler.OnSampledFrame(nullptr, w + 2, h, 1); // another size: ignored
    const int expectX[4][4] = {{12, 22, 39, 3}, {8, 18, 37, 0}, {10, 20, 39, 1}, {10, 20, 39, 1}};
    const int expectY[4][4] = {{10, 15, 0, 29}, {10, 15, 0, 29}, {12, 17, 2, 29}, {8, 13, 0, 27}};
    for (int g = 0; g < CStudySampler::kShiftedGrids; ++g) {
        SCOPED_TRACE(CStudySampler::ShiftName(g));
        const CSampledSignals s = sampler.ShiftedGrid(g, 2);
        ASSERT_EQ(s.count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.data[size_t(i) * s.stride], expectX[g][i]);
            EXPECT_EQ(s.data[size_t(i) * s.stride + 1], expectY[g][i]);
        }
    }
    // Sixteen background points 5 % in from the edges.
    const CSampledSignals ring = sampler.Ring(2);
    ASSERT_EQ(ring.count, CStudySampler::kRingPoints);
    for (int i = 0; i < ring.count; ++i) {
        const int x = ring.data[size_t(i) * ring.stride];
        const int y = ring.data[size_t(i) * ring.stride + 1];
        EXPECT_TRUE(x == 2 || x == 38 || y == 1 || y == 28) << x << "," << y;
    }
    // An area in the top left corner gives up the ring point beside it.
    CStudySampler corner(grid, w, h, {0.0f, 0.0f, 0.1f, 0.1f}, 2);
    EXPECT_EQ(corner.RingPoints(), CStudySampler::kRingPoints - 1);
}

// One synthesised video through the analyser with the sampler riding along, then the checks.
struct CStudyRun
{
    CVideoFilter::CState state;
    CStudyReport report;
};

using FramePainter = std::function<void(uint32_t f, std::vector<uint8_t>& frame)>;

CStudyRun RunStudy(const FramePainter& paint, uint32_t frames, int fps, bool variable = false)
{
    CFakeSettings settings;
    FilterPtr filter(MakeFilter(&settings, fps));
    filter->SetInputSize(kWidth, kHeight);
    filter->SetFrameCount(frames);
    filter->SetFrameRate(uint8_t(fps));
    filter->ResetArea();
    filter->SelectArea(0.5f, 0.5f);
    CVideoFilter::CState state = filter->GetState();
    CStudySampler sampler(filter->GetSampleOffsets(), kWidth, kHeight,
                          {state.areaLeft, state.areaTop, state.areaWidth, state.areaHeight},
                          frames);
    filter->SetFrameObserver(&sampler);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3), output(frame.size());
    for (uint32_t f = 0; f < frames; ++f) {
        paint(f, frame);
        filter->Process(frame.data(), frame.size(), output.data(), output.size(), f);
    }
    filter->SetFrameObserver(nullptr);

    CStudyRun run;
    run.state = filter->GetState();
    const std::vector<uint8_t> signals = filter->GetSignals();
    const std::vector<float> axis = filter->GetFrequencyAxis();
    CStudyInputs in;
    in.grid = {signals.data(), CVideoFilter::kSamplePoints, frames, frames - 1};
    in.sampler = &sampler;
    in.analysisFps = fps;
    in.fps = fps;
    in.lowBin = run.state.intervalLowBin;
    in.highBin = run.state.intervalHighBin;
    in.peakBin =
        int(std::find(axis.begin(), axis.end(), run.state.sequenceFrequency) - axis.begin());
    in.sequenceFrequency = run.state.sequenceFrequency;
    in.variableFrameRate = variable;
    run.report = RunStudyChecks(in);
    return run;
}

bool Warns(const CStudyReport& report, const std::string& code)
{
    return std::any_of(report.warnings.begin(), report.warnings.end(),
                       [&](const CStudyWarning& w) { return w.code == code; });
}

// The middle of the picture (x 50..110, y 40..80) trembles: stripes that slide sideways with the
// tremor, so neighbouring points swing out of phase; the rest is `background`.
void PaintTremor(std::vector<uint8_t>& frame, double shift, double background)
{
    std::fill(frame.begin(), frame.end(), uint8_t(0));
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = frame.data() + size_t(kHeight - 1 - y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 50 && x < 110 && y >= 40 && y < 80;
            row[3 * x] =
                inside ? Byte(110 + 60 * std::sin(2 * M_PI * (x - shift) / 7.0)) : Byte(background);
        }
    }
}

TEST(StudyChecks, ASteadyTremorPassesEveryCheck)
{
    // The background carries a faint echo of the tremor (a level up and down, as a codec whose
    // quantiser follows the moving picture leaves it): clear in its spectrum, but far too weak to
    // be a lamp.
    const CStudyRun run = RunStudy(
        [](uint32_t f, std::vector<uint8_t>& frame) {
            const double phase = 2 * M_PI * 6.3 * f / 25;
            PaintTremor(frame, 1.2 * std::sin(phase), 80 + 1.2 * std::sin(phase));
        },
        300, 25);
    EXPECT_NEAR(run.state.sequenceFrequency, 6.3, 0.1);
    EXPECT_NEAR(run.report.refined, 6.3, 0.01);
    EXPECT_GT(run.report.peakQuality, 20.0);
    EXPECT_EQ(run.report.placementGrids, 4);
    EXPECT_EQ(run.report.placementAgree, 4);
    EXPECT_TRUE(run.report.flickerChecked);
    EXPECT_GT(run.report.backgroundQuality, kSharedQuality);
    EXPECT_LT(run.report.backgroundPower, kSharedPower);
    EXPECT_FALSE(run.report.backgroundShares);
    EXPECT_TRUE(run.report.warnings.empty()) << run.report.warnings.front().message;
}

TEST(StudyChecks, AFlickeringLampIsNamedWithTheFrequencyTheBackgroundDoesNotShare)
{
    // A lamp aliased to 4.0 Hz brightens everything, more strongly than the 6.3 Hz tremor moves.
    const CStudyRun run = RunStudy(
        [](uint32_t f, std::vector<uint8_t>& frame) {
            const double lamp = 1.0 + 0.25 * std::sin(2 * M_PI * 4.0 * f / 25);
            PaintTremor(frame, 0.6 * std::sin(2 * M_PI * 6.3 * f / 25), 90);
            for (size_t i = 0; i < frame.size(); i += 3)
                frame[i] = Byte(frame[i] * lamp);
        },
        300, 25);
    EXPECT_NEAR(run.state.sequenceFrequency, 4.0, 0.1);
    EXPECT_TRUE(run.report.backgroundShares);
    EXPECT_GT(run.report.backgroundQuality, kSharedQuality);
    EXPECT_GT(run.report.backgroundPower, kSharedPower);
    EXPECT_NEAR(run.report.unsharedFrequency, 6.3, 0.02);
    ASSERT_TRUE(Warns(run.report, "lighting"));
    EXPECT_NE(run.report.warnings.front().message.find("6.30 Hz"), std::string::npos)
        << run.report.warnings.front().message;
}

TEST(StudyChecks, DoubtfulResultsCarryTheirWarnings)
{
    CRandom random(7);
    struct Case
    {
        const char* name;
        FramePainter paint;
        int fps;
        bool variable;
        const char* warning;
        const char* also = ""; // a warning that may come with it
    };
    const Case cases[] = {
        // Only the grid's own pixels tremble: every shifted grid sees a still picture.
        {"placement",
         [](uint32_t f, std::vector<uint8_t>& frame) {
             std::fill(frame.begin(), frame.end(), uint8_t(90));
             static const std::vector<uint32_t> grid = [] {
                 CFakeSettings s;
                 FilterPtr probe(MakeFilter(&s));
                 probe->SetInputSize(kWidth, kHeight);
                 probe->SelectArea(0.5f, 0.5f);
                 return probe->GetSampleOffsets();
             }();
             for (size_t i = 0; i < grid.size(); ++i)
                 frame[grid[i]] = Byte(90 + 40 * std::sin(2 * M_PI * 7.7 * f / 25 + double(i)));
         },
         25, false, "placement"},
        // Nothing but sensor noise: no grid agrees with another either.
        {"low-quality",
         [&random](uint32_t, std::vector<uint8_t>& frame) {
             for (uint8_t& byte : frame)
                 byte = Byte(100 + 20 * random.Uniform());
         },
         25, false, "low-quality", "placement"},
        // 11.5 Hz at 25 fps: within 10 % of 12.5 Hz.
        {"near-half-rate",
         [](uint32_t f, std::vector<uint8_t>& frame) {
             PaintTremor(frame, 1.2 * std::sin(2 * M_PI * 11.5 * f / 25), 80);
         },
         25, false, "near-half-rate"},
        {"variable-frame-rate",
         [](uint32_t f, std::vector<uint8_t>& frame) {
             PaintTremor(frame, 1.2 * std::sin(2 * M_PI * 6.3 * f / 30), 80);
         },
         30, true, "variable-frame-rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CStudyRun run = RunStudy(c.paint, 300, c.fps, c.variable);
        EXPECT_TRUE(Warns(run.report, c.warning));
        // Each case trips its own check only.
        for (const CStudyWarning& warning : run.report.warnings)
            EXPECT_TRUE(warning.code == c.warning || warning.code == c.also) << warning.message;
    }
}

} // namespace
