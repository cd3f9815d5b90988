// The menu bar and the toolbar offscreen: what the widgets show after the deferred refresh, states
// read from the commands' flags before a menu shows, and the status-bar help.
#include "guicore/guiapplication.h"
#include "guicore/guicore.h"
#include "guicore/mainwnd.h"
#include "guicore/mainwndmenus.h"
#include "shared/keytable.h"
#include "support/guiapplicationrelease.h"
#include "support/tracecapture.h"
#include "support/waitfor.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Renders a widget menu in the same text form as MenuOutline: two spaces per depth, and > for a
// submenu followed by its entries. The label's tab is widened to " \t " to match, disabled items
// get [gray] and checked ones [x].
std::string Outline(const QMenu* menu, int depth = 0)
{
    std::string outline;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            outline += indent + "---\n";
        } else if (action->menu()) {
            outline += indent + "> " + action->text().toStdString() + "\n" +
                       Outline(action->menu(), depth + 1);
        } else {
            std::string text = action->text().toStdString();
            const size_t tab = text.find('\t');
            if (tab != std::string::npos)
                text.replace(tab, 1, " \t ");
            outline += indent + text + (action->isEnabled() ? "" : " [gray]") +
                       (action->isChecked() ? " [x]" : "") + "\n";
        }
    }
    return outline;
}

// A core that is never initialised, holding a created main window; commands are defined through
// its registry as the application's.
class MenuWidgets : public ::testing::Test
{
protected:
    // The Qt application has to exist before any widget is made. The window gets four top-level
    // categories, which set the order of the menu bar.
    void SetUp() override
    {
        EnsureGuiApplication();
        core = CreateGUICore();
        const CString categories[] = {"File", "View", "Control", "Help"};
        window = &core->GetMainWnd();
        ASSERT_TRUE(window->Create(core.get(), "Kelvora test", categories, 4, nullptr, 0));
    }
    void TearDown() override { core.reset(); }

    // Defines an application-owned command through the registry and returns the registry's result.
    // The description "Does <text>" is what the status-bar test expects to see.
    bool Define(int local, const char* text, const char* category, uint32_t flags, int key = 0,
                uint32_t modifiers = 0, const bool* enable = nullptr, const bool* check = nullptr,
                const CString* dynamic = nullptr)
    {
        CCommandRecord record;
        record.m_ownerName = kApplicationOwnerName;
        record.m_text = text;
        record.m_category = category;
        record.m_description = CString("Does ") + text;
        record.m_flags = flags;
        record.m_keyCode = key;
        record.m_modifiers = modifiers;
        record.m_enable = enable;
        record.m_check = check;
        record.m_dynamicText = dynamic;
        return core->GetRegistry().Define(coApplication, local, record);
    }

    // Waits for the deferred refresh that follows definitions.
    void Settle()
    {
        // Polls until neither the menus nor the toolbar are marked for a rebuild, so the widgets
        // reflect every definition made so far.
        ASSERT_TRUE(
            WaitFor([&] { return !window->MenusNeedRebuild() && !window->ToolbarNeedsRebuild(); }));
    }

    // Matches on accessibleName, which holds the plain category name, because the action text
    // carries the mnemonic, as in &File.
    QMenu* TopMenu(const char* name)
    {
        for (QAction* action : window->GetMenuBar()->actions())
            if (action->menu() && action->menu()->accessibleName() == name)
                return action->menu();
        return nullptr;
    }

    std::string ShownOutline(const char* name)
    {
        QMenu* menu = TopMenu(name);
        if (!menu)
            return "(no menu " + std::string(name) + ")";
        emit menu->aboutToShow(); // what the menu does before it shows
        return Outline(menu);
    }

    // Writes one entry per toolbar action: | for a separator, otherwise the button's
    // accessibleName, with (gray) when disabled. The name holds the plain text, as Open & Play
    // shows with a single ampersand.
    std::string ToolbarOutline()
    {
        std::string outline;
        for (QAction* action : window->GetToolBar()->actions()) {
            if (action->isSeparator()) {
                outline += "| ";
                continue;
            }
            auto* button =
                qobject_cast<QToolButton*>(window->GetToolBar()->widgetForAction(action));
            outline += (button ? button->accessibleName().toStdString() : "?") +
                       (button && !button->isEnabled() ? "(gray)" : "") + " ";
        }
        return outline;
    }

