/*
 * Samples one byte per pixel at a grid of points inside a selected area of packed 24-bit frames,
 * and keeps each point's history over the whole sequence. It finds the dominant frequency within
 * an interval by summing windowed FFT power spectra over the points. Process drives each frame
 * under m_lock. Frames before the last are analysed live from the 128 frames before them, reusing
 * segment powers cached by start. The last frame draws a summary page from whole-sequence segments
 * and snapshots the output for export. Setters that change the area, rate or count rebuild the
 * sample points and histories, which clears progress and the cache.
 */
#include "analysis/videofilter.h"

#include "analysis/resultsexport.h"
#include "shared/trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const CColour kGatheringSpectrumColour{0.2, 1.0, 0.2, 1.0};

// Clamps to 0..255, so a frame rate of 300 becomes 255 and -5 becomes 0.
uint8_t ToByte(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Percent for the settings: the float product, truncated. Whole percents up to 52 come back as
// they went in (0.29f * 100.0f is 29.0f); a position between two percents shows the lower one.
int32_t ToPercent(float fraction)
{
    return static_cast<int32_t>(fraction * 100.0f);
}

} // namespace

// Percents become fractions and the transparency becomes tenths, so 7 gives an alpha of 0.7. No
// area is selected until SelectArea is called.
CVideoFilter::CVideoFilter(CAnalysisSettingsInterface* settings, int areaWidthPercent,
                           int areaHeightPercent, int /*unused1*/, int /*unused2*/,
                           int signalWidthPercent, int signalHeightPercent, int signalLocation,
                           int spectrumWidthPercent, int spectrumHeightPercent,
                           int spectrumLocation, int progressWidthPercent,
                           int progressHeightPercent, int progressLocation, int transparency,
                           int frameRate, int fontSize)
    : m_areaWidth(areaWidthPercent / 100.0f), m_areaHeight(areaHeightPercent / 100.0f),
      m_signalGraph(CGraphPlacement::FromLocation(signalWidthPercent / 100.0f,
                                                  signalHeightPercent / 100.0f, signalLocation)),
      m_spectrumGraph(CGraphPlacement::FromLocation(
          spectrumWidthPercent / 100.0f, spectrumHeightPercent / 100.0f, spectrumLocation)),
      m_progressGraph(CGraphPlacement::FromLocation(
          progressWidthPercent / 100.0f, progressHeightPercent / 100.0f, progressLocation)),
      m_alpha(transparency / 10.0f), m_frameRate(ToByte(frameRate)),
      m_drawer(std::make_unique<CVectorGraphics>(dmBuffered24)), m_fontSize(ToByte(fontSize)),
      m_settings(settings), m_offsets(1, 0), m_histories(1, 0),
      m_fftIp(CFFT::IpSize(kFftLength), 0), m_fftW(CFFT::RealWorkSize(kFftLength), 0.0),
      m_segmentPowers(size_t(kCachedStarts) * kSamplePoints * kBinCount, 0.0)
{
    // -1 marks every cache slot empty, since no segment starts before frame 0.
    m_segmentStarts.fill(-1);
    // The window and the frequency axis must exist before the interval bins, because those bins
    // are looked up on the axis.
    BuildWindow();
    BuildFrequencyAxis();
    ComputeIntervalBins();
}

CVideoFilter::~CVideoFilter() = default;

CString CVideoFilter::GetName()
{
    return "Video Filter";
}

// ---------------------------------------------------------------------------------------------
// Transform operations

void CVideoFilter::SetInputSize(uint32_t width, uint32_t height)
{
    Lock lock(m_lock);
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // A change of either dimension needs a new drawer and snapshot: both are sized by the whole
    // frame, and a stale width would make them read past a narrower frame.
    if (h != m_height || w != m_width) {
        m_drawer = std::make_unique<CVectorGraphics>(dmBuffered24);
        m_drawer->SetSize(w, h);
        m_snapshot.assign(size_t(width) * height * 3, 0);
        m_sizeChanged = true;
        m_summaryDrawn = false;
    }
    m_width = w;
    m_height = h;
    // The font follows the height: 1080 rows give 27 pixels, and any height under 400 gives 10.
    // The sample points depend on the frame size, so they are rebuilt here when an area is
    // selected.
    if (m_sizeChanged) {
        m_fontSize = ToByte(std::max(h / 40, 10));
        ReportArea();
        if (m_areaSelected) {
            RebuildSamplePoints();
            ReallocateHistories();
        }
        m_sizeChanged = false;
    }
}

