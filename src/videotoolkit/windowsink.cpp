/*
 * Shows video frames in part of a Qt widget. Deliver runs on the worker: it waits on the frame
 * timer, converts the frame to 8-bit samples, swaps it into m_image under m_lock and sets the
 * repaint event. The GUI thread's socket notifier sees that event and calls update on the child
 * view, whose paint event calls Paint. Paint draws the black borders and the bottom-up picture,
 * flipped, into the rectangle ComputeLayout chose. Layout is redone under the lock when the
 * target, the picture size or the stretch choice changes, but only once a picture exists; cursor
 * queries map the mouse into that same rectangle.
 */
#include "videotoolkit/windowsink.h"

#include <QCursor>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <cmath>

#include "shared/trace.h"

namespace {

QVector<QRgb> MakeGrayRamp()
{
    QVector<QRgb> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = qRgb(i, i, i);
    return ramp;
}

// Turns the exclusive right and bottom into QRect's width and height, so a CWindowRect {10, 20,
// 110, 70} becomes QRect(10, 20, 100, 50).
QRect ToQRect(const CWindowRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

} // namespace

// The child widget that covers the target area. It paints nothing until the first frame, so the
// window's own background shows there; mouse events pass through to the window.
class CWindowSink::CView final : public QWidget
{
public:
    // Parented to the window, so Qt deletes the view together with the window; the sink's QPointer
    // then reads null.
    CView(CWindowSink* sink, QWidget* window) : QWidget(window), m_sink(sink)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_sink->Paint(painter);
    }

private:
    CWindowSink* const m_sink; // outlives the view: the sink deletes it
};

CWindowSink* CWindowSink::Create(QWidget* window, const CWindowRect* target, bool stretchSmall)
{
    return new CWindowSink(window, target, stretchSmall);
}

// With an empty picture size it returns an all-zero rectangle, which Paint treats as "borders
// only".
CWindowRect CWindowSink::ComputeLayout(const CWindowRect& target, int32_t width, int32_t height,
                                       bool stretchSmall)
{
    const int32_t W = target.Width();
    const int32_t H = target.Height();
    CWindowRect picture;
    if (width <= 0 || height <= 0)
        return picture;
    // Example: 320 × 240 in a 640 × 480 target at the origin gives top (480 − 240 + 0) >> 1 = 120
    // and left (0 − 320 + 640) >> 1 = 160, so the picture is 160,120 to 480,360.
    if (!stretchSmall && width < W && height < H) {
        picture.top = (target.bottom - height + target.top) >> 1;
        picture.left = (target.left - width + target.right) >> 1;
        picture.right = picture.left + width;
        picture.bottom = picture.top + height;
        return picture;
    }
    // Example: 1920 × 800 in 640 × 480 has aspect 2.4 > 1.33, so it is not wider: fitWidth 640,
    // fitHeight 640 / 2.4 + 0.5 → 267, top (480 − 267) >> 1 = 106.
    const double aspect = double(width) / double(height);
    int32_t fitWidth, fitHeight;
    // An area of no height counts as infinitely wide; one of no size at all as narrow.
    const bool wider = H == 0 ? W > 0 : double(W) / double(H) >= aspect;
    if (wider) {
        fitHeight = H;
        // Adding 0.5 before truncating rounds the fitted side to the nearest pixel; for example, a
        // 4:3 picture in 640 × 480 gets 640.5 → 640.
        fitWidth = static_cast<int32_t>(aspect * H + 0.5);
        picture.top = target.top;
        picture.left = (target.left - fitWidth + target.right) >> 1;
    } else {
        fitWidth = W;
        fitHeight = static_cast<int32_t>(W / aspect + 0.5);
        picture.left = target.left;
        picture.top = (target.bottom - fitHeight + target.top) >> 1;
    }
    picture.right = picture.left + fitWidth;
    picture.bottom = picture.top + fitHeight;
    return picture;
}

