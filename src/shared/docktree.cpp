/*
 * Implements the dock tree's geometry and structure. Pure functions turn fractions into pixel
 * spans, a split-bar drag into new fractions, and a pointer position into a drop edge. The node
 * classes lay themselves out recursively, save their records and normalise fractions. CDockRoot
 * walks the tree depth first through a single Visit helper to find parents, leaves, panes and
 * lists. It edits the tree with Replace, Remove and InsertBeside; after a removal no list is left
 * with one child, and each edit sets the top node's fraction back to 1.
 */
#include "shared/docktree.h"

#include "shared/trace.h"

#include <algorithm>
#include <cmath>
#include <functional>

// ---- Geometry ----

std::vector<SDockSpan> LayOutSpans(int32_t begin, int32_t end, const std::vector<double>& fractions)
{
    std::vector<SDockSpan> spans;
    if (fractions.empty())
        return spans;
    spans.reserve(fractions.size());
    // bars is one less than the child count; e.g. three fractions over [0, 108) leave free = 108 -
    // 4 × 2 = 100.
    const int64_t bars = static_cast<int64_t>(fractions.size()) - 1;
    // A list squeezed below its bars lays out with nothing to share rather than negative lengths.
    const int64_t free = std::max<int64_t>(0, int64_t{end} - begin - kSplitBarSize * bars);
    int64_t y = begin;
    // Every child but the last gets its truncated share; e.g. fractions {0.3, 0.7} over [0, 104)
    // give free 100, the first child [0, 30), the bar at [30, 34), and the last child [34, 104).
    for (size_t i = 0; i + 1 < fractions.size(); ++i) {
        // The nudge lets a fraction computed from a pixel position give that pixel back exactly.
        double share = fractions[i] * static_cast<double>(free) + 1e-9;
        // A NaN or negative fraction gets no length rather than going through an undefined
        // conversion to an integer.
        if (!std::isfinite(share) || share < 0)
            share = 0;
        // Capping at free keeps a fraction above 1 from claiming more than the list has.
        const int64_t length = std::min<int64_t>(static_cast<int64_t>(share), free);
        // limit stops every span at end; when end lies before begin, limit is begin, so spans come
        // out empty instead of reversed.
        const int64_t limit = std::max<int64_t>(end, begin);
        const int64_t childBegin = std::min<int64_t>(y, limit);
        const int64_t childEnd = std::min<int64_t>(childBegin + length, limit);
        spans.push_back({static_cast<int32_t>(childBegin), static_cast<int32_t>(childEnd)});
        // The next child starts after this one's bar even if that passes end; the min against
        // limit on the next pass pulls it back.
        y = childEnd + kSplitBarSize;
    }
    // The last child takes everything from y to end, so rounding losses land there; it is clamped
    // to [begin, end] like the others.
    const int64_t lastBegin = std::min<int64_t>(y, std::max<int64_t>(end, begin));
    spans.push_back(
        {static_cast<int32_t>(lastBegin), std::max(end, static_cast<int32_t>(lastBegin))});
    return spans;
}

bool DragSplitBarFractions(int32_t a, int32_t b, int32_t position, double& first, double& second)
{
    // room is the length the two neighbours share once the bar between them is taken out; e.g. a =
    // 0 and b = 204 give 200.
    const int64_t room = int64_t{b} - a - kSplitBarSize;
    if (room < 2)
        return false;
    const double sum = first + second;
    if (!std::isfinite(sum) || sum <= 0)
        return false;
    // Each side keeps kMinDockChildSize, or half the room when that is smaller, and never less
    // than 1 pixel, so neither fraction reaches 0.
    const int64_t minimum = std::max<int64_t>(1, std::min<int64_t>(kMinDockChildSize, room / 2));
    const int64_t p = std::clamp<int64_t>(position, a + minimum, int64_t{a} + room - minimum);
    // The split keeps the old sum; e.g. with room 200, position 50 and fractions 0.3 + 0.2, first
    // = 50 / 200 × 0.5 = 0.125 and second = 0.375.
    first = static_cast<double>(p - a) / static_cast<double>(room) * sum;
    second = sum - first;
    return true;
}

