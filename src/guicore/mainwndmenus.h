// The menu bar and the toolbar, built from the main window's commands (mainwnd2.cpp: menus,
// mainwnd3.cpp: toolbar). The main window calls these; they read CMainWindow::GetCommands() and the
// application's category list and send a chosen command to CMainWindow::OnCommand.
#pragma once

class CMainWindow;

// Rebuilds the menu bar and its popups from the commands with cfMenu.
void RebuildMenus(CMainWindow& window);
// Recomputes check marks, gray states and dynamic texts of the existing items.
void RefreshMenuStates(CMainWindow& window);
// Rebuilds the toolbar's buttons from the commands with cfToolbar.
void RebuildToolbar(CMainWindow& window);
// Recomputes the buttons' enabled and checked states and variable images.
void RefreshToolbarStates(CMainWindow& window);
