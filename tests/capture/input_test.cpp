#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_overlay_host.h"

namespace ql {
namespace {

using test::FakeOverlayHost;
using Calls = std::vector<std::string>;

constexpr Rect kSelection{100, 100, 300, 200};
constexpr Rect kToolbarBelow{213, 206, 300, 234};  // where the toolbar goes below kSelection

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOverlayState();
        ResetOverlayOnOpen();
        host.toolbarPlace = kToolbarBelow;
    }

    // Selection mode with kSelection and its toolbar drawn, as after a finished drawing.
    void InSelectionMode() {
        host.Send(WM_LBUTTONDOWN, 100, 100);
        host.Send(WM_MOUSEMOVE, 300, 200);
        host.Send(WM_LBUTTONUP, 300, 200);
        ASSERT_EQ(s.HasSelection, 1);
        ASSERT_EQ(s.SelectionRect, kSelection);
        ASSERT_EQ(s.ToolbarRect, kToolbarBelow);
        host.Forget();
    }

    FakeOverlayHost host;
    OverlayState& s = Overlay();
};

TEST_F(InputTest, EveryMessagePresentsAndReturnsThePreviousHandlersResult) {
    for (uint32_t message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, 15u, 6u}) {
        EXPECT_EQ(host.Send(message, 10, 10, 'A'), static_cast<intptr_t>(message) + 1000);
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.back(), "present");
    }
}

TEST_F(InputTest, DrawingModeHoverShowsDimmedScreenAndMagnifier) {
    host.Send(WM_MOUSEMOVE, 400, 300);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "magnifier", "present"}));
    EXPECT_EQ(s.CurrentOperation, Operation::Draw);
    EXPECT_TRUE(host.cursors.empty()) << "drawing mode keeps the overlay cursor";
}

TEST_F(InputTest, DrawingASelection) {
    host.Send(WM_LBUTTONDOWN, 100, 120);
    EXPECT_EQ(s.ButtonDown, 1);
    EXPECT_EQ(s.AnchorX, 100);
    EXPECT_EQ(s.AnchorY, 120);
    EXPECT_EQ(s.DragLocked, 0);
    host.Forget();
    host.Send(WM_MOUSEMOVE, 250, 90);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,90,250,120", "magnifier", "present"}));
    host.Forget();
    host.Send(WM_LBUTTONUP, 250, 90);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,90,250,120", "toolbar 0,0,0,0", "present"}));
    EXPECT_EQ(s.HasSelection, 1);
    EXPECT_EQ(s.SelectionRect, (Rect{100, 90, 250, 120}));
    EXPECT_EQ(s.ButtonDown, 0);
    EXPECT_EQ(s.AnchorX, -1);
    EXPECT_EQ(s.AnchorY, -1);
}

TEST_F(InputTest, ClickWithoutMovementKeepsTheOldRectangle) {
    host.Send(WM_LBUTTONDOWN, 400, 300);
    host.Send(WM_LBUTTONUP, 400, 300);
    EXPECT_EQ(s.HasSelection, 1);
    EXPECT_EQ(s.SelectionRect, (Rect{0, 0, 0, 0}));
}

TEST_F(InputTest, ClickWithOneMovementMakesATwoByTwoSelection) {
    host.Send(WM_LBUTTONDOWN, 400, 300);
    host.Send(WM_MOUSEMOVE, 400, 300);
    host.Send(WM_LBUTTONUP, 400, 300);
    EXPECT_EQ(s.HasSelection, 1);
    EXPECT_EQ(s.SelectionRect, (Rect{399, 299, 401, 301}));
}

// A click that draws nothing leaves a selection without a pixel (the first time, and after a dropped
// one): its double click confirms nothing and the overlay stays open. A remembered selection is confirmed.
TEST_F(InputTest, DoubleClickInDrawingModeConfirmsOnlyASelectionWithPixels) {
    host.Send(WM_LBUTTONDOWN, 400, 300);
    host.Send(WM_LBUTTONUP, 400, 300);
    ASSERT_EQ(s.HasSelection, 1);
    host.Forget();
    host.Send(WM_LBUTTONDBLCLK, 400, 300);
    host.Send(WM_KEYDOWN, 400, 300, VK_RETURN);
    EXPECT_EQ(host.calls, (Calls{"present", "present"}));
    EXPECT_FALSE(host.closed);

    ResetOverlayState();
    ResetOverlayOnOpen();
    s.SelectionRect = Rect{10, 10, 11, 11};  // one pixel, remembered from an earlier opening
    host.Send(WM_LBUTTONDOWN, 400, 300);
    host.Send(WM_LBUTTONUP, 400, 300);
    host.Forget();
    host.Send(WM_LBUTTONDBLCLK, 400, 300);
    EXPECT_EQ(host.calls, (Calls{"confirm"}));
}