size_t NormaliseFractions(std::vector<double>& fractions)
{
    // Bad values are counted and left out of the sum, so a single bad child forces equal shares
    // below.
    size_t bad = 0;
    double sum = 0;
    for (double f : fractions) {
        if (!std::isfinite(f) || f <= 0)
            ++bad;
        else
            sum += f;
    }
    // Empty input has nothing to scale and reports no bad values.
    if (fractions.empty())
        return 0;
    // A sum that overflows to infinity also falls back to equal shares, but then returns 0 because
    // no single value was bad.
    if (bad || !std::isfinite(sum) || sum <= 0) {
        std::fill(fractions.begin(), fractions.end(), 1.0 / static_cast<double>(fractions.size()));
        return bad;
    }
    // Each value is divided by the sum; e.g. {2, 6} becomes {0.25, 0.75}.
    for (double& f : fractions)
        f /= sum;
    return 0;
}

EDockEdge HitTestDropEdge(const SDockRect& rect, int32_t x, int32_t y, bool allowCentre)
{
    // Width and height count as at least 1, so an empty rect does not divide by zero.
    const double w = std::max(1, rect.Width());
    const double h = std::max(1, rect.Height());
    // Distances are measured as fractions of the size, so tall and wide targets compare alike; a
    // point outside rect gets a negative distance on that side.
    const double left = (x - rect.left) / w;
    const double right = (rect.right - x) / w;
    const double top = (y - rect.top) / h;
    const double bottom = (rect.bottom - y) / h;
    // Ties go to the first match in the order left, right, top, bottom.
    const double nearest = std::min({left, right, top, bottom});
    // e.g. in a 100×100 rect, the point (30, 50) has nearest 0.30 and gives Centre, while (20, 50)
    // has 0.20 and gives Left.
    if (allowCentre && nearest > 0.25)
        return EDockEdge::Centre;
    if (nearest == left)
        return EDockEdge::Left;
    if (nearest == right)
        return EDockEdge::Right;
    if (nearest == top)
        return EDockEdge::Top;
    return EDockEdge::Bottom;
}

SDockRect DropIndicatorRect(const SDockRect& rect, EDockEdge edge, double share)
{
    SDockRect r = rect;
    // e.g. a 400-wide rect with share 0.25 and edge Right gives the strip starting at right - 100.
    const auto w = static_cast<int32_t>(rect.Width() * share);
    const auto h = static_cast<int32_t>(rect.Height() * share);
    switch (edge) {
    case EDockEdge::Left:
        r.right = rect.left + w;
        break;
    case EDockEdge::Right:
        r.left = rect.right - w;
        break;
    case EDockEdge::Top:
        r.bottom = rect.top + h;
        break;
    case EDockEdge::Bottom:
        r.top = rect.bottom - h;
        break;
    // Centre shows the whole rect, for a drop among the tabs.
    case EDockEdge::Centre:
        break;
    }
    return r;
}

SDockRect ClampRectToArea(const SDockRect& rect, const SDockRect& area, int32_t defaultWidth,
                          int32_t defaultHeight)
{
    // The sizes are computed in 64 bits so that extreme coordinates cannot overflow.
    int64_t w = int64_t{rect.right} - rect.left;
    int64_t h = int64_t{rect.bottom} - rect.top;
    // An empty or inverted rectangle takes the default size but keeps its left and top.
    if (w <= 0 || h <= 0) {
        w = defaultWidth;
        h = defaultHeight;
    }
    const int64_t areaW = std::max<int64_t>(0, int64_t{area.right} - area.left);
    const int64_t areaH = std::max<int64_t>(0, int64_t{area.bottom} - area.top);
    // A window larger than the area shrinks to fit it; an inverted area counts as size 0.
    w = std::min(w, areaW);
    h = std::min(h, areaH);
    // The window moves only as far as needed; e.g. with area [0, 1000), a 300-wide rect at left
    // 900 moves to left 700.
    const int64_t left = std::clamp<int64_t>(rect.left, area.left, area.right - w);
    const int64_t top = std::clamp<int64_t>(rect.top, area.top, area.bottom - h);
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
            static_cast<int32_t>(top + h)};
}

// ---- Nodes ----

CDockList* CDockTree::AsList()
{
    // The type code decides, and both list types share the CDockList layout.
    return m_type == dnVList || m_type == dnHList ? static_cast<CDockList*>(this) : nullptr;
}

