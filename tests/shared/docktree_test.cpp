/*
 * Tests the dock tree's geometry helpers and its node operations. LayOutSpans cuts a length into
 * child spans separated by 4-pixel split bars, and DragSplitBarFractions turns a bar position into
 * the shares of its two neighbours. NormaliseFractions makes shares sum to 1, while the hit test,
 * indicator and clamp helpers serve dragging and restored rectangles. The tree tests build
 * CDockRoot trees of lists, panes and a view by hand. They check the rectangles SetRect gives, how
 * SplitBarMoved changes them, and that Normalise, InsertBeside and Remove leave no list with a
 * single child.
 */
#include "shared/docktree.h"

#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One LayOutSpans case: the span from begin to end, the children's fractions and the spans each
// child must get.
struct SpanCase
{
    const char* name;
    int32_t begin;
    int32_t end;
    std::vector<double> fractions;
    std::vector<SDockSpan> expected;
};

TEST(DockGeometry, LayOutSpansSharesFreeLengthAndGivesRoundingToTheLast)
{
    // Halves of 100 leave 96 pixels after one 4-pixel bar, 48 each. Thirds of the 92 pixels left
    // by two bars are 30.67, cut to 30 for the first two, and the last child takes the rest, 68 to
    // 100.
    const SpanCase cases[] = {
        {"halves of 100", 0, 100, {0.5, 0.5}, {{0, 48}, {52, 100}}},
        {"thirds of 100", 0, 100, {1.0 / 3, 1.0 / 3, 1.0 / 3}, {{0, 30}, {34, 64}, {68, 100}}},
        {"one child takes all", 10, 90, {1.0}, {{10, 90}}},
        {"offset start", -10, 90, {0.25, 0.75}, {{-10, 14}, {18, 90}}},
        {"too small for the bar", 0, 2, {0.5, 0.5}, {{0, 0}, {2, 2}}},
        {"just the bars", 0, 8, {0.3, 0.3, 0.4}, {{0, 0}, {4, 4}, {8, 8}}},
        {"a bad fraction gets nothing", 0, 100, {kNaN, 1.0}, {{0, 0}, {4, 100}}},
        {"a fraction over 1 stops at the end", 0, 100, {5.0, 1.0}, {{0, 96}, {100, 100}}},
        {"inverted rectangle", 50, 40, {0.5, 0.5}, {{50, 50}, {50, 50}}},
    };
    // When the span is no wider than its bars, children get zero width. A NaN share gets nothing,
    // a share over 1 is cut at the free length (5 × 96 stops at 96), and an inverted span puts
    // every child at its begin.
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SDockSpan> spans = LayOutSpans(c.begin, c.end, c.fractions);
        ASSERT_EQ(spans.size(), c.expected.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].begin, c.expected[i].begin) << "child " << i;
            EXPECT_EQ(spans[i].end, c.expected[i].end) << "child " << i;
            // Every span, whatever the input, must run forwards.
            EXPECT_LE(spans[i].begin, spans[i].end);
        }
    }
}

TEST(DockGeometry, DragKeepsTheSumAndClampsToTheNeighboursWithAMinimum)
{
    // Each case gives the outer span a to b of the two neighbours, the bar position, their shares
    // before the drag, whether the call reports a move, and the first share after it.
    struct Case
    {
        const char* name;
        int32_t a, b, position;
        double first, second;
        bool moved;
        double expectedFirst;
    } const cases[] = {
        {"middle stays", 0, 100, 48, 0.5, 0.5, true, 0.5},
        {"quarter", 0, 100, 24, 0.5, 0.5, true, 0.25},
        {"beyond the lower neighbour stops above it", 0, 100, 500, 0.5, 0.5, true, 0.75},
        {"above the upper neighbour stops at its top plus the minimum", 0, 100, -500, 0.5, 0.5,
         true, 0.25},
        {"share of a larger list", 100, 200, 148, 0.2, 0.2, true, 0.2},
        {"narrow pair keeps half each as the minimum", 0, 24, 0, 0.5, 0.5, true, 0.5},
        {"no room to split", 0, 5, 2, 0.5, 0.5, false, 0.5},
        {"bar alone", 0, 4, 0, 0.5, 0.5, false, 0.5},
        {"bad sum is left alone", 0, 100, 10, kNaN, 0.5, false, kNaN},
    };
    // From 0 to 100 one bar leaves 96 pixels, so position 24 gives the first child 24/96 of their
    // joint share 1, which is 0.25. Dragging to 500 stops at 72, 0.75, keeping 24 for the second
    // child, and the first child keeps the same minimum. In 100 to 200, position 148 gives 48/96
    // of the joint 0.4, which is 0.2. A pair 24 wide splits its 20 free pixels evenly, and with 1
    // or 0 free pixels nothing moves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double first = c.first;
        double second = c.second;
        EXPECT_EQ(DragSplitBarFractions(c.a, c.b, c.position, first, second), c.moved);
        if (std::isnan(c.expectedFirst)) {
            EXPECT_TRUE(std::isnan(first));
            continue;
        }
        EXPECT_NEAR(first, c.expectedFirst, 1e-12);
        // A drag only redistributes: the pair's total share stays as it was and both shares stay
        // positive.
        EXPECT_NEAR(first + second, c.first + c.second, 1e-12);
        EXPECT_GT(first, 0);
        EXPECT_GT(second, 0);
    }
}

