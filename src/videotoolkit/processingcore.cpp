/*
 * Runs a chain of frame processors over video samples on one worker thread. Prepare makes a
 * throwaway frame holding an input image of the given size, runs each processor's Prepare on it
 * and reads the final slot's image to report the output shape. Start launches the worker, which
 * pops each sample, runs every processor's Process on a fresh frame, hands the final slot's image
 * to the sink and then updates the smoothed frame time. Stop only joins the thread, so the queue
 * must already be stopped. The processors stay referenced for the core's whole life.
 */
#include "videotoolkit/processingcore.h"

#include <future>
#include <system_error>

#include "platform/perfcounter.h"
#include "platform/thread.h"
#include "shared/trace.h"
#include "videotoolkit/frame.h"

using CVI = CVideoToolkitInterface;

namespace {

// Weight of the newest interval in the smoothed frame time.
constexpr double kSmoothing = 0.95;

} // namespace

CVideoToolkit::CProcessingCore::CProcessingCore(CBlockAllocatorInterface* allocator,
                                                CImageFormat inputFormat, CPrecision inputPrecision,
                                                const CString& inputSlot, const CString& finalSlot,
                                                const std::vector<CFrameProcessor*>& processors)
    : m_allocator(allocator), m_inputFormat(inputFormat), m_inputPrecision(inputPrecision),
      m_inputSlot(inputSlot), m_finalSlot(finalSlot), m_processors(processors)
{
    // Null entries stay in the list; they are skipped here and make Prepare and ProcessFrame fail,
    // logging an empty name.
    for (CFrameProcessor* processor : m_processors)
        if (processor)
            processor->AddRef();
}

CVideoToolkit::CProcessingCore::~CProcessingCore()
{
    if (m_worker.joinable()) {
        KV_ERROR("Assertion failed: Worker == NULL");
        // Joining is the only safe way out; the thread still uses this object.
        m_worker.join();
    }
    for (CFrameProcessor* processor : m_processors)
        if (processor)
            processor->Release();
}

bool CVideoToolkit::CProcessingCore::Prepare(uint32_t inputWidth, uint32_t inputHeight,
                                             CImageFormat& finalFormat, CPrecision& finalPrecision,
                                             uint32_t& finalWidth, uint32_t& finalHeight)
{
    CFrame frame(m_allocator, CFrame::kPreparationFrameNumber);
    CImage* input = frame.CreateImage(m_inputFormat, m_inputPrecision, inputWidth, inputHeight);
    if (!input)
        return false; // logged by the image factory
    frame.SetImage(m_inputSlot, input);
    // When the frame did not keep the image, nobody holds a reference to it. AddRef then Release
    // takes its count from 0 to 1 and back to 0, which hands it back to the allocator.
    if (frame.GetImage(m_inputSlot) != input) {
        input->AddRef();
        input->Release();
        return false;
    }

    // Processors run in list order, so each one sees the slots filled by those before it; the
    // first failure ends the pass.
    for (CFrameProcessor* processor : m_processors) {
        if (!processor || !processor->Prepare(frame)) {
            KV_ERROR("Frame processor `" << (processor ? processor->GetName().c_str() : "")
                                         << "' has failed.");
            return false;
        }
    }

    CImage* finalImage = frame.GetImage(m_finalSlot);
    if (!finalImage) {
        KV_ERROR("Missing final frame slot `" << m_finalSlot.c_str() << "'.");
        return false;
    }
    finalFormat = finalImage->GetFormat();
    finalPrecision = finalImage->GetPrecision();
    finalWidth = finalImage->GetWidth();
    finalHeight = finalImage->GetHeight();
    return true;
}

bool CVideoToolkit::CProcessingCore::Start(CVideoToolkitAux::CSampleQueue* queue,
                                           CVideoToolkitAux::CSink* sink)
{
    // A second Start while the worker runs keeps the old queue and sink; the new ones are ignored.
    if (m_worker.joinable())
        return true;
    // Both are set before the thread is created, so the worker sees them from its first
    // instruction.
    m_queue = queue;
    m_sink = sink;

    // The promise's shared state outlives whichever side finishes with it last, so the worker may
    // still be leaving set_value when Start returns.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    try {
        m_worker = std::thread([this, signal = std::move(started)]() mutable {
            Platform::SetCurrentThreadName("worker");
            signal.set_value();
            WorkerLoop();
        });
    } catch (const std::system_error&) {
        KV_ERROR("Cannot start worker thread.");
        return false;
    }
    // Waits until the worker has named itself and is about to enter its loop.
    running.wait();
    return true;
}

void CVideoToolkit::CProcessingCore::Stop()
{
    if (m_worker.joinable())
        m_worker.join();
}

void CVideoToolkit::CProcessingCore::ResetFrameTime()
{
    // With the last end cleared, the next sample end only records its time, so the frame time
    // stays 0.0 until two more samples have finished.
    m_lastFinished.store(0, std::memory_order_relaxed);
    m_frameTime.store(0.0, std::memory_order_relaxed);
}

double CVideoToolkit::CProcessingCore::SmoothFrameTime(double current, double interval)
{
    // A current value of 0.0 means nothing has been smoothed yet, so the first interval is taken
    // as it is. Otherwise the new interval weighs 0.05: current 0.040 and interval 0.050 give
    // 0.0025 + 0.038 = 0.0405.
    if (current > 0.0)
        return (1.0 - kSmoothing) * interval + kSmoothing * current;
    return interval;
}

void CVideoToolkit::CProcessingCore::RecordSampleEnd(int64_t now, int64_t frequency)
{
    const int64_t last = m_lastFinished.load(std::memory_order_relaxed);
    // At a frequency of 1000000, last 2000000 and now 2040000 give an interval of 0.04 s.
    if (last > 0) {
        const double interval = double(now - last) / double(frequency);
        m_frameTime.store(SmoothFrameTime(m_frameTime.load(std::memory_order_relaxed), interval),
                          std::memory_order_relaxed);
    }
    m_lastFinished.store(now, std::memory_order_relaxed);
}

void CVideoToolkit::CProcessingCore::WorkerLoop()
{
    const int64_t frequency = Platform::QueryPerformanceFrequency();
    CImage* image = nullptr;
    uint32_t frameNumber = 0;
    // Pop hands over the queue's reference, which is released whatever ProcessFrame returns.
    while (m_queue->Pop(image, frameNumber)) {
        ProcessFrame(image, frameNumber); // a failed sample is logged and does not stop the loop
        image->Release();
        image = nullptr;
        // The time is taken after each popped sample, failed ones included, so dropped frames
        // count in the frame time.
        RecordSampleEnd(Platform::QueryPerformanceCounter(), frequency);
    }
    if (image)
        image->Release();
}

bool CVideoToolkit::CProcessingCore::ProcessFrame(CImage* image, uint32_t frameNumber)
{
    KV_INFO("frame " << frameNumber);
    CFrame frame(m_allocator, frameNumber);
    frame.SetImage(m_inputSlot, image);

    for (CFrameProcessor* processor : m_processors) {
        if (!processor || !processor->Process(frame)) {
            KV_ERROR("Frame processor `" << (processor ? processor->GetName().c_str() : "")
                                         << "' has failed.");
            return false;
        }
    }

    CImage* finalImage = frame.GetImage(m_finalSlot);
    if (!finalImage) {
        KV_ERROR("Missing final frame slot `" << m_finalSlot.c_str() << "'.");
        return false;
    }
    // Without a sink the processors still run and the sample counts as processed.
    if (m_sink)
        m_sink->Deliver(finalImage, frameNumber);
    return true;
}