const CDockList* CDockTree::AsList() const
{
    // The const forms reuse the non-const ones, which change nothing.
    return const_cast<CDockTree*>(this)->AsList();
}

CDockPane* CDockTree::AsPane()
{
    return m_type == dnPane ? static_cast<CDockPane*>(this) : nullptr;
}

const CDockPane* CDockTree::AsPane() const
{
    return const_cast<CDockTree*>(this)->AsPane();
}

// The base record is the type followed by the fraction; the list and pane overrides append their
// data after it.
void CDockTree::Save(CByteWriter& writer, uint32_t) const
{
    writer.WriteU32(m_type);
    writer.WriteDouble(Fraction);
}

void CDockList::SetRect(const SDockRect& rect)
{
    CDockTree::SetRect(rect);
    // Fractions are gathered in child order, so spans[i] belongs to Descents[i].
    std::vector<double> fractions;
    fractions.reserve(Descents.size());
    for (const auto& child : Descents)
        fractions.push_back(child->Fraction);
    const bool vertical = IsVertical();
    // A vertical list stacks its children top to bottom, a horizontal one left to right.
    const std::vector<SDockSpan> spans = vertical ? LayOutSpans(rect.top, rect.bottom, fractions)
                                                  : LayOutSpans(rect.left, rect.right, fractions);
    // Bars are rebuilt on every lay-out: bar i starts at child i's span end and is kSplitBarSize
    // long.
    SplitBars.clear();
    for (size_t i = 0; i < Descents.size(); ++i) {
        const SDockSpan s = spans[i];
        const SDockRect child = vertical ? SDockRect{rect.left, s.begin, rect.right, s.end}
                                         : SDockRect{s.begin, rect.top, s.end, rect.bottom};
        // Each child then lays out its own subtree.
        Descents[i]->SetRect(child);
        if (i + 1 < Descents.size())
            SplitBars.push_back(
                vertical ? SDockRect{rect.left, s.end, rect.right, s.end + kSplitBarSize}
                         : SDockRect{s.end, rect.top, s.end + kSplitBarSize, rect.bottom});
    }
}

void CDockList::Save(CByteWriter& writer, uint32_t version) const
{
    CDockTree::Save(writer, version);
    // The child count precedes the children, so the number of child records that follow is known.
    writer.WriteU32(static_cast<uint32_t>(Descents.size()));
    for (const auto& child : Descents)
        child->Save(writer, version);
}

void CDockList::Normalise()
{
    std::vector<double> fractions;
    // Each child's subtree is normalised first, then this list's own fractions.
    for (size_t i = 0; i < Descents.size(); ++i) {
        Descents[i]->Normalise();
        const double f = Descents[i]->Fraction;
        // A bad fraction is only logged here; NormaliseFractions then gives all the siblings equal
        // shares.
        if (!(f > 0) || !std::isfinite(f)) {
            if (IsVertical())
                KV_ERROR("Descents[" << i << "]->Fraction <= 0");
            else
                KV_ERROR("Tohle by se nemelo stat: Descents[" << i << "]->Fraction <= 0");
        }
        fractions.push_back(f);
    }
    NormaliseFractions(fractions);
    for (size_t i = 0; i < Descents.size(); ++i)
        Descents[i]->Fraction = fractions[i];
}

void CDockList::SplitBarMoved(size_t bar, int32_t position)
{
    // Bar i lies between child i and child i + 1; an index with no child after it is ignored.
    if (bar + 1 >= Descents.size())
        return;
    const SDockRect& upper = Descents[bar]->GetRect();
    const SDockRect& lower = Descents[bar + 1]->GetRect();
    // The span runs from the upper child's start to the lower child's end, so the bar between them
    // is included.
    const int32_t a = IsVertical() ? upper.top : upper.left;
    const int32_t b = IsVertical() ? lower.bottom : lower.right;
    double first = Descents[bar]->Fraction;
    double second = Descents[bar + 1]->Fraction;
    // When there is no room, the fractions stay as they were and no relayout happens.
    if (!DragSplitBarFractions(a, b, position, first, second))
        return;
    Descents[bar]->Fraction = first;
    Descents[bar + 1]->Fraction = second;
    // Laying out again into the same rect moves both children and the bars.
    SetRect(GetRect());
}

