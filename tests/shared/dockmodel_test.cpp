/*
 * Tests the dock layout model, which puts registered tools into panes that are docked in a tree
 * around the view, floating or hidden, and saves and loads that arrangement as a byte record. The
 * DockModel fixture registers four tools on an 800 by 600 area. Saved and Load run the model's
 * Save and Load through a byte writer and reader, and most tests check that an arrangement is
 * unchanged by comparing Saved bytes. CRecord writes records by hand in the order Load reads them:
 * the version, tool records closed by a marker, floating panes, hidden panes, then the tree in
 * prefix order. That lets tests feed the model data it would never save itself.
 */
#include "shared/dockmodel.h"

#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Platform::Uuid;

// Builds layout records by hand, field by field.
class CRecord
{
public:
    // The version is kept because Pane writes each pane record in that version's layout.
    explicit CRecord(uint32_t version = 4) : m_version(version) { w.WriteU32(version); }

    // Each tool record is its name, a state word and the eight integers 0 to 7. The loading test
    // reads the last four back as the tool's Second rectangle, {4, 5, 6, 7}.
    CRecord& Tool(const std::string& name, uint32_t state = 0)
    {
        w.WriteString(name);
        w.WriteU32(state);
        for (int i = 0; i < 8; ++i)
            w.WriteI32(i);
        return *this;
    }
    CRecord& EndTools()
    {
        // Ends the tool records, so a record with no tools is only this marker.
        w.WriteU32(0xFFFFFFFF);
        return *this;
    }
    CRecord& Count(uint32_t n)
    {
        w.WriteU32(n);
        return *this;
    }
    // Nodes are written in prefix order: a list node's child count must match the nodes written
    // after it, only list types carry that count, and a pane node must be followed by a Pane call.
    CRecord& Node(uint32_t type, double fraction, uint32_t children = 0)
    {
        w.WriteU32(type);
        w.WriteDouble(fraction);
        if (type == dnVList || type == dnHList)
            w.WriteU32(children);
        return *this;
    }
    CRecord& Pane(uint8_t id, const std::vector<std::string>& tools, int32_t selected = 0,
                  SDockRect floating = {10, 20, 310, 220})
    {
        SDockPaneData pane;
        // Only the last byte of the 16-byte id is set, so panes written with different id numbers
        // get different ids.
        pane.Id[15] = id;
        pane.FloatingRect = floating;
        pane.Tools = tools;
        pane.Selected = selected;
        WriteDockPaneRecord(w, pane, m_version);
        return *this;
    }
    // No tools, no floating or hidden panes.
    CRecord& Empty() { return EndTools().Count(0).Count(0); }

    ByteVector bytes;
    // Declared after bytes because the writer is bound to bytes when it is built. Tests may also
    // write through w directly to form fields that no helper writes.
    CByteWriter w{bytes};

private:
    uint32_t m_version;
};

// Serialises the whole model. Tests compare these bytes to check that an arrangement came back
// exactly.
ByteVector Saved(const CDockLayoutModel& model)
{
    ByteVector bytes;
    CByteWriter w(bytes);
    model.Save(w);
    return bytes;
}

// Returns the model's verdict on the bytes. The damaged-record test relies on a false result
// leaving the model as it was.
bool Load(CDockLayoutModel& model, const ByteVector& bytes)
{
    CByteReader r(bytes);
    return model.Load(r);
}

class DockModel : public ::testing::Test
{
protected:
    // Each test starts with four registered tools, none of them shown, laid out on an 800 by 600
    // area.
    void SetUp() override
    {
        for (const char* name : {"Properties", "Video", "Log", "Graphs"})
            ASSERT_TRUE(model.RegisterTool(name));
        model.LayOut({0, 0, 800, 600});
    }

    // A model with every kind of place in use: docked panes in nested lists, a pane with two tabs,
    // a floating pane and a hidden one.
    void Arrange()
    {
        model.ShowTool("Properties"); // a new pane right of the view
        model.ShowTool("Video");      // joins it as a second tab
        ASSERT_TRUE(model.MoveTool("Log", Uuid{}, EDockEdge::Bottom) == false); // not placed yet
        model.ShowTool("Log");
        // Once Log has a pane it can move, here to the bottom edge of the view, which gives the
        // nested lists.
        ASSERT_TRUE(model.MoveTool("Log", Uuid{}, EDockEdge::Bottom));
        model.ShowTool("Graphs");
        ASSERT_TRUE(model.FloatTool("Graphs", {100, 100, 400, 300}) != Uuid{});
        // Graphs is the floating pane, and Log's pane becomes the hidden one.
        ASSERT_TRUE(model.HidePane(model.FindToolPane("Log")->Id));
    }