TEST_F(InputTest, DoubleClickWithoutSelectionDoesNothing) {
    host.Send(WM_LBUTTONDBLCLK, 400, 300);
    EXPECT_EQ(host.calls, (Calls{"present"}));
}

TEST_F(InputTest, DoubleClickInSelectionModeConfirmsAnywhere) {
    InSelectionMode();
    host.Send(WM_LBUTTONDBLCLK, 1500, 900);
    EXPECT_EQ(host.calls, (Calls{"confirm"}));
}

TEST_F(InputTest, ShiftDoubleClickConfirmsAndTranslates) {
    InSelectionMode();
    host.shift = true;
    host.Send(WM_LBUTTONDBLCLK, 1500, 900);
    EXPECT_EQ(host.calls, (Calls{"confirm and translate"}));
}

TEST_F(InputTest, HoverInSelectionModeRedrawsWithHighlightAndSetsCursor) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 150, 150);
    EXPECT_EQ(s.CurrentOperation, Operation::Move);
    EXPECT_EQ(host.cursors, (std::vector<CursorShape>{CursorShape::SizeAll}));
    // The hover over no button draws the toolbar twice without highlight; the selection keeps its toolbar.
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "toolbar 0,0,0,0", "present"}));
    host.Forget();
    host.Send(WM_MOUSEMOVE, 213 + 10, 206 + 10);  // over the cross
    EXPECT_EQ(s.HitArea, Area::Toolbar);
    EXPECT_EQ(s.CurrentOperation, Operation::None);
    EXPECT_EQ(host.cursors, (std::vector<CursorShape>{CursorShape::Arrow}));
    EXPECT_EQ(host.calls,
              (Calls{"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "toolbar 6,3,28,23", "present"}));
}

TEST_F(InputTest, HoverShowsNoHighlightInMenuMode) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 150, 150);
    host.Send(WM_RBUTTONUP, 150, 150);
    ASSERT_EQ(s.MenuOpen, 1);
    host.Forget();
    host.Send(WM_MOUSEMOVE, 213 + 10, 206 + 10);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "present"}));
    // Pressing its buttons still works.
    host.Forget();
    host.Send(WM_LBUTTONDOWN, 213 + 40, 206 + 10);
    EXPECT_EQ(host.calls, (Calls{"toolbar 32,3,54,23", "confirm"}));
}

TEST_F(InputTest, ToolbarPresses) {
    struct Case {
        int32_t dx;
        Calls calls;
    };
    const Case cases[] = {
        {10, {"toolbar 6,3,28,23", "cancel"}},     // the cross cancels
        {40, {"toolbar 32,3,54,23", "confirm"}},   // the tick confirms
        {70, {"toolbar 58,3,80,23", "present"}},   // the word 完成 only highlights
        {85, {"toolbar 84,3,106,23", "present"}},  // the brush's first pixels
        {30, {"toolbar 0,0,0,0", "present"}},      // between buttons
    };
    for (const Case& c : cases) {
        SetUp();
        host = FakeOverlayHost{};
        host.toolbarPlace = kToolbarBelow;
        InSelectionMode();
        host.Send(WM_MOUSEMOVE, 213 + c.dx, 216);
        host.Forget();
        host.Send(WM_LBUTTONDOWN, 213 + c.dx, 216);
        EXPECT_EQ(host.calls, c.calls) << c.dx;
        EXPECT_EQ(s.ButtonDown, 1);
        EXPECT_EQ(s.DragLocked, 0);
    }
}