bool CVideoFilter::Process(const uint8_t* input, size_t inputCount, uint8_t* output,
                           size_t outputCount, uint32_t frameNumber)
{
    Lock lock(m_lock);
    // Process rejects every frame until SetInputSize has set a size, because a zero size gives
    // zero bytes.
    const size_t frameBytes = size_t(m_width) * m_height * 3;
    if (frameBytes == 0 || !input || !output || inputCount < frameBytes ||
        outputCount < frameBytes || !m_drawer->IsReady()) {
        KV_ERROR("Frame of " << inputCount << " bytes does not match the input size " << m_width
                             << "x" << m_height);
        return false;
    }

    m_resultsReady = false;
    m_summaryDrawn = false;
    const int64_t f = frameNumber;
    // Frame N - 1 and any frame after it show the summary. With N = 0 the bound is -1, so every
    // frame shows it.
    const bool summary = f >= int64_t(m_frameCount) - 1;
    // With the overlay off, only the summary frame is drawn. Other frames still run the analysis,
    // drawing into the idle drawer through Overlay().
    m_drawingFrame = m_overlayDrawn || summary;
    // The buffered drawer only reads the frame here.
    if (m_drawingFrame)
        m_drawer->BeginFrame(const_cast<uint8_t*>(input));

    if (summary) {
        DrawSummary();
    } else {
        // Frame 0 starts a new pass and clears the progress points left by an earlier one.
        if (f == 0)
            ResetProgress();
        if (m_areaSelected) {
            AnalyseFrame(input, frameNumber);
            if (m_frameObserver)
                m_frameObserver->OnSampledFrame(input, m_width, m_height, frameNumber);
        } else
            Overlay().DrawSelectionPrompt();
    }
    Overlay().DrawSegmentLabel();

    // An undrawn frame is not copied either: nobody looks at it, and the copy would cost as much
    // as the frame's conversion.
    if (m_drawingFrame)
        m_drawer->EndFrame(output);
    // This flag returns to true once the frame is done, so an Overlay() call made outside Process
    // binds the real drawer.
    m_drawingFrame = true;
    // Only DrawSummary sets m_resultsReady, so the snapshot holds the last summary page shown,
    // ready for SaveResultsToBitmap.
    if (m_resultsReady)
        std::memcpy(m_snapshot.data(), output, std::min(frameBytes, m_snapshot.size()));
    return true;
}