    CDockLayoutModel model;
};

TEST_F(DockModel, RegistrationRefusesATakenName)
{
    CTraceCapture capture;
    // The taken name is refused with an error in the trace, and the tool count stays at four until
    // "video" is added.
    EXPECT_FALSE(model.RegisterTool("Video"));
    EXPECT_TRUE(capture.HasError("Tool se jmenem 'Video' uz existuje."));
    EXPECT_TRUE(model.RegisterTool("video")); // names compare exactly
    EXPECT_EQ(model.GetTools().size(), 5u);
}

TEST_F(DockModel, ShowPlacesToolsAndHiddenPanesComeBackWhereTheyWere)
{
    model.ShowTool("Properties");
    EPanePlace place;
    SDockPaneData* pane = model.FindToolPane("Properties", &place);
    ASSERT_TRUE(pane);
    EXPECT_EQ(place, EPanePlace::Docked);
    // Right of the view, with a quarter of the width.
    const CDockList* top = model.GetRoot().GetTop()->AsList();
    ASSERT_TRUE(top && !top->IsVertical());
    EXPECT_EQ(top->Descents[0]->GetType(), uint32_t{dnView});
    // With one 4-pixel bar, 796 of the 800 pixels are free. The view's 0.75 of them is 597, the
    // bar runs from 597 to 601, and the pane gets 601 to 800.
    EXPECT_EQ(top->Descents[1]->GetRect(), (SDockRect{601, 0, 800, 600}));

    // Video joins the Properties pane as a second tab and becomes selected; showing Properties
    // again only selects it.
    model.ShowTool("Video");
    EXPECT_EQ(model.FindToolPane("Video"), pane);
    EXPECT_EQ(pane->Selected, 1);
    model.ShowTool("Properties");
    EXPECT_EQ(pane->Selected, 0);

    // The bytes saved before hiding are the yardstick: hiding the pane and showing it again must
    // restore the same tree, shares and selection.
    const ByteVector before = Saved(model);
    const Uuid id = pane->Id;
    ASSERT_TRUE(model.HidePane(id));
    // Hiding the only docked pane leaves the view alone at the top, with no list around it.
    EXPECT_EQ(model.GetRoot().GetTop()->GetType(), uint32_t{dnView});
    model.FindToolPane("Video", &place);
    EXPECT_EQ(place, EPanePlace::Hidden);
    model.ShowTool("Properties");
    EXPECT_EQ(Saved(model), before);

    // A hidden pane can be floated and docked again by id. Docking keeps the floating rectangle,
    // which is part of the saved bytes, so it is cleared before the comparison.
    ASSERT_TRUE(model.FloatPane(id, {5, 5, 105, 105}));
    EXPECT_EQ(model.GetFloating().size(), 1u);
    EXPECT_EQ(model.GetFloating()[0].FloatingRect, (SDockRect{5, 5, 105, 105}));
    ASSERT_TRUE(model.DockPane(id));
    EXPECT_EQ(model.FindPane(id)->FloatingRect, (SDockRect{5, 5, 105, 105}));
    model.FindPane(id)->FloatingRect = {};
    EXPECT_EQ(Saved(model), before);
}