    // The window belongs to the core, so the pointer is valid only until TearDown resets core.
    GUICorePtr core;
    CMainWindow* window = nullptr;
};

TEST_F(MenuWidgets, MenusAndToolbarFollowTheCommands)
{
    bool enabled = true, checked = false;
    CString mode = "Review";
    ASSERT_TRUE(Define(1, "New", "File|Projects", cfMenu | cfToolbar, 'N', kHotKeyCtrl));
    ASSERT_TRUE(Define(2, "Open & Play", "File|Projects", cfMenu | cfToolbar | cfToolbarText));
    ASSERT_TRUE(Define(3, "Play", "Control|Playback", cfMenu | cfToolbar | cfDropDown, kVkSpace, 0,
                       &enabled));
    ASSERT_TRUE(Define(4, "Loop", "Control|Playback", cfMenu, 0, 0, nullptr, &checked));
    ASSERT_TRUE(Define(5, "Mode", "View|Modes|Current|Shown", cfMenu | cfDynamicText, 0, 0, nullptr,
                       nullptr, &mode));
    ASSERT_TRUE(Define(6, "Rate", "Control|Playback Speed|Rate", cfMenu));
    Settle();

    std::vector<std::string> titles;
    for (QAction* action : window->GetMenuBar()->actions())
        titles.push_back(action->text().toStdString());
    // Help is in the category list but has no commands, so the bar holds only File, View and
    // Control, in list order.
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&View", "&Control"}));
    // File holds one group, Projects, so there is no separator, and the & in Open & Play is
    // doubled in the label.
    EXPECT_EQ(ShownOutline("File"), "&New \t Ctrl+N\n"
                                    "&Open && Play\n");
    // Play and Loop share the Playback group. The Playback Speed group's Rate submenu follows a
    // separator, and its item Rate gets &R again because mnemonics are counted per level.
    EXPECT_EQ(ShownOutline("Control"), "&Play \t Space\n"
                                       "&Loop\n"
                                       "---\n"
                                       "> &Rate\n"
                                       "  &Rate\n");
    // View|Modes|Current|Shown is group Modes, submenu Current, group Shown; a single group per
    // level gives no separator.
    EXPECT_EQ(ShownOutline("View"), "> &Current\n"
                                    "  &Mode Review\n");
    // Only the cfToolbar commands appear, with a separator between the File and Control runs.
    EXPECT_EQ(ToolbarOutline(), "New Open & Play | Play ");
    auto* dropDown = qobject_cast<QToolButton*>(
        window->GetToolBar()->widgetForAction(window->GetToolBar()->actions().back()));
    ASSERT_NE(dropDown, nullptr);
    // 12 + 7 is the base width plus the drop-down part, as ToolbarButtonWidth computes it.
    EXPECT_GE(dropDown->minimumWidth(), 12 + 7);
    QRect rect;
    // No drop-down rectangle is reported until the button has been pressed. Afterwards it is the
    // button's rectangle in global coordinates.
    EXPECT_FALSE(GetToolbarDropDownRect(*window, rect));
    emit dropDown->pressed();
    ASSERT_TRUE(GetToolbarDropDownRect(*window, rect));
    EXPECT_EQ(rect, QRect(dropDown->mapToGlobal(QPoint(0, 0)), dropDown->size()));

    // States and dynamic texts are read again before a menu shows and on a refresh.
    enabled = false;
    // The new values appear without any redefinition, because ShownOutline emits aboutToShow,
    // which reads the flags and dynamic text again.
    checked = true;
    mode = "A much longer name";
    EXPECT_EQ(ShownOutline("Control"), "&Play \t Space [gray]\n"
                                       "&Loop [x]\n"
                                       "---\n"
                                       "> &Rate\n"
                                       "  &Rate\n");
    EXPECT_EQ(ShownOutline("View"), "> &Current\n"
                                    "  &Mode A much longer name\n");
    mode = "";
    // An empty dynamic text still leaves the joining space after Mode.
    EXPECT_EQ(ShownOutline("View"), "> &Current\n"
                                    "  &Mode \n");
    // A menu's aboutToShow doesn't touch the toolbar, so RefreshMenus is what grays the Play
    // button.
    core->RefreshMenus();
    EXPECT_EQ(ToolbarOutline(), "New Open & Play | Play(gray) ");

    // A removed command leaves menu and toolbar; an emptied top-level menu leaves the bar.
    ASSERT_TRUE(core->GetRegistry().Undefine(coApplication, 5));
    ASSERT_TRUE(core->GetRegistry().Undefine(coApplication, 3));
    Settle();
    EXPECT_EQ(TopMenu("View"), nullptr);
    EXPECT_EQ(ShownOutline("Control"), "&Loop [x]\n"
                                       "---\n"
                                       "> &Rate\n"
                                       "  &Rate\n");
    EXPECT_EQ(ToolbarOutline(), "New Open & Play ");
}

