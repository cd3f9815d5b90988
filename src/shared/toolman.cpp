/*
 * Keeps Qt widgets in step with a dock layout model: the model holds docked, floating and hidden
 * panes, their tools and split bars, and ApplyPositions creates, places, shows, hides and deletes
 * pane widgets, floating windows and split bars to mirror it. Tool windows and the view are
 * registered widgets that the manager parents but does not own, so they are unparented before
 * anything would delete them. Calls that change the model (ShowTool, FloatPane, HidePane,
 * DockPane, EndToolDrag) then call ApplyPositions, while host resizes queue a LayOutNow that first
 * recomputes the rectangles. A drag runs BeginToolDrag, UpdateToolDrag on each move, then
 * EndToolDrag or CancelToolDrag, with FindDropTarget choosing where the tool goes.
 */
#include "shared/toolman.h"

#include "shared/dockwidgets.h"
#include "shared/trace.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <set>

using Platform::Uuid;

namespace {

// Width and height are clamped at 0, so an inverted dock rectangle becomes an empty QRect rather
// than one with a negative size.
QRect ToQRect(const SDockRect& r)
{
    return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
}

// The right and bottom edges are exclusive: QRect(10, 20, 100, 50) gives {10, 20, 110, 70}.
// QRect::right() would give 109 instead.
SDockRect ToDockRect(const QRect& r)
{
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// These are the fallback size of a floating window whose stored rectangle is empty; they are also
// passed to ClampRectToArea.
constexpr int kDefaultFloatingWidth = 300;
constexpr int kDefaultFloatingHeight = 240;

} // namespace

// ---- Dock host ----

CDockHost::CDockHost(CToolWindowManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager)
{
    setAccessibleName("Dock area");
}

CDockHost::~CDockHost()
{
    // Qt is about to delete this widget's children: the tool windows and the view among them are
    // not ours to delete.
    if (m_manager)
        m_manager->ReleaseWindows();
}

void CDockHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only queues a layout. Several resizes within one event-loop pass therefore lead to a single
    // LayOutNow.
    if (m_manager)
        m_manager->RequestLayout();
}

void CDockHost::paintEvent(QPaintEvent*)
{
    // The leaf with the nil Uuid is the view's place. An edge width of 0 draws nothing, 1 draws a
    // single Mid line, and any other width draws the two-pixel sunken frame.
    if (!m_manager || !m_manager->GetViewWindow())
        return;
    const int edge = CToolWindowManager::EdgeWidth(m_manager->GetEdgeStyle());
    const CDockTree* view = m_manager->GetModel().GetRoot().FindLeaf(Uuid{});
    if (!edge || !view)
        return;
    QPainter painter(this);
    // The rectangle is shrunk by one because drawRect and drawLine reach the inclusive right and
    // bottom pixel. A 100-pixel-wide leaf gives r.right() = leaf.left + 98, so the outline spans
    // 99 pixels and stays inside the leaf.
    const QRect r = ToQRect(view->GetRect()).adjusted(0, 0, -1, -1);
    if (edge == 1) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(r);
        return;
    }
    // Sunken: dark above and left, light below and right, two pixels deep.
    for (int i = 0; i < 2; ++i) {
        // With i = 0 the outer ring uses Dark and Light; with i = 1 the ring inset by one pixel
        // uses Shadow and Midlight.
        const QRect e = r.adjusted(i, i, -i, -i);
        painter.setPen(palette().color(i ? QPalette::Shadow : QPalette::Dark));
        painter.drawLine(e.topLeft(), e.topRight());
        painter.drawLine(e.topLeft(), e.bottomLeft());
        painter.setPen(palette().color(i ? QPalette::Midlight : QPalette::Light));
        painter.drawLine(e.bottomLeft(), e.bottomRight());
        painter.drawLine(e.topRight(), e.bottomRight());
    }
}

// ---- Manager ----

CToolWindowManager::CToolWindowManager(QWidget* mainWindow)
    : m_mainWindow(mainWindow), m_host(new CDockHost(this, mainWindow))
{
}