TEST_F(DockModel, MovingToolsSplitsMergesAndClosesPanes)
{
    model.ShowTool("Properties");
    model.ShowTool("Video");
    const Uuid first = model.FindToolPane("Properties")->Id;
    // A tool cannot be dropped beside its own pane when it is alone there, nor into the view.
    EXPECT_FALSE(model.MoveTool("Log", first, EDockEdge::Top)); // not placed
    EXPECT_FALSE(model.MoveTool("Video", Uuid{}, EDockEdge::Centre));
    EXPECT_FALSE(model.MoveTool("Video", first, EDockEdge::Centre));

    // A move to an edge of the tool's own pane works while the pane holds another tool. Video
    // leaves for a new pane below, and the tree now holds two lists.
    ASSERT_TRUE(model.MoveTool("Video", first, EDockEdge::Bottom));
    SDockPaneData* video = model.FindToolPane("Video");
    ASSERT_NE(video->Id, first);
    EXPECT_EQ(model.FindPane(first)->Tools, std::vector<std::string>{"Properties"});
    EXPECT_EQ(model.GetRoot().Lists().size(), 2u);
    // Video is now alone in its pane, so dropping it beside that pane is refused.
    EXPECT_FALSE(model.MoveTool("Video", video->Id, EDockEdge::Left));

    // Back among the tabs of the first pane: the emptied pane and its list go.
    ASSERT_TRUE(model.MoveTool("Video", first, EDockEdge::Centre));
    EXPECT_EQ(model.FindPane(first)->Tools, (std::vector<std::string>{"Properties", "Video"}));
    EXPECT_EQ(model.FindPane(first)->Selected, 1);
    EXPECT_EQ(model.GetRoot().Lists().size(), 1u);
    EXPECT_EQ(model.GetRoot().Panes().size(), 1u);

    // Unregistering the last tool of a pane closes the pane.
    ASSERT_TRUE(model.UnregisterTool("Properties"));
    EXPECT_EQ(model.FindPane(first)->Tools, std::vector<std::string>{"Video"});
    EXPECT_EQ(model.FindPane(first)->Selected, 0);
    ASSERT_TRUE(model.UnregisterTool("Video"));
    EXPECT_EQ(model.FindPane(first), nullptr);
    EXPECT_EQ(model.GetRoot().GetTop()->GetType(), uint32_t{dnView});
    EXPECT_FALSE(model.UnregisterTool("Video"));
}

TEST_F(DockModel, SavedLayoutReadsBackAsTheSameTree)
{
    Arrange();
    // Moving the top bar to 500 gives shares that are not the defaults, so the round trip must
    // carry the fractions as well as the structure.
    model.GetRoot().GetTop()->AsList()->SplitBarMoved(0, 500);
    const ByteVector saved = Saved(model);

    CDockLayoutModel other;
    // The second model registers the same tools in reverse order, which changes the order of the
    // saved tool records.
    for (const char* name : {"Graphs", "Log", "Video", "Properties"})
        other.RegisterTool(name);
    other.LayOut({0, 0, 800, 600});
    ASSERT_TRUE(Load(other, saved));
    // Registration order differs, so compare everything after the tool records.
    const ByteVector again = Saved(other);
    // The bytes skipped are the 4-byte version, 40 fixed bytes per tool, the 10 + 5 + 3 + 6
    // characters of the four names and the 4-byte end marker, 192 in all.
    const size_t toolBytes = 4 + 4 * (4 + 4 + 32) + (10 + 5 + 3 + 6) + 4;
    ASSERT_EQ(again.size(), saved.size());
    EXPECT_TRUE(std::equal(saved.begin() + toolBytes, saved.end(), again.begin() + toolBytes));
    // The floating rectangle, the dragged share (0 to 500) and the hidden place all survive the
    // round trip.
    EXPECT_EQ(other.GetFloating()[0].FloatingRect, (SDockRect{100, 100, 400, 300}));
    EXPECT_EQ(other.GetRoot().GetTop()->AsList()->Descents[0]->GetRect(),
              (SDockRect{0, 0, 500, 600}));
    EPanePlace place;
    other.FindToolPane("Log", &place);
    EXPECT_EQ(place, EPanePlace::Hidden);
}

