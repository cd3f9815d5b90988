// CFFmpegSource: the video source of the pipeline. It turns a video file, a capture device
// ("dv:" + the device's friendly name) or a network stream into images with frame numbers, pushed
// into the sample queue from a delivery thread of its own ("source"); while a file runs, a second
// thread ("convert") converts and pushes the frames the delivery thread decodes, in order.
//
// States: paused (after Open) and running. While running, frames are decoded, converted to the
// requested layout and pushed as fast as the queue takes them; pacing is the sink's business. While
// paused nothing is pushed, except that a seek delivers the frame it lands on, so the picture shown
// follows the position. When a file ends, the event from GetWaitHandles is signalled; the owner
// then calls ProcessEvents, which pauses and tells the listener.
//
// Threads: every control call (Open, Close, Run, Pause, SetPosition, the getters, ProcessEvents)
// comes from one thread, the GUI thread. Pause and SetPosition return once the delivery thread has
// done what they asked: after Pause no more samples are pushed; after SetPosition(k) the next
// sample pushed is frame k; the end of a file is reported once its last frame is in the queue.
// Close must not run while a thread of the source is blocked in a keep-all-frames Push that nobody
// will serve: the owner stops the queue first (the toolkit does), which makes that Push return.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernelobjects.h"
#include "videotoolkit/ffmpegdecoder.h"
#include "videotoolkit/videotoolkitaux.h"

class CFFmpegSource final : public CVideoToolkitAux::CSource
{
public:
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;
    using PositionMode = CVideoToolkitInterface::PositionMode;

    // Options of the source (count 0 when created).
    class COptions final : public CVideoToolkitInterface::CSourceOptions
    {
    public:
        // Skip the extra processing step that one camera model needs.
        void SetSkipDeviceFilters(bool skip) { m_skipDeviceFilters = skip; }
        bool GetSkipDeviceFilters() const { return m_skipDeviceFilters; }
        // A setting hook that nothing implements; logs "Not implemented.".
        void SetParameter(uint32_t value);

    private:
        bool m_skipDeviceFilters = false;
    };

    // options: a COptions (one reference is kept); any other object or none gives default options.
    // allocator: where the images come from; it must outlive every image the source pushes.
    CFFmpegSource(const CString& name, CVideoToolkitInterface::CSourceOptions* options,
                  CBlockAllocatorInterface* allocator);
    ~CFFmpegSource() override;

    // Appends "dv:" + the friendly name of every video capture device not yet in the list.
    static bool EnumCaptureDevices(std::vector<CString>& names);
    // Whether a source name stands for a live source: a capture device ("dv:" + its name) or a
    // stream address with a scheme ("rtsp://host/stream", "udp://...", "http://..."). Any other
    // name, and every name of an existing file, is a file: "take:2.avi", "/data/rec 10:30.avi".
    static bool IsLiveName(const CString& name);
    // A frame count or number as the 32-bit interface gives it: larger values saturate.
    static int32_t ToFrameCount32(int64_t frames);
    // Whether a device name is the camera model whose vendor processing step exists
    // ("sony.*xcd-x710cr", case ignored).
    static bool IsDeviceWithSpecificFilters(const CString& deviceName);

    const CString& GetName() const { return m_name; }
    COptions* GetOptions() const { return m_options; }

    bool IsLive() override;
    void SetListener(CVideoToolkitAux::CSourceListener* listener) override;
    void GetWaitHandles(std::vector<Platform::CWaitable*>& handles) override;
    void ProcessEvents(Platform::CWaitable* signalled) override;
    bool Open(CVideoToolkitAux::CSampleQueue* target, CImageFormat format, CPrecision precision,
              uint32_t& width, uint32_t& height) override;
    void Close() override;
    bool Run() override;
    bool Pause() override;
    int32_t GetDuration() override;
    double GetFrameRate() override;
    int32_t GetPosition() override;
    void SetPosition(int32_t frames, PositionMode mode) override;
    void SetFrameRateReduction(uint32_t n) override;

    // Decoder threads for the next Open; 0 (the default) lets FFmpeg choose.
    void SetDecoderThreadCount(int count) { m_decoderThreads = count; }

    // Samples that a live-mode queue threw away since Open.
    uint64_t GetDroppedCount();