// Steps of one frame with an area selected, f <= N - 2.
void CVideoFilter::AnalyseFrame(const uint8_t* input, uint32_t f)
{
    // Each point's history gets this frame's byte at index f.
    for (int i = 0; i < m_pointCount; ++i)
        History(i)[f] = input[m_offsets[i]];
    // A new sample invalidates every cached segment that covers frame f, which matters when frames
    // are replayed or revisited.
    ForgetSegmentPowers(f);
    Overlay().DrawAreaRectangle(m_areaLeft, m_areaTop, m_areaWidth, m_areaHeight);

    // A zero rate shows 0 seconds; otherwise frame 90 at 30 fps shows 3.0 s.
    const double seconds = m_frameRate > 0 ? double(f) / m_frameRate : 0.0;
    if (f <= 1) {
        if (m_signalGraph.visible)
            Overlay().DrawEmptyGraph(m_signalGraph, "Signal progress");
        if (m_spectrumGraph.visible)
            Overlay().DrawEmptyGraph(m_spectrumGraph, "Frequency analysis");
        if (m_progressGraph.visible)
            Overlay().DrawEmptyGraph(m_progressGraph, "Frequency progress");
        // The hints show even when the signal graph is hidden: they are the only guidance.
        Overlay().DrawStartHints(m_signalGraph);
        Overlay().DrawStatus(StatusStage::Start, 0.0, 0.0);
        return;
    }

    // Signal of the last 128 frames (before this one) at the signal point.
    const uint32_t start = f > uint32_t(kBlockLength) ? f - kBlockLength : 0;
    if (m_signalGraph.visible) {
        std::vector<CGraphPoint> signal(kBlockLength);
        const uint8_t* history = History(kSignalPoint);
        for (uint32_t i = 0; i < uint32_t(kBlockLength); ++i) {
            signal[i].x = float(i);
            signal[i].y = i < f ? history[start + i] / 256.0f : 0.0f;
        }
        Overlay().DrawGraph(m_signalGraph.x, m_signalGraph.y, m_signalGraph.width,
                            m_signalGraph.height, signal, GraphKind::Signal, start,
                            start + kBlockLength);
        Overlay().DrawTitle("Signal progress", m_signalGraph);
    }

    // The live spectrum needs 128 earlier frames, so every frame up to and including 128 shows the
    // gathering message instead.
    if (f <= uint32_t(kBlockLength)) {
        if (m_spectrumGraph.visible) {
            Overlay().DrawEmptyGraph(m_spectrumGraph, "Frequency analysis");
            Overlay().DrawGatheringData(m_spectrumGraph, kGatheringSpectrumColour);
        }
        if (m_progressGraph.visible) {
            Overlay().DrawEmptyGraph(m_progressGraph, "Frequency progress");
            Overlay().DrawGatheringData(m_progressGraph, CVectorGraphics::Colour("green"));
        }
        Overlay().DrawStatus(StatusStage::Gathering, seconds, 0.0);
        return;
    }

    float spectrum[kBinCount];
    ComputeAreaSpectrumLocked(f, spectrum);
    const int peak = FindMaximum(spectrum, m_intervalLowBin, m_intervalHighBin);
    if (m_spectrumGraph.visible) {
        Overlay().DrawGraph(m_spectrumGraph.x, m_spectrumGraph.y, m_spectrumGraph.width,
                            m_spectrumGraph.height, SpectrumPoints(spectrum), GraphKind::Spectrum,
                            m_intervalLow, m_intervalHigh);
        Overlay().DrawTitle("Frequency analysis", m_spectrumGraph);
    }

    // The progress point for frame f sits at index f - 128, so frame 129 writes point 1.
    const float frequency = m_frequencyAxis[peak];
    m_currentPeakBin = peak;
    m_currentFrequency = frequency;
    const size_t index = f - kBlockLength;
    if (peak == m_intervalLowBin) {
        // A peak on the interval's edge is no tremor inside it: no point, no range change.
        if (index < m_progress.size())
            m_progress[index].y = 0.0f;
    } else {
        // The first analysed frame, 129, centres the range on its frequency ±1 Hz and clears old
        // points. Later frames only widen the range.
        if (f == uint32_t(kBlockLength) + 1) {
            m_progressLow = frequency - 1.0f;
            m_progressHigh = frequency + 1.0f;
            ResetProgress();
        }
        ExtendProgressRange(frequency);
        if (index < m_progress.size())
            m_progress[index].y = (frequency - m_progressLow) / (m_progressHigh - m_progressLow);
    }
    if (m_progressGraph.visible) {
        Overlay().DrawGraph(m_progressGraph.x, m_progressGraph.y, m_progressGraph.width,
                            m_progressGraph.height, m_progress, GraphKind::Progress, kBlockLength,
                            m_frameCount);
        Overlay().DrawTitle("Frequency progress", m_progressGraph);
    }
    Overlay().DrawStatus(StatusStage::Analysing, seconds, frequency);
}

