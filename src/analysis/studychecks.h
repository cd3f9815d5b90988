// What a study needs to know besides the sequence frequency: a refined frequency, a quality
// figure, and the checks that tell a doubtful result from a sound one.
//
// CStudySampler rides along with the analyser (as its frame observer) and samples, in the same
// pass, the analyser's grid shifted by kShift pixels left, right, up and down, and a ring of
// background points near the picture's edges, away from the area of interest (where the
// trembling part is least likely to be). RunStudyChecks then works on the analyser's own 25
// signals and on those:
// - the refined frequency (refinedfrequency.h) near the sequence frequency's peak;
// - the peak quality: the sequence spectrum's power at its peak over the median power of the
//   band's bins;
// - placement stability: each shifted grid's sequence frequency, computed the analyser's way;
//   a grid agrees when its peak lies within one bin of the result's;
// - lighting flicker: a lamp flickering at 100 or 120 Hz aliases into the band at 25 to 30 fps
//   and brightens the whole picture at once, the background too. The background shares a
//   frequency when its long spectrum has a clear peak there (kSharedQuality times its band's
//   median) and a strong one (a point of the background swings there with at least
//   kSharedPower of the power of a point of the area: a still background can show a faint echo
//   of the tremor, from a codec whose quantiser follows the moving picture); the strongest peak
//   of the area that the background does not share is the better candidate for the tremor;
// - warnings for each doubtful case, and for a frequency near half the frame rate (a faster
//   tremor would alias to it) and a variable frame rate.
#pragma once

#include "analysis/refinedfrequency.h"
#include "analysis/videofilter.h"

#include <string>
#include <vector>

class CStudySampler final : public CVideoFilter::CFrameObserver
{
public:
    static constexpr int kShift = 2;        // pixels
    static constexpr int kShiftedGrids = 4; // +x, -x, +y, -y
    static constexpr int kRingPoints = 16;  // before those inside the area are left out

    struct CArea
    {
        float left = 0.0f; // fractions of the picture, as the analyser holds them
        float top = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
    };

    // gridOffsets: the analyser's byte offsets of its sample points (GetSampleOffsets) for a
    // picture of width x height; frames 0 .. frameCount - 1 are recorded.
    CStudySampler(const std::vector<uint32_t>& gridOffsets, int32_t width, int32_t height,
                  const CArea& area, uint32_t frameCount);

    // Frames of another size or beyond frameCount are ignored.
    void OnSampledFrame(const uint8_t* frame, int32_t width, int32_t height,
                        uint32_t frameNumber) override;

    // Read after the video ran. Signals of `length` frames (at most frameCount).
    CSampledSignals ShiftedGrid(int grid, size_t length) const;
    CSampledSignals Ring(size_t length) const;
    int RingPoints() const { return m_ringPoints; }
    // Byte offsets of every point sampled, in frames of the size given at construction.
    const std::vector<uint32_t>& Offsets() const { return m_offsets; }
    // "+2 px x", "-2 px x", "+2 px y", "-2 px y" (y counts down the picture).
    static std::string ShiftName(int grid);

private:
    const int32_t m_width;
    const int32_t m_height;
    const uint32_t m_frameCount;
    int m_gridPoints = 0;
    int m_ringPoints = 0;
    std::vector<uint32_t> m_offsets; // shifted grids, one after another, then the ring
    std::vector<uint8_t> m_rows;     // one row of m_frameCount samples per offset (the worker
                                     // writes while the video runs; read after it stopped)
};

// The analyser's sequence spectrum for any signals: Hamming segments of 64 frames, 32 apart,
// lying wholly inside the signals, zero-padded 256-point transforms, summed over segments and
// signals, scaled as the analyser scales it (fps > 0). kBinCount values.
std::vector<float> SequenceSpectrum(const CSampledSignals& signals, int fps);

struct CStudyInputs
{
    CSampledSignals grid;                   // the analyser's 25 signals, frames 0 .. N - 2
    const CStudySampler* sampler = nullptr; // null: no placement or flicker check
    int analysisFps = 0;                    // the analyser's whole frames per second
    double fps = 0.0;                       // the video's exact rate, for the refined frequency
    int lowBin = 0;                         // the analyser's band, in its bins
    int highBin = 0;
    int peakBin = 0; // the bin of the sequence frequency
    float sequenceFrequency = 0.0f;
    bool variableFrameRate = false;
};

struct CStudyWarning
{
    std::string code; // "near-half-rate", "variable-frame-rate", "low-quality", "lighting",
                      // "placement"
    std::string message;
};

struct CStudyReport
{
    double refined = -1.0;    // Hz at the exact rate; < 0 when the signals are too short
    double peakQuality = 0.0; // sequence spectrum: peak power / band median
    int placementAgree = 0;   // shifted grids whose peak is within one bin of the result's
    int placementGrids = 0;   // 0 when not checked
    std::vector<double> placementFrequencies; // Hz, one per shifted grid
    bool flickerChecked = false;
    double backgroundQuality = 0.0; // the background's peak power near the result / its median
    double backgroundPower = 0.0;   // a background point's power there / an area point's
    bool backgroundShares = false;
    double unsharedFrequency = -1.0; // Hz; < 0 when every peak is shared or none was checked
    std::vector<CStudyWarning> warnings;
};

constexpr double kLowQuality = 4.0;    // below it the peak hardly stands out of the band
constexpr double kSharedQuality = 6.0; // a background peak this clear ...
constexpr double kSharedPower = 0.02;  // ... and this strong is a shared oscillation
constexpr double kNearHalfRate = 0.9;  // of fps / 2

CStudyReport RunStudyChecks(const CStudyInputs& inputs);
