/*
 * Provides the widgets that show the dock model: a tab bar that turns a tab drag into manager
 * calls, a pane that stacks tool windows behind tabs, a split bar that reports drags, a frameless
 * floating window with its own title bar, and a translucent drop indicator. Layout changes are
 * requested from the CToolWindowManager each widget was given rather than made by the widget
 * itself. Operations that may delete the widget that started them (ending a drag, docking,
 * floating, hiding) are queued with a guarded manager pointer, so they run after the current event
 * returns. Panes and floating windows unparent the widgets they host before they could be deleted
 * along with them.
 */
#include "shared/dockwidgets.h"

#include "shared/docktree.h"
#include "shared/toolman.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// ---- Tab bar ----

CPaneTabBar::CPaneTabBar(CToolWindowManager* manager, QWidget* parent)
    : QTabBar(parent), m_manager(manager)
{
    setAccessibleName("Tool tabs");
    setDocumentMode(true);
    setExpanding(false);
    setDrawBase(false);
}

void CPaneTabBar::mousePressEvent(QMouseEvent* event)
{
    // The base class handles the press first, so the pressed tab becomes current; the position and
    // tab index are kept as the start of a possible drag.
    QTabBar::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        // tabAt gives -1 for a press that misses every tab, and a later move then starts no drag.
        m_pressIndex = tabAt(m_pressPos);
    }
}

void CPaneTabBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A drag starts only after the left button moves at least the platform's drag distance from a
    // press on a tab; e.g. with a distance of 10, moving 6 right and 4 down is enough.
    if (!m_dragging && m_pressIndex >= 0 && (event->buttons() & Qt::LeftButton) &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // The drag needs this bar's parent to be a CGenericPane; with any other parent no drag
        // starts.
        auto* pane = qobject_cast<CGenericPane*>(parentWidget());
        if (m_manager && pane) {
            m_dragging = true;
            m_manager->BeginToolDrag(pane->GetToolName(m_pressIndex));
        }
    }
    // While dragging, moves go to the manager in global coordinates and the base class does not
    // see them.
    if (m_dragging) {
        if (m_manager)
            m_manager->UpdateToolDrag(event->globalPosition().toPoint());
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void CPaneTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The press index is reset on every release, so the next drag needs a fresh press.
    m_pressIndex = -1;
    if (m_dragging) {
        m_dragging = false;
        // The drop may take this tab bar's pane away: let the manager act once this event is done.
        QPointer<CToolWindowManager> manager = m_manager;
        const QPoint global = event->globalPosition().toPoint();
        QMetaObject::invokeMethod(
            manager,
            [manager, global] {
                // The guarded pointer is null when the manager was destroyed before the queued
                // call ran.
                if (manager)
                    manager->EndToolDrag(global);
            },
            Qt::QueuedConnection);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void CPaneTabBar::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels an active drag; any other key, or Escape with no drag, goes to the base
    // class.
    if (m_dragging && event->key() == Qt::Key_Escape) {
        m_dragging = false;
        m_pressIndex = -1;
        if (m_manager)
            m_manager->CancelToolDrag();
        return;
    }
    QTabBar::keyPressEvent(event);
}

// ---- Pane ----

CGenericPane::CGenericPane(CToolWindowManager* manager, const Platform::Uuid& id, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_id(id), m_tabs(new CPaneTabBar(manager, this)),
      m_stack(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this); // owned by the pane
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    // Stretch 1 gives the stack all the height the tab bar leaves.
    layout->addWidget(m_stack, 1);
    setAutoFillBackground(true);
    // A tab change both shows the matching tool and tells the manager, so the model's selected
    // index follows the user's click.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_stack->count())
            m_stack->setCurrentIndex(index);
        if (m_manager && index >= 0)
            m_manager->SelectTool(m_id, index);
    });
}

CGenericPane::~CGenericPane()
{
    // Releasing first keeps the tool windows from being destroyed together with the stack.
    ReleaseTools();
}

void CGenericPane::ReleaseTools()
{
    for (QPointer<QWidget>& tool : m_tools)
        if (tool && tool->parentWidget() == m_stack) {
            m_stack->removeWidget(tool);
            tool->hide();
            tool->setParent(nullptr);
        }
    m_tools.clear();
    m_names.clear();
}

