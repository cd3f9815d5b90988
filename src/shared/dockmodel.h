// What the tool-window manager knows, without widgets: the registered tools, the dock tree, the
// floating and the hidden panes, and the layout record that stores all of it.
//
// Layout record (little-endian): version (4 when written, 3 or 4 read); per registered tool its
// name, state and two rectangles, ended by a name length of 0xFFFFFFFF; the floating panes (count,
// pane records); the hidden panes (count, pane records); the top node's record. A node record is
// type, fraction, then child count and children (lists) or a pane record (panes). A pane record is
// identifier (16 bytes), floating rectangle, tool count, selected index (version 4 only), names.
//
// A record is read into a separate layout and checked as a whole before anything changes; a record
// that is damaged anywhere leaves the current arrangement alone.
#pragma once

#include "shared/docktree.h"

#include <functional>
#include <map>
#include <optional>

constexpr uint32_t kDockLayoutVersion = 4;
// Tool names are short identifiers; a longer one in a record is damage, not a name.
constexpr uint32_t kMaxToolNameLength = 256;
constexpr int kMaxDockDepth = 64;

struct SDockToolRecord
{
    std::string Name;
    uint32_t State = 0;
    SDockRect First;
    SDockRect Second;
};

// A layout record as read, before it is checked against the registered tools.
struct SDockLayout
{
    uint32_t Version = kDockLayoutVersion;
    std::vector<SDockToolRecord> Tools;
    std::vector<SDockPaneData> Floating;
    std::vector<SDockPaneData> Hidden;
    std::unique_ptr<CDockTree> Top;
};

// Reads a whole layout record. False (with the Error "Invalid dock-tree data." for damage) when the
// version is not 3 or 4, the record ends early, a type code is unknown, a count exceeds what the
// remaining bytes could hold, nesting is deeper than kMaxDockDepth, a fraction is not a finite
// positive number, a name is too long, a tool appears in two places, or the tree does not hold
// exactly one view. layout is complete only when the result is true.
bool ReadDockLayout(CByteReader& reader, SDockLayout& layout);

// Drops the tools that isRegistered refuses from every pane (a selected index follows its tool's
// name), then the panes left empty; a list left with one child is replaced by it, an empty list is
// dropped; fractions are normalised.
void PruneDockLayout(SDockLayout& layout,
                     const std::function<bool(const std::string&)>& isRegistered);

// Where a pane is at the moment.
enum class EPanePlace
{
    None,
    Docked,
    Floating,
    Hidden,
};

class CDockLayoutModel
{
public:
    CDockLayoutModel();

    // Back to the view alone: no panes, no floating or hidden ones. Registered tools stay.
    void Reset();

    // False, with the Error "Tool se jmenem '<name>' uz existuje.", when the name is taken.
    bool RegisterTool(const std::string& name);
    // Takes the tool out of its pane (a pane left empty goes) and out of the registered tools.
    bool UnregisterTool(const std::string& name);
    bool IsRegistered(const std::string& name) const;
    const std::vector<SDockToolRecord>& GetTools() const { return m_tools; }

    // The pane that holds the tool and where it is, or nullptr with EPanePlace::None.
    SDockPaneData* FindToolPane(const std::string& name, EPanePlace* place = nullptr);
    SDockPaneData* FindPane(const Platform::Uuid& id, EPanePlace* place = nullptr);

    // Makes the tool visible and selected: a hidden pane is docked back where it was, a tool in no
    // pane joins the first docked pane, or a new pane right of the view when there is none.
    void ShowTool(const std::string& name);
    bool SelectTool(const Platform::Uuid& paneId, int32_t index);
    // Moves a docked or hidden pane into a floating window at rect.
    bool FloatPane(const Platform::Uuid& id, const SDockRect& rect);
    // Moves a docked or floating pane to the hidden panes.
    bool HidePane(const Platform::Uuid& id);
    // Docks a floating or hidden pane back where it was last docked (right of the view when that
    // place is gone).
    bool DockPane(const Platform::Uuid& id);
    // Moves one tool out of its pane (a pane left empty goes) beside target (a pane, or the view
    // for the nil identifier) on edge, or among target's tabs for Centre. False when the drop makes
    // no sense (onto itself, the view's centre, an unknown target).
    bool MoveTool(const std::string& name, const Platform::Uuid& target, EDockEdge edge);
    // Moves one tool out of its pane into a new floating window at rect; returns the new pane's id.
    Platform::Uuid FloatTool(const std::string& name, const SDockRect& rect);
    // Remembers a floating pane's window rectangle after the user moved or resized it.
    void SetFloatingRect(const Platform::Uuid& id, const SDockRect& rect);

    CDockRoot& GetRoot() { return m_root; }
    const CDockRoot& GetRoot() const { return m_root; }
    const std::vector<SDockPaneData>& GetFloating() const { return m_floating; }
    const std::vector<SDockPaneData>& GetHidden() const { return m_hidden; }

    // Lays the tree out into the client rectangle (kept for later structural changes).
    void LayOut(const SDockRect& client);
    const SDockRect& GetClientRect() const { return m_client; }

    void Save(CByteWriter& writer) const;
    // Reads a record and applies it when whole and valid; otherwise logs "Nepodarilo se obnovit
    // layout" and keeps the arrangement.
    bool Load(CByteReader& reader);

private:
    struct SAnchor
    {
        Platform::Uuid Target{};
        EDockEdge Edge = EDockEdge::Right;
        double Share = 0.25;
    };

    // Takes a docked pane out of the tree, remembering its neighbour for docking it back.
    std::unique_ptr<CDockPane> TakeDockedPane(CDockPane* pane);
    // Takes the pane out of where it is (the tree, the floating or the hidden list); nullopt when
    // it is not there.
    std::optional<SDockPaneData> TakePane(const Platform::Uuid& id, EPanePlace place);
    CDockPane* FindDockedPane(const Platform::Uuid& id) const;
    // Takes the tool out of whichever pane holds it; a pane left empty goes.
    void PruneToolOut(const std::string& name);
    void DockNode(std::unique_ptr<CDockPane> node);
    void Relayout();

    std::vector<SDockToolRecord> m_tools;
    CDockRoot m_root;
    std::vector<SDockPaneData> m_floating;
    std::vector<SDockPaneData> m_hidden;
    // Where each pane taken out of the tree was, so that docking puts it back there.
    std::map<Platform::Uuid, SAnchor> m_anchors;
    SDockRect m_client;
};
