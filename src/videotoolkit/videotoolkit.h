// CVideoToolkit: the pipeline object, the one object through which the rest of the program uses the
// video pipeline. Its owner gives it a source, transforms and a sink, then drives it (run, pause,
// seek, rate, duration, position, frame rate). Opening assembles source -> sample queue ->
// processing core -> sink; the toolkit owns the block pool that all images come from and passes
// the source's end-of-video report on after the last frame has been processed.
//
//     CVideoToolkitPtr toolkit(CreateVideoToolkit());
//     toolkit->SetFrameRateReduction(0);
//     toolkit->OpenSource("clip.avi", nullptr);
//     toolkit->SetTransforms({analyser});
//     toolkit->OpenOutputFile("Video Files", "out.avi", "mjpeg");
//     toolkit->Run();                       // opens the pipeline on first use
//     ... wait on GetWaitHandles, call ProcessEvents; the listener hears OnEndOfVideo
//
// Every setter of source, sink, transforms or processing closes the pipeline; the next control
// operation opens it again with the current settings (queue capacity, keep-all-frames, frame-rate
// reduction take effect then). When opening fails the control operations return fallback values
// (false, -1, 0.0 or 1.0); the reason has been logged by the source, core or sink.
//
// Threads: the owner calls the toolkit from one thread (the GUI thread). OnEndOfVideo arrives on
// the thread that calls ProcessEvents and blocks it until the worker has drained the queue. The
// block pool is the only toolkit data the source, the worker and the GUI thread share; it locks
// itself. Close (and every setter) must not be called from the worker or the source's thread.
//
// The classes that implement the pipeline's interfaces are nested in it; each is defined in its
// own header:
//   CImageImplementation  image.h           CFrame           frame.h
//   CSampleQueue          samplequeue.h     CTransformWrapper transformwrapper.h
//   CProcessingCore       processingcore.h
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/kernelobjects.h"
#include "shared/cstring.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/videotoolkitaux.h"
#include "videotoolkit/windowsinkiface.h"

class QWidget;

// Told when the video has ended and its last frame has been processed.
class CVideoToolkitListener
{
public:
    virtual void OnEndOfVideo() = 0;

protected:
    ~CVideoToolkitListener() = default;
};