void CGenericPane::SetTools(const std::vector<std::pair<std::string, QWidget*>>& tools,
                            int selected)
{
    // Signals are blocked so that rebuilding the tabs reports no selections to the manager.
    const QSignalBlocker blocker(m_tabs);
    // A tool that left this pane and went to no other is handed back, so that the stack never
    // deletes it; one that went to another pane was reparented there already.
    for (QPointer<QWidget>& tool : m_tools) {
        if (!tool || tool->parentWidget() != m_stack)
            continue;
        m_stack->removeWidget(tool);
        const bool stays = std::any_of(tools.begin(), tools.end(),
                                       [&](const auto& entry) { return entry.second == tool; });
        if (!stays) {
            tool->hide();
            tool->setParent(nullptr);
        }
    }
    m_tools.clear();
    m_names.clear();
    // All old tabs are removed before the new list is added in order.
    while (m_tabs->count())
        m_tabs->removeTab(0);
    int current = -1;
    QStringList names;
    for (size_t i = 0; i < tools.size(); ++i) {
        QWidget* window = tools[i].second;
        // A null window is skipped, so tab indices can be smaller than positions in tools.
        if (!window)
            continue;
        // selected counts positions in tools while current counts added tabs; e.g. tools {a, null,
        // c} with selected 2 give current 1.
        if (static_cast<int>(i) == selected)
            current = static_cast<int>(m_tools.size());
        m_stack->addWidget(window); // reparents it into the stack
        m_tools.emplace_back(window);
        m_names.push_back(tools[i].first);
        // The tab shows the window's title, or the tool name when that title is empty.
        const QString title = window->windowTitle().isEmpty()
                                  ? QString::fromStdString(tools[i].first)
                                  : window->windowTitle();
        m_tabs->addTab(title);
        names << title;
    }
    // With no valid selected entry, the first tab is shown.
    if (current < 0 && !m_tools.empty())
        current = 0;
    if (current >= 0) {
        m_tabs->setCurrentIndex(current);
        m_stack->setCurrentIndex(current);
        // The shown tool may have been hidden when it was unparented earlier, so it is shown
        // explicitly.
        m_tools[current]->show();
    }
    setAccessibleName("Pane: " + names.join(", "));
}

std::string CGenericPane::GetToolName(int index) const
{
    // An index out of range gives an empty name.
    return index >= 0 && static_cast<size_t>(index) < m_names.size() ? m_names[index]
                                                                     : std::string();
}

int CGenericPane::GetSelected() const
{
    // The value comes from the tab bar, so it is -1 when there are no tabs.
    return m_tabs->currentIndex();
}

void CGenericPane::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_manager)
        return;
    // The pane counts as floating when its top-level window is a CFloatingWindow, and its first
    // action then docks instead of floating.
    const bool floating = qobject_cast<CFloatingWindow*>(window()) != nullptr;
    QMenu menu(this);
    QAction* floatAction = menu.addAction(floating ? tr("&Dock") : tr("&Floating"));
    QAction* hideAction = menu.addAction(tr("&Hide"));
    // exec blocks until the menu closes and gives nullptr when nothing is chosen, in which case
    // nothing is queued.
    QAction* chosen = menu.exec(event->globalPos());
    // The operation replaces this pane's host (and may delete it): run it after this event.
    QPointer<CToolWindowManager> manager = m_manager;
    // The id is copied because the queued call may run after this pane is gone.
    const Platform::Uuid id = m_id;
    if (chosen == floatAction)
        QMetaObject::invokeMethod(
            manager,
            [manager, id, floating] {
                if (manager)
                    floating ? manager->DockPane(id) : manager->FloatPane(id);
            },
            Qt::QueuedConnection);
    else if (chosen == hideAction)
        QMetaObject::invokeMethod(
            manager,
            [manager, id] {
                if (manager)
                    manager->HidePane(id);
            },
            Qt::QueuedConnection);
}

// ---- Split bar ----

CSplitBar::CSplitBar(CToolWindowManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager)
{
    setAccessibleName("Split bar");
}