void WriteDockPaneRecord(CByteWriter& writer, const SDockPaneData& pane, uint32_t version)
{
    writer.WriteRecord16(pane.Id.data());
    writer.WriteI32(pane.FloatingRect.left);
    writer.WriteI32(pane.FloatingRect.top);
    writer.WriteI32(pane.FloatingRect.right);
    writer.WriteI32(pane.FloatingRect.bottom);
    writer.WriteU32(static_cast<uint32_t>(pane.Tools.size()));
    // The selected index is written only above version 3, so a version 3 record goes straight from
    // the tool count to the names.
    if (version > 3)
        writer.WriteI32(pane.Selected);
    for (const std::string& tool : pane.Tools)
        writer.WriteString(tool);
}

void CDockPane::Save(CByteWriter& writer, uint32_t version) const
{
    CDockTree::Save(writer, version);
    // A pane node's record is the base record followed by the pane record.
    WriteDockPaneRecord(writer, Pane, version);
}

// ---- Root ----

namespace {

// Pre-order walk: a node is visited before its children, which gives Panes and Lists their
// depth-first tree order.
void Visit(CDockTree* node, const std::function<void(CDockTree*)>& visit)
{
    if (!node)
        return;
    visit(node);
    if (CDockList* list = node->AsList())
        for (const auto& child : list->Descents)
            Visit(child.get(), visit);
}

EDockNodeType OrientationOf(EDockEdge edge)
{
    // Left and Right put nodes side by side and so need a horizontal list; Top and Bottom need a
    // vertical one.
    return edge == EDockEdge::Left || edge == EDockEdge::Right ? dnHList : dnVList;
}

} // namespace

void CDockRoot::SetTop(std::unique_ptr<CDockTree> top)
{
    // The top node fills the whole client area, so its fraction is forced to 1.
    m_top = std::move(top);
    if (m_top)
        m_top->Fraction = 1.0;
}

void CDockRoot::SetRect(const SDockRect& rect)
{
    if (m_top)
        m_top->SetRect(rect);
}

void CDockRoot::Normalise()
{
    if (!m_top)
        return;
    m_top->Normalise();
    m_top->Fraction = 1.0;
}

void CDockRoot::Save(CByteWriter& writer, uint32_t version) const
{
    if (m_top)
        m_top->Save(writer, version);
}

// The whole tree is walked; when no list holds node, as for the top node, the result stays
// nullptr.
CDockList* CDockRoot::FindParent(const CDockTree* node) const
{
    CDockList* parent = nullptr;
    Visit(m_top.get(), [&](CDockTree* n) {
        if (CDockList* list = n->AsList())
            for (const auto& child : list->Descents)
                if (child.get() == node)
                    parent = list;
    });
    return parent;
}

CDockTree* CDockRoot::FindLeaf(const Platform::Uuid& id) const
{
    CDockTree* found = nullptr;
    // The nil identifier selects the view node instead of a pane.
    const bool view = Platform::IsNilUuid(id);
    Visit(m_top.get(), [&](CDockTree* n) {
        if (view ? n->GetType() == dnView : n->AsPane() && n->AsPane()->Pane.Id == id)
            found = n;
    });
    return found;
}

CDockPane* CDockRoot::FindTool(const std::string& name) const
{
    // Only docked panes are searched, and the first pane in tree order that holds the name wins.
    for (CDockPane* pane : Panes())
        if (std::find(pane->Pane.Tools.begin(), pane->Pane.Tools.end(), name) !=
            pane->Pane.Tools.end())
            return pane;
    return nullptr;
}

std::vector<CDockPane*> CDockRoot::Panes() const
{
    std::vector<CDockPane*> panes;
    Visit(m_top.get(), [&](CDockTree* n) {
        if (CDockPane* pane = n->AsPane())
            panes.push_back(pane);
    });
    return panes;
}

std::vector<CDockList*> CDockRoot::Lists() const
{
    std::vector<CDockList*> lists;
    Visit(m_top.get(), [&](CDockTree* n) {
        if (CDockList* list = n->AsList())
            lists.push_back(list);
    });
    return lists;
}

