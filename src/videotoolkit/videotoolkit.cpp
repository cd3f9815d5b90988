/*
 * Builds and drives the video pipeline: a source (a CFFmpegSource) pushes images into a sample
 * queue, the processing core pops them and runs its frame processors (one transform wrapper per
 * transform, plus gray converters where needed), and the result goes to a window sink or an AVI
 * file sink. SetSource, SetSink, SetTransforms and SetProcessing each close the pipeline first. It
 * is rebuilt lazily: every control call goes through EnsureOpen, and Open creates the queue, opens
 * the source (which reports the size), lets the core derive the final format, opens the sink and
 * starts the core, in that order. Close undoes this queue first, and the toolkit itself is the
 * block allocator the source draws its images from.
 */
#include "videotoolkit/videotoolkit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "shared/trace.h"
#include "videotoolkit/avisink.h"
#include "videotoolkit/processingcore.h"
#include "videotoolkit/rgb2gray.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/transformwrapper.h"
#include "videotoolkit/videosource.h"

using CVI = CVideoToolkitInterface;

namespace {

// Process-wide and atomic; while it is null, OpenWindowSink fails and logs.
std::atomic<CVideoToolkit::WindowSinkFactory> s_windowSinkFactory{nullptr};

// The output file types, in the order GetOutputFileTypes lists them. Both make an AVI sink; the
// second exists for test exports.
struct COutputFileType
{
    const char* description;
    const char* pattern;
};
constexpr COutputFileType kOutputFileTypes[] = {
    {"Video Files", "*.avi;*.mpg;*.mpeg"},
    {"Test Files", "*.avi;*.mpg;*.mpeg"},
};

// Descriptions are compared byte by byte, case-sensitively.
const COutputFileType* FindOutputFileType(const CString& description)
{
    // The first entry with an exactly equal description wins; an unknown description gives null,
    // so EnumCompressors and OpenOutputFile return false.
    for (const COutputFileType& type : kOutputFileTypes)
        if (std::strcmp(type.description, description.c_str()) == 0)
            return &type;
    return nullptr;
}

} // namespace

CVideoToolkit* CreateVideoToolkit()
{
    return new CVideoToolkit;
}

void CVideoToolkit::SetWindowSinkFactory(WindowSinkFactory factory)
{
    s_windowSinkFactory.store(factory);
}

CVideoToolkit::CVideoToolkit() = default;

// Close runs first so the worker and source threads have ended before anything is released; the
// listener is cleared before the release because the source may outlive this toolkit. The pool is
// emptied last.
CVideoToolkit::~CVideoToolkit()
{
    Close();
    if (m_source) {
        m_source->SetListener(nullptr);
        m_source->Release();
        m_source = nullptr;
    }
    if (m_sink) {
        m_sink->Release();
        m_sink = nullptr;
    }
    if (m_core) {
        m_core->Release();
        m_core = nullptr;
    }
    m_pool.FreeAll();
}

// Pairs with CreateVideoToolkit; the object must not be used afterwards.
void CVideoToolkit::Destroy()
{
    delete this;
}

bool CVideoToolkit::OpenSource(const CString& name, CSourceOptions* options)
{
    // The toolkit is passed as the allocator, so it must outlive every image this source pushes;
    // SetSource takes its own reference. This always returns true: a bad name only shows when Open
    // fails.
    CSource* source = new CFFmpegSource(name, options, this);
    SetSource(source);
    return true;
}

bool CVideoToolkit::EnumCaptureDevices(std::vector<CString>& names)
{
    return CFFmpegSource::EnumCaptureDevices(names);
}

CVideoToolkit::CSourceOptions* CVideoToolkit::CreateSourceOptions(const CString&)
{
    return new CFFmpegSource::COptions;
}