TEST(DockGeometry, NormalisationScalesOrFallsBackToEqualShares)
{
    struct Case
    {
        const char* name;
        std::vector<double> in;
        std::vector<double> out;
        // How many inputs NormaliseFractions must report as bad: NaN, infinite, zero and negative
        // values count, and any bad value makes every share equal.
        size_t bad;
    } const cases[] = {
        {"ones become thirds", {1, 1, 1}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 0},
        {"proportions kept", {2, 6}, {0.25, 0.75}, 0},
        {"NaN", {kNaN, 1}, {0.5, 0.5}, 1},
        {"zero", {0, 1, 1}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1},
        {"negative", {-1, 3}, {0.5, 0.5}, 1},
        {"infinite", {kInf, 1}, {0.5, 0.5}, 1},
        {"overflowing sum", {1e308, 1e308}, {0.5, 0.5}, 0},
        {"empty", {}, {}, 0},
    };
    // Two values of 1e308 overflow the double sum, yet they are not reported as bad and come out
    // as halves. An empty list stays empty with nothing reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> f = c.in;
        EXPECT_EQ(NormaliseFractions(f), c.bad);
        ASSERT_EQ(f.size(), c.out.size());
        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_NEAR(f[i], c.out[i], 1e-12);
    }
}

TEST(DockGeometry, DropEdgeIsTheNearestEdgeOrTheCentre)
{
    const SDockRect r{0, 0, 200, 100};
    struct Case
    {
        int32_t x, y;
        bool centre;
        EDockEdge edge;
    } const cases[] = {
        {5, 50, true, EDockEdge::Left},     {195, 50, true, EDockEdge::Right},
        {100, 5, true, EDockEdge::Top},     {100, 95, true, EDockEdge::Bottom},
        {100, 50, true, EDockEdge::Centre}, {100, 50, false, EDockEdge::Left},
        {100, 20, false, EDockEdge::Top},   {60, 50, false, EDockEdge::Left},
        {-30, 50, true, EDockEdge::Left},
    };
    // With the centre allowed, points near an edge get that edge and the middle gets Centre.
    // Without it, (100, 50) lies half the width and half the height from the edges and gets Left,
    // and (100, 20) is nearer the top in proportion, so it gets Top. A point outside the target at
    // x −30 still gets Left.
    for (const Case& c : cases)
        EXPECT_EQ(HitTestDropEdge(r, c.x, c.y, c.centre), c.edge) << c.x << "," << c.y;

    // The indicator covers the given share of the target from the dropped edge: half of 200 from
    // the left, a quarter of 100 at the bottom. Centre covers the whole target.
    EXPECT_EQ(DropIndicatorRect(r, EDockEdge::Left, 0.5), (SDockRect{0, 0, 100, 100}));
    EXPECT_EQ(DropIndicatorRect(r, EDockEdge::Bottom, 0.25), (SDockRect{0, 75, 200, 100}));
    EXPECT_EQ(DropIndicatorRect(r, EDockEdge::Centre, 0.25), r);
}