void CSplitBar::Bind(CDockList* list, size_t index)
{
    m_list = list;
    m_index = index;
    // The cursor follows the orientation of the bound list.
    setCursor(IsVertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

bool CSplitBar::IsVertical() const
{
    // A bar bound to no list counts as horizontal.
    return m_list && m_list->IsVertical();
}

void CSplitBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // The offset is where inside the bar the press landed, so a drag reports the bar's leading
    // edge rather than the pointer.
    m_grabOffset = IsVertical() ? pos.y() : pos.x();
}

void CSplitBar::mouseMoveEvent(QMouseEvent* event)
{
    // A negative offset means no left-button press is in progress.
    if (m_grabOffset < 0 || !m_manager)
        return;
    const QPoint inHost = mapToParent(event->position().toPoint());
    // e.g. a vertical bar grabbed 2 pixels below its top edge and dragged to y 150 in its parent
    // reports 148.
    m_manager->SplitBarDragged(this, (IsVertical() ? inHost.y() : inHost.x()) - m_grabOffset);
}

void CSplitBar::mouseReleaseEvent(QMouseEvent*)
{
    m_grabOffset = -1;
}

void CSplitBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

// ---- Floating window ----

CFloatingWindow::CFloatingWindow(CToolWindowManager* manager, const Platform::Uuid& id,
                                 QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint), m_manager(manager), m_id(id),
      m_title(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this); // owned by the window
    // A 2-pixel margin leaves a border around the content of the frameless window.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    m_title->setAccessibleName("Floating window title");
    m_title->setMargin(3);
    m_title->setAutoFillBackground(true);
    m_title->setBackgroundRole(QPalette::Highlight);
    m_title->setForegroundRole(QPalette::HighlightedText);
    // The title label serves as the title bar: the event filter below moves the window and docks
    // it on a double-click.
    m_title->installEventFilter(this);
    m_title->setCursor(Qt::SizeAllCursor);
    layout->addWidget(m_title);
    auto* grip = new QSizeGrip(this); // owned by the window
    // The size grip lets the user resize the window, which has no frame of its own.
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    setAutoFillBackground(true);
}

CFloatingWindow::~CFloatingWindow()
{
    // The pane is the manager's; take it out so that it is not deleted with this window.
    if (m_pane && m_pane->parentWidget() == this) {
        m_pane->hide();
        m_pane->setParent(nullptr);
    }
}

void CFloatingWindow::SetPane(CGenericPane* pane)
{
    if (m_pane == pane)
        return;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The old pane leaves the layout only while it is still this window's child; it is not
    // unparented here.
    if (m_pane && m_pane->parentWidget() == this)
        layout->removeWidget(m_pane);
    m_pane = pane;
    if (pane) {
        pane->setParent(this);
        // Index 1 places the pane between the title label and the size grip, with stretch so it
        // takes the spare height.
        layout->insertWidget(1, pane, 1);
        pane->show();
    }
}

void CFloatingWindow::SetTitle(const QString& title)
{
    m_title->setText(title);
    // The same text becomes the label, the window title and the accessible name.
    setWindowTitle(title);
    setAccessibleName(title);
}

void CFloatingWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Both moves and resizes report the geometry, so the manager keeps up with the user's changes.
    StoreGeometry();
}

void CFloatingWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    StoreGeometry();
}

void CFloatingWindow::StoreGeometry()
{
    // Only a visible window reports its geometry.
    if (m_manager && isVisible())
        m_manager->FloatingWindowMoved(m_id, geometry());
}

bool CFloatingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the title label's events are handled here.
    if (watched != m_title)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        m_moving = false;
        QPointer<CToolWindowManager> manager = m_manager;
        const Platform::Uuid id = m_id;
        // Docking deletes this window: do it once the event has been handled.
        QMetaObject::invokeMethod(
            manager,
            [manager, id] {
                if (manager)
                    manager->DockPane(id);
            },
            Qt::QueuedConnection);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_moving = true;
            // The offset from the frame's top-left corner to the pointer keeps the grabbed point
            // under the pointer while moving.
            m_dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        // Every press on the title is consumed, whatever the button.
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_moving)
            move(mouse->globalPosition().toPoint() - m_dragOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_moving = false;
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- Drop indicator ----

CDropIndicator::CDropIndicator(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to the widgets beneath, so the indicator never takes part in the
    // drag itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName("Drop indicator");
    // It starts hidden.
    hide();
}

void CDropIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Highlight);
    // A translucent fill keeps the drop target visible beneath the indicator.
    fill.setAlpha(90);
    painter.fillRect(rect(), fill);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The rectangle is inset by 1 pixel so that the 2-pixel outline stays inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