void CVideoToolkit::SetTransforms(const std::vector<CTransform*>& transforms)
{
    // An empty list leaves the previous core in place, and so does a null transform, though the
    // pipeline has been closed in both cases.
    Close();
    if (transforms.empty())
        return;
    for (CTransform* transform : transforms)
        KV_CHECK(transform != nullptr, return );

    // Each wrapper is held here until the core has taken its own reference.
    std::vector<CFrameProcessor*> processors;
    // Each wrapper gets a reference here, held until the loop at the end releases it after
    // CProcessingCore has been built with it.
    auto append = [&](const CString& input, const CString& output, CTransform* transform) {
        CFrameProcessor* wrapper = CreateTransformWrapper(input, output, transform);
        wrapper->AddRef();
        processors.push_back(wrapper);
    };

    CString slot(kInputSlot);
    for (size_t i = 0; i < transforms.size(); ++i) {
        CTransform* transform = transforms[i];
        if (i > 0) {
            CTransform* previous = transforms[i - 1];
            // A gray converter goes between a transform with colour output and one with gray
            // input. Example: [A (RGB out, not in place), B (gray in)] gives input slot to A's
            // name, A's name to the kGrayConverterSlot name formatted with 1, then that slot to B.
            if (previous->GetOutputFormat() != pfGray && transform->GetInputFormat() == pfGray) {
                const CString converterSlot = CString::Formatted(kGrayConverterSlot, int(i));
                CTransform* converter = CreateRGB2GrayTransform(previous->GetOutputFormat(),
                                                                previous->GetOutputPrecision());
                // Without a converter (logged) the next wrapper refuses the colour image when
                // the pipeline opens, so the chain is still built as it stands.
                if (converter) {
                    append(slot, converterSlot, converter);
                    slot = converterSlot;
                }
            }
        }
        // An in-place transform writes into the slot it reads, so the slot name carries on; any
        // other writes into a slot named after the transform, and the last such slot becomes the
        // final slot.
        const CString output = transform->SupportsMode(tmInPlace) ? slot : transform->GetName();
        append(slot, output, transform);
        slot = output;
    }

    // The pipeline's input format and precision are those of the first transform; the source is
    // later opened to produce them.
    SetProcessing(transforms.front()->GetInputFormat(), transforms.front()->GetInputPrecision(),
                  kInputSlot, slot, processors);
    for (CFrameProcessor* processor : processors)
        processor->Release();
}

CVideoToolkit::CFrameProcessor* CVideoToolkit::CreateTransformWrapper(const CString& inputSlot,
                                                                      const CString& outputSlot,
                                                                      CTransform* transform)
{
    return new CTransformWrapper(inputSlot, outputSlot, transform);
}

bool CVideoToolkit::SetProcessing(CImageFormat inputFormat, CPrecision inputPrecision,
                                  const CString& inputSlot, const CString& finalSlot,
                                  const std::vector<CFrameProcessor*>& processors)
{
    Close();
    for (CFrameProcessor* processor : processors)
        KV_CHECK(processor != nullptr, return false);
    // The new core gets its reference before the old one is released.
    auto* core =
        new CProcessingCore(this, inputFormat, inputPrecision, inputSlot, finalSlot, processors);
    core->AddRef();
    if (m_core)
        m_core->Release();
    m_core = core;
    return true;
}

bool CVideoToolkit::OpenWindowSink(QWidget* window, const CWindowRect* rect,
                                   SmallPicture smallPicture)
{
    const WindowSinkFactory factory = s_windowSinkFactory.load();
    if (!factory) {
        KV_ERROR("No window sink factory is installed.");
        return false;
    }
    CWindowSinkIface* sink = factory(window, rect, smallPicture);
    if (!sink)
        return false; // logged by the factory
    SetSink(sink);
    return true;
}

CWindowSinkIface* CVideoToolkit::GetWindowSink()
{
    // Null when the sink is an AVI sink or there is none, so the window calls below then do
    // nothing or return false.
    return dynamic_cast<CWindowSinkIface*>(m_sink);
}

void CVideoToolkit::SetWindowRect(const CWindowRect* rect)
{
    if (CWindowSinkIface* sink = GetWindowSink())
        sink->SetWindowRect(rect);
}

bool CVideoToolkit::PaintWindow()
{
    CWindowSinkIface* sink = GetWindowSink();
    if (!sink)
        return false;
    sink->PaintWindow();
    return true;
}