void CVideoFilter::DrawSummary()
{
    double sequence[kBinCount] = {};
    // N div 32 - 1 segments at 0, 32, 64, ...: the last one may reach frame N - 1, which shows
    // this page and is never sampled; its zero sits at the window's edge, where the weight is
    // 0.08, and every stored result counts it.
    const int64_t segments = std::max<int64_t>(int64_t(m_frameCount) / kSegmentStep - 1, 0);
    // One factor for all points, since SpectrumScale does not depend on the point.
    const double scale = SpectrumScale();
    float samples[kSegmentLength];
    for (int i = 0; i < m_pointCount; ++i) {
        const uint8_t* history = History(i);
        double power[kBinCount] = {};
        for (int64_t s = 0; s < segments; ++s) {
            for (int j = 0; j < kSegmentLength; ++j)
                samples[j] = history[s * kSegmentStep + j] / 256.0f;
            AddSegmentPower(samples, power);
        }
        for (int k = 0; k < kBinCount; ++k)
            sequence[k] += power[k] * scale;
    }

    float spectrum[kBinCount];
    for (int k = 0; k < kBinCount; ++k)
        spectrum[k] = float(sequence[k]);
    const int peak = FindMaximum(spectrum, m_intervalLowBin, m_intervalHighBin);
    m_sequenceFrequency = m_frequencyAxis[peak];

    // The summary shows progress up to 130 frames before N. With N = 1000 that is 870 of the 872
    // points allocated.
    const size_t progressCount =
        std::min<size_t>(m_progress.size(), m_frameCount > 130 ? m_frameCount - 130 : 0);
    Overlay().DrawSummaryPage(std::span<const CGraphPoint>(m_progress.data(), progressCount),
                              SpectrumPoints(spectrum), m_frameCount, m_sequenceFrequency);

    m_resultsReady = true;
    m_summaryDrawn = true;
    ReportResultsReady();
}

std::vector<CGraphPoint> CVideoFilter::SpectrumPoints(const float* spectrum) const
{
    const int low = m_intervalLowBin;
    const int high = m_intervalHighBin;
    // Values are shifted by the magnitude of the interval's minimum and divided by max + |min|.
    // With a maximum of 4 and a minimum of 1, 4 maps to 1 and 1 maps to 0.4. x counts from 0 at
    // the low bin.
    const float maximum = spectrum[FindMaximum(spectrum, low, high)];
    const float minimum = std::fabs(spectrum[FindMinimum(spectrum, low, high)]);
    // A flat zero spectrum has no scale; it lies on the axis.
    const float scale = maximum + minimum;
    std::vector<CGraphPoint> points;
    points.reserve(size_t(std::max(high - low + 1, 0)));
    for (int k = low; k <= high; ++k)
        points.push_back({float(k - low), scale > 0.0f ? (spectrum[k] + minimum) / scale : 0.0f});
    return points;
}

// ---------------------------------------------------------------------------------------------
// Spectral analysis

void CVideoFilter::AddSegmentPower(const float* samples, double* power)
{
    // The windowed samples fill the start of the shared m_fftData, and the rest is zero-padded to
    // the FFT length. This relies on the caller holding m_lock.
    for (int i = 0; i < kSegmentLength; ++i)
        m_fftData[i] = samples[i] * m_window[i];
    std::fill(m_fftData.begin() + kSegmentLength, m_fftData.end(), 0.0);
    m_fft.RealFFT(kFftLength, 1, m_fftData.data(), m_fftIp.data(), m_fftW.data());
    const double* a = m_fftData.data();
    // The packed real-FFT output holds DC in a[0], the top bin in a[1] and bin k in a[2k] and
    // a[2k+1]. Power is added rather than assigned, so callers either zero it first or accumulate.
    power[0] += a[0] * a[0];
    for (int k = 1; k < kFftLength / 2; ++k)
        power[k] += a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1];
    power[kFftLength / 2] += a[1] * a[1];
}

void CVideoFilter::ComputePeriodogram(const float* samples, double* periodogram)
{
    Lock lock(m_lock);
    std::fill(periodogram, periodogram + kBinCount, 0.0);
    AddSegmentPower(samples, periodogram);
    // Only the window energy divides here, unlike SpectrumScale, which also divides by the segment
    // count and the frame rate.
    for (int k = 0; k < kBinCount; ++k)
        periodogram[k] /= m_windowEnergy;
}

double CVideoFilter::SpectrumScale() const
{
    // Periodograms are divided by the window energy U, their sum by the live segment count and
    // by the frame rate (when known). One factor: the sums of whole frames need no divisions.
    double divisor = double(m_windowEnergy) * kLiveSegments;
    if (m_frameRate > 0)
        divisor *= m_frameRate;
    return 1.0 / divisor;
}

