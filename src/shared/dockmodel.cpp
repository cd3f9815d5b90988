/*
 * Holds the docking layout of tool windows, a tree of lists, panes and one view plus lists of
 * floating and hidden panes, and reads and writes it in a versioned binary form. Reading goes
 * through CLayoutReader, which bounds each count by the bytes left, limits nesting, keeps tool
 * names and pane ids unique and demands exactly one view. ReadDockLayout hands over a result only
 * when all of it reads, and PruneDockLayout then strips tools that are not registered.
 * CDockLayoutModel owns the tree, the floating and hidden lists, the tool records and a map of
 * anchors. Taking a pane out of the tree records where it sat, so docking it again puts it back
 * beside the same neighbour, and the public calls that change the structure end with Relayout.
 */
#include "shared/dockmodel.h"

#include "shared/trace.h"

#include <algorithm>
#include <cmath>
#include <set>

using Platform::Uuid;

// ---- Reading ----

namespace {

// The smallest records the counts in a layout can stand for; a count that needs more bytes than
// are left is damage, and no vector is sized from it.
constexpr size_t kMinNodeRecord = 4 + 8;
// Id (16 bytes), floating rectangle (four 32-bit values), tool count (4), and from version 4 on
// the selected index (4): 36 bytes in version 3, 40 in version 4.
size_t MinPaneRecord(uint32_t version)
{
    return 16 + 16 + 4 + (version > 3 ? 4 : 0);
}

// One reader per layout, since the sets of tool names and pane ids and the view count span the
// whole read: floating panes, hidden panes and the tree.
class CLayoutReader
{
public:
    CLayoutReader(CByteReader& reader, uint32_t version) : m_reader(reader), m_version(version) {}

    bool ReadRect(SDockRect& rect)
    {
        return m_reader.ReadI32(rect.left) && m_reader.ReadI32(rect.top) &&
               m_reader.ReadI32(rect.right) && m_reader.ReadI32(rect.bottom);
    }

    // Both limits are checked before the string is sized, so a damaged length cannot ask for a
    // huge allocation.
    bool ReadName(uint32_t length, std::string& name)
    {
        if (length > kMaxToolNameLength || length > m_reader.Remaining())
            return false;
        name.resize(length);
        return m_reader.ReadBytes(name.data(), length);
    }

    // Each tool needs at least its 4-byte length, hence the count bound of Remaining() / 4.
    bool ReadPane(SDockPaneData& pane)
    {
        uint32_t count = 0;
        if (!m_reader.ReadRecord16(pane.Id.data()) || !ReadRect(pane.FloatingRect) ||
            !m_reader.ReadU32(count) || count > m_reader.Remaining() / 4)
            return false;
        // Version 3 records have no selection, so Selected keeps the value the record already had.
        if (m_version > 3 && !m_reader.ReadI32(pane.Selected))
            return false;
        // Identifiers only tell panes apart; a missing or repeated one is replaced, not fatal.
        if (Platform::IsNilUuid(pane.Id) || !m_paneIds.insert(pane.Id).second) {
            pane.Id = Platform::CreateSequentialUuid();
            m_paneIds.insert(pane.Id);
        }
        // The tool count was bounded above, so reserving for it cannot ask for more than the bytes
        // left could fill.
        pane.Tools.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            std::string name;
            if (!m_reader.ReadU32(length) || !ReadName(length, name))
                return false;
            // The set is shared by all panes read through this reader, so a name repeated in
            // another pane fails the whole layout.
            if (!m_toolNames.insert(name).second)
                return false; // one tool window cannot sit in two places
            pane.Tools.push_back(std::move(name));
        }
        return true;
    }

    bool ReadPanes(std::vector<SDockPaneData>& panes)
    {
        uint32_t count = 0;
        // With 100 bytes left in version 4, at most 100 / 40 = 2 panes are accepted before any
        // vector is resized.
        if (!m_reader.ReadU32(count) || count > m_reader.Remaining() / MinPaneRecord(m_version))
            return false;
        panes.resize(count);
        for (SDockPaneData& pane : panes)
            if (!ReadPane(pane))
                return false;
        return true;
    }

