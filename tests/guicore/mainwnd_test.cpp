// The main window offscreen: status-bar parts, tool-window registration with tool numbers and their
// commands, image lists, the layout record with the window's placement, the default arrangement
// and the focus kept across a modal dialog.
#include "guicore/mainwnd.h"

#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/statusbar.h"
#include "shared/dockwidgets.h"
#include "shared/toolman.h"
#include "support/guiapplicationrelease.h"
#include "support/tracecapture.h"
#include "support/waitfor.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case gives the bar width, the extension widths in order and the expected right edge of
// every part, main part first. Each extension takes its width plus 9, and 15 more stay free at the
// right, so for 800 and {80, 60} the edges are 800 - 15 - 69 - 89 = 627, then 800 - 15 - 69 = 716,
// then 800.
TEST(StatusBarParts, RightEdgesFollowTheExtensionWidths)
{
    struct Case
    {
        const char* name;
        int width;
        std::vector<int> widths;
        std::vector<int> edges;
    } const cases[] = {
        {"no extensions", 800, {}, {800}},
        // The last part starts 9 + 60 + 15 pixels from the right edge.
        {"two extensions", 800, {80, 60}, {800 - 15 - 69 - 89, 800 - 15 - 69, 800}},
        {"one", 500, {100}, {376, 500}},
        {"too narrow squeezes the main part", 100, {80, 60}, {0, 16, 100}},
        {"nothing at all", 0, {80, 60}, {0, 0, 0}},
        {"a negative width counts as 0", 300, {-50}, {276, 300}},
    };
    // In the narrow case 100 - 15 - 69 = 16 leaves 16 - 89 = -73 for the main part, which is
    // clamped to 0. With width 0 every edge clamps to 0, and the width -50 is taken as 0, giving
    // 300 - 15 - 9 = 276.
    for (const Case& c : cases)
        EXPECT_EQ(StatusPartRightEdges(c.width, c.widths), c.edges) << c.name;
}

// The widget places its parts by the same edges: each part starts at the previous part's edge, so
// part 1 starts at 627 and part 2 at 716. The last part stops 3 pixels short of the bar's right
// side; QRect::right() gives 797 here.
TEST(StatusBarParts, WidgetPlacesItsPartsByTheRule)
{
    // A QApplication must exist before any Qt widget is built.
    EnsureGuiApplication();
    CStatusBar bar({80, 60}, nullptr);
    bar.resize(800, 24);
    bar.show();
    ASSERT_EQ(bar.GetPartCount(), 3);
    EXPECT_EQ(bar.GetPart(0)->geometry().left(), 0);
    EXPECT_EQ(bar.GetPart(1)->geometry().left(), 800 - 15 - 69 - 89);
    EXPECT_EQ(bar.GetPart(2)->geometry().left(), 800 - 15 - 69);
    EXPECT_EQ(bar.GetPart(2)->geometry().right(), 800 - 3);
    // Two extensions give exactly three parts, and an index past the last one returns null.
    EXPECT_EQ(bar.GetPart(3), nullptr);
}

// A core that is never initialised, holding a created main window.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core = CreateGUICore();
        const CString categories[] = {"File", "View", "Windows", "Help"};
        // Identifier 1, used by the status-text checks below, is one of these extensions; 7 is
        // not.
        const CStatusBarExtension extensions[] = {{0, 80}, {1, 60}};
        window = &core->GetMainWnd();
        // If Create fails, ASSERT_TRUE leaves SetUp and gtest skips the test body, so window and
        // frame are never used unset.
        ASSERT_TRUE(window->Create(core.get(), "Kelvora test", categories, 4, extensions, 2));
        // This is the QMainWindow behind the wrapper, on which geometry, focus and parenting are
        // checked.
        frame = window->GetWidget();
    }
    void TearDown() override
    {
        // The core is reset before tools is cleared, so every registered widget stays alive for as
        // long as the window that holds it exists.
        core.reset();
        tools.clear();
    }

    // The label is owned by the fixture, not by the window; the raw pointer is what gets handed to
    // the window.
    QWidget* NewTool(const char* name)
    {
        tools.push_back(std::make_unique<QLabel>(name));
        return tools.back().get();
    }
    // Finds a tool's activation command by its description, "Activate " plus the tool name, and
    // returns null when no command has that description.
    const CCommandRecord* ToolCommand(const char* toolName)
    {
        for (const CCommandRecord& command : window->GetCommands())
            if (command.m_description == (CString("Activate ") + toolName))
                return &command;
        return nullptr;
    }

    std::vector<std::unique_ptr<QWidget>> tools; // outlive the core, as plug-ins' windows do
    GUICorePtr core;
    CMainWindow* window = nullptr;
    QMainWindow* frame = nullptr;
};

