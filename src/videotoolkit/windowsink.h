// CWindowSink: shows the processed frames in an area of a Qt widget (the view window), centred and
// scaled with their aspect ratio kept, with black borders around; paces playback with a periodic
// frame timer; and turns the mouse position into picture coordinates.
//
//     CWindowSink* sink = CWindowSink::Create(viewWindow, nullptr, false); // count 0
//     sink->AddRef();
//     sink->SetFrameRate(25.0);   // GUI thread; arms the frame timer
//     ...                         // the worker calls Deliver for every frame
//     sink->Release();            // GUI thread, after the worker has stopped
//
// Threads: Deliver runs on the processing core's worker. It waits for the frame timer, stores the
// picture under a lock and asks the GUI thread, through a queued invocation, to repaint; it never
// touches a widget. Everything else, construction and destruction included, is GUI-thread only.
// The sink paints through a child widget of the window that covers the target area and lets mouse
// events through to the window.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRgb>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernelobjects.h"
#include "videotoolkit/windowsinkiface.h"

class QObject;
class QPainter;
class QSocketNotifier;
class QWidget;

class CWindowSink final : public CWindowSinkIface
{
public:
    using CImage = CVideoToolkitInterface::CImage;
    using CImageFormat = CVideoToolkitInterface::CImageFormat;
    using CPrecision = CVideoToolkitInterface::CPrecision;

    // A new sink (count 0) painting into window (not owned; may be destroyed before the sink), in
    // target, or in the whole client area when target is null.
    static CWindowSink* Create(QWidget* window, const CWindowRect* target, bool stretchSmall);

    // Where a picture of width × height goes in target: at its own size and centred when it is
    // smaller in both directions and stretchSmall is false, otherwise as large as fits with its
    // aspect ratio kept, centred. Coordinates are halved with arithmetic shifts (floor).
    static CWindowRect ComputeLayout(const CWindowRect& target, int32_t width, int32_t height,
                                     bool stretchSmall);
    // The frame timer's period for this frame rate and playback rate: 1000 / (fps × rate) rounded
    // to whole milliseconds, at least 1.
    static int64_t ComputeFramePeriodMs(double framesPerSecond, double rate);

    // CSink
    bool Open(CImageFormat format, CPrecision precision, uint32_t width, uint32_t height) override;
    void Close() override;
    // 0 (live sources, unknown rates) makes Deliver paint at once; the armed timer is left alone.
    void SetFrameRate(double framesPerSecond) override;
    bool Deliver(CImage* image, uint32_t frameNumber) override;
    double GetRate() override;
    // Refuses (false, logged) a rate that is not a positive finite number.
    bool SetRate(double rate) override;

    // CWindowSinkIface
    void SetWindowRect(const CWindowRect* rect) override;
    void PaintWindow() override;
    bool PaintBorders() override;
    bool GetCursorPosition(double& x, double& y) override;
    void SetStretchSmall(bool stretch) override;

    // Test seam: where the mouse is, in global screen coordinates (QCursor::pos by default).
    void SetCursorSource(std::function<QPoint()> source);

    // For tests and diagnostics.
    int64_t GetFramePeriodMs() const { return m_framePeriodMs.load(); }
    CWindowRect GetTargetRect();
    CWindowRect GetPictureRect();
    // Number of the frame shown, or -1 before the first one.
    int64_t GetFrameNumber();

private:
    class CView;

    CWindowSink(QWidget* window, const CWindowRect* target, bool stretchSmall);
    ~CWindowSink() override;

    // Paints borders and picture into the view (its paint event). Takes m_lock.
    void Paint(QPainter& painter);
    // Called with m_lock held.
    void LayOut();
    // GUI thread: the view paints borders and picture again (Qt merges repeated requests).
    void RequestRepaint();
    CWindowRect ClientRect() const;

    // GUI thread only.
    QPointer<QWidget> m_window;
    QPointer<CView> m_view;
    std::function<QPoint()> m_cursorSource;
    // The worker's repaint request: an auto-reset event whose descriptor the GUI thread watches.
    // Setting it twice before the GUI thread gets to it is one repaint. Nothing is allocated per
    // frame, and the hand-over is a plain descriptor write and read, which every thread checker
    // understands (a queued functor crosses threads inside Qt, where they cannot see).
    Platform::CEvent m_repaintRequest{Platform::EventReset::Auto};
    // Live on the GUI thread; destroyed with the sink (before the event), dropping a pending
    // request.
    std::unique_ptr<QObject> m_guiContext;
    std::unique_ptr<QSocketNotifier> m_repaintNotifier;
    // Palette of 8-bit pictures: entry i is (i, i, i).
    const QVector<QRgb> m_grayRamp;

    // Shared by the worker (Deliver) and the GUI thread (painting, layout, cursor): guarded by
    // m_lock. Only the worker replaces m_image; the GUI thread reads its pixels under the lock.
    std::mutex m_lock;
    CImage* m_image = nullptr; // one reference
    int64_t m_frameNumber = -1;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    CImageFormat m_imageFormat = CVideoToolkitInterface::pfRGB;
    CWindowRect m_target;
    CWindowRect m_picture;
    bool m_stretchSmall = false;

    // Set on the GUI thread, read by the worker.
    std::atomic<double> m_framesPerSecond{0.0};
    std::atomic<double> m_rate{1.0};
    std::atomic<int64_t> m_framePeriodMs{0};
    std::atomic<bool> m_timerArmed{false};
    // Auto-reset, periodic at the frame rate × playback rate.
    Platform::CWaitableTimer m_frameTimer;
};
