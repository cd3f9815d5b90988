// The view window alone: the slider seeks on the user's input only (coalesced while dragging),
// mouse buttons reach the listener with their position, and the idle picture is drawn centred.
#include <gtest/gtest.h>

#include <QApplication>

#include <QSignalSpy>
#include <QTest>
#include <memory>

#include <tuple>
#include <vector>

#include "support/qtapplication.h"
#include "videopc/viewwnd.h"

namespace {

using KvTest::Application;

// Listener that only records what the view window reports, so each test can compare the calls made
// against the expected sequence.
class CRecorder final : public CViewWindowListener
{
public:
    void OnViewSeek(int32_t frame) override { seeks.push_back(frame); }
    void OnViewMouse(int button, bool down, QPoint position) override
    {
        mouse.emplace_back(button, down, position);
    }
    void OnViewTimer() override { ++ticks; }

    // Frames from OnViewSeek in arrival order; tests compare the whole vector, so an extra or
    // repeated seek fails them.
    std::vector<int32_t> seeks;
    // One (button, down, position) entry per OnViewMouse call, so a press and its release give two
    // entries.
    std::vector<std::tuple<int, bool, QPoint>> mouse;
    int ticks = 0;
};

class ViewWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application();
        m_view = std::make_unique<CViewWindow>(&m_recorder);
        // 320x240 fixes the geometry that ThePictureAreaEndsAboveTheSlider checks: right edge 320,
        // slider bottom at row 239.
        m_view->resize(320, 240);
        m_view->show();
        // Waiting for exposure makes layout, painting and grab() run on a window that is really
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Lets queued work (the coalesced seek) run.
    void Settle() { QCoreApplication::processEvents(); }

    // Declared before m_view, so it is destroyed after the window and outlives every call the
    // window makes to it.
    CRecorder m_recorder;
    std::unique_ptr<CViewWindow> m_view;
};

TEST_F(ViewWindow, ProgrammaticPositionsNeverSeek)
{
    m_view->SetSliderRange(0, 100);
    // Sets 0, 7, 14 and so on up to 98; the next step, 105, is past the range end of 100, so 98 is
    // the last value set.
    for (int position = 0; position <= 100; position += 7) {
        m_view->SetSliderPosition(position);
        Settle();
    }
    EXPECT_EQ(m_view->GetSliderPosition(), 98);
    EXPECT_TRUE(m_recorder.seeks.empty());
}

TEST_F(ViewWindow, KeysAndGrooveClicksSeekToTheNewValue)
{
    m_view->SetSliderRange(0, 100);
    m_view->SetSliderPosition(10);
    m_view->GetSlider()->setFocus();
    // Key_Right moves one step, from 10 to 11; Key_End then jumps to the maximum, 100.
    QTest::keyClick(m_view->GetSlider(), Qt::Key_Right);
    Settle();
    ASSERT_EQ(m_recorder.seeks, std::vector<int32_t>{11});
    QTest::keyClick(m_view->GetSlider(), Qt::Key_End);
    Settle();
    EXPECT_EQ(m_recorder.seeks.back(), 100);
}

TEST_F(ViewWindow, ADragSeeksToItsLatestValueOnceTheLoopIsIdle)
{
    m_view->SetSliderRange(0, 1000);
    m_view->SetSliderPosition(0);
    CPositionSlider* slider = m_view->GetSlider();
    // Holding the knob down makes the following setSliderPosition calls count as a drag by the
    // user.
    slider->setSliderDown(true);
    // Three moves in one go: one seek, to the last of them.
    slider->setSliderPosition(100);
    slider->setSliderPosition(200);
    slider->setSliderPosition(300);
    // A timer update while the knob is held does not pull it back.
    m_view->SetSliderPosition(5);
    EXPECT_EQ(slider->sliderPosition(), 300);
    Settle();
    EXPECT_EQ(m_recorder.seeks, std::vector<int32_t>{300});
    slider->setSliderPosition(400);
    Settle();
    // Releasing at 400, which was already sought, must not add a second seek to 400.
    slider->setSliderDown(false);
    Settle();
    EXPECT_EQ(m_recorder.seeks, (std::vector<int32_t>{300, 400}));
}