// Tools and the view are handed back first, so the deletions below do not take them along.
// Floating windows go before panes, and QPointer entries that Qt has already deleted give null,
// which delete ignores.
CToolWindowManager::~CToolWindowManager()
{
    ReleaseWindows();
    for (auto& [id, window] : m_floating)
        delete window.data(); // hands its pane back first
    for (auto& [id, pane] : m_panes)
        delete pane.data();
    for (QPointer<CSplitBar>& bar : m_bars)
        delete bar.data();
    delete m_indicator.data();
}

// Every tool and the view that still has a parent is hidden and unparented, so that Qt's deletion
// of the host's or a pane's children skips them. Both the host's destructor and the manager's
// destructor call this.
void CToolWindowManager::ReleaseWindows()
{
    for (auto& [name, tool] : m_tools)
        if (tool && tool->parentWidget()) {
            tool->hide();
            tool->setParent(nullptr);
        }
    if (m_view && m_view->parentWidget()) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

void CToolWindowManager::Reset()
{
    // A drag in progress is dropped first, so it cannot refer to a tool of the old layout. The
    // reset model is then laid out at once instead of waiting for a queued layout.
    CancelToolDrag();
    m_model.Reset();
    LayOutNow();
}

bool CToolWindowManager::RegisterToolWindow(QWidget* window, const std::string& name)
{
    // A null window is logged and refused. A name the model refuses also returns false, and in
    // that case m_tools is left untouched.
    if (!window) {
        KV_ERROR("Nemuzu pridat tool window -- spatny handle: " << static_cast<const void*>(window)
                                                                << ", tool name: " << name);
        return false;
    }
    if (!m_model.RegisterTool(name))
        return false;
    m_tools[name] = window;
    // Not shown until placed; kept out of the main window's children so that no parent deletes it.
    window->hide();
    window->setParent(nullptr);
    return true;
}

bool CToolWindowManager::UnregisterToolWindow(QWidget* window)
{
    const std::string name = FindToolName(window);
    // An unknown window yields an empty name and false. Once the name is erased from m_tools,
    // ApplyPositions no longer hands this tool back, so the code below does it instead.
    if (name.empty() || !m_model.UnregisterTool(name))
        return false;
    m_tools.erase(name);
    ApplyPositions();
    if (window->parentWidget()) {
        window->hide();
        window->setParent(nullptr);
    }
    return true;
}

QWidget* CToolWindowManager::FindToolWindow(const std::string& name) const
{
    auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second.data();
}

std::string CToolWindowManager::FindToolName(const QWidget* window) const
{
    // The search is linear over the registered tools. An empty result means "not registered", so
    // FindToolWindow("") also gives null.
    if (!window)
        return {};
    for (const auto& [name, tool] : m_tools)
        if (tool == window)
            return name;
    return {};
}

bool CToolWindowManager::ShowToolWindow(QWidget* window)
{
    const std::string name = FindToolName(window);
    return !name.empty() && ShowTool(name);
}

bool CToolWindowManager::ShowTool(const std::string& name)
{
    if (!m_model.IsRegistered(name))
        return false;
    // ApplyPositions runs before the lookup so that a floating window for the pane exists. A
    // floating tool's window is then raised and activated, bringing it to the front.
    m_model.ShowTool(name);
    ApplyPositions();
    EPanePlace place = EPanePlace::None;
    if (SDockPaneData* pane = m_model.FindToolPane(name, &place);
        pane && place == EPanePlace::Floating)
        if (CFloatingWindow* window = FindFloatingWindow(pane->Id)) {
            window->raise();
            window->activateWindow();
        }
    return true;
}

void CToolWindowManager::SetViewWindow(QWidget* view, int edgeStyle)
{
    // The old view is hidden and unparented only when it is still the host's child; setting the
    // same view again keeps it in place. Clearing the view resets the edge style to 1.
    if (m_view && m_view != view && m_view->parentWidget() == m_host) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
    m_view = view;
    m_edgeStyle = view ? edgeStyle : 1;
    ApplyPositions();
}

void CToolWindowManager::EnableWindows(bool enable)
{
    for (auto& [id, window] : m_floating)
        if (window)
            window->setEnabled(enable);
}

void CToolWindowManager::OnApplicationActivate(bool active)
{
    // When the application becomes active, the visible floating windows are raised above other
    // windows; deactivation does nothing.
    if (!active)
        return;
    for (auto& [id, window] : m_floating)
        if (window && window->isVisible())
            window->raise();
}

bool CToolWindowManager::SaveLayout(CByteWriter& writer)
{
    // This always reports success; the model's Save gives no result here.
    m_model.Save(writer);
    return true;
}

bool CToolWindowManager::LoadLayout(CByteReader& reader)
{
    // The layout is applied even when loading fails, so the widgets match whatever state the model
    // has been left in. The model's own result is returned.
    CancelToolDrag();
    const bool loaded = m_model.Load(reader);
    LayOutNow();
    return loaded;
}

void CToolWindowManager::RequestLayout()
{
    // m_layoutPending merges requests: the queued call runs after the current event, and LayOutNow
    // clears the flag so the next request queues again.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, &CToolWindowManager::LayOutNow, Qt::QueuedConnection);
}

void CToolWindowManager::LayOutNow()
{
    m_layoutPending = false;
    // The model computes every rectangle from the host's current size. ApplyPositions then moves
    // the widgets to those rectangles.
    if (!m_host)
        return;
    m_model.LayOut(ToDockRect(m_host->rect()));
    ApplyPositions();
}

QRect CToolWindowManager::AvailableArea() const
{
    QScreen* screen = m_mainWindow ? m_mainWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Falls back to the primary screen, and to a 1024 x 768 area when there is no screen at all.
    return screen ? screen->availableVirtualGeometry() : QRect(0, 0, 1024, 768);
}

CGenericPane* CToolWindowManager::PaneWidgetFor(const SDockPaneData& data, QWidget* parent)
{
    // The pane widget is created on first use for an id and reused afterwards. parent matters only
    // at creation; callers reparent it later. The tool list is refilled on every call, and a name
    // with no registered widget is passed with null.
    QPointer<CGenericPane>& pane = m_panes[data.Id];
    if (!pane)
        pane = new CGenericPane(this, data.Id, parent); // the manager deletes it (ApplyPositions)
    std::vector<std::pair<std::string, QWidget*>> tools;
    for (const std::string& name : data.Tools)
        tools.emplace_back(name, FindToolWindow(name));
    pane->SetTools(tools, data.Selected);
    return pane;
}

void CToolWindowManager::ApplyPositions()
{
    // m_applying blocks re-entry, and SelectTool and FloatingWindowMoved check it too, so widget
    // calls made during this pass do not feed back into the model. Updates stay off until the end
    // to avoid intermediate repaints.
    if (!m_host || m_applying)
        return;
    m_applying = true;
    m_host->setUpdatesEnabled(false);
    std::set<Uuid> alive;
    std::set<Uuid> floating;

    for (CDockPane* node : m_model.GetRoot().Panes()) {
        CGenericPane* pane = PaneWidgetFor(node->Pane, m_host);
        alive.insert(node->Pane.Id);
        if (pane->parentWidget() != m_host)
            pane->setParent(m_host);
        pane->setGeometry(ToQRect(node->GetRect()));
        pane->show();
    }

    const QRect area = AvailableArea();
    for (const SDockPaneData& data : m_model.GetFloating()) {
        alive.insert(data.Id);
        floating.insert(data.Id);
        // operator[] inserts a null QPointer for a new id, so the window is created on the first
        // pass only.
        QPointer<CFloatingWindow>& window = m_floating[data.Id];
        if (!window)
            window = new CFloatingWindow(this, data.Id, m_mainWindow); // deleted by the manager
        CGenericPane* pane = PaneWidgetFor(data, window);
        window->SetPane(pane);
        // A Selected value outside the tool list gives an empty name. For example, -1 makes
        // FindToolWindow return null and the title an empty string.
        const std::string& selected =
            data.Selected >= 0 && static_cast<size_t>(data.Selected) < data.Tools.size()
                ? data.Tools[data.Selected]
                : std::string();
        QWidget* tool = FindToolWindow(selected);
        window->SetTitle(tool && !tool->windowTitle().isEmpty() ? tool->windowTitle()
                                                                : QString::fromStdString(selected));
        // The stored rectangle is clamped to the screen area and written back, so the model keeps
        // the position actually shown. The geometry is set only when it differs, which avoids
        // needless move events.
        const SDockRect wanted = ClampRectToArea(data.FloatingRect, ToDockRect(area),
                                                 kDefaultFloatingWidth, kDefaultFloatingHeight);
        m_model.SetFloatingRect(data.Id, wanted);
        if (window->geometry() != ToQRect(wanted))
            window->setGeometry(ToQRect(wanted));
        window->show();
    }

    for (const SDockPaneData& data : m_model.GetHidden()) {
        alive.insert(data.Id);
        // Hidden panes stay in the host, hidden, and keep their tools.
        CGenericPane* pane = PaneWidgetFor(data, m_host);
        if (pane->parentWidget() != m_host)
            pane->setParent(m_host);
        pane->hide();
    }

    // Panes have moved out of floating windows that close; then the panes that are gone go.
    for (auto it = m_floating.begin(); it != m_floating.end();) {
        // Floating windows are deleted before panes. A null QPointer means Qt has already deleted
        // the window, so only its map entry is dropped.
        if (!it->second || !floating.count(it->first)) {
            delete it->second.data();
            it = m_floating.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        if (!it->second || !alive.count(it->first)) {
            delete it->second.data(); // hands its tools back first
            it = m_panes.erase(it);
        } else {
            ++it;
        }
    }
    // Registered tools that no pane shows are handed back hidden.
    for (auto& [name, tool] : m_tools) {
        EPanePlace place = EPanePlace::None;
        // A null result from FindToolPane means no pane holds the tool any more.
        if (tool && !m_model.FindToolPane(name, &place) && tool->parentWidget()) {
            tool->hide();
            tool->setParent(nullptr);
        }
    }

    // Split bars are pooled and handed out in list order. For example, lists with 2 and 1 bars use
    // 3; if m_bars held 5, the last 2 are deleted below.
    size_t used = 0;
    for (CDockList* list : m_model.GetRoot().Lists())
        for (size_t i = 0; i < list->SplitBars.size(); ++i) {
            if (used == m_bars.size())
                m_bars.emplace_back(new CSplitBar(this, m_host)); // the manager deletes it
            CSplitBar* bar = m_bars[used++];
            // Bind records the list and bar index that SplitBarDragged reads back.
            bar->Bind(list, i);
            bar->setGeometry(ToQRect(list->SplitBars[i]));
            bar->show();
        }
    while (m_bars.size() > used) {
        delete m_bars.back().data();
        m_bars.pop_back();
    }

    if (m_view) {
        if (const CDockTree* node = m_model.GetRoot().FindLeaf(Uuid{})) {
            // The view sits inside its leaf, inset by the edge width on each side: a
            // 400-pixel-wide leaf with edge 2 gives a 396-pixel-wide view.
            const int edge = EdgeWidth(m_edgeStyle);
            if (m_view->parentWidget() != m_host)
                m_view->setParent(m_host);
            m_view->setGeometry(ToQRect(node->GetRect()).adjusted(edge, edge, -edge, -edge));
            m_view->show();
        }
    }
    // The indicator is raised again so it stays above the panes and bars shown in this pass.
    if (m_indicator)
        m_indicator->raise();

    m_host->setUpdatesEnabled(true);
    m_host->update();
    m_applying = false;
}

bool CToolWindowManager::FloatPane(const Uuid& id)
{
    // Unknown or already floating panes are refused.
    EPanePlace place = EPanePlace::None;
    SDockPaneData* data = m_model.FindPane(id, &place);
    if (!data || place == EPanePlace::Floating)
        return false;
    SDockRect rect = data->FloatingRect;
    if (rect.Width() <= 0 || rect.Height() <= 0) {
        // First time afloat: where the pane is now, a little offset so that the user sees it move.
        QRect r(0, 0, kDefaultFloatingWidth, kDefaultFloatingHeight);
        // A visible pane gives its own size, at least 160 x 120, placed 24 pixels down and right
        // of its top-left on screen. Otherwise the default size is used, 48 pixels into the host.
        if (CGenericPane* pane = FindPaneWidget(id); pane && pane->isVisible())
            r = QRect(pane->mapToGlobal(QPoint(24, 24)), pane->size().expandedTo(QSize(160, 120)));
        else if (m_host)
            r.moveTopLeft(m_host->mapToGlobal(QPoint(48, 48)));
        rect = ToDockRect(r);
    }
    if (!m_model.FloatPane(id, rect))
        return false;
    ApplyPositions();
    return true;
}

bool CToolWindowManager::HidePane(const Uuid& id)
{
    if (!m_model.HidePane(id))
        return false;
    ApplyPositions();
    return true;
}

bool CToolWindowManager::DockPane(const Uuid& id)
{
    if (!m_model.DockPane(id))
        return false;
    ApplyPositions();
    return true;
}

void CToolWindowManager::SelectTool(const Uuid& paneId, int index)
{
    // Selections reported while ApplyPositions runs are ignored, so the model only takes
    // selections made outside that pass. A floating pane's title follows the newly selected tool.
    if (m_applying)
        return;
    m_model.SelectTool(paneId, index);
    if (CFloatingWindow* window = FindFloatingWindow(paneId)) {
        const std::string name = window->GetPane() ? window->GetPane()->GetToolName(index) : "";
        QWidget* tool = FindToolWindow(name);
        window->SetTitle(tool && !tool->windowTitle().isEmpty() ? tool->windowTitle()
                                                                : QString::fromStdString(name));
    }
}

void CToolWindowManager::SplitBarDragged(CSplitBar* bar, int position)
{
    const std::vector<CDockList*> lists = m_model.GetRoot().Lists();
    CDockList* list = bar ? bar->GetList() : nullptr;
    // A bar whose bound list is no longer in the layout tree is ignored instead of being used.
    if (!list || std::find(lists.begin(), lists.end(), list) == lists.end())
        return;
    list->SplitBarMoved(bar->GetIndex(), position);
    ApplyPositions();
}

void CToolWindowManager::FloatingWindowMoved(const Uuid& id, const QRect& geometry)
{
    // Moves that happen during ApplyPositions are not stored, since that pass sets the geometry
    // itself and has already recorded the clamped rectangle.
    if (!m_applying)
        m_model.SetFloatingRect(id, ToDockRect(geometry));
}

CGenericPane* CToolWindowManager::FindPaneWidget(const Uuid& id) const
{
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second.data();
}

CFloatingWindow* CToolWindowManager::FindFloatingWindow(const Uuid& id) const
{
    auto it = m_floating.find(id);
    return it == m_floating.end() ? nullptr : it->second.data();
}

std::vector<CSplitBar*> CToolWindowManager::GetSplitBars() const
{
    std::vector<CSplitBar*> bars;
    for (const QPointer<CSplitBar>& bar : m_bars)
        if (bar)
            bars.push_back(bar);
    return bars;
}

// ---- Docking by drag and drop ----

void CToolWindowManager::BeginToolDrag(const std::string& name)
{
    // Unregistered tools, or a missing host, start no drag. The indicator is created once and
    // stays hidden until UpdateToolDrag finds a target.
    if (!m_model.IsRegistered(name) || !m_host)
        return;
    m_dragTool = name;
    if (!m_indicator)
        m_indicator = new CDropIndicator(m_host); // the manager deletes it
}

CToolWindowManager::SDropTarget CToolWindowManager::FindDropTarget(const QPoint& globalPos) const
{
    SDropTarget target;
    if (m_dragTool.empty() || !m_host)
        return target;
    auto& model = const_cast<CDockLayoutModel&>(m_model);
    SDockPaneData* source = model.FindToolPane(m_dragTool);
    if (!source)
        return target;
    const QPoint p = m_host->mapFromGlobal(globalPos);
    // Outside the host, a point over a visible floating window or over the main window's frame
    // gives no target; anywhere else the tool is floated.
    if (!m_host->rect().contains(p)) {
        // Over the menus, the toolbar or a floating window nothing happens; elsewhere the tool
        // leaves in a window of its own.
        for (const auto& [id, window] : m_floating)
            if (window && window->isVisible() && window->frameGeometry().contains(globalPos))
                return target;
        if (m_mainWindow && m_mainWindow->frameGeometry().contains(globalPos))
            return target;
        target.valid = true;
        target.floating = true;
        return target;
    }
    std::vector<const CDockTree*> leaves;
    for (CDockPane* pane : m_model.GetRoot().Panes())
        leaves.push_back(pane);
    // Panes are tested first and the view's leaf last; the first leaf containing the point wins,
    // and a null view leaf is skipped.
    leaves.push_back(m_model.GetRoot().FindLeaf(Uuid{}));
    for (const CDockTree* leaf : leaves) {
        if (!leaf || !leaf->GetRect().Contains(p.x(), p.y()))
            continue;
        const CDockPane* pane = leaf->AsPane();
        const EDockEdge edge = HitTestDropEdge(leaf->GetRect(), p.x(), p.y(), pane != nullptr);
        // A drop at the centre of the source pane is refused. When the source holds only one tool,
        // a drop on any edge of its own pane is refused as well.
        if (pane && pane->Pane.Id == source->Id &&
            (edge == EDockEdge::Centre || source->Tools.size() == 1))
            return target; // onto itself
        target.valid = true;
        target.target = pane ? pane->Pane.Id : Uuid{};
        target.edge = edge;
        // Passes a fraction of 0.5 for a pane leaf and 0.25 for the view's leaf.
        target.indicator = ToQRect(DropIndicatorRect(leaf->GetRect(), edge, pane ? 0.5 : 0.25));
        return target;
    }
    return target;
}

void CToolWindowManager::UpdateToolDrag(const QPoint& globalPos)
{
    // After a cancel the indicator remains, but m_dragTool is empty, so every target is invalid
    // and the indicator stays hidden.
    if (!m_indicator)
        return;
    const SDropTarget target = FindDropTarget(globalPos);
    if (!target.valid || target.floating) {
        m_indicator->hide();
        return;
    }
    m_indicator->setGeometry(target.indicator);
    m_indicator->show();
    m_indicator->raise();
}

void CToolWindowManager::EndToolDrag(const QPoint& globalPos)
{
    // The target is found and the name copied before CancelToolDrag empties m_dragTool.
    const SDropTarget target = FindDropTarget(globalPos);
    const std::string name = m_dragTool;
    CancelToolDrag();
    if (!target.valid)
        return;
    if (target.floating) {
        // The new window takes the source pane's size (at least 160 x 120) or the default size,
        // with the pointer 24 pixels from its left edge and 8 pixels from its top. A nil Uuid from
        // FloatTool means the model refused the drop.
        QSize size(kDefaultFloatingWidth, kDefaultFloatingHeight);
        if (SDockPaneData* source = m_model.FindToolPane(name))
            if (CGenericPane* pane = FindPaneWidget(source->Id); pane && pane->isVisible())
                size = pane->size().expandedTo(QSize(160, 120));
        const QRect r(globalPos - QPoint(24, 8), size);
        if (Platform::IsNilUuid(m_model.FloatTool(name, ToDockRect(r))))
            return;
    } else if (!m_model.MoveTool(name, target.target, target.edge)) {
        return;
    }
    ApplyPositions();
}

void CToolWindowManager::CancelToolDrag()
{
    // The indicator is only hidden, so it can be reused by the next drag.
    m_dragTool.clear();
    if (m_indicator)
        m_indicator->hide();
}
