// CVideoToolkit::CProcessingCore: the worker thread that pops samples from the sample queue, runs
// the frame processors over a frame holding each sample and hands the image of the final slot to
// the sink. Control (construction, Prepare, Start, Stop, ResetFrameTime) comes from one thread, the
// one that opens and closes the pipeline.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "videotoolkit/videotoolkit.h"

class CVideoToolkit::CProcessingCore final : public CCountableObject
{
public:
    using CImage = CVideoToolkitInterface::CImage;
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;
    using CFrameProcessor = CVideoToolkitInterface::CFrameProcessor;

    // Adds a reference to every processor.
    CProcessingCore(CBlockAllocatorInterface* allocator, CImageFormat inputFormat,
                    CPrecision inputPrecision, const CString& inputSlot, const CString& finalSlot,
                    const std::vector<CFrameProcessor*>& processors);
    // The worker must have been stopped (logged otherwise, and then stopped here).
    ~CProcessingCore() override;

    // The preparation pass: runs every processor's Prepare on a frame holding an uninitialised
    // input image of this size, and reports the final slot's image format and size. False (logged)
    // when a processor fails or the final slot is missing.
    bool Prepare(uint32_t inputWidth, uint32_t inputHeight, CImageFormat& finalFormat,
                 CPrecision& finalPrecision, uint32_t& finalWidth, uint32_t& finalHeight);

    // Starts the worker thread ("worker") on this queue and sink (neither counted). Returns when
    // the thread runs; true at once, changing nothing, when a worker already runs.
    bool Start(CVideoToolkitAux::CSampleQueue* queue, CVideoToolkitAux::CSink* sink);
    // Waits for the worker to end. The caller first stops the queue so that Pop returns false.
    void Stop();
    bool IsRunning() const { return m_worker.joinable(); }

    // Smoothed interval between the ends of consecutive samples, in seconds (0.0 before two samples
    // finished). Safe from any thread.
    double GetFrameTime() const { return m_frameTime.load(std::memory_order_relaxed); }
    void ResetFrameTime();

    CImageFormat GetInputFormat() const { return m_inputFormat; }
    CPrecision GetInputPrecision() const { return m_inputPrecision; }

    // Runs the processors over one sample and delivers the final image; false when the sample was
    // dropped (logged). Worker thread only (public so that a test can drive one frame).
    bool ProcessFrame(CImage* image, uint32_t frameNumber);

    // The smoothing rule: the next smoothed frame time given the current one and a new interval.
    static double SmoothFrameTime(double current, double interval);

    // Folds the end of one sample, at performance-counter value now, into the frame time: the first
    // end only records the time, the second sets the raw interval, later ones blend it in. Worker
    // thread only (public so that a test can feed it counter values).
    void RecordSampleEnd(int64_t now, int64_t frequency);

private:
    void WorkerLoop();

    CBlockAllocatorInterface* const m_allocator; // not counted
    const CImageFormat m_inputFormat;
    const CPrecision m_inputPrecision;
    const CString m_inputSlot;
    const CString m_finalSlot;
    const std::vector<CFrameProcessor*> m_processors; // one reference each

    // Set by Start before the worker runs; read by the worker only.
    CVideoToolkitAux::CSampleQueue* m_queue = nullptr;
    CVideoToolkitAux::CSink* m_sink = nullptr;
    // Started and joined by the control thread.
    std::thread m_worker;

    // Written by the worker, reset by the control thread, read by anyone: atomics.
    std::atomic<int64_t> m_lastFinished{0}; // performance counter, 0 before the first sample
    std::atomic<double> m_frameTime{0.0};
};