bool CVideoToolkit::PaintBorders()
{
    CWindowSinkIface* sink = GetWindowSink();
    return sink && sink->PaintBorders();
}

void CVideoToolkit::GetOutputFileTypes(std::vector<CFileType>& types)
{
    // Appends to the list without clearing it.
    for (const COutputFileType& type : kOutputFileTypes)
        types.emplace_back(type.description, type.pattern);
}

bool CVideoToolkit::EnumCompressors(const CString& typeDescription, std::vector<CString>& names)
{
    if (!FindOutputFileType(typeDescription))
        return false;
    return CAviSink::EnumCompressors(names);
}

bool CVideoToolkit::OpenOutputFile(const CString& typeDescription, const CString& fileName,
                                   const CString& compressorName)
{
    if (!FindOutputFileType(typeDescription))
        return false;
    CSink* sink = CAviSink::Create(fileName, compressorName);
    if (!sink)
        return false;
    SetSink(sink);
    return true;
}

bool CVideoToolkit::IsLive()
{
    return m_source && m_source->IsLive();
}

bool CVideoToolkit::Run()
{
    // The first control call builds the pipeline; when that fails, the getters below return their
    // defaults (-1, 0.0, 1.0).
    if (!EnsureOpen())
        return false;
    // The core's frame time restarts before the source starts pushing again.
    m_core->ResetFrameTime();
    return m_source->Run();
}

bool CVideoToolkit::Pause()
{
    if (!EnsureOpen())
        return false;
    return m_source->Pause();
}

double CVideoToolkit::GetRate()
{
    if (!EnsureOpen())
        return 1.0;
    return m_sink->GetRate();
}

bool CVideoToolkit::SetRate(double rate)
{
    if (!EnsureOpen())
        return false;
    return m_sink->SetRate(rate);
}

int32_t CVideoToolkit::GetDuration()
{
    if (!EnsureOpen())
        return -1;
    return m_source->GetDuration();
}

int32_t CVideoToolkit::GetPosition()
{
    if (!EnsureOpen())
        return -1;
    return m_source->GetPosition();
}

void CVideoToolkit::SetPosition(int32_t frames, PositionMode mode)
{
    if (EnsureOpen())
        m_source->SetPosition(frames, mode);
}

double CVideoToolkit::GetFrameRate()
{
    if (!EnsureOpen())
        return 0.0;
    return ReducedFrameRate();
}

double CVideoToolkit::ReducedFrameRate()
{
    // The source keeps one frame in 2^n (at most 2^62) but reports the rate of the file; the sink's
    // pacing and the analysis's time axis need the rate of the frames that actually come.
    return std::ldexp(m_source->GetFrameRate(), -int(std::min<uint32_t>(m_openReduction, 62)));
}

void CVideoToolkit::SetListener(CVideoToolkitListener* listener)
{
    m_listener = listener;
}

void CVideoToolkit::GetWaitHandles(std::vector<Platform::CWaitable*>& handles)
{
    if (m_source)
        m_source->GetWaitHandles(handles);
}

void CVideoToolkit::ProcessEvents(Platform::CWaitable* signalled)
{
    if (m_source)
        m_source->ProcessEvents(signalled);
}

bool CVideoToolkit::GetCursorPosition(double& x, double& y)
{
    CWindowSinkIface* sink = GetWindowSink();
    return sink && sink->GetCursorPosition(x, y);
}

void CVideoToolkit::SetFrameRateReduction(uint32_t n)
{
    // Like keep-all-frames and the queue capacity, this takes effect at the next Open.
    m_frameRateReduction = n;
}

void CVideoToolkit::SetKeepAllFrames(bool keepAllFrames)
{
    m_keepAllFrames = keepAllFrames;
}

void CVideoToolkit::SetQueueCapacity(uint32_t capacity)
{
    m_queueCapacity = capacity;
}

double CVideoToolkit::GetFrameTime()
{
    return m_core ? m_core->GetFrameTime() : 0.0;
}