int64_t CWindowSink::ComputeFramePeriodMs(double framesPerSecond, double rate)
{
    // Example: 25 fps at rate 1 gives 40.5 → 40 ms, 30 fps gives 33.8 → 33 ms, and 25 fps at rate
    // 2 gives 20.5 → 20 ms.
    const double period = 1000.0 / (framesPerSecond * rate) + 0.5;
    // Written as a negation, so a NaN period also ends up as 1 ms.
    if (!(period >= 1.0))
        return 1; // a period of 0 would make the timer fire once and then never again
    // Caps very slow rates so that the conversion to int64_t and the later × 1,000,000 stay in
    // range.
    if (period > 1e9)
        return 1000000000;
    return static_cast<int64_t>(period);
}

CWindowSink::CWindowSink(QWidget* window, const CWindowRect* target, bool stretchSmall)
    : m_window(window), m_cursorSource([] { return QCursor::pos(); }),
      m_guiContext(std::make_unique<QObject>()), m_grayRamp(MakeGrayRamp()),
      m_stretchSmall(stretchSmall)
{
    KV_ASSERT(window);
    if (!m_frameTimer.IsValid())
        KV_ERROR("Call to timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC) has failed "
                 "with error "
                 << errno);
    if (m_repaintRequest.IsValid()) {
        m_repaintNotifier =
            std::make_unique<QSocketNotifier>(m_repaintRequest.Fd(), QSocketNotifier::Read);
        // The context object ties the connection to m_guiContext: once that object is destroyed,
        // the lambda, which captures this, is no longer called. TryAcquire consumes the pending
        // request before the repaint.
        QObject::connect(m_repaintNotifier.get(), &QSocketNotifier::activated, m_guiContext.get(),
                         [this] {
                             if (m_repaintRequest.TryAcquire())
                                 RequestRepaint();
                         });
    } else {
        KV_ERROR("Call to eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) has failed with error " << errno);
    }
    // ClientRect puts the target at 0,0 with the window's size; the view is placed over exactly
    // this rectangle.
    m_target = target ? *target : ClientRect();
    if (window) {
        m_view = new CView(this, window);
        m_view->setGeometry(ToQRect(m_target));
        m_view->show();
    }
    // LayOut expects m_lock held; with no image yet it leaves m_picture empty.
    std::lock_guard lock(m_lock);
    LayOut();
}

CWindowSink::~CWindowSink()
{
    // Deletes nothing when the window, and with it the view, is already gone, because the QPointer
    // is then null.
    delete m_view.data();
    if (m_image)
        m_image->Release();
}

// Accepts any format: Deliver converts every frame itself.
bool CWindowSink::Open(CImageFormat, CPrecision, uint32_t, uint32_t)
{
    return true;
}

void CWindowSink::Close() {}

// An invalid rate is logged and treated as 0, meaning frames are shown as soon as they arrive.
void CWindowSink::SetFrameRate(double framesPerSecond)
{
    if (!std::isfinite(framesPerSecond) || framesPerSecond < 0.0) {
        KV_ERROR("Frame rate " << framesPerSecond << " is not valid; frames are shown at once.");
        framesPerSecond = 0.0;
    }
    m_framesPerSecond.store(framesPerSecond);
    // At 0 the timer is not touched, but Deliver stops waiting on it because it checks
    // m_framesPerSecond first.
    if (framesPerSecond == 0.0)
        return;
    // Uses the current playback rate; SetRate calls back here so that the period follows rate
    // changes.
    const int64_t period = ComputeFramePeriodMs(framesPerSecond, m_rate.load());
    m_framePeriodMs.store(period);
    // Due at once, then every period. A timer that cannot be armed would never tick: Deliver then
    // paints at once rather than hang the worker.
    const bool armed = m_frameTimer.SetPeriodic(0, period * 1000000);
    m_timerArmed.store(armed);
    if (!armed)
        KV_ERROR("Call to timerfd_settime(timer, 0, period "
                 << period << " ms) has failed with error " << errno);
}