// Identifier 7 matches no extension, so its text is traced as an error and lands in the main part.
// kNoStatusExtension is dropped and leaves the main part's text unchanged.
TEST_F(MainWindow, StatusTextGoesToItsPartAndUnknownIdentifiersToTheMainPart)
{
    // The capture is created before the calls whose errors it is later asked about.
    CTraceCapture capture;
    window->SetStatusText(1, "25.0 fps");
    window->SetStatusText(kMainStatusPart, "Ready");
    EXPECT_EQ(window->GetStatusText(1), "25.0 fps");
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "Ready");
    window->SetStatusText(7, "lost?");
    EXPECT_TRUE(capture.HasError("Statusbar extension s ID 7 neexistuje."));
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "lost?");
    window->SetStatusText(kNoStatusExtension, "nothing");
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "lost?");
}

// Tools are numbered from 0 in registration order. Each gets a command described "Activate <name>"
// that carries cfMenu and whose category starts with "Windows|Tools" followed by the tool's group.
TEST_F(MainWindow, ToolWindowsGetNumbersCommandsAndAPlaceInTheDock)
{
    QWidget* properties = NewTool("props");
    QWidget* log = NewTool("log");
    ASSERT_TRUE(window->RegisterToolWindow(properties, "Properties", "Analysis", -1, "Properties",
                                           0, 0, 0));
    ASSERT_TRUE(window->RegisterToolWindow(log, "Log", "", -1, "Log", 0, 0, 0));
    EXPECT_EQ(window->FindToolNumber(properties), 0);
    EXPECT_EQ(window->FindToolNumber(log), 1);
    const CCommandRecord* command = ToolCommand("Properties");
    ASSERT_TRUE(command);
    // rfind with start position 0 can only match at the beginning, so this checks that the
    // category begins with the text; anything may follow it.
    EXPECT_EQ(command->m_category.ToStdString().rfind("Windows|Tools Analysis", 0), 0u);
    EXPECT_TRUE(command->m_flags & cfMenu);

    // The command shows the tool in a pane of the dock area.
    window->OnCommand(command->m_uniqueId);
    EXPECT_TRUE(properties->isVisible());
    EXPECT_TRUE(frame->isAncestorOf(properties));
    EXPECT_EQ(window->GetDockManager()->FindToolName(properties), "Properties");

    // A name that is taken fails and gives its number back.
    CTraceCapture capture;
    QWidget* twin = NewTool("twin");
    // The duplicate registration fails and leaves the existing "Log" command untouched.
    EXPECT_FALSE(window->RegisterToolWindow(twin, "Log", "", -1, "Log", 0, 0, 0));
    EXPECT_TRUE(capture.HasError("Tool se jmenem 'Log' uz existuje."));
    // The record found by description and the one found by identifier must be the same object.
    EXPECT_EQ(ToolCommand("Log"), window->FindCommand(ToolCommand("Log")->m_uniqueId));
    // Unregistering removes the tool's command, unparents its widget and frees number 0.
    ASSERT_TRUE(window->UnregisterToolWindow(properties));
    EXPECT_EQ(ToolCommand("Properties"), nullptr);
    EXPECT_EQ(properties->parentWidget(), nullptr);
    ASSERT_TRUE(window->RegisterToolWindow(twin, "Twin", "", -1, "Twin", 0, 0, 0));
    EXPECT_EQ(window->FindToolNumber(twin), 0); // the smallest free number again
}