void CVideoToolkit::SetSource(CSource* source)
{
    Close();
    // The new source is referenced before the old one is released, so passing the current source
    // again does not destroy it.
    if (source)
        source->AddRef();
    if (m_source) {
        // The old source may live on with another holder: it must not call back into us.
        m_source->SetListener(nullptr);
        m_source->Release();
    }
    m_source = source;
    if (m_source)
        m_source->SetListener(this);
}

void CVideoToolkit::SetSink(CSink* sink)
{
    Close();
    if (sink)
        sink->AddRef();
    if (m_sink)
        m_sink->Release();
    m_sink = sink;
}

CVideoToolkit::CSource* CVideoToolkit::GetSource()
{
    return m_source;
}

CVideoToolkit::CSink* CVideoToolkit::GetSink()
{
    return m_sink;
}

void* CVideoToolkit::Allocate(size_t size)
{
    return m_pool.Allocate(size);
}

void CVideoToolkit::Free(void* block, size_t size)
{
    m_pool.Free(block, size);
}

void CVideoToolkit::OnEndOfVideo()
{
    // The source has stopped pushing; the last samples may still be on their way through the
    // worker, and the listener expects every frame to have been processed.
    if (m_queue && m_queue->WaitUntilEmpty() == CVideoToolkitAux::CSampleQueue::WaitResult::Failed)
        KV_WARNING("The end of the video was reported before the queue could be drained.");
    if (m_listener)
        m_listener->OnEndOfVideo();
}

bool CVideoToolkit::EnsureOpen()
{
    // A failed Open is retried on every control call until it succeeds.
    if (!m_opened)
        Open();
    return m_opened;
}

bool CVideoToolkit::Open()
{
    Close();
    if (!m_source || !m_core || !m_sink)
        return false;

    // Keep-all-frames makes the source's Push wait for room; live mode lets the queue throw
    // samples away.
    m_queue = std::make_unique<CSampleQueue>(m_keepAllFrames ? CSampleQueue::Mode::KeepAllFrames
                                                             : CSampleQueue::Mode::Live,
                                             m_queueCapacity);
    // Passed before the source's Open because the source reads it there; the copy in
    // m_openReduction keeps ReducedFrameRate consistent with it.
    m_source->SetFrameRateReduction(m_frameRateReduction);
    m_openReduction = m_frameRateReduction;

    uint32_t width = 0;
    uint32_t height = 0;
    // The source reports the size it delivers; Prepare turns it into the format, precision and
    // size the sink must accept.
    if (!m_source->Open(m_queue.get(), m_core->GetInputFormat(), m_core->GetInputPrecision(), width,
                        height)) {
        Close();
        return false;
    }

    CImageFormat finalFormat = pfRGB;
    CPrecision finalPrecision = ppUInt8;
    uint32_t finalWidth = 0;
    uint32_t finalHeight = 0;
    if (!m_core->Prepare(width, height, finalFormat, finalPrecision, finalWidth, finalHeight)) {
        Close();
        return false;
    }

    // The sink gets the reduced rate before it opens, since its pacing needs it.
    m_sink->SetFrameRate(ReducedFrameRate());
    if (!m_sink->Open(finalFormat, finalPrecision, finalWidth, finalHeight)) {
        Close();
        return false;
    }

    // The worker starts only once source and sink are open, and m_opened is set last, so a failure
    // on the way leaves it false after Close.
    m_core->Start(m_queue.get(), m_sink);
    m_opened = true;
    return true;
}

void CVideoToolkit::Close()
{
    // Cleared before anything else so EnsureOpen rebuilds next time; with no queue nothing was
    // opened, since Open creates the queue before anything else.
    m_opened = false;
    if (!m_queue)
        return;
    // The queue stops first so that a worker blocked in Pop, and a source blocked in a
    // keep-all-frames Push, wake up; the source closes only after the worker has ended.
    m_queue->Stop();
    if (m_core)
        m_core->Stop();
    if (m_source)
        m_source->Close();
    if (m_sink)
        m_sink->Close();
    m_queue.reset();
    // The pool is emptied only after the queue is gone and every component has been closed.
    m_pool.FreeAll();
}
