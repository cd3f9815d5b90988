// The main window: the program's single frame window with its menu bar, toolbar, status bar and
// the central host widget; it holds the main-window copy of every command and the hot-key table.
//
// CMainWindow is a plain object that the core constructs at once; its widget exists between
// Create and Destroy. The command copy and the hot-key table work without the widget, so the
// registry can be tested without a window. User-interface thread only.
#pragma once

#include "guicore/command.h"
#include "guicore/commandregistry.h"
#include "guicore/guicoreinterface.h"
#include "shared/bytevector.h"

#include <QPointer>
#include <QWidget>

#include <QPixmap>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QMainWindow;
class QMenuBar;
class QToolBar;
class QWidget;
class CGUICore;
class CMainFrame;
class CToolWindowManager;

class CMainWindow : public CCommandHostInterface
{
public:
    // One hot-key table entry: the command and its enable flag.
    struct CHotKey
    {
        int m_uniqueId = -1; // below 1: no hot key
        const bool* m_enable = nullptr;
    };

    CMainWindow();
    ~CMainWindow();
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // Creates the widget: caption title, menu bar with the application's top-level categories (in
    // menu order), toolbar, status bar with the extension parts, central host. False on failure.
    bool Create(CGUICore* core, const CString& title, const CString* categories, int categoryCount,
                const CStatusBarExtension* extensions, int extensionCount);
    // Destroys the widget (the command copy stays until the object goes).
    void Destroy();
    QMainWindow* GetWidget() const;
    CGUICore* GetCore() const { return m_core; }

    // CCommandHostInterface
    bool AddCommand(const CCommandRecord& command) override;
    bool RemoveCommand(int uniqueId) override;
    int FindHotKeyCommand(int32_t keyCode, uint32_t modifiers) override;

    // The entry of ((key code × 8) | modifiers) & 0x7FF.
    const CHotKey& GetHotKey(int entry) const
    {
        return m_hotKeys[static_cast<size_t>(entry & 0x7FF)];
    }

    // The commands in definition order (what menus and toolbar are built from).
    const std::vector<CCommandRecord>& GetCommands() const { return m_commands; }
    const CCommandRecord* FindCommand(int uniqueId) const;
    const std::vector<CString>& GetCategories() const { return m_categories; }

    // Menus and toolbar: rebuilt lazily when commands were added or removed, item states
    // refreshed on request (immediately or deferred to the next pass of the event loop).
    enum class Refresh
    {
        Now,
        Deferred
    };
    void RefreshMenus(Refresh when);
    bool MenusNeedRebuild() const { return m_menusChanged; }
    bool ToolbarNeedsRebuild() const { return m_toolbarChanged; }
    void SetMenusRebuilt() { m_menusChanged = false; }
    void SetToolbarRebuilt() { m_toolbarChanged = false; }
    QMenuBar* GetMenuBar() const;
    QToolBar* GetToolBar() const;

    // Runs a command chosen from a menu, the toolbar or a hot key: identifiers above 32 766 are
    // reported, owner-1 identifiers show their tool window, every other goes to the core.
    void OnCommand(int uniqueId);

    // Status-bar parts: extensionId -1 is the main part, kNoStatusExtension does nothing.
    void SetStatusText(int32_t extensionId, const CString& text);
    void SetStatusIcon(int32_t extensionId, int iconIndex);
    CString GetStatusText(int32_t extensionId) const;

    // Cuts a strip of 16 × 16 images into both image lists, pixels of maskColour (0x00BBGGRR)
    // transparent. Returns the index of the strip's first image, or -1.
    int AddBitmap(const QImage& bitmap, uint32_t maskColour);
    // An image of the first (active) or second (inactive) list; a null pixmap out of range.
    QPixmap GetImage(int index, int list = 0) const;
    int GetImageCount() const { return static_cast<int>(m_images[0].size()); }

    // Tool windows live in the dock tree. Registration takes the smallest free tool number 0 … 999
    // first, then registers the window with the dock manager, then defines its "Windows|Tools"
    // command; a failing step undoes the earlier ones.
    bool RegisterToolWindow(QWidget* window, const CString& toolName, const CString& categorySuffix,
                            int imageIndex, const CString& text, uint32_t flags, int32_t keyCode,
                            uint32_t modifiers);
    bool UnregisterToolWindow(QWidget* window);
    bool ShowToolWindow(QWidget* window);
    bool RaiseToolWindow(QWidget* window, bool onlyIfShown);
    QWidget* GetActiveToolWindow();

    void SetViewWindow(QWidget* window, int edgeStyle);
    QWidget* GetViewWindow() const { return m_view; }
    QSize GetViewSize() const { return m_viewSize; }
    CToolWindowManager* GetDockManager() const { return m_dock.get(); }
    // The tool number of a registered window, or -1.
    int FindToolNumber(const QWidget* window) const;

    // The layout record of an edit mode: version 1, the normal window rectangle (left, top, width,
    // height), the maximised flag, then the dock manager's record. Applying checks everything
    // before it changes anything: a damaged record leaves the windows as they are, and a rectangle
    // is clamped to the screens' available area so that the window never comes back off-screen.
    bool StoreLayout(ByteVector& out);
    bool ApplyLayout(CByteReader& in);
    // Resets the dock tree and sizes the window so that the view gets its size after menu bar,
    // toolbar and status bar, centred on the screen.
    void ApplyDefaultArrangement();

    // Focus flags (enable flags of hot keys) and the toolbar drop-down state.
    const bool* GetFocusFlag() const { return &m_focus; }
    const bool* GetNoFocusFlag() const { return &m_noFocus; }
    bool GetDropDownButtonRect(QRect& rect) const;

private:
    friend class CMainFrame;

    CGUICore* m_core = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<CString> m_categories;
    std::vector<CStatusBarExtension> m_extensions;

    std::vector<CCommandRecord> m_commands; // definition order
    std::array<CHotKey, kHotKeyTableSize> m_hotKeys;
    bool m_menusChanged = true;
    bool m_toolbarChanged = true;
    bool m_refreshPending = false;

    // Tool windows: number → window, smallest free number first.
    std::map<int, QPointer<QWidget>> m_tools;
    QPointer<QWidget> m_view;
    int m_viewEdge = 1;

    std::set<int> m_freeToolNumbers; // 0 … 999, smallest first
    QSize m_viewSize{800, 600};
    std::array<std::vector<QPixmap>, 2> m_images;
    // Declared after m_frame: destroyed before it, so that it hands its windows back first.
    std::unique_ptr<CToolWindowManager> m_dock;

    bool m_focus = false;
    bool m_noFocus = true;
    // What had the focus when a modal dialog disabled the window.
    QPointer<QWidget> m_savedFocus;
    QPointer<QWidget> m_savedPopup;

    void OnFocusChanged(bool focused);
    void OnBlocked();
    void OnUnblocked();
    void OnFocusOnActivate(QWidget* window);
    void ApplyRefresh();
};
