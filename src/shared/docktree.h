// The dock tree: how the main window's client area is shared among tool-window panes and the one
// central view.
//
// Lists split their rectangle among their children by fractions, with 4-pixel split bars between
// neighbours; panes name the tool windows they host; the view node stands for the central view.
// This is plain data and geometry without widgets: the tool-window manager (toolman.h) keeps one
// widget per pane and bar and places them where this tree says.
#pragma once

#include "platform/uuid.h"
#include "shared/bytevector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDockRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(int32_t x, int32_t y) const
    {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool operator==(const SDockRect&) const = default;
};

constexpr int32_t kSplitBarSize = 4;
// A drag leaves each of the two neighbours at least this long (or half the room when there is
// less), so that no fraction ever becomes 0.
constexpr int32_t kMinDockChildSize = 24;

enum EDockNodeType : uint32_t
{
    dnVList = 1,
    dnHList = 2,
    dnPane = 3,
    dnView = 4,
};

// Where a dragged tool lands relative to a pane or the view: beside it, or (panes only) among its
// tabs.
enum class EDockEdge
{
    Left,
    Top,
    Right,
    Bottom,
    Centre,
};

// ---- Geometry (pure functions) ----

struct SDockSpan
{
    int32_t begin;
    int32_t end;
    bool operator==(const SDockSpan&) const = default;
};

// Splits [begin, end) among children by their fractions with a split bar between neighbours: each
// child but the last gets trunc(fraction × free) where free is the length left after the bars; the
// last child takes the rest, rounding losses included. free never goes below 0.
std::vector<SDockSpan> LayOutSpans(int32_t begin, int32_t end,
                                   const std::vector<double>& fractions);

// A bar between two neighbours spanning [a, b) (first's start to second's end) dragged so that its
// leading edge is at position: the two fractions share their sum anew. Returns false, changing
// nothing, when the neighbours have no room to split.
bool DragSplitBarFractions(int32_t a, int32_t b, int32_t position, double& first, double& second);

// Scales the fractions to sum 1. When any of them is not a finite positive number, every child gets
// an equal share instead. Returns the number of bad fractions found.
size_t NormaliseFractions(std::vector<double>& fractions);

// The edge of rect nearest to the point (x, y); with allowCentre, a point well inside (more than a
// quarter of the size from every edge) gives Centre.
EDockEdge HitTestDropEdge(const SDockRect& rect, int32_t x, int32_t y, bool allowCentre);

// The part of rect that a pane dropped at edge would take (what the drop indicator shows).
SDockRect DropIndicatorRect(const SDockRect& rect, EDockEdge edge, double share);

// A window rectangle read from a file, made safe to show: a width or height that is not positive
// gives the default size; a rectangle larger than area shrinks to it; then it moves just enough to
// lie inside area, so that a window never comes back off-screen.
SDockRect ClampRectToArea(const SDockRect& rect, const SDockRect& area, int32_t defaultWidth,
                          int32_t defaultHeight);

// ---- Nodes ----

// What a split bar reports while the user drags it: bar index within its list and the new position
// of its leading edge (y for a vertical list, x for a horizontal one), in the list's coordinates.
class CSplitBarListener
{
public:
    virtual void SplitBarMoved(size_t bar, int32_t position) = 0;

protected:
    ~CSplitBarListener() = default;
};

// What a pane holds: its identifier, its rectangle as a floating window, the names of its tools in
// tab order and the selected one (-1: none).
struct SDockPaneData
{
    Platform::Uuid Id{};
    SDockRect FloatingRect;
    std::vector<std::string> Tools;
    int32_t Selected = -1;
};

// Appends a pane record: identifier, floating rectangle, tool count, selected index (version 4
// and later), tool names.
void WriteDockPaneRecord(CByteWriter& writer, const SDockPaneData& pane, uint32_t version);

class CDockList;
class CDockPane;

class CDockTree
{
public:
    explicit CDockTree(uint32_t type) : m_type(type) {}
    virtual ~CDockTree() = default;
    CDockTree(const CDockTree&) = delete;
    CDockTree& operator=(const CDockTree&) = delete;

    uint32_t GetType() const { return m_type; }
    CDockList* AsList();
    const CDockList* AsList() const;
    CDockPane* AsPane();
    const CDockPane* AsPane() const;

    const SDockRect& GetRect() const { return m_rect; }
    // Lays the node (and its subtree) out into rect.
    virtual void SetRect(const SDockRect& rect) { m_rect = rect; }
    // Appends the node record (type, fraction, what the type adds).
    virtual void Save(CByteWriter& writer, uint32_t version) const;
    // Depth first: every list's children end with fractions summing to 1.
    virtual void Normalise() {}

    // The share of the parent list's free length this node receives.
    double Fraction = 1.0;

private:
    uint32_t m_type;
    SDockRect m_rect;
};

class CDockList : public CDockTree, public CSplitBarListener
{
public:
    bool IsVertical() const { return GetType() == dnVList; }

    void SetRect(const SDockRect& rect) override;
    void Save(CByteWriter& writer, uint32_t version) const override;
    void Normalise() override;
    // Moves the fractions of the two neighbours of bar and lays the list out again; a drag that
    // finds no room is ignored.
    void SplitBarMoved(size_t bar, int32_t position) override;

    std::vector<std::unique_ptr<CDockTree>> Descents;
    // The split bars' rectangles from the last lay-out: bar i lies after child i.
    std::vector<SDockRect> SplitBars;

protected:
    explicit CDockList(uint32_t type) : CDockTree(type) {}
};

class CDockVList : public CDockList
{
public:
    CDockVList() : CDockList(dnVList) {}
};

class CDockHList : public CDockList
{
public:
    CDockHList() : CDockList(dnHList) {}
};

class CDockPane : public CDockTree
{
public:
    CDockPane() : CDockTree(dnPane) {}
    void Save(CByteWriter& writer, uint32_t version) const override;

    SDockPaneData Pane;
};

class CDockView : public CDockTree
{
public:
    CDockView() : CDockTree(dnView) {}
};

// Owns the top node; the top node's fraction is always 1.
class CDockRoot
{
public:
    CDockTree* GetTop() const { return m_top.get(); }
    void SetTop(std::unique_ptr<CDockTree> top);
    std::unique_ptr<CDockTree> TakeTop() { return std::move(m_top); }

    void SetRect(const SDockRect& rect);
    void Normalise();
    void Save(CByteWriter& writer, uint32_t version) const;

    // The list that holds node directly, or nullptr for the top node (or a node not in the tree).
    CDockList* FindParent(const CDockTree* node) const;
    // The pane node with this identifier, the view node (nil identifier), or nullptr.
    CDockTree* FindLeaf(const Platform::Uuid& id) const;
    // The docked pane that hosts the named tool, or nullptr.
    CDockPane* FindTool(const std::string& name) const;
    // Every pane node, depth first in tree order.
    std::vector<CDockPane*> Panes() const;
    // Every list node, depth first in tree order.
    std::vector<CDockList*> Lists() const;

    // Takes node out of the tree: its parent list closes the gap, and a list left with one child is
    // replaced by that child, which takes over the list's fraction. The top node cannot be removed.
    std::unique_ptr<CDockTree> Remove(CDockTree* node);
    // Puts node beside target (a pane or the view) on edge, giving it share of target's place.
    void InsertBeside(CDockTree* target, std::unique_ptr<CDockTree> node, EDockEdge edge,
                      double share);
    // Puts node in target's place, returning target.
    std::unique_ptr<CDockTree> Replace(CDockTree* target, std::unique_ptr<CDockTree> node);

private:
    std::unique_ptr<CDockTree> m_top;
};