TEST_F(InputTest, RightButtonRows) {
    struct Case {
        const char* name;
        Point at;
        int32_t menuOpen;
        Calls calls;
        int32_t menuAfter;
        int32_t selectionAfter;
    };
    const Case cases[] = {
        {"handle", {100, 150}, 0, {"present"}, 0, 1},
        {"inside", {150, 150}, 0, {"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "present"}, 1, 1},
        {"outside", {600, 600}, 1, {"dimmed", "present"}, 0, 0},
        {"toolbar, menu open", {223, 216}, 1, {"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "present"}, 0, 1},
        {"toolbar, menu closed", {223, 216}, 0, {"present"}, 0, 1},
        {"near outside (2 pixels)", {302, 150}, 1, {"present"}, 1, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        host = FakeOverlayHost{};
        host.toolbarPlace = kToolbarBelow;
        InSelectionMode();
        s.MenuOpen = c.menuOpen;
        host.Send(WM_RBUTTONUP, c.at.x, c.at.y);
        EXPECT_EQ(host.calls, c.calls) << c.name;
        EXPECT_EQ(s.MenuOpen, c.menuAfter) << c.name;
        EXPECT_EQ(s.HasSelection, c.selectionAfter) << c.name;
    }
}

TEST_F(InputTest, RightButtonOutsideClearsTheSelection) {
    InSelectionMode();
    s.MenuOpen = 1;
    host.Send(WM_RBUTTONUP, 600, 600);
    EXPECT_EQ(s.HasSelection, 0);
    EXPECT_EQ(s.HitArea, Area::None);
    EXPECT_EQ(s.SelectionRect, Rect{});
    EXPECT_EQ(s.ToolbarRect, Rect{});
    EXPECT_EQ(host.cursors.back(), CursorShape::Overlay);
    // The next message is back in drawing mode.
    host.Forget();
    host.Send(WM_MOUSEMOVE, 610, 600);
    EXPECT_EQ(s.CurrentOperation, Operation::Draw);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "magnifier", "present"}));
}

TEST_F(InputTest, RightButtonInDrawingModeCancels) {
    host.Send(WM_RBUTTONUP, 600, 600);
    EXPECT_EQ(host.calls, (Calls{"cancel"}));
}

TEST_F(InputTest, EscapeCancelsInAnyModeOtherKeysDoNothing) {
    host.Send(WM_KEYDOWN, 600, 600, 'A');
    host.control = true;
    host.Send(WM_KEYDOWN, 600, 600, 'C');  // nothing selected: nothing to copy
    host.Send(WM_KEYDOWN, 600, 600, VK_LEFT);
    EXPECT_EQ(host.calls, (Calls{"present", "present", "present"}));
    host.Send(WM_KEYDOWN, 600, 600, VK_ESCAPE);
    EXPECT_EQ(host.calls, (Calls{"present", "present", "present", "cancel"}));
    SetUp();
    host = FakeOverlayHost{};
    host.toolbarPlace = kToolbarBelow;
    InSelectionMode();
    host.Send(WM_KEYDOWN, 600, 600, VK_ESCAPE);
    EXPECT_EQ(host.calls, (Calls{"cancel"}));
}

// The keyboard in selection mode, as screenshot tools have it: Enter confirms, T confirms and translates (Shift+T the picture),
// Ctrl+C copies, the arrow
// keys move the selection by a pixel (within the screen), Shift with them resizes it (at least a pixel
// stays). After a step the selection and its toolbar are drawn again.
TEST_F(InputTest, KeysInSelectionMode) {
    struct Case {
        const char* what;
        Rect before;
        uintptr_t key;
        bool shift, control;
        Rect after;
        Calls calls;
    };
    const Calls redrawn = {"dimmed", "frame", "toolbar 0,0,0,0", "present"};
    const Case cases[] = {
        {"Enter", kSelection, VK_RETURN, false, false, kSelection, {"confirm"}},
        {"Ctrl+C", kSelection, 'C', false, true, kSelection, {"copy"}},
        {"C alone", kSelection, 'C', false, false, kSelection, {"present"}},
        {"T", kSelection, 'T', false, false, kSelection, {"confirm and translate"}},
        {"Shift+T", kSelection, 'T', true, false, kSelection, {"confirm and translate the picture"}},
        {"Ctrl+T", kSelection, 'T', false, true, kSelection, {"present"}},
        {"left", kSelection, VK_LEFT, false, false, {99, 100, 299, 200}, redrawn},
        {"right", kSelection, VK_RIGHT, false, false, {101, 100, 301, 200}, redrawn},
        {"up", kSelection, VK_UP, false, false, {100, 99, 300, 199}, redrawn},
        {"down", kSelection, VK_DOWN, false, false, {100, 101, 300, 201}, redrawn},
        {"Shift+right grows", kSelection, VK_RIGHT, true, false, {100, 100, 301, 200}, redrawn},
        {"Shift+left shrinks", kSelection, VK_LEFT, true, false, {100, 100, 299, 200}, redrawn},
        {"Shift+down grows", kSelection, VK_DOWN, true, false, {100, 100, 300, 201}, redrawn},
        {"Shift+up shrinks", kSelection, VK_UP, true, false, {100, 100, 300, 199}, redrawn},
        {"left at the edge", {0, 5, 10, 15}, VK_LEFT, false, false, {0, 5, 10, 15}, {"present"}},
        {"right at the edge", {1910, 5, 1920, 15}, VK_RIGHT, false, false, {1910, 5, 1920, 15}, {"present"}},
        {"down at the edge", {5, 1070, 15, 1080}, VK_DOWN, false, false, {5, 1070, 15, 1080}, {"present"}},
        {"Shift+right at the edge", {1910, 5, 1920, 15}, VK_RIGHT, true, false, {1910, 5, 1920, 15}, {"present"}},
        {"Shift+left keeps a pixel", {5, 5, 6, 15}, VK_LEFT, true, false, {5, 5, 6, 15}, {"present"}},
        {"Shift+up keeps a pixel", {5, 5, 15, 6}, VK_UP, true, false, {5, 5, 15, 6}, {"present"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = FakeOverlayHost{};
        host.toolbarPlace = kToolbarBelow;
        InSelectionMode();
        s.SelectionRect = c.before;
        host.shift = c.shift;
        host.control = c.control;
        host.Send(WM_KEYDOWN, 1500, 900, c.key);
        EXPECT_EQ(s.SelectionRect, c.after);
        Calls seen = host.calls;
        for (std::string& call : seen)
            if (call.rfind("frame ", 0) == 0) {
                EXPECT_EQ(call, "frame " + test::RectText(c.after));
                call = "frame";
            }
        EXPECT_EQ(seen, c.calls);
    }
}

TEST_F(InputTest, KeysDoNothingDuringADrag) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 150, 150);
    host.Send(WM_LBUTTONDOWN, 150, 150);
    host.Forget();
    for (uintptr_t key : {VK_RETURN, VK_LEFT, uintptr_t('C'), uintptr_t('T')}) {
        host.control = key == 'C';
        host.Send(WM_KEYDOWN, 150, 150, key);
    }
    EXPECT_EQ(host.calls, (Calls{"present", "present", "present", "present"}));
    EXPECT_EQ(s.SelectionRect, kSelection);
}

TEST_F(InputTest, EscapeDuringADragLeavesAndOpeningClearsTheLeftOvers) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 150, 150);
    host.Send(WM_LBUTTONDOWN, 150, 150);
    host.Send(WM_MOUSEMOVE, 160, 150);
    host.Send(WM_MOUSEMOVE, 170, 150);
    host.Forget();
    host.Send(WM_KEYDOWN, 170, 150, VK_ESCAPE);
    EXPECT_EQ(host.calls, (Calls{"cancel"}));
    EXPECT_EQ(s.ButtonDown, 1);
    EXPECT_EQ(s.DragLocked, 1);
    EXPECT_EQ(s.SelectionRect, (Rect{120, 100, 320, 200}));

    // The next opening: no drag is left over, the remembered selection comes back on the first movement.
    ResetOverlayOnOpen();
    host = FakeOverlayHost{};
    host.toolbarPlace = kToolbarBelow;
    host.Send(WM_MOUSEMOVE, 400, 150);
    EXPECT_EQ(s.SelectionRect, (Rect{120, 100, 320, 200}));
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 120,100,320,200", "toolbar 0,0,0,0", "toolbar 0,0,0,0", "present"}));
}

