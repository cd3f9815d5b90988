// CViewWindow: the central view of the video processing core. The window sink paints the processed
// frames into the picture area (everything above the position slider); while it has no frame the
// view shows its idle picture centred, or its background. The position slider along the bottom
// edge shows where the video is and seeks when the user moves it.
//
// The slider's contract: SetSliderPosition moves the knob and never seeks; only the user's own
// input (dragging the knob, clicking the groove, keys) asks the listener to seek. While the knob is
// dragged, the values are coalesced: the listener hears the latest value once the event loop is
// idle, so a fast drag does not pile up seeks behind a slow source.
//
// Threads: GUI thread only, like every widget.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "videotoolkit/windowsinkiface.h"

class CVideoToolkit;

// What the view tells its owner (the video processing core). Called on the GUI thread from the
// view's event handlers; the owner may change the view in the call.
class CViewWindowListener
{
public:
    // The user moved the slider to this frame.
    virtual void OnViewSeek(int32_t frame) = 0;
    // A mouse button went down or up at this point of the view's client area; button 1 left,
    // 2 right, 4 middle.
    virtual void OnViewMouse(int button, bool down, QPoint position) = 0;
    // A tick of the 100 ms view timer.
    virtual void OnViewTimer() = 0;

protected:
    ~CViewWindowListener() = default;
};

// The position slider: a plain horizontal slider that marks frame ranges on its groove.
class CPositionSlider final : public QSlider
{
public:
    explicit CPositionSlider(QWidget* parent);
    void SetMarks(std::vector<std::pair<int, int>> ranges);
    const std::vector<std::pair<int, int>>& GetMarks() const { return m_marks; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<int, int>> m_marks;
};

class CViewWindow final : public QWidget
{
public:
    static constexpr int kTimerPeriodMs = 100;

    // listener: not owned; must outlive the view (or be cleared with SetListener(nullptr)).
    explicit CViewWindow(CViewWindowListener* listener, QWidget* parent = nullptr);
    ~CViewWindow() override;

    void SetListener(CViewWindowListener* listener) { m_listener = listener; }
    // The toolkit whose window sink paints into this view (not owned; null when there is none).
    // Size changes are passed on to it.
    void SetToolkit(CVideoToolkit* toolkit);

    // The area the window sink paints into: the client area above the slider.
    CWindowRect GetPictureArea() const;

    // Shown while the sink has no frame. A null image shows the background.
    void SetIdleBitmap(const QImage& bitmap);
    const QImage& GetIdleBitmap() const { return m_idleBitmap; }

    // (-1, -1) is "no range" (no video, or a live source): the slider is empty and disabled.
    void SetSliderRange(int32_t low, int32_t high);
    std::pair<int32_t, int32_t> GetSliderRange() const;
    // Moves the knob without seeking; ignored while the user holds the knob, so that a drag is
    // never pulled back by the timer.
    void SetSliderPosition(int32_t position);
    int32_t GetSliderPosition() const;
    void SetSliderMarks(std::vector<std::pair<int, int>> ranges);

    void StartTimer();
    void StopTimer();
    bool IsTimerActive() const { return m_timer.isActive(); }

    // Where the last mouse button went down, in the view's client coordinates; none before the
    // first press.
    std::optional<QPoint> GetLastPressPosition() const { return m_lastPress; }

    CPositionSlider* GetSlider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Whether the window sink has a frame to show (then it paints the picture area itself).
    bool SinkShowsFrame() const;
    void LayOutSlider();
    // User input on the slider: remember the value and seek once the event loop is idle.
    void RequestSeek(int value);
    void SendPendingSeek();
    void ReportMouse(QMouseEvent* event, bool down);

    CViewWindowListener* m_listener;
    CVideoToolkit* m_toolkit = nullptr; // not owned
    QImage m_idleBitmap;
    CPositionSlider* m_slider; // child; deleted with the view
    QTimer m_timer;
    // The coalesced seek: the latest value the user chose, and the last value sent.
    QTimer m_seekTimer;
    std::optional<int> m_pendingSeek;
    std::optional<int> m_lastSent;
    std::optional<QPoint> m_lastPress;
};
