/*
 * Drives CToolWindowManager with real widgets: each test starts from a main widget whose dock host
 * fills 800 by 600, three registered QLabel tools named Properties, Log and Graphs, and a view,
 * then shows, moves, floats, drags, saves or removes panes. Changes go into the dock model from
 * GetModel and the manager lays widgets out from it, so checks compare model rectangles with
 * widget geometry. LayOutNow applies a layout at once where a test reads geometry straight after,
 * while resizes leave a pending layout that the event loop runs later.
 */
#include "shared/toolman.h"

#include "shared/dockwidgets.h"
#include "support/qtapplication.h"
#include "support/tracecapture.h"
#include "support/waitfor.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Platform::Uuid;

// The test program's QApplication, made on first use and ended after the last test.
QApplication* App()
{
    return KvTest::Application();
}

// A main window stand-in with the dock host filling it, three tool windows owned by the test (as
// plug-ins own theirs) and a view.
class ToolManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App();
        main = std::make_unique<QWidget>();
        main->resize(800, 600);
        manager = std::make_unique<CToolWindowManager>(main.get());
        // A fixed 800 by 600 host makes the expected geometry exact: a right-hand pane 199 wide
        // starts at 601, after a 597-wide left part and a 4-pixel bar.
        manager->GetHost()->setGeometry(0, 0, 800, 600);
        for (const char* name : {"Properties", "Log", "Graphs"}) {
            auto tool = std::make_unique<QLabel>(name);
            tool->setWindowTitle(QString(name) + " window");
            // Order matters: Tool(0), Tool(1) and Tool(2) are Properties, Log and Graphs, and
            // these names are what ShowTool, MoveTool and PaneOf look up.
            ASSERT_TRUE(manager->RegisterToolWindow(tool.get(), name));
            tools.push_back(std::move(tool));
        }
        view = std::make_unique<QLabel>("view");
        // The view's widget is then expected 2 pixels inside its model rectangle on every side,
        // e.g. 2, 2, 796, 596 when it fills the 800 by 600 host alone.
        manager->SetViewWindow(view.get(), 2);
        main->show();
        manager->LayOutNow();
    }

    void TearDown() override
    {
        manager.reset();
        main.reset();
    }

    QWidget* Tool(int i) { return tools[i].get(); }
    // Looks the tool up in the model, then the widget for that pane id; null when the tool sits in
    // no pane or the pane has no widget.
    CGenericPane* PaneOf(const std::string& tool)
    {
        SDockPaneData* data = manager->GetModel().FindToolPane(tool);
        return data ? manager->FindPaneWidget(data->Id) : nullptr;
    }
    QRect ModelRect(const CDockTree* node)
    {
        const SDockRect& r = node->GetRect();
        return QRect(r.left, r.top, r.Width(), r.Height());
    }

    // Declared first so that they outlive the manager and the windows that host them.
    std::vector<std::unique_ptr<QWidget>> tools;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<QWidget> main;
    std::unique_ptr<CToolWindowManager> manager;
};

TEST_F(ToolManager, RegistrationErrors)
{
    CTraceCapture capture;
    EXPECT_FALSE(manager->RegisterToolWindow(nullptr, "Nothing"));
    bool found = false;
    // The error text has the handle between a fixed prefix and the tool name, so the prefix is
    // matched at position 0 and the name anywhere after it.
    for (const std::string& e : capture.Errors())
        found |= e.rfind("Nemuzu pridat tool window -- spatny handle: ", 0) == 0 &&
                 e.find(", tool name: Nothing") != std::string::npos;
    EXPECT_TRUE(found);
    QLabel other;
    EXPECT_FALSE(manager->RegisterToolWindow(&other, "Log"));
    EXPECT_TRUE(capture.HasError("Tool se jmenem 'Log' uz existuje."));
    EXPECT_EQ(manager->FindToolWindow("Log"), Tool(1));
}

