/*
 * Computes a study's extra figures from sampled pixel bytes. CStudySampler records, during the
 * analyser's pass, one byte a frame at each shifted-grid and ring point into one flat buffer, and
 * ShiftedGrid and Ring hand out views into it once the video has run. SequenceSpectrum repeats the
 * analyser's Hamming spectrum for any such signals. RunStudyChecks combines it with CLongSpectrum
 * to fill a CStudyReport: the refined frequency, the peak quality, the shifted grids' agreement,
 * the ring-against-area flicker comparison, and the warnings drawn from them.
 */
#include "analysis/studychecks.h"

#include "analysis/fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Formats up to two numbers. Counts are passed as doubles, hence "%.0f" in the placement message.
// Text past 255 characters is cut off by snprintf.
std::string Format(const char* format, double a, double b = 0.0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The analyser's Hamming window and its energy, built the way the analyser builds them.
struct CHamming
{
    // Only the first half is computed and then mirrored, so values[i] equals values[length - 1 -
    // i]. The energy is the sum of squares over all points, the figure SequenceSpectrum divides
    // by.
    CHamming()
    {
        for (int i = 0; i < CVideoFilter::kSegmentLength / 2; ++i) {
            const float t = float(i) / 63.0f;
            const float argument = 6.283f * t;
            const float w = float(0.54f - 0.46f * std::cos(double(argument)));
            values[size_t(i)] = w;
            values[size_t(CVideoFilter::kSegmentLength - 1 - i)] = w;
        }
        for (float w : values)
            energy += w * w;
    }
    std::array<float, CVideoFilter::kSegmentLength> values{};
    float energy = 0.0f;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// CStudySampler

CStudySampler::CStudySampler(const std::vector<uint32_t>& gridOffsets, int32_t width,
                             int32_t height, const CArea& area, uint32_t frameCount)
    : m_width(width), m_height(height), m_frameCount(frameCount)
{
    // Without a picture size no offsets are made. m_rows then stays empty, OnSampledFrame writes
    // nothing, and ShiftedGrid and Ring return empty signals.
    if (width <= 0 || height <= 0)
        return;
    m_gridPoints = int(gridOffsets.size());
    // This order of grids in m_offsets matches ShiftName: +x, -x, +y, -y. A positive y shift moves
    // down the picture.
    const int shifts[kShiftedGrids][2] = {{kShift, 0}, {-kShift, 0}, {0, kShift}, {0, -kShift}};
    for (const auto& shift : shifts) {
        for (uint32_t offset : gridOffsets) {
            // Offsets take three bytes a pixel. Example: at width 640, offset 3 * (10 * 640 + 100)
            // is pixel 6500, which is x 100, row 10, and a +y shift gives row 8. Clamping at the
            // edges can make a shifted point coincide with the unshifted one.
            const int64_t pixel = offset / 3;
            // Rows are stored bottom-up: down the picture is a lower row.
            const int64_t x = std::clamp<int64_t>(pixel % width + shift[0], 0, width - 1);
            const int64_t row = std::clamp<int64_t>(pixel / width - shift[1], 0, height - 1);
            m_offsets.push_back(uint32_t(3 * (row * width + x)));
        }
    }

    // A ring near the picture's edges, 5 % in: five points along the top and the bottom, three
    // more down each side. Points on or near the area of interest are left out.
    const float along[] = {0.05f, 0.275f, 0.5f, 0.725f, 0.95f};
    std::vector<std::pair<float, float>> ring;
    for (float x : along) {
        ring.emplace_back(x, 0.05f);
        ring.emplace_back(x, 0.95f);
    }
    for (int i = 1; i <= 3; ++i) {
        ring.emplace_back(0.05f, along[i]);
        ring.emplace_back(0.95f, along[i]);
    }
    // The area is widened by half its size on every side: a point is left out when it lies within
    // [left - width / 2, left + 1.5 * width] across and the matching range down. Of the 16 ring
    // points (5 top, 5 bottom, 3 on each side), only those outside it remain.
    for (const auto& [x, y] : ring) {
        const bool nearArea = x >= area.left - area.width / 2 &&
                              x <= area.left + area.width * 1.5f &&
                              y >= area.top - area.height / 2 && y <= area.top + area.height * 1.5f;
        if (nearArea)
            continue;
        const int64_t px = std::clamp<int64_t>(int64_t(x * width), 0, width - 1);
        // y counts from the top while rows count from the bottom. Example: height 480 and y 0.05
        // give int(24) = 24, which is row 455.
        const int64_t row = std::clamp<int64_t>(height - 1 - int64_t(y * height), 0, height - 1);
        m_offsets.push_back(uint32_t(3 * (row * width + px)));
        ++m_ringPoints;
    }
    // Each offset gets one row of frameCount samples, initialised to zero, so a frame that never
    // arrives reads as 0.
    m_rows.assign(m_offsets.size() * size_t(frameCount), 0);
}

void CStudySampler::OnSampledFrame(const uint8_t* frame, int32_t width, int32_t height,
                                   uint32_t frameNumber)
{
    // A frame of another size would put the offsets in the wrong places, and a frameNumber beyond
    // the rows would index past them, so both are dropped.
    if (width != m_width || height != m_height || frameNumber >= m_frameCount)
        return;
    for (size_t i = 0; i < m_offsets.size(); ++i)
        m_rows[i * m_frameCount + frameNumber] = frame[m_offsets[i]];
}

// Grid g starts after g grids of m_gridPoints rows each. Rows lie m_frameCount apart, and length
// is cut to the recorded frames. An invalid grid number gives empty signals (count 0, null data).
CSampledSignals CStudySampler::ShiftedGrid(int grid, size_t length) const
{
    CSampledSignals s;
    if (grid < 0 || grid >= kShiftedGrids || m_gridPoints == 0)
        return s;
    s.data = m_rows.data() + size_t(grid) * m_gridPoints * m_frameCount;
    s.count = m_gridPoints;
    s.stride = m_frameCount;
    s.length = std::min<size_t>(length, m_frameCount);
    return s;
}

CSampledSignals CStudySampler::Ring(size_t length) const
{
    CSampledSignals s;
    if (m_ringPoints == 0)
        return s;
    s.data = m_rows.data() + size_t(kShiftedGrids) * m_gridPoints * m_frameCount;
    s.count = m_ringPoints;
    s.stride = m_frameCount;
    s.length = std::min<size_t>(length, m_frameCount);
    return s;
}

std::string CStudySampler::ShiftName(int grid)
{
    static const char* const names[kShiftedGrids] = {"+2 px x", "-2 px x", "+2 px y", "-2 px y"};
    return grid >= 0 && grid < kShiftedGrids ? names[grid] : "";
}

// ---------------------------------------------------------------------------------------------
// The analyser's sequence spectrum

std::vector<float> SequenceSpectrum(const CSampledSignals& signals, int fps)
{
    constexpr int kLength = CVideoFilter::kSegmentLength;
    constexpr int kFft = CVideoFilter::kFftLength;
    constexpr int kBins = CVideoFilter::kBinCount;
    static const CHamming window;
    std::vector<double> sequence(kBins, 0.0);
    const int64_t length = int64_t(signals.length);
    // Only segments lying wholly inside the signals count. With 64-frame segments 32 apart, 200
    // frames give (200 - 64) / 32 + 1 = 5 segments, the last ending at frame 192. Fewer than 64
    // frames give none and an all-zero spectrum.
    const int64_t segments =
        length >= kLength ? (length - kLength) / CVideoFilter::kSegmentStep + 1 : 0;
    // The divisor uses kLiveSegments rather than the number of segments counted here, and includes
    // fps only when it is positive. Longer signals therefore give proportionally larger sums.
    double divisor = double(window.energy) * CVideoFilter::kLiveSegments;
    if (fps > 0)
        divisor *= fps;
    const double scale = 1.0 / divisor;

    CFFT fft;
    std::vector<int> ip(size_t(CFFT::IpSize(kFft)), 0);
    std::vector<double> w(size_t(CFFT::RealWorkSize(kFft)), 0.0);
    std::array<double, kFft> a{};
    for (int i = 0; i < signals.count; ++i) {
        const uint8_t* row = signals.data + size_t(i) * signals.stride;
        std::array<double, kBins> power{};
        for (int64_t s = 0; s < segments; ++s) {
            for (int j = 0; j < kLength; ++j) {
                // Each sample becomes value / 256, in [0, 1), and is windowed in float before
                // being stored as a double.
                const float sample = row[s * CVideoFilter::kSegmentStep + j] / 256.0f;
                a[size_t(j)] = sample * window.values[size_t(j)];
            }
            // The transform works in place, so the zero padding is restored for every segment.
            std::fill(a.begin() + kLength, a.end(), 0.0);
            fft.RealFFT(kFft, 1, a.data(), ip.data(), w.data());
            // Reads the packed result: a[0] is the zero-frequency term, a[1] the term at kFft / 2,
            // and a[2k], a[2k + 1] the real and imaginary parts for each k between them.
            power[0] += a[0] * a[0];
            for (int k = 1; k < kFft / 2; ++k)
                power[size_t(k)] += a[size_t(2 * k)] * a[size_t(2 * k)] +
                                    a[size_t(2 * k + 1)] * a[size_t(2 * k + 1)];
            power[kFft / 2] += a[1] * a[1];
        }
        for (int k = 0; k < kBins; ++k)
            sequence[size_t(k)] += power[size_t(k)] * scale;
    }
    return std::vector<float>(sequence.begin(), sequence.end());
}

// ---------------------------------------------------------------------------------------------
// The checks

namespace {

// Bounds are clamped into the spectrum. An even count takes the upper of the two middle values:
// four values give the third smallest.
double BandMedian(const std::vector<float>& spectrum, int low, int high)
{
    low = std::max(low, 0);
    high = std::min(high, int(spectrum.size()) - 1);
    if (low > high)
        return 0.0;
    std::vector<float> values(spectrum.begin() + low, spectrum.begin() + high + 1);
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

// The largest power within one analyser bin of a frequency (cycles a frame).
double PowerNear(const CLongSpectrum& spectrum, double cyclesPerFrame)
{
    // One analyser bin is 1/256 cycles a frame; with a 4096-point long spectrum that is 16 points
    // either side of the frequency.
    const int k = spectrum.MaximumBin(spectrum.BinOf(cyclesPerFrame - 1.0 / 256.0),
                                      spectrum.BinOf(cyclesPerFrame + 1.0 / 256.0));
    return k < 0 ? 0.0 : spectrum.Power()[size_t(k)];
}

// How the background (ring points) oscillates near a frequency, beside the area (grid points).
struct CBackgroundShare
{
    double quality = 0.0;  // its power there over its band's median
    double relative = 0.0; // its power a point over the area's power a point there
    bool Shares() const { return quality >= kSharedQuality && relative >= kSharedPower; }
};

CBackgroundShare BackgroundShare(const CLongSpectrum& background, int ringPoints, double median,
                                 const CLongSpectrum& area, int gridPoints, double cyclesPerFrame)
{
    CBackgroundShare share;
    const double power = PowerNear(background, cyclesPerFrame);
    // A background without any variation in the band shares nothing.
    share.quality = median > 0.0 ? power / median : power > 0.0 ? 1e9 : 0.0;
    // Both powers are taken per point, so a ring and a grid of different sizes compare fairly. An
    // area without power there gives relative 0, which never shares.
    const double areaPower = PowerNear(area, cyclesPerFrame) / std::max(gridPoints, 1);
    share.relative = areaPower > 0.0 ? power / std::max(ringPoints, 1) / areaPower : 0.0;
    return share;
}

} // namespace

CStudyReport RunStudyChecks(const CStudyInputs& in)
{
    CStudyReport report;
    const double bandLow = in.lowBin / 256.0;
    const double bandHigh = in.highBin / 256.0;

    CLongSpectrum area;
    area.Compute(in.grid);
    const CRefinedPeak refined = FindRefinedPeak(area, in.peakBin, bandLow, bandHigh);
    // Cycles a frame times the exact rate gives Hz. A sequence too short for the long spectrum
    // leaves report.refined at -1.
    if (refined.cyclesPerFrame >= 0.0)
        report.refined = refined.cyclesPerFrame * in.fps;

    const std::vector<float> sequence = SequenceSpectrum(in.grid, in.analysisFps);
    const double median = BandMedian(sequence, in.lowBin, in.highBin);
    // Without a valid peak bin or a positive median, peakQuality stays 0 and the low-quality
    // warning below is raised.
    if (in.peakBin >= 0 && size_t(in.peakBin) < sequence.size() && median > 0.0)
        report.peakQuality = sequence[size_t(in.peakBin)] / median;

    const size_t length = in.grid.length;
    if (in.sampler) {
        report.placementGrids = CStudySampler::kShiftedGrids;
        for (int g = 0; g < CStudySampler::kShiftedGrids; ++g) {
            const std::vector<float> shifted =
                SequenceSpectrum(in.sampler->ShiftedGrid(g, length), in.analysisFps);
            const int peak = CVideoFilter::FindMaximum(shifted.data(), in.lowBin, in.highBin);
            // The frequency is formed in float as peak * fps * (1/256), computed the analyser's
            // way.
            report.placementFrequencies.push_back(
                double(float(peak * in.analysisFps) * (1.0f / 256.0f)));
            // Agreement is counted in bins: a shifted peak one bin off, such as 41 against 40,
            // still agrees.
            if (std::abs(peak - in.peakBin) <= 1)
                ++report.placementAgree;
        }

        if (in.sampler->RingPoints() > 0) {
            CLongSpectrum background;
            background.Compute(in.sampler->Ring(length));
            if (background.Bins() > 0 && area.Bins() > 0) {
                report.flickerChecked = true;
                const int low = background.BinOf(bandLow);
                const int high = background.BinOf(bandHigh);
                const double backgroundMedian = background.Median(low, high);
                // The comparison is made at the refined frequency when there is one, and otherwise
                // at the peak bin's frequency.
                const double found =
                    refined.cyclesPerFrame >= 0.0 ? refined.cyclesPerFrame : in.peakBin / 256.0;
                const int ring = in.sampler->RingPoints();
                auto share = [&](double c) {
                    return BackgroundShare(background, ring, backgroundMedian, area, in.grid.count,
                                           c);
                };
                const CBackgroundShare atFound = share(found);
                report.backgroundQuality = atFound.quality;
                report.backgroundPower = atFound.relative;
                report.backgroundShares = atFound.Shares();
                // Peaks come strongest first, so the first one the background does not share is
                // the strongest unshared one. When every peak is shared, unsharedFrequency stays
                // -1.
                for (int peak : area.Peaks(area.BinOf(bandLow), area.BinOf(bandHigh))) {
                    const double c = area.Interpolate(peak);
                    if (!share(c).Shares()) {
                        report.unsharedFrequency = c * in.fps;
                        break;
                    }
                }
            }
        }
    }

    // Warnings, most serious first.
    if (report.backgroundShares) {
        std::string message =
            "the background oscillates at the found frequency as well: the result may be the "
            "lighting flickering, not the tremor";
        message += report.unsharedFrequency >= 0.0
                       ? Format("; the strongest frequency the background does not share is "
                                "%.2f Hz",
                                report.unsharedFrequency)
                       : std::string("; every peak of the area is shared by the background");
        report.warnings.push_back({"lighting", message});
    }
    // Warns when at most half the grids agree: 2 of 4 warns, 3 of 4 does not.
    if (report.placementGrids > 0 && report.placementAgree * 2 <= report.placementGrids)
        report.warnings.push_back(
            {"placement", Format("only %.0f of %.0f grids shifted by 2 px agree with the result: "
                                 "it depends on where the area of interest falls",
                                 report.placementAgree, report.placementGrids)});
    if (report.peakQuality < kLowQuality)
        report.warnings.push_back(
            {"low-quality", Format("the peak stands only %.1f times above the band's median "
                                   "power: the result may be noise",
                                   report.peakQuality)});
    const double halfRate = in.analysisFps / 2.0;
    // Example: analysisFps 30 gives a half rate of 15 Hz and a threshold of 13.5 Hz.
    if (in.sequenceFrequency >= kNearHalfRate * halfRate)
        report.warnings.push_back(
            {"near-half-rate",
             Format("the frequency lies within 10 %% of half the frame rate (%.2f Hz): a faster "
                    "tremor would show here as well",
                    halfRate)});
    if (in.variableFrameRate)
        report.warnings.push_back({"variable-frame-rate",
                                   "the video's frame rate varies, while the analysis takes its "
                                   "frames as evenly spaced"});
    return report;
}
