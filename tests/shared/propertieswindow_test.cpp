/*
 * Tests the properties window in two layers. First come table tests of the pure layout arithmetic:
 * splitting the window height among the list, the split bar and the description pane; turning a
 * split-bar position back into a description height; and dividing the client width into name and
 * value columns. Then a live window is shown. The test checks that its child widgets get exactly
 * those computed rectangles and that a bar drag is clamped. It also checks that a click in the
 * list reaches a registered listener as changing, changed and finished, in that order, and that a
 * host can adopt and release the window.
 */
#include "shared/propertieswindow.h"

#include "proptesthelpers.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(PropertiesWindowLayout, Table)
{
    // One row per window height and description height. Example: 300 and 60 give a 240 list, a
    // 4-pixel bar from 240 and a 56 pane from 244. With 250 the description is cut so the list
    // keeps 150, half of 300. At 301 the odd pixel goes to the pane (147). At 6 the bar itself
    // shrinks to 3.
    struct Case
    {
        int height;
        int description;
        PropertiesWindowLayout expected; // list, bar top, bar height, pane top, pane height
    };
    const Case cases[] = {
        {300, 60, {240, 240, 4, 244, 56}},
        {300, 250, {150, 150, 4, 154, 146}}, // the list keeps at least half
        {301, 250, {150, 150, 4, 154, 147}},
        {300, 4, {296, 296, 4, 300, 0}},
        {300, 0, {300, 300, 0, 300, 0}},
        {10, 60, {5, 5, 4, 9, 1}},
        {6, 60, {3, 3, 3, 6, 0}},
        {2, 60, {1, 1, 1, 2, 0}},
        {0, 60, {0, 0, 0, 0, 0}},
        {-5, 60, {0, 0, 0, 0, 0}}, // never negative
    };
    for (const Case& c : cases) {
        // Many cases share one test, so each failure is labelled with its inputs.
        SCOPED_TRACE("h " + std::to_string(c.height) + " d " + std::to_string(c.description));
        const PropertiesWindowLayout l = ComputePropertiesWindowLayout(c.height, c.description);
        EXPECT_EQ(l.listHeight, c.expected.listHeight);
        EXPECT_EQ(l.barTop, c.expected.barTop);
        EXPECT_EQ(l.barHeight, c.expected.barHeight);
        EXPECT_EQ(l.paneTop, c.expected.paneTop);
        EXPECT_EQ(l.paneHeight, c.expected.paneHeight);
    }
}

TEST(PropertiesWindowLayout, SplitBarDragTable)
{
    // The split position maps back to a description height. At 300, y 200 gives 100 (300 - 200). y
    // 100 would give 200 but is held to 150, half the window. y 299, 400 and even height 0 all
    // give 4.
    const std::tuple<int, int, int> cases[] = {
        // height, split y, description height
        {300, 200, 100}, {300, 100, 150}, {301, 0, 151}, {300, 299, 4},
        {300, 400, 4},   {300, -50, 150}, {5, 0, 4},     {0, 0, 4},
    };
    for (const auto& [h, y, d] : cases)
        EXPECT_EQ(DescriptionHeightForSplit(h, y), d) << h << " " << y;
}

TEST(PropertiesWindowLayout, ColumnWidthTable)
{
    // In the first three rows the two columns add up to the width minus 2, e.g. 70 + 229 = 299
    // from 301. Widths of 1 or less give zero columns.
    const std::tuple<int, int, int, int> cases[] = {
        // client width, widest name, name column, value column
        {301, 50, 70, 229}, {301, 300, 200, 99}, {31, 50, 20, 9},
        {1, 50, 0, 0},      {0, 50, 0, 0},       {-20, 50, 0, 0},
    };
    for (const auto& [w, widest, name, value] : cases) {
        const PropertyColumnWidths widths = ComputePropertyColumnWidths(w, widest);
        EXPECT_EQ(widths.name, name) << w;
        EXPECT_EQ(widths.value, value) << w;
    }
}

// Logs every listener callback as one string, with the committed flag as 1 or 0, so the whole
// sequence can be compared at once.
class CForwardRecorder : public CPropertiesWindowListener
{
public:
    std::vector<std::string> events;
    void OnPropertyChanging(CPropertiesWindow*, CProperty* p) override
    {
        events.push_back("changing " + p->GetName().ToStdString());
    }
    void OnPropertyChanged(CPropertiesWindow*, CProperty* p) override
    {
        events.push_back("changed " + p->GetName().ToStdString());
    }
    void OnPropertyChangeFinished(CPropertiesWindow*, CProperty* p, bool committed) override
    {
        events.push_back("finished " + p->GetName().ToStdString() + (committed ? " 1" : " 0"));
    }
};

TEST(PropertiesWindow, LaysOutForwardsAndReparents)
{
    PropTest::Application();
    CPropertiesWindow window("Video Properties");
    EXPECT_EQ(window.windowTitle(), "Video Properties");
    EXPECT_EQ(window.accessibleName(), "Video Properties");
    EXPECT_FALSE(window.GetSplitBar()->accessibleName().isEmpty());
    EXPECT_FALSE(window.GetDescriptionPane()->accessibleName().isEmpty());
    EXPECT_FALSE(window.GetList()->accessibleName().isEmpty());
    bool keep = true;
    // The header is row 0 and the boolean property row 1; the later click targets cell (1, 1).
    window.AddItem(
        std::make_unique<CPropertyBlockHeader>("Quality Control", "Quality control options."));
    window.AddItem(std::make_unique<CBoolChoiceProperty>("Keep All Frames", "Keep.", 3, nullptr,
                                                         nullptr, &keep, BoolChoices()));
    CForwardRecorder recorder;
    window.AddListener(&recorder);
    window.resize(200, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A 200 by 300 window lands on the {300, 60} table row, so a fresh window's description height
    // is 60.
    EXPECT_EQ(window.GetList()->geometry(), QRect(0, 0, 200, 240));
    EXPECT_EQ(window.GetSplitBar()->geometry(), QRect(0, 240, 200, 4));
    EXPECT_EQ(window.GetDescriptionPane()->geometry(), QRect(0, 244, 200, 56));

    // Dragging the bar up as far as it goes leaves the list half the window.
    QWidget* bar = window.GetSplitBar();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 0));
    // The move event is built by hand so that its button state carries the held left button. It
    // asks for a split 200 pixels above the bar's top, which the half-window rule clamps to a 150
    // description.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, -200), bar->mapToGlobal(QPointF(10, -200)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, -200));
    EXPECT_EQ(window.GetDescriptionHeight(), 150);
    EXPECT_EQ(window.GetList()->height(), 150);

    // The window passes the list's announcements on.
    CPropertiesList* list = window.GetList();
    const QRect cell = list->GetCellRect(1, 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 4, cell.center().y()));
    // The click's work is given a few event-loop passes to finish before the results are read.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The click flipped the bound variable from true to false and announced the change to the
    // recorder once, committed.
    EXPECT_FALSE(keep);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"changing Keep All Frames", "changed Keep All Frames",
                                        "finished Keep All Frames 1"}));
    EXPECT_EQ(window.GetDescriptionName(), "Keep All Frames");

    // A host may take the window in and give it back.
    QWidget host;
    window.setParent(&host);
    EXPECT_EQ(window.parentWidget(), &host);
    window.setParent(nullptr);
    // The recorder was declared after the window, so it is destroyed first. Removing it here means
    // the window no longer holds its address by then.
    window.RemoveListener(&recorder);
}

} // namespace