TEST_F(ToolManager, ShownToolsSitWhereTheTreeSaysAndBarsFollowTheMouse)
{
    ASSERT_TRUE(manager->ShowToolWindow(Tool(0)));
    ASSERT_TRUE(manager->ShowTool("Log"));
    // A nil Uuid names the view's leaf, so Log is split off below the view; MoveTool changes only
    // the model, hence the LayOutNow after it.
    ASSERT_TRUE(manager->GetModel().MoveTool("Log", Uuid{}, EDockEdge::Bottom));
    manager->LayOutNow();

    CGenericPane* properties = PaneOf("Properties");
    CGenericPane* log = PaneOf("Log");
    ASSERT_TRUE(properties && log);
    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(Tool(0)->parentWidget()->parentWidget(), properties); // inside its stack
    const CDockTree* viewNode = manager->GetModel().GetRoot().FindLeaf(Uuid{});
    EXPECT_EQ(view->geometry(), ModelRect(viewNode).adjusted(2, 2, -2, -2));
    // The left column is 597 wide and the 4 pixels from 597 to 600 are the split bar's, so
    // Properties runs from 601 to 799.
    EXPECT_EQ(properties->geometry(), QRect(601, 0, 199, 600));

    // Top: [ [view / log] | properties ]; the vertical list's bar lies between view and log.
    std::vector<CSplitBar*> bars = manager->GetSplitBars();
    ASSERT_EQ(bars.size(), 2u);
    CSplitBar* vertical = bars[0]->IsVertical() ? bars[0] : bars[1];
    // The bar spans 447 to 450 and Log takes the rest: 451 plus 149 is 600.
    EXPECT_EQ(vertical->geometry(), QRect(0, 447, 597, 4));
    EXPECT_EQ(log->geometry(), QRect(0, 451, 597, 149));

    // Drag the bar 100 pixels up with the mouse: the view ends at 347 and the log starts at 351.
    QTest::mousePress(vertical, Qt::LeftButton, {}, QPoint(10, 2));
    QTest::mouseMove(vertical, QPoint(10, -98));
    QTest::mouseRelease(vertical, Qt::LeftButton, {}, QPoint(10, -98));
    EXPECT_EQ(ModelRect(viewNode), QRect(0, 0, 597, 347));
    EXPECT_EQ(vertical->geometry(), QRect(0, 347, 597, 4));
    EXPECT_EQ(log->geometry(), QRect(0, 351, 597, 249));
}

TEST_F(ToolManager, ResizesAreLaidOutOnceLater)
{
    manager->ShowTool("Properties");
    manager->GetHost()->resize(1000, 700);
    manager->GetHost()->resize(1200, 700);
    // Two resizes in a row leave a single pending layout; WaitFor runs the event loop until it has
    // been done at 1200 wide, where the right edge is 1199.
    EXPECT_TRUE(manager->IsLayoutPending());
    EXPECT_TRUE(WaitFor([&] { return !manager->IsLayoutPending(); }));
    EXPECT_EQ(PaneOf("Properties")->geometry().right(), 1199);
    EXPECT_EQ(PaneOf("Properties")->geometry().height(), 700);
}

