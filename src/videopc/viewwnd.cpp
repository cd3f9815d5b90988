/*
 * Builds the video view: the area above a slider docked at the bottom edge is left to the
 * toolkit's window sink while it has a frame, and is otherwise painted with the idle picture or
 * the background. The slider draws translucent bars for frame ranges on its groove. User input on
 * the slider goes to RequestSeek, which stores the latest value and arms a zero-interval
 * single-shot timer. SendPendingSeek then forwards that value once, skipping it if it equals the
 * last value sent, and SetSliderPosition records its own value there so a programmatic move never
 * seeks. Each resize lays the slider out again and passes the new picture area to the toolkit.
 */
#include "videopc/viewwnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

#include "shared/trace.h"
#include "videotoolkit/videotoolkit.h"
#include "videotoolkit/windowsink.h"

CPositionSlider::CPositionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setAccessibleName("Position");
    setFocusPolicy(Qt::ClickFocus);
}

void CPositionSlider::SetMarks(std::vector<std::pair<int, int>> ranges)
{
    m_marks = std::move(ranges);
    update();
}

void CPositionSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (m_marks.empty() || maximum() <= minimum())
        return;
    // The marks go on the groove, under the knob's travel, as translucent bars.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The knob's centre travels the groove minus one handle width. For example, a 200-pixel groove
    // and a 20-pixel handle give span 180 and origin groove.left()+10, so the maximum value lands
    // at groove.left()+190.
    const int span = std::max(1, groove.width() - handle.width());
    const int origin = groove.left() + handle.width() / 2;
    QPainter painter(this);
    const QColor colour(255, 140, 0, 150);
    for (auto [first, last] : m_marks) {
        // Reversed pairs are swapped, and both ends are clamped so that a range reaching past the
        // slider's range is drawn only up to the groove's end.
        if (last < first)
            std::swap(first, last);
        first = std::clamp(first, minimum(), maximum());
        last = std::clamp(last, minimum(), maximum());
        const int x0 = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), first, span);
        const int x1 = origin + QStyle::sliderPositionFromValue(minimum(), maximum(), last, span);
        // At least 2 pixels wide, so a one-frame range (first == last) still shows.
        painter.fillRect(QRect(x0, groove.top(), std::max(2, x1 - x0), groove.height()), colour);
    }
}

CViewWindow::CViewWindow(CViewWindowListener* listener, QWidget* parent)
    : QWidget(parent), m_listener(listener), m_slider(new CPositionSlider(this))
{
    setAccessibleName("Video View");
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(800, 600);
    // The view starts with no range, so the slider is disabled at 0..0 until a range is set.
    SetSliderRange(-1, -1);

    m_timer.setInterval(kTimerPeriodMs);
    // The listener is checked on each tick because SetListener may clear it while the timer runs.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_listener)
            m_listener->OnViewTimer();
    });

    m_seekTimer.setSingleShot(true);
    // With a zero interval the timeout comes after the queued events, so a burst of sliderMoved
    // values is sent as one seek carrying the last value.
    m_seekTimer.setInterval(0);
    QObject::connect(&m_seekTimer, &QTimer::timeout, this, [this] { SendPendingSeek(); });

    // Only the user's input seeks: setValue emits neither of these two signals.
    QObject::connect(m_slider, &QSlider::sliderPressed, this, [this] {
        // While the knob is held every new value seeks, even one that was sent before.
        m_lastSent.reset();
    });
    QObject::connect(m_slider, &QSlider::sliderMoved, this,
                     [this](int value) { RequestSeek(value); });
    QObject::connect(m_slider, &QSlider::sliderReleased, this,
                     [this] { RequestSeek(m_slider->sliderPosition()); });
    QObject::connect(m_slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Drags arrive through sliderMoved; clicks on the groove, the wheel and keys here, with the
        // new value already in sliderPosition.
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            RequestSeek(m_slider->sliderPosition());
    });
    // Done once here for the initial size; resizeEvent repeats it on each later change.
    LayOutSlider();
}

CViewWindow::~CViewWindow()
{
    m_timer.stop();
    m_seekTimer.stop();
}

void CViewWindow::SetToolkit(CVideoToolkit* toolkit)
{
    m_toolkit = toolkit;
    update();
}

CWindowRect CViewWindow::GetPictureArea() const
{
    CWindowRect area;
    area.right = width();
    // For example, a view 600 pixels tall with a 22-pixel slider gives a picture area 578 pixels
    // tall; the clamp keeps a very short view at 0.
    area.bottom = std::max(0, height() - m_slider->height());
    return area;
}

void CViewWindow::SetIdleBitmap(const QImage& bitmap)
{
    m_idleBitmap = bitmap;
    update();
}

void CViewWindow::SetSliderRange(int32_t low, int32_t high)
{
    // A value chosen or shown under the old range must neither seek nor suppress a seek in the new
    // one.
    m_pendingSeek.reset();
    m_lastSent.reset();
    if (low < 0 || high < low) {
        m_slider->setRange(0, 0);
        m_slider->setValue(0);
        m_slider->setEnabled(false);
        return;
    }
    m_slider->setEnabled(true);
    m_slider->setRange(low, high);
    // A page is a tenth of the range, but at least 1: 0..999 gives 99, while 0..5 gives 1.
    m_slider->setPageStep(std::max(1, (high - low) / 10));
}