TEST_F(DockModel, LoadingDropsUnregisteredToolsEmptyPanesAndMapsTheSelection)
{
    CRecord record;
    // Log comes back with state 7. Gone is not registered here, so its record is dropped.
    record.Tool("Log", 7).Tool("Gone", 1).EndTools();
    // This floating pane's only tool is unregistered, so it empties and is discarded, leaving no
    // floating panes.
    record.Count(1).Pane(1, {"Gone"});               // floating, empties
    // This hidden pane selects Gone2 at index 1. Once Gone2 is dropped only Graphs remains, so the
    // selection falls to 0.
    record.Count(1).Pane(2, {"Graphs", "Gone2"}, 1); // hidden, keeps Graphs
    record.Node(dnHList, 1, 2);
    record.Node(dnView, 0.6);
    record.Node(dnVList, 0.4, 2);
    // Selection 3 is Video. After Old and Stale go, Video sits at index 1 and stays selected.
    record.Node(dnPane, 0.5).Pane(3, {"Old", "Properties", "Stale", "Video"}, 3);
    // This pane empties, which leaves the vertical list with one child, and that child takes the
    // list's place.
    record.Node(dnPane, 0.5).Pane(4, {"Old2"});
    ASSERT_TRUE(Load(model, record.bytes));

    // Index 2 because the model keeps its own registration order, Properties, Video, Log, Graphs,
    // not the order in the record.
    EXPECT_EQ(model.GetTools()[2].Name, "Log");
    EXPECT_EQ(model.GetTools()[2].State, 7u);
    EXPECT_EQ(model.GetTools()[2].Second, (SDockRect{4, 5, 6, 7}));
    EXPECT_TRUE(model.GetFloating().empty());
    ASSERT_EQ(model.GetHidden().size(), 1u);
    EXPECT_EQ(model.GetHidden()[0].Tools, std::vector<std::string>{"Graphs"});
    EXPECT_EQ(model.GetHidden()[0].Selected, 0); // its selected tool is gone

    // The vertical list lost a pane and gave way to the other one, which keeps the list's share.
    const CDockList* top = model.GetRoot().GetTop()->AsList();
    ASSERT_EQ(top->Descents.size(), 2u);
    const CDockPane* pane = top->Descents[1]->AsPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->Pane.Tools, (std::vector<std::string>{"Properties", "Video"}));
    EXPECT_EQ(pane->Pane.Selected, 1); // "Video" was selected and still is
    EXPECT_NEAR(pane->Fraction, 0.4, 1e-12);
    // The view's 0.6 of the 796 free pixels is 477.6, cut to 477. The bar runs to 481, and the
    // pane gets 481 to 800.
    EXPECT_EQ(pane->GetRect(), (SDockRect{481, 0, 800, 600}));
}

TEST_F(DockModel, Version3RecordsHaveNoSelectedIndex)
{
    CRecord record(3);
    record.Empty();
    // The shares 1 and 3 are normalised to 0.25 and 0.75, and 0.25 of the 596 pixels left after
    // the bar is 149. The selection reads as 0 because version 3 pane records carry none.
    record.Node(dnVList, 1, 2).Node(dnPane, 1).Pane(1, {"Log", "Video"}).Node(dnView, 3);
    ASSERT_TRUE(Load(model, record.bytes));
    const CDockList* top = model.GetRoot().GetTop()->AsList();
    ASSERT_TRUE(top && top->IsVertical());
    EXPECT_EQ(top->Descents[0]->AsPane()->Pane.Tools, (std::vector<std::string>{"Log", "Video"}));
    EXPECT_EQ(top->Descents[0]->AsPane()->Pane.Selected, 0);
    EXPECT_NEAR(top->Descents[0]->Fraction, 0.25, 1e-12);
    EXPECT_EQ(top->Descents[0]->GetRect(), (SDockRect{0, 0, 800, 149}));
}