    // Depth starts at 0 for the top node and grows by one per list level, so deeper nesting than
    // kMaxDockDepth fails instead of recursing without end.
    std::unique_ptr<CDockTree> ReadNode(int depth)
    {
        if (depth > kMaxDockDepth)
            return nullptr;
        uint32_t type = 0;
        double fraction = 0;
        if (!m_reader.ReadU32(type) || !m_reader.ReadDouble(fraction))
            return nullptr;
        // Fractions are the sizes of siblings relative to each other; zero, negative, NaN or
        // infinite would break that, so the node is refused.
        if (!std::isfinite(fraction) || fraction <= 0)
            return nullptr;
        std::unique_ptr<CDockTree> node;
        switch (type) {
        case dnVList:
        case dnHList: {
            uint32_t count = 0;
            // Each child is at least a type word and a fraction, 12 bytes.
            if (!m_reader.ReadU32(count) || count > m_reader.Remaining() / kMinNodeRecord)
                return nullptr;
            std::unique_ptr<CDockList> list;
            if (type == dnVList)
                list = std::make_unique<CDockVList>();
            else
                list = std::make_unique<CDockHList>();
            list->Descents.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                std::unique_ptr<CDockTree> child = ReadNode(depth + 1);
                if (!child)
                    return nullptr;
                list->Descents.push_back(std::move(child));
            }
            node = std::move(list);
            break;
        }
        case dnPane: {
            auto pane = std::make_unique<CDockPane>();
            if (!ReadPane(pane->Pane))
                return nullptr;
            node = std::move(pane);
            break;
        }
        case dnView:
            // A second view anywhere in the tree fails the read; ReadWholeLayout then also rejects
            // a tree with none.
            if (++m_views > 1)
                return nullptr;
            node = std::make_unique<CDockView>();
            break;
        default:
            return nullptr;
        }
        node->Fraction = fraction;
        return node;
    }

    int Views() const { return m_views; }

private:
    CByteReader& m_reader;
    uint32_t m_version;
    int m_views = 0;
    std::set<std::string> m_toolNames;
    std::set<Uuid> m_paneIds;
};

// Tool records run until a length of 0xFFFFFFFF; these names go through ReadName but not into the
// name set, so they may repeat names held by panes.
bool ReadToolRecords(CLayoutReader& layoutReader, CByteReader& reader,
                     std::vector<SDockToolRecord>& tools)
{
    for (;;) {
        uint32_t length = 0;
        if (!reader.ReadU32(length))
            return false;
        // The end marker, the same value Save writes after the last record.
        if (length == 0xFFFFFFFF)
            return true;
        SDockToolRecord tool;
        if (!layoutReader.ReadName(length, tool.Name) || !reader.ReadU32(tool.State) ||
            !layoutReader.ReadRect(tool.First) || !layoutReader.ReadRect(tool.Second))
            return false;
        tools.push_back(std::move(tool));
    }
}

// Only versions 3 and 4 are read; the parts follow in the order Save writes them: tool records,
// floating panes, hidden panes, tree.
bool ReadWholeLayout(CByteReader& reader, SDockLayout& layout)
{
    if (!reader.ReadU32(layout.Version) || (layout.Version != 3 && layout.Version != 4))
        return false;
    CLayoutReader layoutReader(reader, layout.Version);
    if (!ReadToolRecords(layoutReader, reader, layout.Tools) ||
        !layoutReader.ReadPanes(layout.Floating) || !layoutReader.ReadPanes(layout.Hidden))
        return false;
    layout.Top = layoutReader.ReadNode(0);
    // A tree without any view is refused even when every byte read well.
    return layout.Top && layoutReader.Views() == 1;
}

