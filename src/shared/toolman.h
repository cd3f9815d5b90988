// The tool-window manager: registered tool windows, the dock tree around the central view, the
// floating windows and hidden panes, the layout record, and the widgets that show all of it.
//
// The arrangement lives in a CDockLayoutModel (dockmodel.h); after every change the manager makes
// the widgets match it in one batch of geometry changes with updates switched off on the dock host.
// Lay-out requests (a resize) are deferred and merged: many requests, one pass.
//
// Lifetime: tool windows and the view window belong to whoever registered them. The manager and
// every host (pane, floating window, dock host) hold them through QPointer and hand them back,
// parentless and hidden, before going away; the manager's widgets are its own and are deleted by
// the manager (the dock host, which the main window owns as its central widget, excepted).
// GUI thread only.
#pragma once

#include "shared/bytevector.h"
#include "shared/dockmodel.h"
#include "shared/dockwidgets.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class CToolWindowManager;

// The dock area: the main window's central widget, where panes, split bars and the view sit.
class CDockHost : public QWidget
{
    Q_OBJECT
public:
    CDockHost(CToolWindowManager* manager, QWidget* parent);
    ~CDockHost() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<CToolWindowManager> m_manager;
};

class CToolWindowManager : public QObject
{
    Q_OBJECT
public:
    // mainWindow: the window that floating windows are transient for and the dock host's parent.
    explicit CToolWindowManager(QWidget* mainWindow);
    ~CToolWindowManager() override;

    CDockHost* GetHost() const { return m_host; }
    CDockLayoutModel& GetModel() { return m_model; }

    // Back to the view alone; every tool window is hidden, floating windows close.
    void Reset();

    // Logs "Nemuzu pridat tool window -- spatny handle: <window>, tool name: <name>" for a null
    // window and the model's message for a taken name, and fails. The window is hidden until shown.
    bool RegisterToolWindow(QWidget* window, const std::string& name);
    // Takes the window out of its pane and out of the registered tools; it is handed back hidden.
    bool UnregisterToolWindow(QWidget* window);
    // Makes the pane holding the window visible (docking a hidden one back) and selects the window.
    bool ShowToolWindow(QWidget* window);
    bool ShowTool(const std::string& name);
    QWidget* FindToolWindow(const std::string& name) const;
    std::string FindToolName(const QWidget* window) const;

    // The central view (null: none) and its edge: 0 none, 1 thin, other values sunken.
    void SetViewWindow(QWidget* view, int edgeStyle);
    QWidget* GetViewWindow() const { return m_view; }
    int GetEdgeStyle() const { return m_edgeStyle; }
    // Width of the view's edge in pixels for an edge style.
    static int EdgeWidth(int edgeStyle) { return edgeStyle == 0 ? 0 : edgeStyle == 1 ? 1 : 2; }

    // While a modal dialog runs, every floating window is disabled with the main window.
    void EnableWindows(bool enable);
    // Floating windows are raised over the main window when the application becomes active.
    void OnApplicationActivate(bool active);

    bool SaveLayout(CByteWriter& writer);
    // Applies a record that is whole and valid; otherwise keeps the arrangement, logs, lays out
    // again.
    bool LoadLayout(CByteReader& reader);

    // Asks for a lay-out into the dock host; requests before the pass runs are merged into it.
    void RequestLayout();
    // Lays out at once (what a pending request runs).
    void LayOutNow();
    bool IsLayoutPending() const { return m_layoutPending; }

    // User operations (the panes' context menus, the floating windows' title strips, drags).
    bool FloatPane(const Platform::Uuid& id);
    bool HidePane(const Platform::Uuid& id);
    bool DockPane(const Platform::Uuid& id);
    void SelectTool(const Platform::Uuid& paneId, int index);
    void SplitBarDragged(CSplitBar* bar, int position);
    void FloatingWindowMoved(const Platform::Uuid& id, const QRect& geometry);

    // Dragging a tool's tab: the drop indicator follows the pointer; the drop docks the tool beside
    // a pane or the view, among a pane's tabs, or (outside the dock area) into a floating window.
    void BeginToolDrag(const std::string& name);
    void UpdateToolDrag(const QPoint& globalPos);
    void EndToolDrag(const QPoint& globalPos);
    void CancelToolDrag();
    bool IsDragging() const { return !m_dragTool.empty(); }

    // For tests and the main window: the widgets as they are now.
    CGenericPane* FindPaneWidget(const Platform::Uuid& id) const;
    CFloatingWindow* FindFloatingWindow(const Platform::Uuid& id) const;
    std::vector<CSplitBar*> GetSplitBars() const;
    CDropIndicator* GetDropIndicator() const { return m_indicator; }

private:
    friend class CDockHost;
    struct SDropTarget
    {
        bool valid = false;
        bool floating = false; // outside the dock area: a new floating window
        Platform::Uuid target{};
        EDockEdge edge = EDockEdge::Right;
        QRect indicator; // in dock-host coordinates
    };

    // Makes the widgets match the model: one geometry pass with updates off on the host.
    void ApplyPositions();
    CGenericPane* PaneWidgetFor(const SDockPaneData& pane, QWidget* parent);
    SDropTarget FindDropTarget(const QPoint& globalPos) const;
    QRect AvailableArea() const;
    // Hands the tool windows and the view back to their owners (the host is going away).
    void ReleaseWindows();

    QPointer<QWidget> m_mainWindow;
    QPointer<CDockHost> m_host;
    CDockLayoutModel m_model;
    std::map<std::string, QPointer<QWidget>> m_tools;
    QPointer<QWidget> m_view;
    int m_edgeStyle = 1;
    std::map<Platform::Uuid, QPointer<CGenericPane>> m_panes;
    std::map<Platform::Uuid, QPointer<CFloatingWindow>> m_floating;
    std::vector<QPointer<CSplitBar>> m_bars;
    QPointer<CDropIndicator> m_indicator;
    std::string m_dragTool;
    bool m_layoutPending = false;
    bool m_applying = false;
};