TEST_F(DockModel, DamagedRecordsKeepTheCurrentArrangement)
{
    Arrange();
    const ByteVector before = Saved(model);
    // A valid record, the view beside a Log pane, used both as a good load and as the source of
    // the truncated copies.
    auto good = [] {
        CRecord r;
        r.Empty().Node(dnHList, 1, 2).Node(dnView, 1).Node(dnPane, 1).Pane(1, {"Log"});
        return r;
    };
    // Over 40 bytes, so the prefix loop below produces many truncated cases.
    ASSERT_TRUE(good().bytes.size() > 40);

    std::vector<std::pair<std::string, ByteVector>> bad;
    bad.push_back({"empty", {}});
    // Versions 3 and 4 load elsewhere in these tests; 2 and 5 must be refused.
    bad.push_back({"version 2", CRecord(2).Empty().Node(dnView, 1).bytes});
    bad.push_back({"version 5", CRecord(5).Empty().Node(dnView, 1).bytes});
    bad.push_back(
        {"type 9", CRecord().Empty().Node(dnHList, 1, 2).Node(dnView, 1).Node(9, 1).bytes});
    // The tree must hold one view: a tree with none and a tree with two are both refused.
    bad.push_back({"no view", CRecord().Empty().Node(dnPane, 1).Pane(1, {"Log"}).bytes});
    bad.push_back(
        {"two views", CRecord().Empty().Node(dnVList, 1, 2).Node(dnView, 1).Node(dnView, 1).bytes});
    // Non-finite and zero shares are refused at load, even though Normalise replaces such shares
    // with equal ones in a tree built in memory.
    bad.push_back({"NaN fraction", CRecord()
                                       .Empty()
                                       .Node(dnVList, 1, 2)
                                       .Node(dnView, std::numeric_limits<double>::quiet_NaN())
                                       .Node(dnPane, 1)
                                       .Pane(1, {"Log"})
                                       .bytes});
    bad.push_back({"zero fraction", CRecord().Empty().Node(dnView, 0).bytes});
    bad.push_back({"infinite fraction",
                   CRecord().Empty().Node(dnView, std::numeric_limits<double>::infinity()).bytes});
    // Log appears both in a floating pane and in a docked one, and a tool may be in only one pane.
    bad.push_back({"tool twice", CRecord()
                                     .EndTools()
                                     .Count(1)
                                     .Pane(1, {"Log"})
                                     .Count(0)
                                     .Node(dnHList, 1, 2)
                                     .Node(dnView, 1)
                                     .Node(dnPane, 1)
                                     .Pane(2, {"Log"})
                                     .bytes});
    // Counts that the remaining bytes cannot hold must be refused.
    bad.push_back({"child count beyond the bytes",
                   CRecord().Empty().Node(dnVList, 1, 0x10000000).Node(dnView, 1).bytes});
    bad.push_back({"floating count beyond the bytes", CRecord().EndTools().Count(1000).bytes});
    {
        // No floating panes and one hidden pane, written field by field: a 16-byte id, four zero
        // integers, then the tool count.
        CRecord r;
        r.EndTools().Count(0).Count(1);
        const uint8_t id[16] = {1};
        r.w.WriteRecord16(id);
        for (int i = 0; i < 4; ++i)
            r.w.WriteI32(0);
        r.Count(1000).Count(0); // a thousand names announced, none there
        bad.push_back({"tool count beyond the bytes", r.bytes});
    }
    // A 300-character tool name must be refused.
    bad.push_back({"over-long name", CRecord().Tool(std::string(300, 'x')).EndTools().bytes});
    {
        // 100000 nested one-child lists must be refused, while the tree below, nested exactly
        // kMaxDockDepth deep, must load.
        CRecord deep;
        deep.Empty();
        for (int i = 0; i < 100000; ++i)
            deep.Node(dnVList, 1, 1);
        deep.Node(dnView, 1);
        bad.push_back({"depth 100000", deep.bytes});
    }
    {
        CRecord shallow;
        shallow.Empty();
        for (int i = 0; i < kMaxDockDepth; ++i)
            shallow.Node(dnVList, 1, 1);
        shallow.Node(dnView, 1);
        CDockLayoutModel probe;
        ASSERT_TRUE(Load(probe, shallow.bytes)) << "nesting up to the limit is fine";
    }
    // Every proper prefix of a good record ends early.
    const ByteVector whole = good().bytes;
    // Every prefix from 0 bytes up to one byte short of the whole record.
    for (size_t n = 0; n < whole.size(); ++n)
        bad.push_back({"truncated to " + std::to_string(n),
                       ByteVector(whole.begin(), whole.begin() + static_cast<long>(n))});
    // Loading the good record and then the saved arrangement shows both are accepted. It also
    // returns the model to the Arrange state that every failed load must keep.
    ASSERT_TRUE(Load(model, whole));
    ASSERT_TRUE(Load(model, before));

    // Each failure must log both the data error and the layout restore error, and the saved bytes
    // must still match those taken before.
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        CTraceCapture capture;
        EXPECT_FALSE(Load(model, bytes));
        EXPECT_TRUE(capture.HasError("Invalid dock-tree data."));
        EXPECT_TRUE(capture.HasError("Nepodarilo se obnovit layout"));
        EXPECT_EQ(Saved(model), before);
    }
}

} // namespace