// A QDialog registered as a tool loses its top-level window flags and becomes a plain child inside
// the main window.
TEST_F(MainWindow, ADialogBecomesAToolWindowWithoutItsFrame)
{
    auto dialog = std::make_unique<QDialog>();
    // The layout and both edits are children of the dialog, so once the dialog is moved into tools
    // the fixture owns all of them.
    auto* layout = new QVBoxLayout(dialog.get());
    auto* first = new QLineEdit(dialog.get());
    auto* second = new QLineEdit(dialog.get());
    layout->addWidget(first);
    layout->addWidget(second);
    // The pointer is taken before the move, because the unique_ptr is empty afterwards.
    QDialog* raw = dialog.get();
    tools.push_back(std::move(dialog));
    ASSERT_TRUE(window->RegisterToolWindow(raw, "Settings", "", -1, "Settings", 0, 0, 0));
    ASSERT_TRUE(window->ShowToolWindow(raw));
    EXPECT_FALSE(raw->isWindow());
    // Masking with Qt::WindowType_Mask drops the hint flags and keeps only the window type, which
    // must be the plain widget type.
    EXPECT_EQ(raw->windowFlags() & Qt::WindowType_Mask, Qt::Widget);
    EXPECT_TRUE(frame->isAncestorOf(raw));
    EXPECT_TRUE(raw->isVisible());
    // Keyboard focus only goes to widgets of the active window, so the frame is activated and
    // waited for before the edit is focused.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    first->setFocus();
    ASSERT_TRUE(WaitFor([&] { return first->hasFocus(); }));
    // Tab must move along the dialog's own focus chain even though the dialog now sits in the
    // dock.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(WaitFor([&] { return second->hasFocus(); }));
}

// 1000 tools fill numbers 0 to 999. The next registration fails with a traced error and leaves
// both the command list and the dock model unchanged.
TEST_F(MainWindow, TheThousandAndFirstToolFailsWithoutHarm)
{
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(window->RegisterToolWindow(NewTool("t"), CString::Formatted("Tool %d", i), "",
                                               -1, "t", 0, 0, 0));
    const size_t commands = window->GetCommands().size();
    CTraceCapture capture;
    QWidget* extra = NewTool("extra");
    EXPECT_FALSE(window->RegisterToolWindow(extra, "Extra", "", -1, "Extra", 0, 0, 0));
    EXPECT_FALSE(capture.Errors().empty());
    EXPECT_EQ(window->GetCommands().size(), commands);
    EXPECT_FALSE(window->GetDockManager()->GetModel().IsRegistered("Extra"));
    // tools was empty when this test began, so tools[500] is the 501st tool registered and holds
    // number 500.
    ASSERT_TRUE(window->UnregisterToolWindow(tools[500].get()));
    EXPECT_TRUE(window->RegisterToolWindow(extra, "Extra", "", -1, "Extra", 0, 0, 0));
    EXPECT_EQ(window->FindToolNumber(extra), 500);
}