// The selection is remembered by name, not index, because removing tools before it shifts the
// indices; e.g. [a, b, c] with c selected and b unregistered gives [a, c] with Selected 1.
void PruneTools(SDockPaneData& pane, const std::function<bool(const std::string&)>& isRegistered)
{
    const bool hadSelection =
        pane.Selected >= 0 && static_cast<size_t>(pane.Selected) < pane.Tools.size();
    const std::string selected = hadSelection ? pane.Tools[pane.Selected] : std::string();
    std::erase_if(pane.Tools, [&](const std::string& tool) { return !isRegistered(tool); });
    // Fallback when the selected tool was removed or no valid selection existed: the first tool,
    // or -1 for an empty pane.
    pane.Selected = pane.Tools.empty() ? -1 : 0;
    if (hadSelection) {
        auto it = std::find(pane.Tools.begin(), pane.Tools.end(), selected);
        if (it != pane.Tools.end())
            pane.Selected = static_cast<int32_t>(it - pane.Tools.begin());
    }
}

// Drops empty panes and lists; a list left with one child gives way to it.
void PruneTree(std::unique_ptr<CDockTree>& node,
               const std::function<bool(const std::string&)>& isRegistered)
{
    if (CDockPane* pane = node->AsPane()) {
        PruneTools(pane->Pane, isRegistered);
        if (pane->Pane.Tools.empty())
            node.reset();
        return;
    }
    CDockList* list = node->AsList();
    if (!list)
        return;
    for (auto& child : list->Descents)
        PruneTree(child, isRegistered);
    // Children emptied by the recursion are left null by it, so they are removed only after the
    // loop has visited all of them.
    std::erase_if(list->Descents, [](const auto& child) { return !child; });
    if (list->Descents.empty()) {
        node.reset();
    } else if (list->Descents.size() == 1) {
        std::unique_ptr<CDockTree> only = std::move(list->Descents.front());
        only->Fraction = list->Fraction;
        node = std::move(only);
    }
}

} // namespace

// Reading into a fresh layout means the caller's layout stays untouched when the data turns out
// damaged.
bool ReadDockLayout(CByteReader& reader, SDockLayout& layout)
{
    SDockLayout read;
    if (!ReadWholeLayout(reader, read)) {
        KV_ERROR("Invalid dock-tree data.");
        return false;
    }
    layout = std::move(read);
    return true;
}

void PruneDockLayout(SDockLayout& layout,
                     const std::function<bool(const std::string&)>& isRegistered)
{
    // Floating and hidden panes get the same treatment as tree panes: unknown tools go, and a pane
    // left with none goes too.
    for (auto* panes : {&layout.Floating, &layout.Hidden}) {
        for (SDockPaneData& pane : *panes)
            PruneTools(pane, isRegistered);
        std::erase_if(*panes, [](const SDockPaneData& pane) { return pane.Tools.empty(); });
    }
    if (layout.Top) {
        PruneTree(layout.Top, isRegistered);
        if (layout.Top) {
            layout.Top->Normalise();
            // Whatever node is left on top fills the whole client area.
            layout.Top->Fraction = 1.0;
        }
    }
}

// ---- The model ----

CDockLayoutModel::CDockLayoutModel()
{
    Reset();
}

// A lone view with no panes; the tool records stay registered.
void CDockLayoutModel::Reset()
{
    m_root.SetTop(std::make_unique<CDockView>());
    m_floating.clear();
    m_hidden.clear();
    m_anchors.clear();
    Relayout();
}

// Names are unique; a second registration is logged and refused.
bool CDockLayoutModel::RegisterTool(const std::string& name)
{
    if (IsRegistered(name)) {
        KV_ERROR("Tool se jmenem '" << name << "' uz existuje.");
        return false;
    }
    m_tools.push_back({name});
    return true;
}

bool CDockLayoutModel::IsRegistered(const std::string& name) const
{
    return std::any_of(m_tools.begin(), m_tools.end(),
                       [&](const SDockToolRecord& tool) { return tool.Name == name; });
}

// Removing the record first matters little to PruneToolOut, which finds the tool by the panes that
// hold it, but the tool ends up neither registered nor shown.
bool CDockLayoutModel::UnregisterTool(const std::string& name)
{
    auto it = std::find_if(m_tools.begin(), m_tools.end(),
                           [&](const SDockToolRecord& tool) { return tool.Name == name; });
    if (it == m_tools.end())
        return false;
    m_tools.erase(it);
    PruneToolOut(name);
    Relayout();
    return true;
}