TEST_F(InputTest, MovingTheSelection) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 150, 150);
    host.Send(WM_LBUTTONDOWN, 150, 150);
    EXPECT_EQ(s.DragLocked, 1);
    host.Forget();
    host.Send(WM_MOUSEMOVE, 150, 150);  // first movement: the grab
    host.Send(WM_MOUSEMOVE, 450, 140);  // locked: the pointer leaving the inner area keeps moving it
    EXPECT_EQ(s.SelectionRect, (Rect{400, 90, 600, 190}));
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "present", "dimmed",
                                 "frame 400,90,600,190", "toolbar 0,0,0,0", "present"}));
    host.Forget();
    host.Send(WM_LBUTTONUP, 450, 140);
    EXPECT_EQ(host.calls, (Calls{"toolbar 0,0,0,0", "present"}));
    EXPECT_EQ(s.DragLocked, 0);
    EXPECT_EQ(s.GrabOffsetX, -1);
    EXPECT_EQ(s.SpanX, -1);
}

TEST_F(InputTest, ResizingByACornerShowsTheMagnifier) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 301, 201);
    EXPECT_EQ(s.CurrentOperation, Operation::Resize);
    EXPECT_EQ(s.ResizeHandle, Area::BottomRight);
    host.Send(WM_LBUTTONDOWN, 301, 201);
    host.Forget();
    host.Send(WM_MOUSEMOVE, 302, 202);  // the anchor was taken at the press: the corner follows at once
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,100,302,202", "magnifier", "present"}));
    host.Send(WM_MOUSEMOVE, 150, 50);  // past the anchor: the rectangle turns over, the handle stays
    EXPECT_EQ(s.SelectionRect, (Rect{100, 50, 150, 100}));
    EXPECT_EQ(s.ResizeHandle, Area::BottomRight);
    host.Forget();
    host.Send(WM_LBUTTONUP, 150, 50);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,50,150,100", "toolbar 0,0,0,0", "present"}));
    EXPECT_EQ(s.ToolbarRect, kToolbarBelow);  // the fake's place; cleared before the drawing
}

