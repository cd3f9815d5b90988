/*
 * Builds one power spectrum from many byte signals by summing zero-padded, windowed, detrended
 * segments, then finds and refines a peak within it. Compute fills m_power and the lengths, and
 * every other query reads them, so Compute must run first. Bin k stands for k / m_fftLength cycles
 * a frame. FindRefinedPeak maps a bin on the analyser's 256-bin grid into this finer spectrum,
 * takes the strongest bin near it inside the band and refines it by a parabola through log powers.
 */
#include "analysis/refinedfrequency.h"

#include "analysis/fft.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// For n of 0 or 1 this returns 1; 200 gives 256.
int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

void CLongSpectrum::Compute(const CSampledSignals& signals)
{
    m_power.clear();
    m_fftLength = 0;
    m_segmentLength = 0;
    // Too short or empty input leaves m_power empty and both lengths zero, which the queries below
    // treat as no spectrum.
    if (signals.length < 8 || signals.count <= 0 || !signals.data)
        return;

    const int length = int(std::min<size_t>(signals.length, 1u << 30));
    const int segment = std::min(length, kMaxSegment);
    // Half-overlapping segments spread evenly so that the first starts at the first frame and
    // the last ends at the last one.
    const int gaps = segment < length ? (length - segment + segment / 2 - 1) / (segment / 2) : 0;
    // Example: length 1000 and segment 400 give gaps = 799 / 200 = 3 and starts 0, 200, 400, 600,
    // so the last segment ends on frame 999.
    std::vector<int> starts;
    for (int s = 0; s <= gaps; ++s)
        starts.push_back(gaps == 0 ? 0 : int(std::lround(double(s) * (length - segment) / gaps)));

    // Padding to at least eight times the segment makes bins finer than the segment alone would
    // give; a segment of 400 gives 3200, rounded up to 4096.
    const int n = std::max(kMinFftLength, NextPowerOfTwo(8 * segment));
    m_fftLength = n;
    m_segmentLength = segment;
    m_power.assign(size_t(n / 2 + 1), 0.0);

    // A Hann window sampled at half-sample offsets, so its end values are small but not zero.
    std::vector<double> window(size_t(segment), 0.0);
    for (int j = 0; j < segment; ++j)
        window[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * (j + 0.5) / segment);
    // The least-squares line through 0 .. segment - 1 has its centre at (segment - 1) / 2.
    const double centre = (segment - 1) / 2.0;
    double spread = 0.0;
    for (int j = 0; j < segment; ++j)
        spread += (j - centre) * (j - centre);

    CFFT fft;
    std::vector<int> ip(size_t(CFFT::IpSize(n)), 0);
    std::vector<double> w(size_t(CFFT::RealWorkSize(n)), 0.0);
    std::vector<double> a(size_t(n), 0.0);
    // Powers are summed over every row and every segment start, not averaged, so only their
    // relative sizes matter.
    for (int i = 0; i < signals.count; ++i) {
        const uint8_t* row = signals.data + size_t(i) * signals.stride;
        for (int start : starts) {
            const uint8_t* x = row + start;
            double mean = 0.0, slope = 0.0;
            for (int j = 0; j < segment; ++j)
                mean += x[j];
            mean /= segment;
            for (int j = 0; j < segment; ++j)
                slope += (j - centre) * (x[j] - mean);
            slope = spread > 0.0 ? slope / spread : 0.0;
            for (int j = 0; j < segment; ++j)
                a[j] = (x[j] - mean - slope * (j - centre)) * window[j];
            std::fill(a.begin() + segment, a.end(), 0.0);
            fft.RealFFT(n, 1, a.data(), ip.data(), w.data());
            // Bin 0 takes a[0] and the last bin takes a[1]; the pairs in between are the real and
            // imaginary parts of the other bins.
            m_power[0] += a[0] * a[0];
            for (int k = 1; k < n / 2; ++k)
                m_power[k] += a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
            m_power[n / 2] += a[1] * a[1];
        }
    }
}

