// The refined tremor frequency: a finer estimate than the analyser's sequence frequency, from the
// same sampled signals.
//
// The analyser's sequence spectrum has bins fps/256 apart and 64-frame segments that blur its
// peak. CLongSpectrum looks at the whole sequence with long windows instead: each signal is cut
// into Hann segments of up to kMaxSegment frames (one segment when the sequence is shorter, half
// overlapping otherwise), each segment loses its mean and linear trend, is zero-padded to at least
// kMinFftLength points and transformed; the powers are summed over segments and signals. The
// refined frequency is the largest value of that spectrum near the sequence frequency's peak
// (within kSearchBins of the analyser's bins), placed between the spectrum's points by a parabola
// through the logarithms of the three powers around it (exact for a Gaussian peak, close for the
// Hann window's main lobe).
//
// Frequencies here are in cycles per frame (Hz divided by the frame rate), so that the analyser's
// whole-number frame rate and the video's exact one can each be applied where they belong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sampled signals: `count` rows of `length` samples each, row i at data + i * stride.
struct CSampledSignals
{
    const uint8_t* data = nullptr;
    int count = 0;
    size_t stride = 0;
    size_t length = 0;
};

class CLongSpectrum
{
public:
    static constexpr int kMaxSegment = 512;    // frames of one Hann segment
    static constexpr int kMinFftLength = 4096; // zero-padded transform

    // The summed spectrum of the signals; empty (Bins() == 0) when they hold fewer than 8
    // samples.
    void Compute(const CSampledSignals& signals);

    // Number of spectrum points, FFT length / 2 + 1; point k is at k / FftLength() cycles a frame.
    int Bins() const { return int(m_power.size()); }
    int FftLength() const { return m_fftLength; }
    int SegmentLength() const { return m_segmentLength; }
    const std::vector<double>& Power() const { return m_power; }

    // The point nearest to a frequency (cycles a frame), clamped into the spectrum.
    int BinOf(double cyclesPerFrame) const;
    // The index of the largest power in [low, high] (bins, clamped); -1 when the range is empty.
    int MaximumBin(int low, int high) const;
    // The frequency (cycles a frame) of the peak at point k, interpolated from its neighbours.
    double Interpolate(int k) const;
    // The median power of the points in [low, high]; 0 when the range is empty.
    double Median(int low, int high) const;
    // The local maxima in [low, high], strongest first.
    std::vector<int> Peaks(int low, int high) const;

private:
    std::vector<double> m_power;
    int m_fftLength = 0;
    int m_segmentLength = 0;
};

// The refined frequency in cycles a frame: the interpolated peak of the long spectrum within
// kSearchBins analyser bins (1/256 cycles a frame each) of the analyser's peak bin, and no
// further out than the band [bandLow, bandHigh] (cycles a frame). Negative when the spectrum is
// empty.
struct CRefinedPeak
{
    double cyclesPerFrame = -1.0;
    int bin = -1; // of the long spectrum
};
constexpr int kSearchBins = 2;
CRefinedPeak FindRefinedPeak(const CLongSpectrum& spectrum, int analyserPeakBin, double bandLow,
                             double bandHigh);