std::pair<int32_t, int32_t> CViewWindow::GetSliderRange() const
{
    if (!m_slider->isEnabled())
        return {-1, -1};
    return {m_slider->minimum(), m_slider->maximum()};
}

void CViewWindow::SetSliderPosition(int32_t position)
{
    // While the knob is held or a seek is still queued, the knob already shows the user's choice,
    // and a timer-driven update would pull it back.
    if (m_slider->isSliderDown() || m_pendingSeek)
        return;
    m_slider->setValue(position);
    // The source is there now; a user's choice of the same value needs no seek.
    m_lastSent = m_slider->value();
}

int32_t CViewWindow::GetSliderPosition() const
{
    return m_slider->value();
}

void CViewWindow::SetSliderMarks(std::vector<std::pair<int, int>> ranges)
{
    m_slider->SetMarks(std::move(ranges));
}

void CViewWindow::StartTimer()
{
    m_timer.start();
}

void CViewWindow::StopTimer()
{
    m_timer.stop();
}

void CViewWindow::RequestSeek(int value)
{
    m_pendingSeek = value;
    // A running timer is left as it is; it will pick up the newest m_pendingSeek when it fires.
    if (!m_seekTimer.isActive())
        m_seekTimer.start();
}

void CViewWindow::SendPendingSeek()
{
    if (!m_pendingSeek)
        return;
    const int value = *m_pendingSeek;
    m_pendingSeek.reset();
    // This skips repeats, such as the release that follows a drag whose last sliderMoved already
    // sent the same value.
    if (m_lastSent == value)
        return;
    m_lastSent = value;
    if (m_listener)
        m_listener->OnViewSeek(value);
}

bool CViewWindow::SinkShowsFrame() const
{
    if (!m_toolkit)
        return false;
    // Only a CWindowSink can report a frame; another kind of sink, or a frame number below 0,
    // leaves the painting to this view.
    auto* sink = dynamic_cast<CWindowSink*>(m_toolkit->GetSink());
    return sink && sink->GetFrameNumber() >= 0;
}

void CViewWindow::paintEvent(QPaintEvent*)
{
    const CWindowRect area = GetPictureArea();
    const QRect client(area.left, area.top, area.Width(), area.Height());
    // WA_OpaquePaintEvent keeps Qt from clearing the area first, so skipping here leaves the
    // sink's picture untouched.
    if (client.isEmpty() || SinkShowsFrame())
        return;
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    if (m_idleBitmap.isNull()) {
        painter.fillRect(client, background);
        return;
    }
    // Centred at its own size, the borders around it filled; a view smaller than the picture
    // shows its middle.
    const QRect picture(client.left() + (client.width() - m_idleBitmap.width()) / 2,
                        client.top() + (client.height() - m_idleBitmap.height()) / 2,
                        m_idleBitmap.width(), m_idleBitmap.height());
    // The four bands cover the client area around the picture, and each is clamped to zero when
    // the picture is larger than the view.
    painter.fillRect(QRect(client.left(), client.top(), client.width(),
                           std::max(0, picture.top() - client.top())),
                     background);
    // QRect's bottom() is inclusive, hence the +1. For example, a 400-pixel picture in a client
    // area 578 pixels tall sits at top 89 and bottom 488, which leaves a band of 577 - 488 = 89
    // pixels below it.
    painter.fillRect(QRect(client.left(), picture.bottom() + 1, client.width(),
                           std::max(0, client.bottom() - picture.bottom())),
                     background);
    painter.fillRect(QRect(client.left(), picture.top(),
                           std::max(0, picture.left() - client.left()), picture.height()),
                     background);
    painter.fillRect(QRect(picture.right() + 1, picture.top(),
                           std::max(0, client.right() - picture.right()), picture.height()),
                     background);
    painter.drawImage(picture.topLeft(), m_idleBitmap);
}

void CViewWindow::resizeEvent(QResizeEvent*)
{
    LayOutSlider();
    if (m_toolkit) {
        const CWindowRect area = GetPictureArea();
        // Runs after LayOutSlider because GetPictureArea reads the slider's new height.
        m_toolkit->SetWindowRect(&area);
    }
}

void CViewWindow::LayOutSlider()
{
    const int sliderHeight = std::max(m_slider->sizeHint().height(), 16);
    m_slider->setGeometry(0, std::max(0, height() - sliderHeight), width(), sliderHeight);
}

void CViewWindow::mousePressEvent(QMouseEvent* event)
{
    // Recorded for every button, including ones that ReportMouse does not pass on.
    m_lastPress = event->position().toPoint();
    ReportMouse(event, true);
}

void CViewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    ReportMouse(event, false);
}

void CViewWindow::ReportMouse(QMouseEvent* event, bool down)
{
    int button = 0;
    // Left, right and middle map to 1, 2 and 4; any other button is dropped without notifying the
    // listener.
    switch (event->button()) {
    case Qt::LeftButton:
        button = 1;
        break;
    case Qt::RightButton:
        button = 2;
        break;
    case Qt::MiddleButton:
        button = 4;
        break;
    default:
        return;
    }
    if (m_listener)
        m_listener->OnViewMouse(button, down, event->position().toPoint());
}