int CLongSpectrum::BinOf(double cyclesPerFrame) const
{
    if (m_power.empty())
        return -1;
    // Example: 5/256 cycles a frame with an FFT length of 4096 is bin 80.
    const double k = std::round(cyclesPerFrame * m_fftLength);
    return int(std::clamp(k, 0.0, double(m_power.size() - 1)));
}

int CLongSpectrum::MaximumBin(int low, int high) const
{
    low = std::max(low, 0);
    high = std::min(high, Bins() - 1);
    if (low > high)
        return -1;
    int best = low;
    for (int k = low + 1; k <= high; ++k)
        if (m_power[k] > m_power[best])
            best = k;
    return best;
}

double CLongSpectrum::Interpolate(int k) const
{
    // A bin at either edge lacks a neighbour, so its own frequency is returned, with negative k
    // taken as 0.
    if (k <= 0 || k + 1 >= Bins())
        return double(std::max(k, 0)) / m_fftLength;
    // Logarithms of powers that may be zero (a silent signal) are kept finite.
    const double tiny = 1e-300;
    const double a = std::log(m_power[k - 1] + tiny);
    const double b = std::log(m_power[k] + tiny);
    const double c = std::log(m_power[k + 1] + tiny);
    const double curvature = a - 2.0 * b + c;
    // Example: log powers 1, 2 and 1.5 give a curvature of -1.5 and a delta of 0.5 * -0.5 / -1.5 =
    // 0.167, towards the stronger neighbour.
    double delta = curvature < 0.0 ? 0.5 * (a - c) / curvature : 0.0;
    // Off a true local maximum the parabola says nothing beyond the neighbours.
    delta = std::clamp(delta, -0.5, 0.5);
    return (k + delta) / m_fftLength;
}

double CLongSpectrum::Median(int low, int high) const
{
    low = std::max(low, 0);
    high = std::min(high, Bins() - 1);
    if (low > high)
        return 0.0;
    // The range is inclusive; for an even count nth_element yields the upper of the two middle
    // values.
    std::vector<double> values(m_power.begin() + low, m_power.begin() + high + 1);
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

std::vector<int> CLongSpectrum::Peaks(int low, int high) const
{
    low = std::max(low, 1);
    high = std::min(high, Bins() - 2);
    std::vector<int> peaks;
    // Strict on the left and non-strict on the right, so a flat top of two equal bins counts once,
    // at its left bin.
    for (int k = low; k <= high; ++k)
        if (m_power[k] > m_power[k - 1] && m_power[k] >= m_power[k + 1])
            peaks.push_back(k);
    // The strongest peak comes first.
    std::sort(peaks.begin(), peaks.end(), [this](int x, int y) { return m_power[x] > m_power[y]; });
    return peaks;
}

CRefinedPeak FindRefinedPeak(const CLongSpectrum& spectrum, int analyserPeakBin, double bandLow,
                             double bandHigh)
{
    CRefinedPeak peak;
    if (spectrum.Bins() == 0)
        return peak;
    // The analyser's bins are 1/256 cycles a frame apart.
    const double centre = analyserPeakBin / 256.0;
    // The search window is kSearchBins analyser bins either side of the peak, clipped to the band.
    double low = std::max(centre - kSearchBins / 256.0, bandLow);
    double high = std::min(centre + kSearchBins / 256.0, bandHigh);
    if (low > high) // a peak outside the band: its nearest edge
        low = high = std::clamp(centre, std::min(bandLow, bandHigh), bandHigh);
    const int lowBin = int(std::ceil(low * spectrum.FftLength()));
    // Ceiling and floor keep the bins inside the window; highBin is held at least equal to lowBin
    // so that one bin is always searched.
    const int highBin = std::max(lowBin, int(std::floor(high * spectrum.FftLength())));
    const int k = spectrum.MaximumBin(lowBin, highBin);
    if (k < 0)
        return peak;
    peak.bin = k;
    // Clamping to the window keeps the refined frequency within the band.
    peak.cyclesPerFrame = std::clamp(spectrum.Interpolate(k), low, std::max(low, high));
    return peak;
}