// Each 48-pixel strip is cut into three 16-pixel-wide images. AddBitmap returns the index of its
// first image, so the second call starts at 3 and the list ends up holding 6.
TEST_F(MainWindow, ImageListsCutStripsAndMaskTheirColour)
{
    QImage strip(48, 16, QImage::Format_RGB32);
    // Every pixel gets the fill colour except one, so the masked area turns transparent and the
    // odd pixel must survive.
    strip.fill(QColor(255, 0, 255));
    strip.setPixel(20, 3, qRgb(10, 20, 30));
    // The mask colour passed here is the fill colour, so the filled pixels become transparent.
    EXPECT_EQ(window->AddBitmap(strip, 0x00FF00FF), 0);
    EXPECT_EQ(window->AddBitmap(strip, 0x00FF00FF), 3);
    EXPECT_EQ(window->GetImageCount(), 6);
    const QImage second = window->GetImage(1).toImage();
    EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
    // The pixel at x 20 in the strip falls in image 1, which starts at x 16, so it appears there
    // at x 4, row 3.
    EXPECT_EQ(second.pixel(4, 3), qRgb(10, 20, 30));
    EXPECT_FALSE(window->GetImage(1, 1).isNull());
    // Index 6 is one past the last image and gives a null pixmap.
    EXPECT_TRUE(window->GetImage(6).isNull());

    CTraceCapture capture;
    // An empty image adds nothing and returns -1 with a traced error.
    EXPECT_EQ(window->AddBitmap(QImage(), 0), -1);
    EXPECT_TRUE(capture.HasError("Cannot clone bitmap"));
    window->SetStatusIcon(0, 1);
}

// The record starts with six 32-bit values: version, left, top, width, height and a maximised
// flag. The dock's layout follows them. The stored rectangle is the normal placement, even while
// the window is maximised.
TEST_F(MainWindow, LayoutRecordRestoresPlacementMaximisedStateAndDock)
{
    QWidget* log = NewTool("log");
    ASSERT_TRUE(window->RegisterToolWindow(log, "Log", "", -1, "Log", 0, 0, 0));
    window->ShowToolWindow(log);
    frame->setGeometry(50, 60, 600, 400);
    ByteVector normal;
    ASSERT_TRUE(window->StoreLayout(normal));
    // Maximising goes through the window system, so the test waits for it before storing.
    frame->showMaximized();
    EXPECT_TRUE(WaitFor([&] { return frame->isMaximized(); }));
    ByteVector maximised;
    ASSERT_TRUE(window->StoreLayout(maximised));
    {
        CByteReader r(maximised);
        uint32_t version, width, height, max;
        int32_t left, top;
        ASSERT_TRUE(r.ReadU32(version) && r.ReadI32(left) && r.ReadI32(top) && r.ReadU32(width) &&
                    r.ReadU32(height) && r.ReadU32(max));
        EXPECT_EQ(QRect(left, top, static_cast<int>(width), static_cast<int>(height)),
                  QRect(50, 60, 600, 400));
        EXPECT_EQ(max, 1u);
    }

    frame->showNormal();
    // The dock is reset so that the tool's visibility afterwards can only come from the record.
    window->GetDockManager()->Reset();
    CByteReader maxReader(maximised);
    ASSERT_TRUE(window->ApplyLayout(maxReader));
    EXPECT_TRUE(WaitFor([&] { return frame->isMaximized(); }));
    // normalGeometry is the rectangle the window returns to when restored, and the maximised
    // record carries it.
    EXPECT_EQ(frame->normalGeometry(), QRect(50, 60, 600, 400));
    EXPECT_TRUE(log->isVisible());

    CByteReader normalReader(normal);
    ASSERT_TRUE(window->ApplyLayout(normalReader));
    EXPECT_TRUE(WaitFor([&] { return !frame->isMaximized(); }));
    EXPECT_EQ(frame->geometry(), QRect(50, 60, 600, 400));

    // Damaged records: the placement and the dock stay as they are.
    CTraceCapture capture;
    ByteVector version2 = normal;
    // Changing the first byte changes the version field, which must match the current version.
    version2[0] = 2;
    CByteReader r2(version2);
    EXPECT_FALSE(window->ApplyLayout(r2));
    EXPECT_TRUE(capture.HasError("Verze layout souboru nesouhlasi s atkualni verzi."));
    ByteVector damagedDock = normal;
    // Cutting two bytes off the end damages only the dock part, which is read after the header.
    damagedDock.resize(damagedDock.size() - 2);
    CByteReader rd(damagedDock);
    EXPECT_FALSE(window->ApplyLayout(rd));
    EXPECT_TRUE(capture.HasError("Nemohu nacist layout."));
    // Ten bytes end inside the 24-byte header.
    ByteVector shortRecord(normal.begin(), normal.begin() + 10);
    CByteReader rs(shortRecord);
    EXPECT_FALSE(window->ApplyLayout(rs));
    EXPECT_EQ(frame->geometry(), QRect(50, 60, 600, 400));
    EXPECT_TRUE(log->isVisible());
}