const double* CVideoFilter::SegmentPowers(int64_t start)
{
    // Each slot holds one start's powers for every point, kBinCount values each, and is recomputed
    // once a different start takes it.
    const size_t slot = size_t(start % kCachedStarts);
    double* powers = m_segmentPowers.data() + slot * kSamplePoints * kBinCount;
    if (m_segmentStarts[slot] != start) {
        float samples[kSegmentLength];
        for (int i = 0; i < m_pointCount; ++i) {
            // This reads frames start to start + kSegmentLength - 1 of each history.
            const uint8_t* history = History(i) + start;
            for (int j = 0; j < kSegmentLength; ++j)
                samples[j] = history[j] / 256.0f;
            double* power = powers + size_t(i) * kBinCount;
            std::fill(power, power + kBinCount, 0.0);
            AddSegmentPower(samples, power);
        }
        m_segmentStarts[slot] = start;
    }
    return powers;
}

void CVideoFilter::ForgetSegmentPowers(int64_t frame)
{
    // Every cached segment that holds this frame's samples.
    for (int64_t start = std::max<int64_t>(frame - kSegmentLength + 1, 0); start <= frame;
         ++start) {
        int64_t& cached = m_segmentStarts[size_t(start % kCachedStarts)];
        // A slot holding a different start is left alone, because that segment does not contain
        // this frame.
        if (cached == start)
            cached = -1;
    }
}

void CVideoFilter::ComputeAreaSpectrumLocked(uint32_t f, float* spectrum)
{
    // The live spectrum of every point over the 128 frames before f (the mean periodogram of its
    // three segments per frame-rate unit), summed over the points. Segment powers come from the
    // cache, so a frame played right after its predecessors computes only its newest segment.
    const int64_t first = int64_t(f) - kBlockLength;
    const double* segments[kLiveSegments];
    for (int s = 0; s < kLiveSegments; ++s)
        segments[s] = SegmentPowers(first + s * kSegmentStep);
    const double scale = SpectrumScale();
    std::fill(spectrum, spectrum + kBinCount, 0.0f);
    for (int i = 0; i < m_pointCount; ++i) {
        const size_t at = size_t(i) * kBinCount;
        for (int k = 0; k < kBinCount; ++k) {
            double power = segments[0][at + k];
            for (int s = 1; s < kLiveSegments; ++s)
                power += segments[s][at + k];
            spectrum[k] += float(power * scale);
        }
    }
}

bool CVideoFilter::ComputeAreaSpectrum(uint32_t frameNumber, float* spectrum)
{
    Lock lock(m_lock);
    // Before frame 128 there are not 128 earlier frames, and frames at or past N are outside the
    // histories.
    if (!m_areaSelected || frameNumber < uint32_t(kBlockLength) || frameNumber >= m_frameCount)
        return false;
    ComputeAreaSpectrumLocked(frameNumber, spectrum);
    return true;
}

int CVideoFilter::FindMaximum(const float* values, int low, int high)
{
    int index = low;
    // Because the search starts at zero, an interval of zeros or negatives returns low. Ties keep
    // the lower bin.
    float best = 0.0f;
    for (int k = low; k <= high; ++k) {
        if (values[k] > best) {
            best = values[k];
            index = k;
        }
    }
    return index;
}

int CVideoFilter::FindMinimum(const float* values, int low, int high)
{
    int index = low;
    // If no value is below 99999, the search returns low.
    float best = 99999.0f;
    for (int k = low; k <= high; ++k) {
        if (values[k] < best) {
            best = values[k];
            index = k;
        }
    }
    return index;
}

void CVideoFilter::ResetProgress()
{
    // y = 0 means no point: ExtendProgressRange leaves such points untouched.
    for (size_t j = 0; j < m_progress.size(); ++j)
        m_progress[j] = {float(j), 0.0f};
    // This passes the current m_resultsReady to the settings.
    ReportResultsReady();
}