// On a busy machine the movements of a drag reach the overlay as fewer messages (the toolkit joins those
// that wait): a move or resize takes its hold where the button went down, so that even one movement takes
// the selection as far as the pointer went.
TEST_F(InputTest, OneMovementTakesTheSelectionAsFarAsThePointerWent) {
    struct Case {
        const char* what;
        Point press, to;
        Rect after;
    };
    const Case cases[] = {
        {"move", {150, 150}, {450, 140}, {400, 90, 600, 190}},
        {"bottom-right corner", {300, 200}, {400, 250}, {100, 100, 400, 250}},
        {"top-left corner", {100, 100}, {50, 80}, {50, 80, 300, 200}},
        {"right side", {300, 150}, {350, 160}, {100, 100, 350, 200}},
        {"top side", {200, 100}, {210, 40}, {100, 40, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = FakeOverlayHost{};
        host.toolbarPlace = kToolbarBelow;
        InSelectionMode();
        host.Send(WM_MOUSEMOVE, c.press.x, c.press.y);
        host.Send(WM_LBUTTONDOWN, c.press.x, c.press.y);
        host.Send(WM_MOUSEMOVE, c.to.x, c.to.y);
        host.Send(WM_LBUTTONUP, c.to.x, c.to.y);
        EXPECT_EQ(s.SelectionRect, c.after);
    }
}

TEST_F(InputTest, PressOutsideThenReachingTheSelectionMovesItWithoutALock) {
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 50, 150);
    host.Send(WM_LBUTTONDOWN, 50, 150);
    EXPECT_EQ(s.ButtonDown, 1);
    EXPECT_EQ(s.DragLocked, 0);
    host.Forget();
    host.Send(WM_MOUSEMOVE, 80, 150);  // still outside: nothing drawn
    EXPECT_EQ(host.calls, (Calls{"present"}));
    host.Send(WM_MOUSEMOVE, 150, 150);  // inside: the grab
    host.Send(WM_MOUSEMOVE, 160, 150);
    EXPECT_EQ(s.SelectionRect, (Rect{110, 100, 310, 200}));
    EXPECT_EQ(s.DragLocked, 0);
}

// The selection kept from the last capture is shown again and can be confirmed again with the keys, but the
// first drag of an opening draws the region dragged wherever it starts: on the kept selection's corner (it
// was resized onto its anchor: two pixels at the release point), inside it (it was moved), on a side,
// outside it (nothing was drawn), with a single movement or many. After that drag the new selection is
// moved and resized as usual.
TEST_F(InputTest, EachOpeningsFirstDragDrawsTheRegionDragged) {
    struct Case {
        const char* where;
        Point from, to;
        bool hover;  // the pointer moved before the press (else pressed where it stood)
    };
    const Case cases[] = {
        {"from the kept corner to the kept opposite corner", {100, 100}, {300, 200}, true},
        {"from inside", {150, 150}, {700, 500}, true},
        {"from a side", {100, 150}, {40, 20}, true},
        {"from outside across it", {50, 50}, {250, 180}, true},
        {"from the kept corner, no movement before", {100, 100}, {300, 200}, false},
        {"from where its toolbar was, not drawn yet", {223, 216}, {400, 300}, false},
    };
    for (const Case& c : cases) {
        for (int steps : {1, 2, 25}) {
            SCOPED_TRACE(std::string(c.where) + ", " + std::to_string(steps) + " movements");
            SetUp();
            host = FakeOverlayHost{};
            host.toolbarPlace = kToolbarBelow;
            InSelectionMode();
            host.Send(WM_KEYDOWN, 300, 200, VK_RETURN);
            ASSERT_EQ(host.calls, (Calls{"confirm"}));

            // The next opening, the pointer where the last one left it.
            ResetOverlayOnOpen();
            host = FakeOverlayHost{};
            host.toolbarPlace = kToolbarBelow;
            if (c.hover) host.Send(WM_MOUSEMOVE, c.from.x, c.from.y);
            host.Send(WM_LBUTTONDOWN, c.from.x, c.from.y);
            for (int i = 1; i <= steps; ++i)
                host.Send(WM_MOUSEMOVE, c.from.x + (c.to.x - c.from.x) * i / steps,
                          c.from.y + (c.to.y - c.from.y) * i / steps);
            host.Send(WM_LBUTTONUP, c.to.x, c.to.y);
            const Rect dragged{std::min(c.from.x, c.to.x), std::min(c.from.y, c.to.y), std::max(c.from.x, c.to.x),
                               std::max(c.from.y, c.to.y)};
            EXPECT_EQ(s.SelectionRect, dragged);
            EXPECT_FALSE(host.closed);
            host.Forget();
            host.Send(WM_KEYDOWN, c.to.x, c.to.y, VK_RETURN);
            EXPECT_EQ(host.calls, (Calls{"confirm"}));
        }
    }

    // Once drawn, the new selection's corner resizes it again, within the same opening.
    SetUp();
    host = FakeOverlayHost{};
    host.toolbarPlace = kToolbarBelow;
    InSelectionMode();
    host.Send(WM_MOUSEMOVE, 300, 200);
    host.Send(WM_LBUTTONDOWN, 300, 200);
    host.Send(WM_MOUSEMOVE, 301, 201);
    host.Send(WM_MOUSEMOVE, 400, 250);
    host.Send(WM_LBUTTONUP, 400, 250);
    EXPECT_EQ(s.SelectionRect, (Rect{100, 100, 400, 250}));
}

TEST_F(InputTest, TheKeptSelectionShowsAndIsConfirmedDroppedOrLeft) {
    InSelectionMode();
    host.Send(WM_KEYDOWN, 300, 200, VK_RETURN);
    ResetOverlayOnOpen();
    host = FakeOverlayHost{};
    host.toolbarPlace = kToolbarBelow;
    // No toolbar until it is drawn in this opening: a press where it was draws.
    EXPECT_EQ(s.ToolbarRect, Rect{});
    // The first movement shows it with its toolbar; over its handles and inside, the cursor says that a
    // drag draws.
    host.Send(WM_MOUSEMOVE, 150, 150);
    EXPECT_EQ(host.calls, (Calls{"dimmed", "frame 100,100,300,200", "toolbar 0,0,0,0", "toolbar 0,0,0,0", "present"}));
    host.Send(WM_MOUSEMOVE, 100, 100);
    EXPECT_EQ(host.cursors, (std::vector<CursorShape>{CursorShape::Overlay, CursorShape::Overlay}));
    host.Send(WM_MOUSEMOVE, 223, 216);
    EXPECT_EQ(host.cursors.back(), CursorShape::Arrow);
    // Its toolbar's tick confirms it.
    host.Forget();
    host.Send(WM_LBUTTONDOWN, 253, 216);
    EXPECT_EQ(host.calls, (Calls{"toolbar 32,3,54,23", "confirm"}));
    EXPECT_EQ(s.SelectionRect, kSelection);

    // A right click outside it drops it; the next one leaves.
    ResetOverlayOnOpen();
    host = FakeOverlayHost{};
    host.Send(WM_RBUTTONUP, 600, 600);
    EXPECT_EQ(s.HasSelection, 0);
    EXPECT_EQ(s.KeptSelection, 0);
    EXPECT_FALSE(host.closed);
    host.Send(WM_RBUTTONUP, 600, 600);
    EXPECT_TRUE(host.closed);
}

TEST_F(InputTest, DrawingModeAlwaysDrawsWhateverTheArea) {
    s.HitArea = Area::Inside;  // left over; no hit test runs in drawing mode
    for (uint32_t message : {WM_MOUSEMOVE, WM_KEYDOWN, WM_LBUTTONDBLCLK, 6u}) {
        s.CurrentOperation = Operation::None;
        host.Send(message, 123, 456);
        EXPECT_EQ(s.CurrentOperation, Operation::Draw) << message;
    }
}

}  // namespace
}  // namespace ql