TEST(DockGeometry, RectanglesFromAFileComeBackOnScreen)
{
    const SDockRect screen{0, 0, 1920, 1080};
    struct Case
    {
        const char* name;
        SDockRect in;
        SDockRect out;
    } const cases[] = {
        {"inside stays", {100, 100, 900, 700}, {100, 100, 900, 700}},
        {"off to the right moves back", {3000, 100, 3800, 700}, {1120, 100, 1920, 700}},
        {"off to the top left moves back", {-500, -400, 300, 200}, {0, 0, 800, 600}},
        {"too large shrinks to the area", {-10, -10, 5000, 4000}, {0, 0, 1920, 1080}},
        {"zero width gets the default", {50, 60, 50, 700}, {50, 60, 850, 660}},
        {"negative height gets the default", {50, 60, 500, 10}, {50, 60, 850, 660}},
        {"extremes do not overflow",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {0, 0, 1920, 1080}},
        {"inverted extremes",
         {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
         {1120, 480, 1920, 1080}},
    };
    // The last two arguments are the default size, 800 by 600, which a rectangle without positive
    // size gets at its top-left. {3000, 100, 3800, 700} keeps its width and moves left until its
    // right edge is 1920. The inverted extremes take the default size and are pushed into the
    // bottom-right corner, and the full int32 range must not overflow while its size is taken.
    for (const Case& c : cases)
        EXPECT_EQ(ClampRectToArea(c.in, screen, 800, 600), c.out) << c.name;
    // A second screen to the left has negative coordinates.
    EXPECT_EQ(ClampRectToArea({-3000, 0, -2000, 500}, {-1920, 0, 0, 1080}, 800, 600),
              (SDockRect{-1920, 0, -920, 500}));
}

// Makes a pane whose id has first byte id and whose only tool is "tool" plus that number, so
// FindTool and the id checks can find it.
std::unique_ptr<CDockPane> MakePane(uint8_t id, double fraction)
{
    auto pane = std::make_unique<CDockPane>();
    pane->Pane.Id[0] = id;
    pane->Pane.Tools.push_back("tool" + std::to_string(id));
    pane->Fraction = fraction;
    return pane;
}

TEST(DockTree, NestedListsPlaceChildrenAndBarsAndFollowADrag)
{
    // | pane 1 | view over pane 2 |
    auto h = std::make_unique<CDockHList>();
    h->Descents.push_back(MakePane(1, 0.25));
    auto v = std::make_unique<CDockVList>();
    auto view = std::make_unique<CDockView>();
    view->Fraction = 0.5;
    v->Descents.push_back(std::move(view));
    v->Descents.push_back(MakePane(2, 0.5));
    v->Fraction = 0.75;
    CDockList* vList = v.get();
    h->Descents.push_back(std::move(v));
    CDockRoot root;
    root.SetTop(std::move(h));
    root.SetRect({0, 0, 400, 300});

    CDockList* top = root.GetTop()->AsList();
    // 400 pixels less one bar leaves 396, and pane 1's 0.25 of them is 99. The bar runs from 99 to
    // 103 and the vertical list takes the rest. Vertically, 300 less a bar leaves 296, and half of
    // that is 148, so the view ends at 148 and pane 2 starts at 152.
    EXPECT_EQ(top->Descents[0]->GetRect(), (SDockRect{0, 0, 99, 300}));
    ASSERT_EQ(top->SplitBars.size(), 1u);
    EXPECT_EQ(top->SplitBars[0], (SDockRect{99, 0, 103, 300}));
    EXPECT_EQ(vList->GetRect(), (SDockRect{103, 0, 400, 300}));
    EXPECT_EQ(vList->Descents[0]->GetRect(), (SDockRect{103, 0, 400, 148}));
    EXPECT_EQ(vList->SplitBars[0], (SDockRect{103, 148, 400, 152}));
    EXPECT_EQ(vList->Descents[1]->GetRect(), (SDockRect{103, 152, 400, 300}));

    // Dragged far down, the bar stops the minimum above the bottom.
    vList->SplitBarMoved(0, 1000);
    // kMinDockChildSize is the smallest size a drag may leave a child.
    EXPECT_EQ(vList->Descents[1]->GetRect().Height(), kMinDockChildSize);
    EXPECT_EQ(vList->SplitBars[0].bottom, 300 - kMinDockChildSize);
    // Dragged to 100, the upper child ends there.
    vList->SplitBarMoved(0, 100);
    EXPECT_EQ(vList->Descents[0]->GetRect(), (SDockRect{103, 0, 400, 100}));
    EXPECT_EQ(vList->SplitBars[0], (SDockRect{103, 100, 400, 104}));
    // A bar that does not exist changes nothing.
    vList->SplitBarMoved(5, 10);
    EXPECT_EQ(vList->SplitBars[0], (SDockRect{103, 100, 400, 104}));

    // The horizontal bar moves the whole right column.
    top->SplitBarMoved(0, 200);
    EXPECT_EQ(top->Descents[0]->GetRect(), (SDockRect{0, 0, 200, 300}));
    // Moving the parent's bar lays out the nested list again, which now starts after the bar, from
    // 200 to 204.
    EXPECT_EQ(vList->Descents[1]->GetRect().left, 204);
}

TEST(DockTree, NormalisationReportsBadFractionsPerOrientation)
{
    CTraceCapture capture;
    auto v = std::make_unique<CDockVList>();
    v->Descents.push_back(MakePane(1, 1));
    v->Descents.push_back(MakePane(2, 0));
    auto h = std::make_unique<CDockHList>();
    h->Descents.push_back(std::move(v));
    h->Descents.push_back(MakePane(3, kNaN));
    h->Descents.push_back(MakePane(4, 2));
    CDockRoot root;
    root.SetTop(std::move(h));
    // The pair 1 and 0 becomes halves and the zero share is logged, and the test expects that
    // error both with and without the prefix. The NaN in the horizontal list makes all three of
    // its children a third, and the top node's own share is set to 1.
    root.Normalise();

    EXPECT_TRUE(capture.HasError("Descents[1]->Fraction <= 0"));
    EXPECT_TRUE(capture.HasError("Tohle by se nemelo stat: Descents[1]->Fraction <= 0"));
    const CDockList* top = root.GetTop()->AsList();
    for (const auto& child : top->Descents)
        EXPECT_NEAR(child->Fraction, 1.0 / 3, 1e-12);
    for (const auto& child : top->Descents[0]->AsList()->Descents)
        EXPECT_NEAR(child->Fraction, 0.5, 1e-12);
    EXPECT_EQ(root.GetTop()->Fraction, 1.0);
}

TEST(DockTree, RemoveAndInsertKeepTheTreeMinimal)
{
    CDockRoot root;
    root.SetTop(std::make_unique<CDockView>());
    CDockTree* view = root.GetTop();

    // Beside the top node: a new list takes its place.
    root.InsertBeside(view, MakePane(1, 1), EDockEdge::Right, 0.25);
    CDockList* h = root.GetTop()->AsList();
    ASSERT_TRUE(h && !h->IsVertical());
    EXPECT_EQ(h->Descents[0].get(), view);
    // The new pane takes 0.25 of the view's former share, and the view keeps 0.75.
    EXPECT_NEAR(view->Fraction, 0.75, 1e-12);
    EXPECT_EQ(h->Descents[1]->AsPane()->Pane.Id[0], 1);

    // Same orientation as the parent: joins the parent, splitting the target's share.
    CDockTree* pane1 = h->Descents[1].get();
    root.InsertBeside(pane1, MakePane(2, 1), EDockEdge::Left, 0.5);
    ASSERT_EQ(h->Descents.size(), 3u);
    EXPECT_EQ(h->Descents[1]->AsPane()->Pane.Id[0], 2);
    // Pane 2 goes left of pane 1 in the same horizontal list, and the two split pane 1's former
    // 0.25.
    EXPECT_NEAR(h->Descents[1]->Fraction + h->Descents[2]->Fraction, 0.25, 1e-12);

    // Across: a vertical list replaces the target inside the horizontal one.
    root.InsertBeside(pane1, MakePane(3, 1), EDockEdge::Bottom, 0.5);
    CDockList* v = h->Descents[2]->AsList();
    ASSERT_TRUE(v && v->IsVertical());
    EXPECT_EQ(v->Descents[0].get(), pane1);
    // FindParent and FindTool follow the new list, and the inserted pane sits below pane 1.
    EXPECT_EQ(root.FindParent(pane1), v);
    EXPECT_EQ(root.FindTool("tool3"), v->Descents[1].get());

    // Removing pane 3 leaves the vertical list with one child, which takes its place and share.
    const double vShare = v->Fraction;
    EXPECT_TRUE(root.Remove(v->Descents[1].get()));
    EXPECT_EQ(h->Descents[2].get(), pane1);
    EXPECT_NEAR(pane1->Fraction, vShare, 1e-12);
    EXPECT_EQ(root.Lists().size(), 1u);
    EXPECT_EQ(root.Panes().size(), 2u);
    EXPECT_EQ(root.FindLeaf(Platform::Uuid{}), view);

    // The top node is never removed.
    EXPECT_FALSE(root.Remove(root.GetTop()));
}

} // namespace