    // For a consumer that reads known pixels only (the batch analysis without export): from the
    // next frame handed over while a file runs, only the rows of each image that hold the pixels
    // at these byte offsets are converted, the others left as the memory held them; the last
    // frame of the file stays whole. Empty: whole frames again, as after every Open. Where the
    // decoder's own converter does not serve the video's layout, frames stay whole.
    void SetPixelsToConvert(const std::vector<uint32_t>& byteOffsets);

private:
    bool OpenDecoder(AVPixelFormat outputFormat);
    bool AddDeviceSpecificFilters(const CString& deviceName);
    void DeliveryLoop();
    // Converts the decoded frame into a pooled image and pushes it. Delivery thread, without
    // m_lock. With handOver (files while running) the converter thread converts and pushes it,
    // in order, while this thread goes on decoding; otherwise it is done here, after the frames
    // handed over before it.
    void Deliver(int64_t number, bool handOver);
    // Waits until the converter thread has pushed every frame handed to it, or with
    // discardWaiting the one it is at, the others thrown away. Without m_lock.
    void FinishHandedOver(bool discardWaiting = false);
    // Takes the frames handed over and not yet converted back from the converter thread (they
    // wait, in order, for the next Run) and waits for the one it is at. The number of the first
    // frame parked, or -1. Without m_lock.
    int64_t ParkHandedOver();
    void ConversionLoop();
    // Called with m_lock held.
    void PostEndOfStream();

    // Fixed at construction.
    const CString m_name;
    COptions* m_options;                                     // one reference
    CBlockAllocatorInterface* const m_allocator;             // not counted
    CVideoToolkitAux::CSourceListener* m_listener = nullptr; // GUI thread only; not counted
    uint32_t m_reduction = 0;                                // GUI thread only; used at Open
    int m_decoderThreads = 0;                                // GUI thread only; used at Open

    // Set by Open before the delivery thread starts and cleared by Close after it has ended;
    // constant (and read freely) in between.
    bool m_opened = false;
    bool m_live = false;
    CVideoToolkitAux::CSampleQueue* m_target = nullptr; // not counted
    CImageFormat m_format = CVideoToolkitInterface::pfRGB;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_activeReduction = 0;
    int64_t m_frameCount = -1;
    double m_frameRate = 0.0;
    // Used by the delivery thread while it runs, by the GUI thread only before and after.
    CFFmpegDecoder m_decoder;
    std::thread m_thread;
    // Files only: converts and pushes frames while the delivery thread decodes the next ones. The
    // delivery thread then only keeps the decoder fed; waiting for a conversion or for room in
    // the queue would leave FFmpeg's decoding threads idle (and a decoder without threads of its
    // own, such as Motion JPEG, would decode and convert in turn).
    std::thread m_converter;

    // The hand-over to the converter thread: decoded frames with their images, in order.
    using CRows = std::shared_ptr<const std::vector<int>>;
    struct CHandedOver
    {
        FFmpeg::FramePtr frame;
        CVideoToolkitInterface::CImage* image = nullptr; // one reference
        int64_t number = 0;
        CRows rows; // rows of the picture to convert; null: all
    };
    std::mutex m_convertLock;
    std::condition_variable m_convertWake; // to the converter: a frame or Close
    std::condition_variable m_convertDone; // to the delivery thread: a frame was pushed
    std::deque<CHandedOver> m_handedOver;
    std::deque<CHandedOver> m_parked; // taken back by Pause, handed over again by Run
    size_t m_unfinished = 0;          // handed over and not yet pushed (parked ones not counted)
    bool m_busy = false;              // the converter is at a frame
    // The converter takes no new frame from Pause to Run, and from SetPosition to its seek.
    CRows m_rows; // for frames handed over from now on (SetPixelsToConvert)
    bool m_pauseHold = false;
    bool m_seekHold = false;
    bool Holding() const { return m_pauseHold || m_seekHold; }
    bool m_convertQuit = false;

    // Signalled while an end of stream waits for ProcessEvents (manual reset).
    Platform::CEvent m_endEvent{Platform::EventReset::Manual};

    // Guards everything below. Never held while pushing or decoding.
    std::mutex m_lock;
    std::condition_variable m_wake; // to the delivery thread: a request arrived
    std::condition_variable m_done; // to the GUI thread: a request was carried out
    bool m_quit = false;
    bool m_running = false;
    bool m_seekRequested = false;
    int64_t m_seekTarget = 0;
    bool m_prerollRequested = false;    // deliver one frame while paused (after a seek)
    bool m_pushing = false;             // the delivery thread is converting or pushing a sample
    bool m_atEnd = false;               // the decoder has nothing more until a seek
    bool m_endPending = false;          // an end of stream waits for ProcessEvents
    int64_t m_position = -1;            // files: the current frame
    int64_t m_liveCounter = -1;         // live sources: number of the last kept sample
    uint64_t m_sampleCounter = 1;       // frame-rate reduction counter
    std::atomic<uint64_t> m_dropped{0}; // counted by whichever thread pushes
};