// Removes one tool from the pane that holds it, keeps the selection on a sensible tool, and
// discards the pane when it empties.
void CDockLayoutModel::PruneToolOut(const std::string& name)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* pane = FindToolPane(name, &place);
    if (!pane)
        return;
    auto it = std::find(pane->Tools.begin(), pane->Tools.end(), name);
    const auto index = static_cast<int32_t>(it - pane->Tools.begin());
    pane->Tools.erase(it);
    // A selection after the removed tool moves one left with it; a selection past the new end (the
    // removed tool was last) steps back. With [a, b, c] and c selected, removing c gives Selected
    // 1; with b selected, removing b leaves Selected 1, now c.
    if (pane->Selected > index || pane->Selected >= static_cast<int32_t>(pane->Tools.size()))
        --pane->Selected;
    // Covers a pane whose only selected tool was first, or whose selection was already -1.
    if (pane->Selected < 0 && !pane->Tools.empty())
        pane->Selected = 0;
    if (!pane->Tools.empty())
        return;
    // The id is copied because the pane is destroyed below.
    const Uuid id = pane->Id;
    m_anchors.erase(id);
    if (place == EPanePlace::Docked) {
        TakeDockedPane(FindDockedPane(id));
        // TakeDockedPane records a fresh anchor for the pane it removes; an emptied pane will
        // never dock again, so that anchor is dropped.
        m_anchors.erase(id);
    } else {
        auto& list = place == EPanePlace::Floating ? m_floating : m_hidden;
        std::erase_if(list, [&](const SDockPaneData& p) { return p.Id == id; });
    }
}

// A nil id is what anchors use for the view, never a pane, so it is refused before searching.
CDockPane* CDockLayoutModel::FindDockedPane(const Uuid& id) const
{
    if (Platform::IsNilUuid(id))
        return nullptr;
    CDockTree* leaf = m_root.FindLeaf(id);
    return leaf ? leaf->AsPane() : nullptr;
}

// Docked panes are searched first, then floating, then hidden; the first pane holding the tool
// wins.
SDockPaneData* CDockLayoutModel::FindToolPane(const std::string& name, EPanePlace* place)
{
    auto holds = [&](const SDockPaneData& pane) {
        return std::find(pane.Tools.begin(), pane.Tools.end(), name) != pane.Tools.end();
    };
    EPanePlace found = EPanePlace::None;
    SDockPaneData* result = nullptr;
    if (CDockPane* pane = m_root.FindTool(name)) {
        found = EPanePlace::Docked;
        result = &pane->Pane;
    }
    for (SDockPaneData& pane : m_floating)
        if (!result && holds(pane)) {
            found = EPanePlace::Floating;
            result = &pane;
        }
    for (SDockPaneData& pane : m_hidden)
        if (!result && holds(pane)) {
            found = EPanePlace::Hidden;
            result = &pane;
        }
    if (place)
        *place = found;
    return result;
}

// Same search order as FindToolPane, matched by pane id.
SDockPaneData* CDockLayoutModel::FindPane(const Uuid& id, EPanePlace* place)
{
    EPanePlace found = EPanePlace::None;
    SDockPaneData* result = nullptr;
    if (CDockPane* pane = FindDockedPane(id)) {
        found = EPanePlace::Docked;
        result = &pane->Pane;
    }
    for (auto [list, where] :
         {std::pair{&m_floating, EPanePlace::Floating}, std::pair{&m_hidden, EPanePlace::Hidden}})
        for (SDockPaneData& pane : *list)
            if (!result && pane.Id == id) {
                found = where;
                result = &pane;
            }
    if (place)
        *place = found;
    return result;
}

