// The widgets of the dock area: panes (a tab bar over a stack of tool windows), split bars,
// floating windows and the drop indicator. They show what the tool-window manager's model says and
// pass the user's input to the manager (toolman.h); none of them decides a layout.
//
// Tool windows belong to whoever registered them. A pane holds them through QPointer and hands
// them back (parentless and hidden) before it goes away, so Qt's parent deletion never deletes a
// tool window.
#pragma once

#include "platform/uuid.h"

#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

class QStackedWidget;
class CDockList;
class CToolWindowManager;

// The tab bar of a pane: a tab dragged out of it starts docking by drag and drop.
class CPaneTabBar : public QTabBar
{
    Q_OBJECT
public:
    CPaneTabBar(CToolWindowManager* manager, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<CToolWindowManager> m_manager;
    QPoint m_pressPos;
    int m_pressIndex = -1;
    bool m_dragging = false;
};

class CGenericPane : public QWidget
{
    Q_OBJECT
public:
    CGenericPane(CToolWindowManager* manager, const Platform::Uuid& id, QWidget* parent);
    ~CGenericPane() override;

    const Platform::Uuid& GetId() const { return m_id; }
    // Shows these tool windows as tabs in this order (null ones are left out) with selected
    // current.
    void SetTools(const std::vector<std::pair<std::string, QWidget*>>& tools, int selected);
    // Hands every tool window it still holds back to its owner: parentless and hidden.
    void ReleaseTools();
    CPaneTabBar* GetTabBar() const { return m_tabs; }
    std::string GetToolName(int index) const;
    int GetSelected() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<CToolWindowManager> m_manager;
    Platform::Uuid m_id;
    CPaneTabBar* m_tabs;     // child, deleted with the pane
    QStackedWidget* m_stack; // child, deleted with the pane (after ReleaseTools emptied it)
    std::vector<std::string> m_names;
    std::vector<QPointer<QWidget>> m_tools;
};

// A 4-pixel bar between two neighbours of a list; dragging it moves their fractions.
class CSplitBar : public QWidget
{
    Q_OBJECT
public:
    CSplitBar(CToolWindowManager* manager, QWidget* parent);

    // The list and bar index this bar stands for until the next lay-out.
    void Bind(CDockList* list, size_t index);
    CDockList* GetList() const { return m_list; }
    size_t GetIndex() const { return m_index; }
    bool IsVertical() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<CToolWindowManager> m_manager;
    CDockList* m_list = nullptr;
    size_t m_index = 0;
    int m_grabOffset = -1;
};

// A top-level tool window (transient for the main window) that hosts one pane. Its own title strip
// moves it by dragging and docks the pane back on a double click.
class CFloatingWindow : public QWidget
{
    Q_OBJECT
public:
    CFloatingWindow(CToolWindowManager* manager, const Platform::Uuid& id, QWidget* mainWindow);
    ~CFloatingWindow() override;

    const Platform::Uuid& GetId() const { return m_id; }
    void SetPane(CGenericPane* pane);
    CGenericPane* GetPane() const { return m_pane; }
    void SetTitle(const QString& title);
    QWidget* GetTitleBar() const { return m_title; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StoreGeometry();

    QPointer<CToolWindowManager> m_manager;
    Platform::Uuid m_id;
    QLabel* m_title; // child
    QPointer<CGenericPane> m_pane;
    QPoint m_dragOffset;
    bool m_moving = false;
};

// The translucent rectangle that shows where a dragged tool would land.
class CDropIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CDropIndicator(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