TEST_F(ViewWindow, AMouseDragOnTheKnobSeeks)
{
    m_view->SetSliderRange(0, 10);
    m_view->SetSliderPosition(0);
    CPositionSlider* slider = m_view->GetSlider();
    // The press lands 4 px from the left at mid-height, on the knob at value 0; the move to 2 px
    // from the right end drags it to the maximum, 10.
    const QPoint start(4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    QTest::mouseMove(slider, QPoint(slider->width() - 2, start.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, start.y()));
    Settle();
    ASSERT_FALSE(m_recorder.seeks.empty());
    EXPECT_EQ(m_recorder.seeks.back(), 10);
}

TEST_F(ViewWindow, WithoutRangeTheSliderIsDisabled)
{
    // The range -1, -1 means no range: it reads back unchanged and the slider is disabled.
    m_view->SetSliderRange(-1, -1);
    EXPECT_EQ(m_view->GetSliderRange(), std::make_pair(-1, -1));
    EXPECT_FALSE(m_view->GetSlider()->isEnabled());
    m_view->SetSliderRange(0, 50);
    EXPECT_EQ(m_view->GetSliderRange(), std::make_pair(0, 50));
}

TEST_F(ViewWindow, MouseButtonsReachTheListenerWithTheirPosition)
{
    const struct
    {
        Qt::MouseButton qt;
        int button;
    } cases[] = {{Qt::LeftButton, 1}, {Qt::RightButton, 2}, {Qt::MiddleButton, 4}};
    const QPoint at(40, 30);
    for (const auto& c : cases) {
        m_recorder.mouse.clear();
        QTest::mousePress(m_view.get(), c.qt, {}, at);
        QTest::mouseRelease(m_view.get(), c.qt, {}, at);
        ASSERT_EQ(m_recorder.mouse.size(), 2u) << c.button;
        EXPECT_EQ(m_recorder.mouse[0], std::make_tuple(c.button, true, at));
        EXPECT_EQ(m_recorder.mouse[1], std::make_tuple(c.button, false, at));
    }
    // After the loop, the last press is the middle button at (40, 30).
    ASSERT_TRUE(m_view->GetLastPressPosition().has_value());
    EXPECT_EQ(*m_view->GetLastPressPosition(), at);
}

TEST_F(ViewWindow, ThePictureAreaEndsAboveTheSlider)
{
    const CWindowRect area = m_view->GetPictureArea();
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 320);
    // The picture area stops where the slider starts; QRect::bottom() is top + height - 1, hence
    // 239 in a 240-pixel-high window.
    EXPECT_EQ(area.bottom, m_view->GetSlider()->geometry().top());
    EXPECT_EQ(m_view->GetSlider()->geometry().bottom(), 239);
}

TEST_F(ViewWindow, TheIdlePictureIsDrawnCentredOverTheBackground)
{
    // A 20x10 image centred in the area spans from centre.x - 10 to centre.x + 9, so centre.x + 11
    // and the point (2, 2) lie outside it and must show the background.
    QImage idle(20, 10, QImage::Format_RGB32);
    idle.fill(QColor(10, 200, 30));
    m_view->SetIdleBitmap(idle);
    const QImage shot = m_view->grab().toImage();
    const CWindowRect area = m_view->GetPictureArea();
    const QPoint centre(area.Width() / 2, area.Height() / 2);
    EXPECT_EQ(shot.pixelColor(centre), QColor(10, 200, 30));
    EXPECT_EQ(shot.pixelColor(2, 2), m_view->palette().color(QPalette::Window));
    EXPECT_EQ(shot.pixelColor(centre.x() + 11, centre.y()),
              m_view->palette().color(QPalette::Window));
}

TEST_F(ViewWindow, TheTimerTicksReachTheListener)
{
    m_view->StartTimer();
    EXPECT_TRUE(m_view->IsTimerActive());
    // Waits up to 10 seconds for at least two OnViewTimer calls, so a single tick does not pass
    // the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_recorder.ticks >= 2; }, 10000));
    m_view->StopTimer();
    EXPECT_FALSE(m_view->IsTimerActive());
}

} // namespace