void CVideoFilter::ExtendProgressRange(float frequency)
{
    const float low = m_progressLow;
    const float high = m_progressHigh;
    const float newLow = std::min(low, frequency - 1.0f);
    const float newHigh = std::max(high, frequency + 1.0f);
    // Points keep the frequency they stand for: y maps through the old range to Hz and back.
    for (CGraphPoint& point : m_progress) {
        if (point.y > 0.0f)
            point.y = ((high - low) * point.y + low - newLow) / (newHigh - newLow);
    }
    m_progressLow = newLow;
    m_progressHigh = newHigh;
}

void CVideoFilter::BuildWindow()
{
    float energy = 0.0f;
    for (int i = 0; i < kSegmentLength / 2; ++i) {
        // These are the Hamming coefficients 0.54 and 0.46. The first half is computed and
        // mirrored, so the window is symmetric.
        const float t = float(i) / 63.0f;
        const float argument = 6.283f * t;
        const float w = float(0.54f - 0.46f * std::cos(double(argument)));
        m_window[i] = w;
        m_window[kSegmentLength - 1 - i] = w;
    }
    // U, the sum of the squared weights, normalises every periodogram.
    for (float w : m_window)
        energy += w * w;
    m_windowEnergy = energy;
}

void CVideoFilter::BuildFrequencyAxis()
{
    // Bin k stands for k * rate / 256 Hz, so at 30 fps bin 10 is 1.171875 Hz.
    for (int k = 0; k < kBinCount; ++k)
        m_frequencyAxis[k] = float(k * m_frameRate) * (1.0f / 256.0f);
}

void CVideoFilter::ComputeIntervalBins()
{
    // The bound goes to the nearest bin below kFftLength / 2, with ties keeping the lower bin. A
    // bound 100 Hz or more from every bin gives bin 0.
    auto nearest = [this](float bound) {
        int bin = 0;
        float best = 100.0f;
        for (int k = 0; k < kFftLength / 2; ++k) {
            const float distance = std::fabs(bound - m_frequencyAxis[k]);
            if (distance < best) {
                best = distance;
                bin = k;
            }
        }
        return bin;
    };
    m_intervalLowBin = nearest(m_intervalLow);
    m_intervalHighBin = nearest(m_intervalHigh);
}

// ---------------------------------------------------------------------------------------------
// Area of interest and histories

void CVideoFilter::RebuildSamplePoints()
{
    // The grid always has kSamplePoints points. Without a frame size every offset stays 0.
    m_pointCount = kSamplePoints;
    m_offsets.assign(kSamplePoints, 0);
    if (m_width <= 0 || m_height <= 0)
        return;
    // cw and ch are cell sizes in whole pixels: an area 0.1 wide on 1920 pixels gives 192 /
    // kGridSize.
    const int cw = int(double(m_areaWidth) * m_width / kGridSize);
    const int ch = int(double(m_areaHeight) * m_height / kGridSize);
    const int left = int(m_width * m_areaLeft);
    const int top = int(m_height * m_areaTop);
    for (int v = 0; v < kGridSize; ++v) {
        for (int u = 0; u < kGridSize; ++u) {
            // The centre of each cell, one pixel to the right; rows count from the bottom.
            int x = left + u * cw + cw / 2 + 1;
            int row = m_height - top - v * ch - ch / 2 - 1;
            // An area placed over the border would put points outside the frame: keep them on
            // its edge.
            x = std::clamp(x, 0, m_width - 1);
            row = std::clamp(row, 0, m_height - 1);
            // The offset is the pixel's first byte, in rows of exactly width pixels at three bytes
            // each.
            m_offsets[u + kGridSize * v] = uint32_t(3 * (size_t(row) * m_width + x));
        }
    }
}

void CVideoFilter::ReallocateHistories()
{
    try {
        // Zeroing the histories here means any change of area, rate or count discards the signal
        // collected so far.
        m_histories.assign(size_t(m_pointCount) * m_frameCount, 0);
        if (m_frameCount != m_progressFrameCount) {
            // Sequences of 128 frames or fewer never get a progress point.
            m_progress.assign(m_frameCount > 128 ? m_frameCount - 128 : 0, CGraphPoint{});
            m_progressFrameCount = m_frameCount;
        }
    } catch (const std::bad_alloc&) {
        KV_ERROR("Cannot hold " << m_pointCount << " histories of " << m_frameCount
                                << " frames; the sequence is treated as one frame long");
        // With one frame, the next Process call is already the summary frame.
        m_frameCount = 1;
        m_histories.assign(size_t(m_pointCount), 0);
        m_progress.clear();
        m_progressFrameCount = 1;
    }
    // The samples behind the last frequency and the cached segments are gone.
    m_segmentStarts.fill(-1);
    // -1 means no current peak.
    m_currentPeakBin = -1;
    m_currentFrequency = 0.0f;
    ResetProgress();
}