// A tool already in a pane is selected there, and a hidden pane is docked; a floating one only
// changes its selection. A tool in no pane joins the first docked pane, or a new pane docked
// beside the view.
void CDockLayoutModel::ShowTool(const std::string& name)
{
    if (!IsRegistered(name))
        return;
    EPanePlace place = EPanePlace::None;
    SDockPaneData* pane = FindToolPane(name, &place);
    if (pane) {
        auto it = std::find(pane->Tools.begin(), pane->Tools.end(), name);
        pane->Selected = static_cast<int32_t>(it - pane->Tools.begin());
        // DockPane does its own Relayout, so this branch can return straight away.
        if (place == EPanePlace::Hidden)
            DockPane(pane->Id);
        return;
    }
    const std::vector<CDockPane*> docked = m_root.Panes();
    if (!docked.empty()) {
        SDockPaneData& first = docked.front()->Pane;
        first.Tools.push_back(name);
        first.Selected = static_cast<int32_t>(first.Tools.size()) - 1;
    } else {
        auto node = std::make_unique<CDockPane>();
        node->Pane.Id = Platform::CreateSequentialUuid();
        node->Pane.Tools.push_back(name);
        node->Pane.Selected = 0;
        DockNode(std::move(node));
    }
    Relayout();
}

// Out-of-range indices are refused and leave the selection unchanged.
bool CDockLayoutModel::SelectTool(const Uuid& paneId, int32_t index)
{
    SDockPaneData* pane = FindPane(paneId);
    if (!pane || index < 0 || static_cast<size_t>(index) >= pane->Tools.size())
        return false;
    pane->Selected = index;
    return true;
}

// Removes a docked pane from the tree and stores an anchor for it; a pane with no parent list is
// not taken and null is returned.
std::unique_ptr<CDockPane> CDockLayoutModel::TakeDockedPane(CDockPane* pane)
{
    CDockList* parent = pane ? m_root.FindParent(pane) : nullptr;
    if (!parent)
        return nullptr;
    auto it = std::find_if(parent->Descents.begin(), parent->Descents.end(),
                           [&](const auto& child) { return child.get() == pane; });
    const bool hasNext = it + 1 != parent->Descents.end();
    // The next sibling is preferred; the last child falls back to the one before it.
    CDockTree* neighbour = hasNext ? (it + 1)->get() : (it - 1)->get();
    // Remember the neighbour by a leaf that will still be there: the view when the neighbour holds
    // it, else its first pane.
    SAnchor anchor;
    // In a vertical list a pane followed by its neighbour sat above it, so it returns on the Top
    // edge; otherwise on the Bottom, and likewise Left or Right in a horizontal list.
    anchor.Edge = parent->IsVertical() ? (hasNext ? EDockEdge::Top : EDockEdge::Bottom)
                                       : (hasNext ? EDockEdge::Left : EDockEdge::Right);
    const double sum = pane->Fraction + neighbour->Fraction;
    // The pane's part of the space it shared with the neighbour; fractions 0.3 and 0.1 give 0.3 /
    // 0.4 = 0.75.
    anchor.Share = sum > 0 ? pane->Fraction / sum : 0.5;
    bool holdsView = false;
    CDockTree* firstPane = nullptr;
    // Depth-first walk of the neighbour's subtree noting whether it holds the view and which pane
    // comes first.
    std::function<void(CDockTree*)> scan = [&](CDockTree* node) {
        if (node->GetType() == dnView)
            holdsView = true;
        if (node->AsPane() && !firstPane)
            firstPane = node;
        if (CDockList* list = node->AsList())
            for (auto& child : list->Descents)
                scan(child.get());
    };
    scan(neighbour);
    // Otherwise Target stays default, which DockNode resolves to the view.
    if (!holdsView && firstPane)
        anchor.Target = firstPane->AsPane()->Pane.Id;
    m_anchors[pane->Pane.Id] = anchor;
    std::unique_ptr<CDockTree> taken = m_root.Remove(pane);
    // The removed node is the pane passed in, so the cast back to CDockPane holds.
    return std::unique_ptr<CDockPane>(static_cast<CDockPane*>(taken.release()));
}