class CVideoToolkit : public CVideoToolkitAux,
                      public CBlockAllocatorInterface,
                      public CVideoToolkitAux::CSourceListener
{
public:
    class CImageImplementation;
    class CFrame;
    class CSampleQueue;
    class CTransformWrapper;
    class CProcessingCore;

    using CTransform = CVideoToolkitInterface::CTransform;
    using CFrameProcessor = CVideoToolkitInterface::CFrameProcessor;
    using CSourceOptions = CVideoToolkitInterface::CSourceOptions;
    using CSource = CVideoToolkitAux::CSource;
    using CSink = CVideoToolkitAux::CSink;
    using PositionMode = CVideoToolkitInterface::PositionMode;
    // (description, file name pattern) of an output file type.
    using CFileType = std::pair<CString, CString>;

    // Whether a window sink stretches a picture smaller than its area.
    enum class SmallPicture
    {
        KeepSize,
        Stretch,
    };

    // Makes the window sink for OpenWindowSink (count 0), or null. The widget library installs one
    // (InstallWindowSinkFactory, windowsinkfactory.h); without it OpenWindowSink fails.
    using WindowSinkFactory = CWindowSinkIface* (*)(QWidget* window, const CWindowRect* rect,
                                                    SmallPicture smallPicture);
    static void SetWindowSinkFactory(WindowSinkFactory factory);

    // The names of the slot the source's image is stored in and of an inserted gray converter.
    static constexpr const char* kInputSlot = "Processing Core Input";
    static constexpr const char* kGrayConverterSlot = "RGB grayscale convertor %d";

    CVideoToolkit();
    CVideoToolkit(const CVideoToolkit&) = delete;
    CVideoToolkit& operator=(const CVideoToolkit&) = delete;

    // The operations, in slot order.
    // 1. Deletes the toolkit (through its destructor).
    virtual void Destroy();
    // 2. A new file or device source with the toolkit's pool, installed with SetSource.
    virtual bool OpenSource(const CString& name, CSourceOptions* options);
    // 3. Appends "dv:" + friendly name of every capture device.
    virtual bool EnumCaptureDevices(std::vector<CString>& names);
    // 4. New source options (count 0); the name is not used.
    virtual CSourceOptions* CreateSourceOptions(const CString& name);
    // 5. Builds the frame-processor chain, inserting gray converters where a gray input follows a
    // colour output. An empty list only closes the pipeline.
    virtual void SetTransforms(const std::vector<CTransform*>& transforms);
    // 6. A new transform wrapper (count 0).
    virtual CFrameProcessor* CreateTransformWrapper(const CString& inputSlot,
                                                    const CString& outputSlot,
                                                    CTransform* transform);
    // 7. Closes the pipeline and replaces the processing core.
    virtual bool SetProcessing(CImageFormat inputFormat, CPrecision inputPrecision,
                               const CString& inputSlot, const CString& finalSlot,
                               const std::vector<CFrameProcessor*>& processors);
    // 8. A window sink on window (in rect, or the whole window when null), installed with SetSink.
    virtual bool OpenWindowSink(QWidget* window, const CWindowRect* rect,
                                SmallPicture smallPicture);
    // 9-11. Forwarded to a window sink; nothing (false) for other sinks.
    virtual void SetWindowRect(const CWindowRect* rect);
    virtual bool PaintWindow();
    virtual bool PaintBorders();
    // 12. Appends the (description, pattern) of every output file type.
    virtual void GetOutputFileTypes(std::vector<CFileType>& types);
    // 13. The compressors of the output file type with this description; false for an unknown one.
    virtual bool EnumCompressors(const CString& typeDescription, std::vector<CString>& names);
    // 14. The sink of that output file type, installed with SetSink.
    virtual bool OpenOutputFile(const CString& typeDescription, const CString& fileName,
                                const CString& compressorName);
    // 15. The source's IsLive; false without a source.
    virtual bool IsLive();
    // 16-23. Open the pipeline when it is closed, then ask the source or sink; fallbacks when the
    // pipeline cannot open: false, 1.0 (GetRate), -1 (GetDuration, GetPosition), 0.0 (frame rate).
    // GetFrameRate is the rate of the frames that come through: the source's rate divided by 2^n
    // for a frame-rate reduction n (the sink is paced at that rate too).
    virtual bool Run();
    virtual bool Pause();
    virtual double GetRate();
    virtual bool SetRate(double rate);
    virtual int32_t GetDuration();
    virtual int32_t GetPosition();
    virtual void SetPosition(int32_t frames, PositionMode mode);
    virtual double GetFrameRate();
    // 24. Not counted; may be null.
    virtual void SetListener(CVideoToolkitListener* listener);
    // 25-26. The source's; nothing without a source.
    virtual void GetWaitHandles(std::vector<Platform::CWaitable*>& handles);
    virtual void ProcessEvents(Platform::CWaitable* signalled);
    // 27. Forwarded to a window sink; false (outputs untouched) for other sinks.
    virtual bool GetCursorPosition(double& x, double& y);
    // 28-30. Stored; used at the next opening.
    virtual void SetFrameRateReduction(uint32_t n);
    virtual void SetKeepAllFrames(bool keepAllFrames);
    virtual void SetQueueCapacity(uint32_t capacity);
    // 31. The core's smoothed frame time in seconds; 0.0 without a core.
    virtual double GetFrameTime();
    // 32-33. Close the pipeline and replace (the toolkit keeps one reference; null removes).
    virtual void SetSource(CSource* source);
    virtual void SetSink(CSink* sink);
    // 34-35. No reference added.
    virtual CSource* GetSource();
    virtual CSink* GetSink();

    // CBlockAllocatorInterface: the pool.
    void* Allocate(size_t size) override;
    void Free(void* block, size_t size) override;

    // CSourceListener: waits until the worker has processed every queued sample, then tells the
    // listener (when one is set).
    void OnEndOfVideo() override;

    // For tests and diagnostics.
    bool IsOpened() const { return m_opened; }
    CProcessingCore* GetProcessingCore() const { return m_core; }
    const CBlockPool& GetBlockPool() const { return m_pool; }
    uint32_t GetQueueCapacity() const { return m_queueCapacity; }
    // The queue of the open pipeline, or null.
    CSampleQueue* GetSampleQueue() const { return m_queue.get(); }

protected:
    // 36. Closes the pipeline, releases source, sink and core, frees the pool.
    virtual ~CVideoToolkit();

private:
    // Assembles the pipeline (closing it first); leaves it closed when any step fails.
    bool Open();
    // Safe at any time: stops the queue, joins the worker, closes source and sink, frees the pool.
    void Close();
    bool EnsureOpen();
    CWindowSinkIface* GetWindowSink();
    // The source's frame rate divided by 2^(the reduction the pipeline was opened with).
    double ReducedFrameRate();

    // Shared with the source and worker threads; locks itself. Declared first so that it goes
    // last, after everything that may still hold its images.
    CBlockPool m_pool;
    // All fields below: the owner's thread only.
    uint32_t m_frameRateReduction = 0;
    uint32_t m_openReduction = 0; // the reduction of the open (or last opened) pipeline
    bool m_keepAllFrames = true;
    uint32_t m_queueCapacity = 1;
    CVideoToolkitListener* m_listener = nullptr; // not counted
    CSource* m_source = nullptr;                 // one reference
    CSink* m_sink = nullptr;                     // one reference
    CProcessingCore* m_core = nullptr;           // one reference
    std::unique_ptr<CSampleQueue> m_queue;       // only while open
    bool m_opened = false;
};

// Destroys a toolkit through Destroy.
struct CVideoToolkitDeleter
{
    void operator()(CVideoToolkit* toolkit) const
    {
        if (toolkit)
            toolkit->Destroy();
    }
};
using CVideoToolkitPtr = std::unique_ptr<CVideoToolkit, CVideoToolkitDeleter>;

// A new toolkit; its owner destroys it with Destroy.
CVideoToolkit* CreateVideoToolkit();