bool CWindowSink::Deliver(CImage* image, uint32_t frameNumber)
{
    KV_CHECK(image, return false);
    // The blocking wait is what paces the worker to one frame per period.
    if (m_framesPerSecond.load() != 0.0 && m_timerArmed.load())
        m_frameTimer.Wait();

    // Painting only handles 8-bit samples, so every frame is converted first.
    CImage* picture = image->Convert(CVideoToolkitInterface::ppUInt8);
    if (!picture)
        return false; // reported by Convert
    const CImageFormat format = picture->GetFormat();
    if (CVideoToolkitInterface::GetChannelCount(format) == 0) {
        // Painting it with the previous format would read past its buffer: keep the old picture.
        KV_ERROR("Assertion failed: Unknown format.");
        return false;
    }
    // The sink keeps its own reference to the picture; the one it replaces is released after the
    // lock is dropped.
    picture->AddRef();
    CImage* previous;
    {
        std::lock_guard lock(m_lock);
        const auto width = static_cast<int32_t>(picture->GetWidth());
        const auto height = static_cast<int32_t>(picture->GetHeight());
        // Layout only depends on the picture size, so frames of the same size skip it.
        const bool layoutChanged = width != m_imageWidth || height != m_imageHeight;
        m_imageWidth = width;
        m_imageHeight = height;
        m_imageFormat = format;
        previous = m_image;
        // Must be set before LayOut, which returns early while m_image is null.
        m_image = picture;
        m_frameNumber = frameNumber;
        if (layoutChanged)
            LayOut();
    }
    if (previous)
        previous->Release();

    // Hand the painting to the GUI thread.
    m_repaintRequest.Set();
    return true;
}

double CWindowSink::GetRate()
{
    return m_rate.load();
}

// When the frame rate is 0, only the stored rate changes; it takes effect on the next
// SetFrameRate.
bool CWindowSink::SetRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0) {
        KV_ERROR("Playback rate " << rate << " is not valid.");
        return false;
    }
    m_rate.store(rate);
    SetFrameRate(m_framesPerSecond.load());
    return true;
}

void CWindowSink::SetWindowRect(const CWindowRect* rect)
{
    // Reads the widget before locking; the view geometry follows the target, so the view's origin
    // stays at the target's top-left corner, as Paint assumes.
    const CWindowRect target = rect ? *rect : ClientRect();
    {
        std::lock_guard lock(m_lock);
        m_target = target;
        LayOut();
    }
    if (m_view)
        m_view->setGeometry(ToQRect(target));
}

void CWindowSink::PaintWindow()
{
    RequestRepaint();
}

// Repaints the whole view, borders and picture together.
bool CWindowSink::PaintBorders()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_image)
            return false;
    }
    RequestRepaint();
    return true;
}

// Example: with the picture at 160,120 to 480,360 (width 320), cursor x 160 gives 0.0 and x 479
// gives 319 / 319 = 1.0.
bool CWindowSink::GetCursorPosition(double& x, double& y)
{
    if (!m_window)
        return false;
    // The widget is queried before the lock is taken, so the worker is never held up by a GUI
    // call.
    const QPoint cursor = m_window->mapFromGlobal(m_cursorSource());
    std::lock_guard lock(m_lock);
    if (!m_image)
        return false;
    const int32_t width = m_picture.Width();
    const int32_t height = m_picture.Height();
    if (width < 2 || height < 2)
        return false;
    x = double(cursor.x() - m_picture.left) / double(width - 1);
    y = double(cursor.y() - m_picture.top) / double(height - 1);
    return true;
}

// Switching stretch can move or resize the picture, hence the repaint.
void CWindowSink::SetStretchSmall(bool stretch)
{
    {
        std::lock_guard lock(m_lock);
        m_stretchSmall = stretch;
        LayOut();
    }
    RequestRepaint();
}