std::unique_ptr<CDockTree> CDockRoot::Replace(CDockTree* target, std::unique_ptr<CDockTree> node)
{
    // Replacing the top goes through SetTop, so the new top gets fraction 1.
    if (target == m_top.get()) {
        std::unique_ptr<CDockTree> old = std::move(m_top);
        SetTop(std::move(node));
        return old;
    }
    CDockList* parent = FindParent(target);
    // When target is not in the tree, node is destroyed as the call returns, and nullptr comes
    // back.
    if (!parent)
        return nullptr;
    for (auto& child : parent->Descents)
        if (child.get() == target) {
            // The slot keeps its place in Descents, so sibling order and the other fractions stay
            // as they were; node keeps its own fraction.
            std::unique_ptr<CDockTree> old = std::move(child);
            child = std::move(node);
            return old;
        }
    return nullptr;
}

std::unique_ptr<CDockTree> CDockRoot::Remove(CDockTree* node)
{
    // The top node has no parent, so it cannot be removed and nullptr comes back.
    CDockList* parent = FindParent(node);
    if (!parent)
        return nullptr;
    auto it = std::find_if(parent->Descents.begin(), parent->Descents.end(),
                           [&](const auto& child) { return child.get() == node; });
    std::unique_ptr<CDockTree> taken = std::move(*it);
    parent->Descents.erase(it);
    // A one-child list is replaced by its survivor, which takes the list's fraction; e.g. an HList
    // at 0.4 holding a pane and the view becomes the view at 0.4 once the pane is removed.
    if (parent->Descents.size() == 1) {
        std::unique_ptr<CDockTree> only = std::move(parent->Descents.front());
        only->Fraction = parent->Fraction;
        parent->Descents.clear();
        Replace(parent, std::move(only)); // destroys the emptied list
    } else {
        // With two or more children left, the remaining fractions are rescaled to sum 1, so the
        // removed child's share is spread over its siblings in proportion.
        parent->Normalise();
    }
    // Collapsing a list may have made a new top node, whose fraction must be 1.
    if (m_top)
        m_top->Fraction = 1.0;
    return taken;
}

void CDockRoot::InsertBeside(CDockTree* target, std::unique_ptr<CDockTree> node, EDockEdge edge,
                             double share)
{
    if (!target || !node || edge == EDockEdge::Centre)
        return;
    // share is kept within [0.05, 0.95], so neither side of the split starts empty.
    share = std::clamp(share, 0.05, 0.95);
    const bool before = edge == EDockEdge::Left || edge == EDockEdge::Top;
    const EDockNodeType orientation = OrientationOf(edge);
    CDockList* parent = FindParent(target);
    // When target's parent already splits this way, node joins as a sibling and takes share of
    // target's fraction; e.g. a target at 0.5 with share 0.25 gives node 0.125 and target 0.375,
    // so the other siblings keep their sizes.
    if (parent && parent->GetType() == orientation) {
        auto it = std::find_if(parent->Descents.begin(), parent->Descents.end(),
                               [&](const auto& child) { return child.get() == target; });
        node->Fraction = target->Fraction * share;
        target->Fraction *= 1 - share;
        // For Left and Top, node is inserted at target's position, which pushes target after it;
        // otherwise node goes right after target.
        parent->Descents.insert(before ? it : it + 1, std::move(node));
        parent->Normalise();
        return;
    }
    // Otherwise a new two-child list of the needed orientation takes target's place and fraction,
    // and splits it between node (share) and target (1 - share).
    std::unique_ptr<CDockList> list;
    if (orientation == dnHList)
        list = std::make_unique<CDockHList>();
    else
        list = std::make_unique<CDockVList>();
    CDockList* raw = list.get();
    raw->Fraction = target->Fraction;
    // Replace hands target back so it can become a child of the list; raw stays valid because the
    // tree now owns the list.
    std::unique_ptr<CDockTree> old = Replace(target, std::move(list));
    old->Fraction = 1 - share;
    node->Fraction = share;
    if (before) {
        raw->Descents.push_back(std::move(node));
        raw->Descents.push_back(std::move(old));
    } else {
        raw->Descents.push_back(std::move(old));
        raw->Descents.push_back(std::move(node));
    }
    // When target was the top node, the new list is the top now and must have fraction 1.
    if (m_top)
        m_top->Fraction = 1.0;
}