void CVideoFilter::ReportArea()
{
    if (!m_settings)
        return;
    // Percents are truncated, so an area left edge of 0.335 is reported as 33.
    m_settings->SetAreaOfInterest(ToPercent(m_areaWidth), ToPercent(m_areaHeight),
                                  ToPercent(m_areaLeft), ToPercent(m_areaTop));
    m_settings->SetFontSize(m_fontSize);
    m_settings->RefreshProperties();
}

void CVideoFilter::ReportResultsReady()
{
    if (m_settings)
        m_settings->SetResultsReady(m_resultsReady);
}

CGraphsOverlay& CVideoFilter::Overlay()
{
    CGraphsOverlay::CScales scales;
    scales.frameRate = m_frameRate;
    scales.intervalLow = m_intervalLow;
    scales.intervalHigh = m_intervalHigh;
    scales.progressLow = m_progressLow;
    scales.progressHigh = m_progressHigh;
    // Every call rebinds the overlay to the current drawer, size and scales, so settings changed
    // since the last call take effect.
    m_overlay.SetContext(m_drawingFrame ? m_drawer.get() : &m_idleDrawer, m_width, m_height,
                         m_fontSize, m_alpha, scales);
    return m_overlay;
}

// ---------------------------------------------------------------------------------------------
// Settings operations

void CVideoFilter::SetOverlayDrawn(bool drawn)
{
    Lock lock(m_lock);
    m_overlayDrawn = drawn;
}

void CVideoFilter::SetAreaSize(float widthFraction, float heightFraction)
{
    Lock lock(m_lock);
    m_areaWidth = widthFraction;
    m_areaHeight = heightFraction;
    if (m_areaSelected) {
        RebuildSamplePoints();
        ReallocateHistories();
    }
}

void CVideoFilter::SelectArea(float xFraction, float yFraction)
{
    Lock lock(m_lock);
    // The point given is the area's centre: x 0.5 with width 0.1 puts the left edge at 0.45.
    m_areaLeft = xFraction - m_areaWidth / 2;
    m_areaTop = yFraction - m_areaHeight / 2;
    const bool wasSelected = m_areaSelected;
    m_areaSelected = true;
    RebuildSamplePoints();
    // Only the first selection allocates histories. Moving an already selected area keeps the
    // samples gathered at its old position.
    if (!wasSelected)
        ReallocateHistories();
    ReportArea();
}

void CVideoFilter::ResetArea()
{
    Lock lock(m_lock);
    m_areaWidth = 0.1f;
    m_areaHeight = 0.1f;
    // The sample points are rebuilt at the default 0.1 size before the selection is dropped.
    if (m_areaSelected) {
        RebuildSamplePoints();
        ReallocateHistories();
    }
    m_areaSelected = false;
    ReportArea();
}

void CVideoFilter::SetFrameCount(uint32_t frameCount)
{
    Lock lock(m_lock);
    m_frameCount = frameCount;
    ReallocateHistories();
}

void CVideoFilter::SetFrameRate(uint8_t framesPerSecond)
{
    Lock lock(m_lock);
    m_frameRate = framesPerSecond;
    // The interval's top is half the frame rate, so 30 fps gives 15 Hz.
    m_intervalHigh = framesPerSecond * 0.5f;
    if (m_areaSelected) {
        RebuildSamplePoints();
        ReallocateHistories();
    }
    // The axis must be rebuilt before the bins, because the bins are looked up on the axis.
    BuildFrequencyAxis();
    ComputeIntervalBins();
}

void CVideoFilter::SetSignalGraph(float widthFraction, float heightFraction, int location)
{
    Lock lock(m_lock);
    m_signalGraph = CGraphPlacement::FromLocation(widthFraction, heightFraction, location);
}