TEST_F(ToolManager, FloatDockHideAndShow)
{
    manager->ShowTool("Properties");
    manager->ShowTool("Log"); // a second tab
    const Uuid id = manager->GetModel().FindToolPane("Log")->Id;
    const QRect docked = PaneOf("Log")->geometry();

    ASSERT_TRUE(manager->FloatPane(id));
    CFloatingWindow* window = manager->FindFloatingWindow(id);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->windowFlags() & Qt::Tool);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->windowHandle());
    EXPECT_EQ(window->windowHandle()->transientParent(), main->windowHandle());
    EXPECT_EQ(window->GetPane(), PaneOf("Log"));
    EXPECT_EQ(window->windowTitle(), "Log window");
    EXPECT_TRUE(Tool(1)->isVisible());
    // With the pane gone from the dock, the top of the tree still covers the whole 800 by 600
    // host.
    EXPECT_EQ(ModelRect(manager->GetModel().GetRoot().GetTop()), QRect(0, 0, 800, 600));

    // Moving the window is remembered for the layout record.
    window->move(window->pos() + QPoint(30, 40));
    EXPECT_EQ(manager->GetModel().GetFloating()[0].FloatingRect.left, window->x());

    // A double click on the title docks it back where it was.
    QPointer<CFloatingWindow> gone = window;
    QTest::mouseDClick(window->GetTitleBar(), Qt::LeftButton);
    // Docking back deletes the floating window; the QPointer turns null once that happens, and
    // WaitFor lets the event loop run until then.
    EXPECT_TRUE(WaitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(PaneOf("Log")->geometry(), docked);
    EXPECT_TRUE(Tool(1)->isVisible());

    ASSERT_TRUE(manager->HidePane(id));
    EXPECT_FALSE(PaneOf("Log")->isVisible());
    // Properties is the other tab of the hidden pane, so its window hides too, and the view takes
    // the host less 2 pixels on each side.
    EXPECT_FALSE(Tool(0)->isVisible());
    EXPECT_EQ(view->geometry(), QRect(2, 2, 796, 596));
    ASSERT_TRUE(manager->ShowToolWindow(Tool(0)));
    EXPECT_EQ(PaneOf("Log")->geometry(), docked);
    // Showing either tool brings the whole pane back to its old place, with the shown tool's tab,
    // 0, selected.
    EXPECT_EQ(PaneOf("Log")->GetSelected(), 0);
    EXPECT_TRUE(Tool(0)->isVisible());

    // Disabled with the main window while a modal dialog runs.
    manager->FloatPane(id);
    manager->EnableWindows(false);
    EXPECT_FALSE(manager->FindFloatingWindow(id)->isEnabled());
    manager->EnableWindows(true);
    EXPECT_TRUE(manager->FindFloatingWindow(id)->isEnabled());
}

TEST_F(ToolManager, DraggingATabDocksTheToolWhereTheIndicatorShows)
{
    manager->ShowTool("Properties");
    manager->ShowTool("Log");
    CGenericPane* pane = PaneOf("Log");
    CPaneTabBar* tabs = pane->GetTabBar();
    const QPoint start = tabs->tabRect(1).center();
    // Over the lower edge of the view: the indicator covers its lower quarter.
    const QPoint viewBottom = manager->GetHost()->mapToGlobal(QPoint(300, 590));

    QTest::mousePress(tabs, Qt::LeftButton, {}, start);
    QTest::mouseMove(tabs, start + QPoint(30, 0));
    ASSERT_TRUE(manager->IsDragging());
    QTest::mouseMove(tabs, tabs->mapFromGlobal(viewBottom));
    CDropIndicator* indicator = manager->GetDropIndicator();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    // The view is 597 by 600, so its lower quarter starts at 450 and is 150 high.
    EXPECT_EQ(indicator->geometry(), QRect(0, 450, 597, 150));
    QTest::mouseRelease(tabs, Qt::LeftButton, {}, tabs->mapFromGlobal(viewBottom));
    EXPECT_TRUE(WaitFor([&] { return !manager->IsDragging(); }));
    EXPECT_FALSE(indicator->isVisible());

    CGenericPane* log = PaneOf("Log");
    ASSERT_NE(log, PaneOf("Properties"));
    // Dropped on the view's lower edge, Log gets its own pane below the view, with the same 451
    // and 149 as a MoveTool to Bottom gives.
    EXPECT_EQ(log->geometry(), QRect(0, 451, 597, 149));
    EXPECT_EQ(PaneOf("Properties")->GetToolName(0), "Properties");

    // Into the centre of the other pane: tabs again, and the emptied pane goes.
    const QPoint centre = PaneOf("Properties")->mapToGlobal(PaneOf("Properties")->rect().center());
    const Uuid logId = manager->GetModel().FindToolPane("Log")->Id;
    manager->BeginToolDrag("Log");
    manager->UpdateToolDrag(centre);
    EXPECT_EQ(indicator->geometry(), PaneOf("Properties")->geometry());
    manager->EndToolDrag(centre);
    EXPECT_EQ(manager->FindPaneWidget(logId), nullptr);
    EXPECT_EQ(PaneOf("Log"), PaneOf("Properties"));

    // Dropped far outside the main window: a floating window of its own.
    const QPoint outside = main->mapToGlobal(QPoint(900, 300));
    manager->BeginToolDrag("Log");
    manager->EndToolDrag(outside);
    EPanePlace place;
    manager->GetModel().FindToolPane("Log", &place);
    EXPECT_EQ(place, EPanePlace::Floating);
}