TEST_F(MenuWidgets, ButtonsShowTheirImagesAndTextWhereAsked)
{
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    // The test requires a non-negative base and uses base and base + 1 as image indexes below.
    const int base = window->AddBitmap(strip, 0x00FF00FF);
    ASSERT_GE(base, 0);
    auto define = [&](int local, const char* text, uint32_t flags, int image) {
        CCommandRecord record;
        record.m_ownerName = kApplicationOwnerName;
        record.m_text = text;
        record.m_category = "File|Projects";
        record.m_flags = flags;
        record.m_icon.m_imageIndex = image;
        return core->GetRegistry().Define(coApplication, local, record);
    };
    ASSERT_TRUE(define(1, "Icon", cfToolbar, base));
    ASSERT_TRUE(define(2, "Both", cfToolbar | cfToolbarText, base + 1));
    // -1 means no image, as ToolbarImageIndex returns for a record without one.
    ASSERT_TRUE(define(3, "Plain", cfToolbar, -1));
    Settle();
    const QList<QAction*> actions = window->GetToolBar()->actions();
    ASSERT_EQ(actions.size(), 3);
    auto button = [&](int i) {
        return qobject_cast<QToolButton*>(window->GetToolBar()->widgetForAction(actions[i]));
    };
    ASSERT_TRUE(button(0) && button(1) && button(2));
    EXPECT_FALSE(button(0)->icon().isNull());
    // Buttons show the icon alone unless cfToolbarText asks for text beside it.
    EXPECT_EQ(button(0)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(button(1)->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Without an image the text is shown all the same: an empty button would say nothing.
    EXPECT_TRUE(button(2)->icon().isNull());
    EXPECT_EQ(button(2)->toolButtonStyle(), Qt::ToolButtonTextOnly);
    // 12 + 16 is the base width plus the image part, as ToolbarButtonWidth computes it.
    EXPECT_GE(button(0)->minimumWidth(), 12 + 16);
}

TEST_F(MenuWidgets, StatusBarShowsTheDescriptionWhileThePointerIsOnACommand)
{
    ASSERT_TRUE(Define(1, "New", "File|Projects", cfMenu | cfToolbar | cfToolbarText));
    Settle();
    window->SetStatusText(kMainStatusPart, "Ready");

    QMenu* file = TopMenu("File");
    ASSERT_NE(file, nullptr);
    // aboutToShow is emitted first, as a real menu would, before an item is hovered.
    emit file->aboutToShow();
    QAction* item = file->actions().front();
    emit file->hovered(item);
    // Hovering writes the command's description into the main status part, and hiding the menu
    // puts back the text that was there before.
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "Does New");
    emit file->aboutToHide();
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "Ready");

    QWidget* button =
        window->GetToolBar()->widgetForAction(window->GetToolBar()->actions().front());
    ASSERT_NE(button, nullptr);
    // The toolbar button does the same on pointer enter and leave events.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "Does New");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(window->GetStatusText(kMainStatusPart), "Ready");
}

TEST_F(MenuWidgets, ChosenItemRunsItsCommandAfterTheMenuCloses)
{
    // Collects reported trace errors for the rest of the test, so the check below sees anything
    // the queued command reports.
    CTraceCapture capture;
    ASSERT_TRUE(Define(1, "New", "File|Projects", cfMenu));
    Settle();
    QMenu* file = TopMenu("File");
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    file->actions().front()->trigger();
    // Without an application the command reaches nobody; what matters is that it ran queued,
    // through the main window, and reported nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(capture.Errors().empty());
}

} // namespace