void CWindowSink::SetCursorSource(std::function<QPoint()> source)
{
    m_cursorSource = std::move(source);
}

CWindowRect CWindowSink::GetTargetRect()
{
    std::lock_guard lock(m_lock);
    return m_target;
}

CWindowRect CWindowSink::GetPictureRect()
{
    std::lock_guard lock(m_lock);
    return m_picture;
}

int64_t CWindowSink::GetFrameNumber()
{
    std::lock_guard lock(m_lock);
    return m_frameNumber;
}

void CWindowSink::LayOut()
{
    // Without a picture, m_picture keeps its previous value, which is empty until the first frame.
    if (!m_image)
        return;
    m_picture = ComputeLayout(m_target, m_imageWidth, m_imageHeight, m_stretchSmall);
}

void CWindowSink::RequestRepaint()
{
    if (m_view)
        m_view->update();
}

// A missing window gives an all-zero rectangle.
CWindowRect CWindowSink::ClientRect() const
{
    CWindowRect rect;
    if (m_window) {
        rect.right = m_window->width();
        rect.bottom = m_window->height();
    }
    return rect;
}

// Border example: with T = 0,0,640,480 and P = 160,120,480,360, it fills the top band 0–640 ×
// 0–120, the side strips 0–160 and 480–640 over rows 120–360, and the bottom band 360–480.
void CWindowSink::Paint(QPainter& painter)
{
    std::lock_guard lock(m_lock);
    if (!m_image)
        return;
    // The view covers the target; its coordinates start at the target's top-left corner.
    painter.translate(-m_target.left, -m_target.top);
    const CWindowRect& T = m_target;
    const CWindowRect& P = m_picture;
    if (P.top > T.top)
        painter.fillRect(ToQRect({T.left, T.top, T.right, P.top}), Qt::black);
    if (P.left > T.left)
        painter.fillRect(ToQRect({T.left, P.top, P.left, P.bottom}), Qt::black);
    if (P.right < T.right)
        painter.fillRect(ToQRect({P.right, P.top, T.right, P.bottom}), Qt::black);
    if (P.bottom < T.bottom)
        painter.fillRect(ToQRect({T.left, P.bottom, T.right, T.bottom}), Qt::black);

    const uint8_t* data = m_image->GetDataUInt8();
    // Without pixels or with an empty layout, only the borders are drawn.
    if (!data || P.Width() <= 0 || P.Height() <= 0)
        return;
    // The format is chosen from the stored format; pfRGB maps to BGR byte order, and gray maps to
    // palette indices through m_grayRamp.
    QImage::Format format = QImage::Format_RGB32; // B, G, R, X in memory
    if (m_imageFormat == CVideoToolkitInterface::pfRGB)
        format = QImage::Format_BGR888;
    else if (m_imageFormat == CVideoToolkitInterface::pfGray)
        format = QImage::Format_Indexed8;
    // Rows are taken as tightly packed: 640 pixels of 3 channels give a stride of 1920 bytes.
    const qsizetype stride =
        qsizetype(m_imageWidth) * CVideoToolkitInterface::GetChannelCount(m_imageFormat);
    // Wraps the buffer without copying; it only lives while the lock keeps m_image.
    QImage picture(data, m_imageWidth, m_imageHeight, stride, format);
    if (format == QImage::Format_Indexed8)
        picture.setColorTable(m_grayRamp);
    // Rows are stored bottom-up: mirror vertically about the picture's middle. Nearest-neighbour
    // scaling, like a colour-on-colour stretch.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Maps y to P.top + P.bottom − y: with P.top 120 and P.bottom 360, y 120 lands on 360 and y
    // 360 on 120, so the image fills P upside down.
    painter.translate(0, P.top + P.bottom);
    painter.scale(1, -1);
    painter.drawImage(ToQRect(P), picture);
}