// An anchor is used once: it is consumed here whether or not its target leaf still exists.
void CDockLayoutModel::DockNode(std::unique_ptr<CDockPane> node)
{
    SAnchor anchor;
    CDockTree* target = nullptr;
    if (auto it = m_anchors.find(node->Pane.Id); it != m_anchors.end()) {
        anchor = it->second;
        target = m_root.FindLeaf(anchor.Target);
        m_anchors.erase(it);
    }
    // A stale or missing anchor falls back to the default edge and share beside the view.
    if (!target) {
        anchor = SAnchor();
        target = m_root.FindLeaf(Uuid{});
    }
    // Last resort when no view leaf is found: beside the top node.
    if (!target)
        target = m_root.GetTop();
    m_root.InsertBeside(target, std::move(node), anchor.Edge, anchor.Share);
}

// Moves a pane's data out of the given place; a docked pane leaves an anchor behind through
// TakeDockedPane.
std::optional<SDockPaneData> CDockLayoutModel::TakePane(const Uuid& id, EPanePlace place)
{
    if (place == EPanePlace::Docked) {
        std::unique_ptr<CDockPane> node = TakeDockedPane(FindDockedPane(id));
        if (!node)
            return std::nullopt;
        return std::move(node->Pane);
    }
    auto& list = place == EPanePlace::Floating ? m_floating : m_hidden;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const SDockPaneData& p) { return p.Id == id; });
    if (it == list.end())
        return std::nullopt;
    SDockPaneData data = std::move(*it);
    list.erase(it);
    return data;
}

// Already floating panes only get the new rectangle; others are taken from their place and
// appended to the floating list.
bool CDockLayoutModel::FloatPane(const Uuid& id, const SDockRect& rect)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* pane = FindPane(id, &place);
    if (!pane)
        return false;
    // Neither the structure nor the tree changes here, so no Relayout.
    if (place == EPanePlace::Floating) {
        pane->FloatingRect = rect;
        return true;
    }
    std::optional<SDockPaneData> data = TakePane(id, place);
    if (!data)
        return false;
    data->FloatingRect = rect;
    m_floating.push_back(std::move(*data));
    Relayout();
    return true;
}

// Hiding a hidden pane succeeds without change.
bool CDockLayoutModel::HidePane(const Uuid& id)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* pane = FindPane(id, &place);
    if (!pane)
        return false;
    if (place == EPanePlace::Hidden)
        return true;
    std::optional<SDockPaneData> data = TakePane(id, place);
    if (!data)
        return false;
    m_hidden.push_back(std::move(*data));
    Relayout();
    return true;
}

// The pane keeps its id, so an anchor stored when it left the tree brings it back to its old
// neighbour.
bool CDockLayoutModel::DockPane(const Uuid& id)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* pane = FindPane(id, &place);
    if (!pane)
        return false;
    if (place == EPanePlace::Docked)
        return true;
    std::optional<SDockPaneData> data = TakePane(id, place);
    if (!data)
        return false;
    auto node = std::make_unique<CDockPane>();
    node->Pane = std::move(*data);
    DockNode(std::move(node));
    Relayout();
    return true;
}

// Moves one tool into the centre of a docked pane or beside a docked leaf on the given edge; a nil
// target stands for the view.
bool CDockLayoutModel::MoveTool(const std::string& name, const Uuid& target, EDockEdge edge)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* source = FindToolPane(name, &place);
    CDockTree* targetNode = m_root.FindLeaf(target);
    if (!source || !targetNode)
        return false;
    const bool ontoView = targetNode->GetType() == dnView;
    // Only evaluated when the target is not the view, so AsPane is a pane here.
    const bool ontoSource = !ontoView && targetNode->AsPane()->Pane.Id == source->Id;
    if (edge == EDockEdge::Centre && (ontoView || ontoSource))
        return false;
    if (ontoSource && source->Tools.size() == 1)
        return false; // beside itself: nothing would change
    // Taking the tool out first may empty and remove the source pane, which the checks above keep
    // from being the target.
    PruneToolOut(name);
    if (edge == EDockEdge::Centre) {
        SDockPaneData& into = targetNode->AsPane()->Pane;
        into.Tools.push_back(name);
        into.Selected = static_cast<int32_t>(into.Tools.size()) - 1;
    } else {
        auto node = std::make_unique<CDockPane>();
        node->Pane.Id = Platform::CreateSequentialUuid();
        node->Pane.Tools.push_back(name);
        node->Pane.Selected = 0;
        // A new pane beside the view takes a quarter of the space, beside a pane half.
        m_root.InsertBeside(targetNode, std::move(node), edge, ontoView ? 0.25 : 0.5);
    }
    Relayout();
    return true;
}

