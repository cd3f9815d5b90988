// The menu bar and the toolbar, built from the main window's commands with the rules of
// menurules.h (mainwnd2.cpp: menus, mainwnd3.cpp: toolbar). The main window calls these; they read
// CMainWindow::GetCommands() and the application's category list and send a chosen command to
// CMainWindow::OnCommand after the menu has closed.
//
// While the pointer is on a menu item or a toolbar button the main status part shows the
// command's description; the text it had comes back when the pointer leaves or the menu closes.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

class CMainWindow;
class QRect;
struct CCommandRecord;

// What the menu rules work from: the main window's commands and the application's categories.
struct CMenuSources
{
    std::vector<const CCommandRecord*> commands;
    std::vector<std::string> categories;
};
CMenuSources MenuSourcesOf(CMainWindow& window);

// Rebuilds the menu bar's top-level menus (when the set of names changed) and refills their
// popups from the commands with cfMenu. Deferred while one of the popups is open: the menus are
// rebuilt once it closes. Clears the main window's menu-rebuild flag when done.
void RebuildMenus(CMainWindow& window);
// Recomputes check marks, gray states and dynamic texts of the existing items. Does nothing while
// the menus wait for a rebuild. Every popup also does this for itself just before it shows.
void RefreshMenuStates(CMainWindow& window);
// Rebuilds the toolbar's buttons from the commands with cfToolbar.
void RebuildToolbar(CMainWindow& window);
// Recomputes the buttons' enabled and checked states and variable images.
void RefreshToolbarStates(CMainWindow& window);
// The global rectangle of the drop-down button that was pressed last (for the owner's popup);
// false when no drop-down button was pressed since the toolbar was built.
bool GetToolbarDropDownRect(const CMainWindow& window, QRect& rect);

// The status-bar help of menus and toolbar: shows a command's description in the main part
// (remembering what was there) and puts the remembered text back.
void ShowCommandHelp(CMainWindow& window, int uniqueId);
void EndCommandHelp(CMainWindow& window);
