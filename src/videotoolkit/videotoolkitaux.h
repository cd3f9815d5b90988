// CVideoToolkitAux: the pipeline's inner interfaces that sources and sinks implement or call: the
// sample queue, the sink, the source and the source's end-of-video listener.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernelobjects.h"
#include "videotoolkit/videotoolkitinterface.h"

class CVideoToolkitAux : public CVideoToolkitInterface
{
public:
    class CSampleQueue;
    class CSink;
    class CSourceListener;
    class CSource;

protected:
    ~CVideoToolkitAux() = default;
};

// The bounded queue between the source's delivery thread and the processing core's worker.
// Implemented by CVideoToolkit::CSampleQueue.
class CVideoToolkitAux::CSampleQueue
{
public:
    // Which event ended WaitUntilEmpty.
    enum class WaitResult
    {
        Stopped, // the queue was stopped
        Empty,   // the worker found the queue empty and came back for more
        Failed,  // the wait itself failed (logged)
    };

    // Source thread only. The caller keeps its own reference during the call and releases it after;
    // the queue adds one for a stored sample. Keep-all-frames mode waits for room and, once the
    // queue is stopped, returns true without storing. Live mode drops the oldest waiting sample
    // when full and returns false.
    virtual bool Push(CImage* image, uint32_t frameNumber) = 0;
    // Worker only. Blocks until a sample is there; on success hands the oldest sample over with one
    // reference that the caller releases. False (outputs untouched) once the queue is stopped.
    virtual bool Pop(CImage*& image, uint32_t& frameNumber) = 0;
    // Blocks until the worker has taken the last sample and come back for more, or the queue stops.
    virtual WaitResult WaitUntilEmpty() = 0;

protected:
    ~CSampleQueue() = default;
};

// Where finished pictures go (window sink, AVI sink). Open and Close come from the opening thread,
// Deliver from the worker.
class CVideoToolkitAux::CSink : public CCountableObject
{
public:
    // Prepares for pictures of this format, precision and size.
    virtual bool Open(CImageFormat format, CPrecision precision, uint32_t width,
                      uint32_t height) = 0;
    virtual void Close() = 0;
    // The video's frame rate in frames per second (before Open).
    virtual void SetFrameRate(double framesPerSecond) = 0;
    // One finished picture, on the worker thread. The image is lent for the call: a sink that keeps
    // it adds its own reference. The core does not look at the result.
    virtual bool Deliver(CImage* image, uint32_t frameNumber) = 0;
    // Playback rate (1.0 = the video's own speed).
    virtual double GetRate() = 0;
    virtual bool SetRate(double rate) = 0;
};

// Told by a source when its video has ended (on the thread that calls ProcessEvents).
class CVideoToolkitAux::CSourceListener
{
public:
    virtual void OnEndOfVideo() = 0;

protected:
    ~CSourceListener() = default;
};

// A video file or capture device that pushes images with frame numbers into a sample queue from its
// own delivery thread. Control calls come from the GUI thread.
class CVideoToolkitAux::CSource : public CCountableObject
{
public:
    virtual bool IsLive() = 0;
    // Not counted; the listener outlives the source's open state.
    virtual void SetListener(CSourceListener* listener) = 0;
    // Appends the objects that the owner's loop waits on; when one is signalled the owner calls
    // ProcessEvents.
    virtual void GetWaitHandles(std::vector<Platform::CWaitable*>& handles) = 0;
    // Handles pending events (end of stream: pause and tell the listener). The argument is ignored.
    virtual void ProcessEvents(Platform::CWaitable* signalled) = 0;
    // Opens the video; samples go to target (not counted) in this format and precision; reports the
    // picture size.
    virtual bool Open(CSampleQueue* target, CImageFormat format, CPrecision precision,
                      uint32_t& width, uint32_t& height) = 0;
    virtual void Close() = 0;
    virtual bool Run() = 0;
    virtual bool Pause() = 0;
    // Length in frames, or -1.
    virtual int32_t GetDuration() = 0;
    virtual double GetFrameRate() = 0;
    // Current frame, or -1.
    virtual int32_t GetPosition() = 0;
    virtual void SetPosition(int32_t frames, PositionMode mode) = 0;
    // Keep one frame in 2^n; takes effect at the next Open.
    virtual void SetFrameRateReduction(uint32_t n) = 0;
};
