/*
 * Unit tests for the overlay's geometry helpers, run against the state that Overlay() returns and
 * a FakeOverlayHost that records cursors and drawing calls. The fixture resets that state before
 * each test, and table-driven tests reset it again for each row, because HitTest, AdjustSelection
 * and DrawNewSelection keep results between calls: the hit area, the last hit point, anchors and
 * grab offsets. Drag tests send one first pointer position, which takes the markers, and then
 * further positions, which move or resize. Pure helpers such as ToolbarButtonAtOffset,
 * MinimumSizeFix, ToArgb and the name lookups are checked against fixed tables of input and
 * output.
 */
#include <gtest/gtest.h>

#include "fake_overlay_host.h"

namespace ql {
namespace {

using test::FakeOverlayHost;

// s refers to the same state the functions under test read through Overlay(), since they receive
// only the host, so writes through s set up their input.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetOverlayState(); }
    FakeOverlayHost host;
    OverlayState& s = Overlay();

    // HasSelection must be 1 for HitTest to test anything at all; the test that clears it shows
    // the area is left as it was.
    void Select(Rect r) {
        s.HasSelection = 1;
        s.SelectionRect = r;
    }
};

// One pointer position, with the area HitTest must store and the cursor shape it must set.
struct HitCase {
    int32_t x, y;
    Area area;
    CursorShape cursor;
};

// For 100,100,300,200 each edge has a band reaching two pixels to either side. On the left x 98 to
// 102 is Left, 97 is Outside and 103 is Inside. At the bottom y 202 is still Bottom and 203 is
// Outside. Where two bands meet the corner wins, so 98,98 is TopLeft.
TEST_F(GeometryTest, HitTestBandsAndCorners) {
    const HitCase cases[] = {
        {102, 150, Area::Left, CursorShape::SizeWE},          {103, 150, Area::Inside, CursorShape::SizeAll},
        {97, 150, Area::Outside, CursorShape::Overlay},       {98, 98, Area::TopLeft, CursorShape::SizeNWSE},
        {302, 202, Area::BottomRight, CursorShape::SizeNWSE}, {302, 98, Area::TopRight, CursorShape::SizeNESW},
        {98, 202, Area::BottomLeft, CursorShape::SizeNESW},   {200, 98, Area::Top, CursorShape::SizeNS},
        {200, 202, Area::Bottom, CursorShape::SizeNS},        {298, 150, Area::Right, CursorShape::SizeWE},
        {297, 150, Area::Inside, CursorShape::SizeAll},       {200, 203, Area::Outside, CursorShape::Overlay},
        {303, 202, Area::Outside, CursorShape::Overlay},
    };
    // Each row starts fresh, so HitTest sees no remembered point and, after Forget, exactly one
    // SetCursor call can be counted.
    for (const HitCase& c : cases) {
        ResetOverlayState();
        Select(Rect{100, 100, 300, 200});
        host.Forget();
        HitTest(host, c.x, c.y);
        EXPECT_EQ(s.HitArea, c.area) << c.x << "," << c.y << " got " << AreaName(s.HitArea);
        // Exactly one cursor call per hit; back() is only read once this holds.
        ASSERT_EQ(host.cursors.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(host.cursors.back(), c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(s.LastHitX, c.x);
        EXPECT_EQ(s.LastHitY, c.y);
    }
}

TEST_F(GeometryTest, HitTestTieBreaksOnSmallSelections) {
    // 4 pixels high: a point in both horizontal bands is the bottom side; on a vertical side the top
    // corner wins.  4 pixels wide: the left side wins.
    const HitCase cases[] = {
        {150, 102, Area::Bottom, CursorShape::SizeNS},
        {100, 102, Area::TopLeft, CursorShape::SizeNWSE},
        {300, 102, Area::TopRight, CursorShape::SizeNESW},
    };
    for (const HitCase& c : cases) {
        ResetOverlayState();
        // With top 100 and bottom 104 the bands 98 to 102 and 102 to 106 overlap at y 102, so
        // every row above lies in both.
        Select(Rect{100, 100, 300, 104});
        HitTest(host, c.x, c.y);
        EXPECT_EQ(s.HitArea, c.area) << c.x << "," << c.y << " got " << AreaName(s.HitArea);
    }
    ResetOverlayState();
    // Four pixels wide: x 102 lies in both the left band (98 to 102) and the right band (102 to
    // 106).
    Select(Rect{100, 100, 104, 200});
    HitTest(host, 102, 150);
    EXPECT_EQ(s.HitArea, Area::Left);
    // No inner area below 6 pixels: the middle of a 5-pixel selection is a band, not a move.
    ResetOverlayState();
    Select(Rect{100, 100, 105, 105});
    HitTest(host, 103, 103);
    EXPECT_NE(s.HitArea, Area::Inside);
}

// Selection 100,100,300,140 with toolbar 101,120,188,148. Toolbar wins only strictly inside its
// rectangle. On its left edge x 101 and top edge y 120 the selection's own areas come back. On its
// bottom edge y 148 the result is Outside. At y 147, already past the selection's bottom band (138
// to 142), it is still Toolbar.
TEST_F(GeometryTest, ToolbarOverTheSelectionWinsOnlyStrictlyInside) {
    const HitCase cases[] = {
        {150, 130, Area::Toolbar, CursorShape::Arrow},    // inner area under the toolbar
        {102, 130, Area::Toolbar, CursorShape::Arrow},    // left band under the toolbar
        {101, 130, Area::Left, CursorShape::SizeWE},      // toolbar's own left border
        {150, 120, Area::Inside, CursorShape::SizeAll},   // toolbar's own top border
        {150, 148, Area::Outside, CursorShape::Overlay},  // toolbar's own bottom border, below the selection
        {150, 147, Area::Toolbar, CursorShape::Arrow},    // toolbar reaching outside the selection
    };
    for (const HitCase& c : cases) {
        ResetOverlayState();
        Select(Rect{100, 100, 300, 140});
        s.ToolbarRect = Rect{101, 120, 188, 148};
        host.Forget();
        HitTest(host, c.x, c.y);
        EXPECT_EQ(s.HitArea, c.area) << c.x << "," << c.y << " got " << AreaName(s.HitArea);
        // Only a non-empty cursor list is required here; the cursor checked is the last one set.
        ASSERT_FALSE(host.cursors.empty());
        EXPECT_EQ(host.cursors.back(), c.cursor) << c.x << "," << c.y;
    }
}

// HitTest changes nothing when the pointer equals LastHitX/LastHitY, when DragLocked is set, or
// when HasSelection is 0. In each case HitArea stays and no cursor is set.
TEST_F(GeometryTest, HitTestSkipsUnmovedPointerLockedDragAndDrawingMode) {
    Select(Rect{100, 100, 300, 200});
    HitTest(host, 150, 150);
    ASSERT_EQ(s.HitArea, Area::Inside);
    // Same pointer: the area stays although the selection moved away from under it.
    s.SelectionRect = Rect{500, 500, 600, 600};
    // Even a toolbar moved under the same point is not looked at.
    s.ToolbarRect = Rect{140, 140, 160, 160};
    host.Forget();
    HitTest(host, 150, 150);
    EXPECT_EQ(s.HitArea, Area::Inside);
    EXPECT_TRUE(host.cursors.empty());

    s.DragLocked = 1;
    HitTest(host, 10, 10);
    EXPECT_EQ(s.HitArea, Area::Inside);
    // LastHitX still 150 shows a locked call does not record its point, so 10,10 later counts as a
    // new position.
    EXPECT_EQ(s.LastHitX, 150);

    s.DragLocked = 0;
    s.HasSelection = 0;
    HitTest(host, 10, 10);
    EXPECT_EQ(s.HitArea, Area::Inside);
    EXPECT_TRUE(host.cursors.empty());

    s.HasSelection = 1;
    // Only now is 10,10 tested, against the selection at 500,500, giving Outside.
    HitTest(host, 10, 10);
    EXPECT_EQ(s.HitArea, Area::Outside);
}

// Offsets are measured from the toolbar's top-left corner, and both ends of a box count. Button 1
// covers dx 6 to 28 and dy 3 to 23, so 5, 29, dy 2 and dy 24 miss. On those misses and at 322
// neither output is touched, which the -7 sentinel and button 0 reveal.
TEST(ToolbarButtonAtTest, Offsets) {
    struct Case {
        int32_t dx, dy;
        bool found;
        int32_t button;  // 0: untouched
        Rect box;        // all -7: untouched
    };
    const Rect untouched{-7, -7, -7, -7};
    const Case cases[] = {
        {28, 3, true, 1, {6, 3, 28, 23}},       {6, 23, true, 1, {6, 3, 28, 23}},
        {5, 10, false, 0, untouched},           {29, 3, false, 0, untouched},
        {32, 10, true, 2, {32, 3, 54, 23}},     {80, 10, true, 3, {58, 3, 80, 23}},
        {86, 10, true, 4, {84, 3, 106, 23}},    {150, 10, true, 6, {144, 3, 166, 23}},
        {219, 10, true, 8, {196, 3, 219, 23}},  {220, 10, false, 9, {219, 3, 228, 23}},  // written although not found
        {321, 10, true, 11, {267, 3, 321, 23}}, {322, 10, false, 0, untouched},
        {28, 2, false, 0, untouched},           {28, 24, false, 0, untouched},
    };
    for (const Case& c : cases) {
        // Both outputs start at the sentinels on every row, so an untouched output can be seen.
        Rect box = untouched;
        int32_t button = 0;
        EXPECT_EQ(ToolbarButtonAtOffset(c.dx, c.dy, box, button), c.found) << c.dx << "," << c.dy;
        EXPECT_EQ(button, c.button) << c.dx << "," << c.dy;
        EXPECT_EQ(box, c.box) << c.dx << "," << c.dy;
    }
}

// The pointer minus ToolbarRect's left and top gives the offset. 1028,503 becomes 28,3, the last
// pixel of button 1; 1300,510 becomes 300,10, inside button 11's 267 to 321.
TEST_F(GeometryTest, ToolbarButtonAtReadsThePointerRelativeToTheToolbar) {
    s.ToolbarRect = Rect{1000, 500, 1087, 528};
    host.pointer = Point{1028, 503};
    Rect box;
    int32_t button = 0;
    EXPECT_TRUE(ToolbarButtonAt(host, box, button));
    EXPECT_EQ(button, 1);
    // Not checked against ToolbarRect: far to the right is still a button of the picture.
    host.pointer = Point{1000 + 300, 510};
    EXPECT_TRUE(ToolbarButtonAt(host, box, button));
    EXPECT_EQ(button, 11);
}

// A width under 2 first moves the left side back one, then the right side out one if it is still
// under 2. So width 0 at 50 becomes 49..51, width 1 at 50..51 also becomes 49..51, and width 2
// stays. Height is handled the same way, so 0,0,0,0 becomes -1,-1,1,1.
TEST(MinimumSizeFixTest, Cases) {
    struct Case {
        Rect in, out;
    };
    const Case cases[] = {
        {{50, 50, 50, 80}, {49, 50, 51, 80}}, {{50, 50, 51, 80}, {49, 50, 51, 80}},
        {{50, 50, 52, 80}, {50, 50, 52, 80}}, {{0, 0, 0, 0}, {-1, -1, 1, 1}},
        {{10, 20, 30, 21}, {10, 19, 30, 21}}, {{10, 20, 30, 20}, {10, 19, 30, 21}},
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        MinimumSizeFix(r);
        EXPECT_EQ(r, c.out) << test::RectText(c.in);
    }
}

// The rectangle spans anchor and pointer, smaller coordinate first. The frame is drawn from it as
// is, but it is stored after MinimumSizeFix. Anchor 50,50 with pointer 50,80 frames 50,50,50,80
// and stores 49,50,51,80.
TEST_F(GeometryTest, DrawNewSelectionStoresFixedRectButFramesTheDrawnOne) {
    s.AnchorX = 50;
    s.AnchorY = 50;
    host.pointer = Point{50, 80};
    DrawNewSelection(host);
    EXPECT_EQ(s.SelectionRect, (Rect{49, 50, 51, 80}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dimmed", "frame 50,50,50,80"}));

    host.Forget();
    host.pointer = Point{51, 80};
    DrawNewSelection(host);
    EXPECT_EQ(s.SelectionRect, (Rect{49, 50, 51, 80}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dimmed", "frame 50,50,51,80"}));

    // Drawn up and to the left of the anchor.
    host.Forget();
    host.pointer = Point{10, 20};
    DrawNewSelection(host);
    EXPECT_EQ(s.SelectionRect, (Rect{10, 20, 50, 50}));
}

// The pointer cannot go past the screen's last column and row: there it stands for the edge, so that a
// drag corner to corner, either way, takes in the whole screen; a pixel short of it is not the edge.
TEST_F(GeometryTest, APointerOnTheLastColumnOrRowReachesTheEdge) {
    struct Case {
        Point anchor, pointer;
        Rect result;
    };
    // Either coordinate at width-1 or height-1, from anchor or pointer, is stored as width or
    // height: 1919 becomes 1920 and 1079 becomes 1080. 1918 and 1078 stay.
    const Case cases[] = {
        {{0, 0}, {1919, 1079}, {0, 0, 1920, 1080}},         {{1919, 1079}, {0, 0}, {0, 0, 1920, 1080}},
        {{1919, 0}, {0, 1079}, {0, 0, 1920, 1080}},         {{100, 100}, {1918, 1078}, {100, 100, 1918, 1078}},
        {{100, 1079}, {1919, 500}, {100, 500, 1920, 1080}},
    };
    for (const Case& c : cases) {
        ResetOverlayState();
        s.AnchorX = c.anchor.x;
        s.AnchorY = c.anchor.y;
        host.pointer = c.pointer;
        DrawNewSelection(host);
        EXPECT_EQ(s.SelectionRect, c.result) << c.anchor.x << "," << c.anchor.y;
    }
}

// Runs one resize or move drag: the first movement takes the markers, the others move the pointer.
void Drag(FakeOverlayHost& host, Operation op, Area handle, std::initializer_list<Point> points) {
    OverlayState& s = Overlay();
    // AdjustSelection takes the operation and handle from the state, not as arguments, so they are
    // set before the points are fed.
    s.CurrentOperation = op;
    s.ResizeHandle = handle;
    for (const Point& p : points) {
        host.pointer = p;
        AdjustSelection(host);
    }
}

TEST_F(GeometryTest, SideDraggedPastTheOppositeSideTurnsOver) {
    struct Case {
        Area handle;
        std::initializer_list<Point> points;
        Rect result;
    };
    // The dragged edge follows the pointer past the fixed one and the rectangle is reordered. Left
    // pulled to 350 against right 300 gives 300..350, while ResizeHandle stays Left.
    const Case cases[] = {
        {Area::Left, {{100, 150}, {350, 150}}, {300, 100, 350, 200}},
        {Area::Left, {{100, 150}, {150, 150}}, {150, 100, 300, 200}},
        {Area::Right, {{300, 150}, {50, 150}}, {50, 100, 100, 200}},
        {Area::Top, {{200, 100}, {200, 260}}, {100, 200, 300, 260}},
        {Area::Bottom, {{200, 200}, {200, 120}}, {100, 100, 300, 120}},
        // Onto the opposite side: the fix keeps it 2 pixels wide.
        {Area::Left, {{100, 150}, {300, 150}}, {299, 100, 301, 200}},
    };
    for (const Case& c : cases) {
        ResetOverlayState();
        Select(Rect{100, 100, 300, 200});
        Drag(host, Operation::Resize, c.handle, c.points);
        EXPECT_EQ(s.SelectionRect, c.result) << AreaName(c.handle);
        EXPECT_EQ(s.ResizeHandle, c.handle);
    }
    // Going on past the far side keeps moving the same edge of the picture.
    ResetOverlayState();
    Select(Rect{100, 100, 300, 200});
    // 350 gives 300..350, 400 gives 300..400, then 250 gives 250..300: the fixed side stays at 300
    // throughout.
    Drag(host, Operation::Resize, Area::Left, {{100, 150}, {350, 150}, {400, 150}, {250, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{250, 100, 300, 200}));
}

// A side's first movement only takes the markers, fixed left 100 and width 200 for Right. It
// redraws the unchanged selection although the pointer is at 305.
TEST_F(GeometryTest, SideResizeFirstMovementRedrawsTheUnchangedSelection) {
    Select(Rect{100, 100, 300, 200});
    Drag(host, Operation::Resize, Area::Right, {{305, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 300, 200}));
    EXPECT_EQ(s.AnchorX, 100);
    EXPECT_EQ(s.SpanX, 200);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dimmed", "frame 100,100,300,200"}));
}

// A corner's first movement anchors the opposite corner and, unlike a side, draws nothing. The
// next spans anchor and pointer, reordered past the anchor: pointer 20,30 with anchor 100,100
// gives 20,30,100,100.
TEST_F(GeometryTest, CornerResizeAnchorsTheOppositeCornerThenJumpsToThePointer) {
    struct Case {
        Area handle;
        Point anchor;
        Point to;
        Rect result;
    };
    const Case cases[] = {
        {Area::TopLeft, {300, 200}, {50, 60}, {50, 60, 300, 200}},
        {Area::TopRight, {100, 200}, {400, 60}, {100, 60, 400, 200}},
        {Area::BottomLeft, {300, 100}, {50, 260}, {50, 100, 300, 260}},
        {Area::BottomRight, {100, 100}, {400, 260}, {100, 100, 400, 260}},
        {Area::BottomRight, {100, 100}, {20, 30}, {20, 30, 100, 100}},  // turned over
    };
    for (const Case& c : cases) {
        ResetOverlayState();
        Select(Rect{100, 100, 300, 200});
        host.Forget();
        Drag(host, Operation::Resize, c.handle, {{1, 1}});
        EXPECT_EQ(s.AnchorX, c.anchor.x) << AreaName(c.handle);
        EXPECT_EQ(s.AnchorY, c.anchor.y) << AreaName(c.handle);
        EXPECT_TRUE(host.calls.empty()) << "the first movement draws nothing";
        EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 300, 200}));
        Drag(host, Operation::Resize, c.handle, {c.to});
        EXPECT_EQ(s.SelectionRect, c.result) << AreaName(c.handle);
    }
}

TEST_F(GeometryTest, ResizingToTheLastColumnOrRowReachesTheEdge) {
    Select(Rect{100, 100, 300, 200});
    // The same last-column rule as drawing: pointer 1919,1079 stores right 1920 and bottom 1080.
    Drag(host, Operation::Resize, Area::BottomRight, {{300, 200}, {1919, 1079}});
    EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 1920, 1080}));
    ResetOverlayState();
    Select(Rect{100, 100, 300, 200});
    Drag(host, Operation::Resize, Area::Right, {{300, 150}, {1919, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 1920, 200}));
}

TEST_F(GeometryTest, CornerResizeDrawsTheFrameBeforeTheFix) {
    Select(Rect{100, 100, 300, 200});
    Drag(host, Operation::Resize, Area::BottomRight, {{300, 200}});
    host.Forget();
    // Pointer x 100 meets anchor x 100: the frame shows zero width 100,100,100,150, the stored
    // rectangle is widened to 99..101.
    Drag(host, Operation::Resize, Area::BottomRight, {{100, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{99, 100, 101, 150}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"dimmed", "frame 100,100,100,150"}));
}

TEST_F(GeometryTest, MoveClampedAtTheRightEdgeFollowsBackAtOnce) {
    Select(Rect{1500, 500, 1700, 600});
    // Grabbed 20 pixels right of the left side.
    Drag(host, Operation::Move, Area::None, {{1520, 550}});
    // Left minus pointer: 1500 - 1520.
    EXPECT_EQ(s.GrabOffsetX, -20);
    EXPECT_EQ(s.SelectionRect, (Rect{1500, 500, 1700, 600}));

    // 1740 - 20 puts the left at 1720, so the right reaches the screen width 1920. At 1741 and
    // 1760 it stays clamped there. Stepping back from 1760 to 1759 moves it one pixel left at
    // once, to 1719, rather than waiting for the pointer to return to 1740.
    Drag(host, Operation::Move, Area::None, {{1740, 550}});
    EXPECT_EQ(s.SelectionRect, (Rect{1720, 500, 1920, 600}));
    Drag(host, Operation::Move, Area::None, {{1741, 550}});
    EXPECT_EQ(s.SelectionRect, (Rect{1720, 500, 1920, 600}));
    Drag(host, Operation::Move, Area::None, {{1760, 550}});
    EXPECT_EQ(s.SelectionRect, (Rect{1720, 500, 1920, 600}));
    Drag(host, Operation::Move, Area::None, {{1759, 550}});
    EXPECT_EQ(s.SelectionRect, (Rect{1719, 500, 1919, 600}));
}

TEST_F(GeometryTest, MoveClampsAtTheOtherEdges) {
    struct Case {
        Point to;
        Rect result;
    };
    // Grab offsets are -20 and -50. The pointer at 10,550 would put the left at -10, clamped to 0.
    // The pointer at 600,1075 would put the bottom at 1125, clamped so the rectangle ends at 1080.
    const Case cases[] = {
        {{10, 550}, {0, 500, 200, 600}},       // left edge
        {{600, 10}, {580, 0, 780, 100}},       // top edge
        {{600, 1075}, {580, 980, 780, 1080}},  // bottom edge
        {{700, 650}, {680, 600, 880, 700}},    // free
    };
    for (const Case& c : cases) {
        ResetOverlayState();
        Select(Rect{500, 500, 700, 600});
        Drag(host, Operation::Move, Area::None, {{520, 550}, c.to});
        EXPECT_EQ(s.SelectionRect, c.result) << c.to.x << "," << c.to.y;
    }
}

TEST_F(GeometryTest, SelectionOffTheScreenCannotBeMovedButCanBeResized) {
    // A selection whose left is -1 stays put when moved, yet its right side drags to 300 while
    // left -1 is kept.
    Select(Rect{-1, 100, 1, 200});
    Drag(host, Operation::Move, Area::None, {{0, 150}, {400, 300}});
    EXPECT_EQ(s.SelectionRect, (Rect{-1, 100, 1, 200}));

    ResetOverlayState();
    Select(Rect{-1, 100, 1, 200});
    Drag(host, Operation::Resize, Area::Right, {{1, 150}, {300, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{-1, 100, 300, 200}));

    // A click at the screen's corner leaves -1,-1,1,1: its bottom-right corner still drags.
    ResetOverlayState();
    Select(Rect{-1, -1, 1, 1});
    Drag(host, Operation::Resize, Area::BottomRight, {{1, 1}, {200, 150}});
    EXPECT_EQ(s.SelectionRect, (Rect{-1, -1, 200, 150}));
}

TEST_F(GeometryTest, ResizeWithoutAHandleDoesNothing) {
    Select(Rect{100, 100, 300, 200});
    // Inside is no resize handle: no rectangle change and no host call, not even on the first
    // movement.
    Drag(host, Operation::Resize, Area::Inside, {{1, 1}, {5, 5}});
    EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 300, 200}));
    EXPECT_TRUE(host.calls.empty());
}

// From the rows, the input's low byte goes to bits 16 to 23 and its high byte to bits 0 to 7. The
// second argument becomes alpha only when the third is nonzero: 128 gives 0x80, otherwise alpha is
// 0xFF.
TEST(ToArgbTest, SwapsRedAndBlueAndSetsAlpha) {
    EXPECT_EQ(ToArgb(0, 0, 0), 0xFF000000u);
    EXPECT_EQ(ToArgb(0xFFAE00, 0, 0), 0xFF00AEFFu);  // red 0, green 174, blue 255
    EXPECT_EQ(ToArgb(0x0000FF, 128, 1), 0x80FF0000u);
    EXPECT_EQ(ToArgb(0x0000FF, 128, 0), 0xFFFF0000u);
}

// Display names for two areas and one operation; Area::None maps to the empty string.
TEST(AreaNameTest, Texts) {
    EXPECT_STREQ(AreaName(Area::TopLeft), "左上角");
    EXPECT_STREQ(AreaName(Area::Toolbar), "工具栏");
    EXPECT_STREQ(AreaName(Area::None), "");
    EXPECT_STREQ(OperationName(Operation::Move), "拖动");
}

}  // namespace
}  // namespace ql