// Each case writes a version-1 header by hand, followed by the dock's current layout, and applies
// it. A rectangle off the available area is moved onto it, and one larger than the area is cut
// down to it.
TEST_F(MainWindow, RectanglesFromTheRecordComeBackOnScreen)
{
    // availableVirtualGeometry spans all screens of the virtual desktop, less the space the system
    // reserves.
    const QRect area = frame->screen()->availableVirtualGeometry();
    struct Case
    {
        const char* name;
        int32_t left, top;
        uint32_t width, height;
        QRect expected;
    } const cases[] = {
        {"far right", area.right() + 5000, 50, 400, 300,
         QRect(area.right() + 1 - 400, 50, 400, 300)},
        {"far up-left", -100000, -100000, 400, 300, QRect(area.left(), area.top(), 400, 300)},
        {"larger than the screen", 0, 0, 30000, 30000, area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame starts from a known rectangle, so each result comes only from the record.
        frame->setGeometry(10, 10, 640, 480);
        ByteVector record;
        CByteWriter w(record);
        w.WriteU32(1);
        w.WriteI32(c.left);
        w.WriteI32(c.top);
        w.WriteU32(c.width);
        w.WriteU32(c.height);
        w.WriteU32(0);
        // ApplyLayout reads a dock layout after the header, so a valid one must follow.
        window->GetDockManager()->SaveLayout(w);
        CByteReader r(record);
        ASSERT_TRUE(window->ApplyLayout(r));
        // For "far right" the left edge becomes area.right() + 1 - 400, so the 400-pixel window
        // ends at the area's right edge; the top of 50 is already inside and stays.
        EXPECT_EQ(frame->geometry(), c.expected);
    }
    // A zero or absurd size keeps the window's size and only moves it.
    for (uint32_t bad : {0u, 0x80000000u}) {
        frame->setGeometry(10, 10, 640, 480);
        ByteVector record;
        CByteWriter w(record);
        w.WriteU32(1);
        w.WriteI32(20);
        w.WriteI32(30);
        // 0x80000000 is larger than any int can hold, so as a width it is ignored just like 0.
        w.WriteU32(bad);
        w.WriteU32(300);
        w.WriteU32(0);
        window->GetDockManager()->SaveLayout(w);
        CByteReader r(record);
        ASSERT_TRUE(window->ApplyLayout(r));
        // Only the position 20, 30 is taken from the record; the 640x480 size is kept.
        EXPECT_EQ(frame->geometry(), QRect(20, 30, 640, 480));
    }
}

// The default arrangement sizes the frame so that the view gets exactly the size it had when it
// was set.
TEST_F(MainWindow, DefaultArrangementGivesTheViewItsSize)
{
    QLabel view("video");
    view.resize(640, 480);
    window->SetViewWindow(&view, 2);
    EXPECT_EQ(window->GetViewSize(), QSize(640, 480));
    window->ApplyDefaultArrangement();
    // Resizing goes through layouts and events, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return view.size() == QSize(640, 480); }))
        << view.width() << "x" << view.height();

    // With a tool window on screen the window grows by its pane and the view keeps its size.
    QWidget* tool = NewTool("tool");
    ASSERT_TRUE(window->RegisterToolWindow(tool, "Tool", "", -1, "Tool", 0, 0, 0));
    ASSERT_TRUE(window->ShowToolWindow(tool));
    view.resize(400, 300);
    window->SetViewWindow(&view, 2);
    window->ApplyDefaultArrangement();
    const bool sized = WaitFor([&] { return view.size() == QSize(400, 300); });
    EXPECT_TRUE(sized) << view.width() << "x" << view.height() << " in " << frame->width() << "x"
                       << frame->height();
    EXPECT_TRUE(tool->isVisible());
    // 648 = 404 + the split bar + 240 for the tool pane; the repeated check below writes the split
    // bar as 4.
    EXPECT_EQ(frame->width(), 404 + kSplitBarSize + 240);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(frame->width(), 404 + 4 + 240);
    EXPECT_TRUE(frame->isAncestorOf(&view));
    // Centred on the screen.
    const QRect available = frame->screen()->availableGeometry();
    // The frame's centre must lie within 4 pixels of the available area's centre.
    EXPECT_LE(std::abs(frame->geometry().center().x() - available.center().x()), 4);

    // Removing the view reports a default size of 800x600 and hands the widget back without a
    // parent.
    window->SetViewWindow(nullptr, 0);
    EXPECT_EQ(window->GetViewSize(), QSize(800, 600));
    EXPECT_EQ(view.parentWidget(), nullptr);
}

// A tool's edit keeps its focus through a modal dialog while a floating pane exists. The floating
// window is disabled during the dialog and enabled after it, and the trace shows
// WM_USER_FOCUSONACTIVATE before the edit has focus again.
TEST_F(MainWindow, FocusReturnsAfterAModalDialog)
{
    QWidget* tool = NewTool("");
    auto* layout = new QVBoxLayout(tool);
    auto* edit = new QLineEdit(tool);
    layout->addWidget(edit);
    ASSERT_TRUE(window->RegisterToolWindow(tool, "Search", "", -1, "Search", 0, 0, 0));
    ASSERT_TRUE(window->ShowToolWindow(tool));
    QWidget* other = NewTool("other");
    ASSERT_TRUE(window->RegisterToolWindow(other, "Other", "", -1, "Other", 0, 0, 0));
    CToolWindowManager* dock = window->GetDockManager();
    ASSERT_TRUE(dock->ShowToolWindow(other));
    // After the move to the left edge, "Other" is found in a pane whose identifier is then used to
    // float it.
    ASSERT_TRUE(dock->GetModel().MoveTool("Other", Platform::Uuid{}, EDockEdge::Left));
    const Platform::Uuid floating = dock->GetModel().FindToolPane("Other")->Id;
    ASSERT_TRUE(dock->FloatPane(floating));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));

    CTraceCapture capture;
    // The dialog is parented to the frame, so it is modal over the main window.
    QDialog dialog(frame);
    bool disabledWhileModal = false;
    // A zero-delay timer fires inside exec's event loop while the dialog is modal. Using the
    // dialog as context object stops the lambda from running once the dialog is gone.
    QTimer::singleShot(0, &dialog, [&] {
        disabledWhileModal = !dock->FindFloatingWindow(floating)->isEnabled();
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(disabledWhileModal);
    EXPECT_TRUE(dock->FindFloatingWindow(floating)->isEnabled());
    // Focus comes back through events after exec returns, so both checks wait.
    EXPECT_TRUE(WaitFor([&] { return capture.Contains("WM_USER_FOCUSONACTIVATE"); }));
    EXPECT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
}

// Destroy hands every placed widget back without a parent and leaves no frame, so the widgets
// outlive the window.
TEST_F(MainWindow, DestroyingTheWindowHandsToolWindowsBack)
{
    QWidget* tool = NewTool("tool");
    QLabel view("view");
    ASSERT_TRUE(window->RegisterToolWindow(tool, "Tool", "", -1, "Tool", 0, 0, 0));
    window->ShowToolWindow(tool);
    window->SetViewWindow(&view, 1);
    window->Destroy();
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_EQ(view.parentWidget(), nullptr);
    EXPECT_EQ(window->GetWidget(), nullptr);
}

} // namespace