void CVideoFilter::SetSpectrumGraph(float widthFraction, float heightFraction, int location)
{
    Lock lock(m_lock);
    m_spectrumGraph = CGraphPlacement::FromLocation(widthFraction, heightFraction, location);
}

void CVideoFilter::SetProgressGraph(float widthFraction, float heightFraction, int location)
{
    Lock lock(m_lock);
    m_progressGraph = CGraphPlacement::FromLocation(widthFraction, heightFraction, location);
}

void CVideoFilter::SetTransparency(int value)
{
    Lock lock(m_lock);
    m_alpha = value / 10.0f;
}

void CVideoFilter::SetFontSize(uint8_t pixels)
{
    Lock lock(m_lock);
    m_fontSize = pixels;
}

// ---------------------------------------------------------------------------------------------
// Results export

bool CVideoFilter::SaveResultsToText(const CString& fileName)
{
    Lock lock(m_lock);
    // Text results stay available after a bitmap save, because only Process and a size change
    // clear m_summaryDrawn.
    if (!m_summaryDrawn) {
        KV_WARNING("No results to save yet: the last frame of the sequence was not processed");
        return false;
    }
    return CResultsExport::WriteText(fileName, m_sequenceFrequency, m_progressLow, m_progressHigh);
}

bool CVideoFilter::SaveResultsToBitmap(const CString& fileName)
{
    Lock lock(m_lock);
    if (!m_resultsReady) {
        KV_WARNING("No summary page to save: the last frame of the sequence was not processed "
                   "since the last save");
        return false;
    }
    if (!CResultsExport::WriteBitmap(fileName, m_snapshot.data(), uint32_t(m_width),
                                     uint32_t(m_height)))
        return false;
    // Clearing the flag allows one bitmap per summary: a second save fails until the last frame is
    // processed again.
    m_resultsReady = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Getters

CVideoFilter::CState CVideoFilter::GetState()
{
    // All fields are copied under a single lock, so the state is consistent.
    Lock lock(m_lock);
    CState state;
    state.width = m_width;
    state.height = m_height;
    state.fontSize = m_fontSize;
    state.frameRate = m_frameRate;
    state.frameCount = m_frameCount;
    state.areaSelected = m_areaSelected;
    state.resultsReady = m_resultsReady;
    state.summaryDrawn = m_summaryDrawn;
    state.areaWidth = m_areaWidth;
    state.areaHeight = m_areaHeight;
    state.areaLeft = m_areaLeft;
    state.areaTop = m_areaTop;
    state.alpha = m_alpha;
    state.intervalLow = m_intervalLow;
    state.intervalHigh = m_intervalHigh;
    state.intervalLowBin = m_intervalLowBin;
    state.intervalHighBin = m_intervalHighBin;
    state.progressLow = m_progressLow;
    state.progressHigh = m_progressHigh;
    state.sequenceFrequency = m_sequenceFrequency;
    state.currentPeakBin = m_currentPeakBin;
    state.currentFrequency = m_currentFrequency;
    state.signalGraph = m_signalGraph;
    state.spectrumGraph = m_spectrumGraph;
    state.progressGraph = m_progressGraph;
    return state;
}

std::vector<CGraphPoint> CVideoFilter::GetProgressPoints()
{
    Lock lock(m_lock);
    return m_progress;
}

std::vector<uint32_t> CVideoFilter::GetSampleOffsets()
{
    Lock lock(m_lock);
    return m_offsets;
}

void CVideoFilter::SetFrameObserver(CFrameObserver* observer)
{
    Lock lock(m_lock);
    m_frameObserver = observer;
}

std::vector<uint8_t> CVideoFilter::GetSignals()
{
    Lock lock(m_lock);
    if (!m_areaSelected)
        return {};
    // This returns a copy of all histories, m_pointCount * m_frameCount bytes, and is empty until
    // an area is selected.
    return m_histories;
}

std::vector<float> CVideoFilter::GetFrequencyAxis()
{
    Lock lock(m_lock);
    return std::vector<float>(m_frequencyAxis.begin(), m_frequencyAxis.end());
}
