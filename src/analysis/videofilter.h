// CVideoFilter: the tremor analyser, a frame processor of the video pipeline.
//
// For every frame it samples a 5 x 5 grid of points inside the area of interest (the blue byte of
// each pixel), keeps the samples of every frame of the sequence, estimates the power spectrum of
// the last 128 frames (Welch: three 64-sample Hamming segments, 50 % overlap, zero-padded 256-point
// real FFT), finds the dominant frequency inside the frequency interval, records its progress and
// draws the graphs over the picture. At the last frame of the sequence it computes the spectrum of
// the whole sequence, draws the summary page and makes the results ready for export.
//
// Frames are pfRGB, 8 bits a channel: width * height * 3 bytes, rows bottom-up, pixels B G R.
//
// Threads: Process runs on the processing core's worker; SetInputSize on the thread that opens the
// pipeline; the settings operations, the exports and the getters on the user-interface thread.
// One lock (m_lock) serialises all of them, so a settings change never lands in the middle of a
// frame. The settings back channel is called with that lock held (see analysissettings.h).
#pragma once

#include "analysis/analysissettings.h"
#include "analysis/fft.h"
#include "analysis/graphsoverlay.h"
#include "shared/vectorgraphics/vectorgraphics.h"
#include "videotoolkit/videotoolkitinterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CVideoFilter final : public CVideoToolkitInterface::TTransform<
                               CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::pfRGB,
                               CVideoToolkitInterface::ppUInt8, CVideoToolkitInterface::ppUInt8>
{
public:
    static constexpr int kGridSize = 5;       // sample points per row and column
    static constexpr int kSamplePoints = 25;  // kGridSize * kGridSize
    static constexpr int kSignalPoint = 13;   // the point shown in the signal graph
    static constexpr int kBlockLength = 128;  // frames of the live spectrum
    static constexpr int kSegmentLength = 64; // Hamming segment
    static constexpr int kSegmentStep = 32;   // 50 % overlap
    static constexpr int kLiveSegments = 3;   // segments of one live block
    static constexpr int kFftLength = 256;    // zero-padded real FFT
    static constexpr int kBinCount = kFftLength / 2 + 1;

    // Percent values as the application's settings hold them; the two unused arguments are kept
    // for the callers' argument order. Locations are the codes of CGraphPlacement.
    CVideoFilter(CAnalysisSettingsInterface* settings, int areaWidthPercent, int areaHeightPercent,
                 int unused1, int unused2, int signalWidthPercent, int signalHeightPercent,
                 int signalLocation, int spectrumWidthPercent, int spectrumHeightPercent,
                 int spectrumLocation, int progressWidthPercent, int progressHeightPercent,
                 int progressLocation, int transparency, int frameRate, int fontSize);
    ~CVideoFilter() override;

    // "Video Filter".
    CString GetName() override;
    // A new frame size rebuilds the drawer, the snapshot, the font size (height / 40, at least 10)
    // and the sample grid, and reports the area and font size to the settings.
    void SetInputSize(uint32_t width, uint32_t height) override;
    using TTransform::Process;
    // Analyses frame frameNumber and draws the overlay into output. False (logged) only when the
    // buffers do not hold a frame of the size given to SetInputSize.
    bool Process(const uint8_t* input, size_t inputCount, uint8_t* output, size_t outputCount,
                 uint32_t frameNumber) override;

    // Settings operations (user-interface thread). Fractions are of the picture's width/height.
    void SetAreaSize(float widthFraction, float heightFraction);
    // Centres the area on the click and starts sampling there.
    void SelectArea(float xFraction, float yFraction);
    // Back to a 10 % x 10 % area and no selection.
    void ResetArea();
    void SetFrameCount(uint32_t frameCount);
    // Sets the interval's high bound to half the rate and rebuilds the frequency axis.
    void SetFrameRate(uint8_t framesPerSecond);
    void SetSignalGraph(float widthFraction, float heightFraction, int location);
    void SetSpectrumGraph(float widthFraction, float heightFraction, int location);
    void SetProgressGraph(float widthFraction, float heightFraction, int location);
    // 0 (transparent) to 10 (opaque white graph boxes).
    void SetTransparency(int value);
    void SetFontSize(uint8_t pixels);
    // Whether the overlay is drawn into the frames before the last (the default). A caller whose
    // frames nobody sees or stores, such as a batch analysis without export, turns it off: the
    // analysis and its results are the same, the output of those frames is left unwritten (it holds
    // whatever its buffer held), and the last frame still gets the summary page.
    void SetOverlayDrawn(bool drawn);

    // Results export. The text needs the summary drawn by the frame processed last; the bitmap
    // needs results ready and clears it when it succeeds, so a second bitmap of the same summary
    // is refused until the last frame is processed again. False (logged where a file operation
    // failed) otherwise.
    bool SaveResultsToText(const CString& fileName);
    bool SaveResultsToBitmap(const CString& fileName);

    // What the analyser knows now, for the application's display and for tests.
    struct CState
    {
        int32_t width = 0;
        int32_t height = 0;
        uint8_t fontSize = 0;
        uint8_t frameRate = 0;
        uint32_t frameCount = 0;
        bool areaSelected = false;
        bool resultsReady = false;
        bool summaryDrawn = false;
        float areaWidth = 0.0f;
        float areaHeight = 0.0f;
        float areaLeft = 0.0f;
        float areaTop = 0.0f;
        float alpha = 0.0f;
        float intervalLow = 0.0f;
        float intervalHigh = 0.0f;
        int32_t intervalLowBin = 0;
        int32_t intervalHighBin = 0;
        float progressLow = 0.0f;
        float progressHigh = 0.0f;
        float sequenceFrequency = 0.0f;
        int32_t currentPeakBin =
            -1; // of the last fully analysed frame; -1 since the history restarted
        float currentFrequency = 0.0f;
        CGraphPlacement signalGraph;
        CGraphPlacement spectrumGraph;
        CGraphPlacement progressGraph;
    };
    CState GetState();
    std::vector<CGraphPoint> GetProgressPoints();
    // Byte offsets of the sample points into the frame (always inside it).
    std::vector<uint32_t> GetSampleOffsets();
    std::vector<float> GetFrequencyAxis();
    // The area spectrum of frame f (the 128 frames before it, summed over the sample points) into
    // spectrum[0 .. kBinCount - 1]: the analysis of one frame without drawing. False when no area
    // is selected or f is outside 128 .. frameCount - 1.
    bool ComputeAreaSpectrum(uint32_t frameNumber, float* spectrum);

    // Sees every frame the analyser samples (frames 0 .. N - 2 while an area is selected), right
    // after the frame's samples are stored, so that a caller can sample more points of the same
    // frames. Frames are in the layout above. Called on the worker with the analyser's lock held:
    // it must not call the analyser back.
    class CFrameObserver
    {
    public:
        virtual void OnSampledFrame(const uint8_t* frame, int32_t width, int32_t height,
                                    uint32_t frameNumber) = 0;

    protected:
        ~CFrameObserver() = default;
    };
    // Not owned; null removes it. The observer must outlive the frames processed while it is set.
    void SetFrameObserver(CFrameObserver* observer);
    // The sampled signals: one row of frameCount samples per sample point (entry f of row i is
    // the blue byte of point i in frame f), row after row; empty while no area is selected.
    std::vector<uint8_t> GetSignals();

    // The periodogram of one segment of kSegmentLength samples into periodogram[0 .. 128]:
    // |DFT of the Hamming-windowed segment zero-padded to kFftLength|^2 / U, U the window's
    // energy. The mean is not removed. Shares the analyser's FFT work areas under its lock.
    void ComputePeriodogram(const float* samples, double* periodogram);

    // The first index in low..high with the largest value greater than 0.0 (a later equal value
    // does not replace it); low when none is.
    static int FindMaximum(const float* values, int low, int high);
    // The first index in low..high with the smallest value below 99999.0; low when none is.
    static int FindMinimum(const float* values, int low, int high);

private:
    using Lock = std::lock_guard<std::mutex>;

    // Everything below is called with m_lock held.
    void AnalyseFrame(const uint8_t* input, uint32_t f);
    void DrawSummary();
    void ComputeAreaSpectrumLocked(uint32_t f, float* spectrum);
    // Adds the segment's periodogram times U to power (the sums divide once, by SpectrumScale).
    void AddSegmentPower(const float* samples, double* power);
    double SpectrumScale() const;
    // The powers (AddSegmentPower) of the segment starting at frame `start`, for every point:
    // kSamplePoints rows of kBinCount, from the cache or computed into it.
    const double* SegmentPowers(int64_t start);
    // Drops the cached segments that hold samples of frame.
    void ForgetSegmentPowers(int64_t frame);
    void ResetProgress();
    void ExtendProgressRange(float frequency);
    void BuildWindow();
    void BuildFrequencyAxis();
    void ComputeIntervalBins();
    void RebuildSamplePoints();
    void ReallocateHistories();
    void ReportArea();
    void ReportResultsReady();
    CGraphsOverlay& Overlay();
    // Spectrum points of bins low..high, scaled into 0..1 by the interval's maximum and minimum.
    std::vector<CGraphPoint> SpectrumPoints(const float* spectrum) const;
    uint8_t* History(int point) { return m_histories.data() + size_t(point) * m_frameCount; }

    // Guards every field below (see the class comment).
    std::mutex m_lock;

    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_snapshot; // the last output frame with the summary page
    bool m_resultsReady = false;
    bool m_summaryDrawn = false;
    float m_areaWidth = 0.1f;
    float m_areaHeight = 0.1f;
    float m_areaLeft = 0.0f;
    float m_areaTop = 0.0f;
    CGraphPlacement m_signalGraph;
    CGraphPlacement m_spectrumGraph;
    CGraphPlacement m_progressGraph;
    bool m_areaSelected = false;
    float m_alpha = 0.7f;
    uint32_t m_frameCount = 1;
    uint8_t m_frameRate = 25;
    bool m_sizeChanged = true;
    std::unique_ptr<CVectorGraphics> m_drawer;
    // Never begins a frame, so every drawing call on it returns at once: the overlay's target
    // while a frame is not drawn.
    CVectorGraphics m_idleDrawer{dmDirect32};
    bool m_overlayDrawn = true;
    bool m_drawingFrame = true; // Process draws the current frame
    CGraphsOverlay m_overlay;
    uint8_t m_fontSize = 14;
    CAnalysisSettingsInterface* const m_settings; // not owned, may be null
    float m_intervalLow = 3.0f;
    int32_t m_intervalLowBin = 0;
    float m_intervalHigh = 12.0f;
    int32_t m_intervalHighBin = 0;
    float m_progressLow = 3.0f;
    float m_progressHigh = 4.0f;
    float m_sequenceFrequency = 0.0f;
    int32_t m_pointCount = 1;
    std::vector<uint32_t> m_offsets;
    std::vector<uint8_t> m_histories;  // m_pointCount rows of m_frameCount samples
    uint32_t m_progressFrameCount = 0; // the frame count the progress array was sized for
    std::vector<CGraphPoint> m_progress;
    int32_t m_currentPeakBin = -1;
    float m_currentFrequency = 0.0f;
    std::array<float, kSegmentLength> m_window{};
    std::array<float, kBinCount> m_frequencyAxis{};
    float m_windowEnergy = 0.0f;
    std::array<double, kFftLength> m_fftData{};
    CFFT m_fft;
    std::vector<int> m_fftIp;
    std::vector<double> m_fftW;
    // Segment powers by start frame, slot start % kCachedStarts (-1: empty). A segment serves the
    // three frames 0, 32 and 64 after it enters the block; storing 128 starts keeps the three of
    // one block in distinct slots.
    static constexpr int kCachedStarts = 128;
    std::array<int64_t, kCachedStarts> m_segmentStarts{};
    std::vector<double> m_segmentPowers;
    CFrameObserver* m_frameObserver = nullptr; // not owned
};