TEST_F(ToolManager, LayoutRecordsRestoreWindowsOrKeepThemWhenDamaged)
{
    manager->ShowTool("Properties");
    manager->ShowTool("Log");
    manager->ShowTool("Graphs");
    ASSERT_TRUE(manager->GetModel().MoveTool("Graphs", Uuid{}, EDockEdge::Top));
    const Uuid log = manager->GetModel().FindToolPane("Log")->Id;
    manager->LayOutNow();
    // FloatTool takes left, top, right and bottom: 50, 60, 350, 260 becomes a 300 by 200 window at
    // 50, 60 after loading.
    ASSERT_FALSE(Platform::IsNilUuid(manager->GetModel().FloatTool("Log", {50, 60, 350, 260})));
    manager->LayOutNow();
    (void)log;
    ByteVector saved;
    CByteWriter writer(saved);
    ASSERT_TRUE(manager->SaveLayout(writer));
    const QRect graphs = PaneOf("Graphs")->geometry();

    // Reset removes every pane, so the tools are hidden and lose their parents until the layout is
    // loaded back.
    manager->Reset();
    EXPECT_FALSE(Tool(0)->isVisible());
    EXPECT_EQ(PaneOf("Graphs"), nullptr);
    EXPECT_EQ(Tool(2)->parentWidget(), nullptr);

    CByteReader reader(saved);
    ASSERT_TRUE(manager->LoadLayout(reader));
    ASSERT_TRUE(PaneOf("Graphs"));
    EXPECT_EQ(PaneOf("Graphs")->geometry(), graphs);
    SDockPaneData* floating = manager->GetModel().FindToolPane("Log");
    CFloatingWindow* window = manager->FindFloatingWindow(floating->Id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry(), QRect(50, 60, 300, 200));

    CTraceCapture capture;
    // Dropping the last three bytes cuts the record short: loading fails, reports an error and
    // leaves the current panes and floating window as they were.
    ByteVector damaged(saved.begin(), saved.end() - 3);
    CByteReader bad(damaged);
    EXPECT_FALSE(manager->LoadLayout(bad));
    EXPECT_TRUE(capture.HasError("Nepodarilo se obnovit layout"));
    EXPECT_EQ(PaneOf("Graphs")->geometry(), graphs);
    EXPECT_EQ(manager->FindFloatingWindow(floating->Id), window);
}

TEST_F(ToolManager, HostsHandToolWindowsBackBeforeTheyGo)
{
    manager->ShowTool("Properties");
    manager->ShowTool("Log");
    manager->FloatPane(manager->GetModel().FindToolPane("Log")->Id);
    manager->ShowTool("Graphs");
    manager->HidePane(manager->GetModel().FindToolPane("Graphs")->Id);

    // A tool window its owner deletes while it is shown leaves an empty tab behind, nothing worse.
    tools[2].reset();
    manager->ShowTool("Graphs");
    manager->LayOutNow();

    // The main window goes first: the tools and the view survive, parentless and hidden.
    main.reset();
    // Only the first two: tools[2] was reset above, so Tool(2) is null.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Tool(i)->parentWidget(), nullptr);
        EXPECT_FALSE(Tool(i)->isVisible());
    }
    EXPECT_EQ(view->parentWidget(), nullptr);
    manager.reset();
    EXPECT_EQ(Tool(0)->parentWidget(), nullptr);
}

TEST_F(ToolManager, UnregisteringHandsTheWindowBack)
{
    manager->ShowTool("Properties");
    ASSERT_TRUE(manager->UnregisterToolWindow(Tool(0)));
    EXPECT_EQ(Tool(0)->parentWidget(), nullptr);
    EXPECT_FALSE(Tool(0)->isVisible());
    EXPECT_EQ(PaneOf("Properties"), nullptr);
    // A window no longer registered is refused, and its name is free to be registered again.
    EXPECT_FALSE(manager->UnregisterToolWindow(Tool(0)));
    EXPECT_TRUE(manager->RegisterToolWindow(Tool(0), "Properties"));
}

} // namespace