// Returns the id of the floating pane that now holds the tool, or a nil id on failure.
Uuid CDockLayoutModel::FloatTool(const std::string& name, const SDockRect& rect)
{
    EPanePlace place = EPanePlace::None;
    SDockPaneData* source = FindToolPane(name, &place);
    if (!source)
        return Uuid{};
    // A lone tool takes its whole pane along, so the pane keeps its id.
    if (source->Tools.size() == 1) {
        const Uuid id = source->Id;
        return FloatPane(id, rect) ? id : Uuid{};
    }
    const Uuid sourceId = source->Id;
    PruneToolOut(name);
    SDockPaneData data;
    data.Id = Platform::CreateSequentialUuid();
    data.FloatingRect = rect;
    data.Tools.push_back(name);
    data.Selected = 0;
    if (place == EPanePlace::Docked)
        m_anchors[data.Id] = SAnchor{sourceId, EDockEdge::Right, 0.5};
    m_floating.push_back(data);
    Relayout();
    return data.Id;
}

// Unknown ids and panes not floating are ignored; no relayout, since floating panes are not part
// of the tree.
void CDockLayoutModel::SetFloatingRect(const Uuid& id, const SDockRect& rect)
{
    for (SDockPaneData& pane : m_floating)
        if (pane.Id == id)
            pane.FloatingRect = rect;
}

// The rectangle is remembered so later Relayout calls size the tree to it.
void CDockLayoutModel::LayOut(const SDockRect& client)
{
    m_client = client;
    m_root.SetRect(client);
}

// Normalise before sizing so rectangles are given to the tree as it will stay.
void CDockLayoutModel::Relayout()
{
    m_root.Normalise();
    m_root.SetRect(m_client);
}

// Writes the parts in the order ReadWholeLayout reads them, always at the current version.
void CDockLayoutModel::Save(CByteWriter& writer) const
{
    writer.WriteU32(kDockLayoutVersion);
    for (const SDockToolRecord& tool : m_tools) {
        writer.WriteString(tool.Name);
        writer.WriteU32(tool.State);
        for (const SDockRect& r : {tool.First, tool.Second}) {
            writer.WriteI32(r.left);
            writer.WriteI32(r.top);
            writer.WriteI32(r.right);
            writer.WriteI32(r.bottom);
        }
    }
    // The same end marker ReadToolRecords stops at.
    writer.WriteU32(0xFFFFFFFF);
    for (const auto* panes : {&m_floating, &m_hidden}) {
        writer.WriteU32(static_cast<uint32_t>(panes->size()));
        for (const SDockPaneData& pane : *panes)
            WriteDockPaneRecord(writer, pane, kDockLayoutVersion);
    }
    m_root.Save(writer, kDockLayoutVersion);
}

// On damaged data the model keeps its state and is only laid out again.
bool CDockLayoutModel::Load(CByteReader& reader)
{
    SDockLayout layout;
    if (!ReadDockLayout(reader, layout)) {
        KV_ERROR("Nepodarilo se obnovit layout");
        Relayout();
        return false;
    }
    // Stored tools that are no longer registered are removed before the layout is installed.
    PruneDockLayout(layout, [this](const std::string& name) { return IsRegistered(name); });
    // Only registered tools take stored state and rectangles; registered tools absent from the
    // data keep theirs.
    for (const SDockToolRecord& stored : layout.Tools)
        for (SDockToolRecord& tool : m_tools)
            if (tool.Name == stored.Name) {
                tool.State = stored.State;
                tool.First = stored.First;
                tool.Second = stored.Second;
            }
    m_root.SetTop(std::move(layout.Top));
    m_floating = std::move(layout.Floating);
    m_hidden = std::move(layout.Hidden);
    // Anchors refer to pane ids of the replaced layout, so they are dropped.
    m_anchors.clear();
    Relayout();
    return true;
}
