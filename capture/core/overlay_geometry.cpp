/*
 * Works out what lies under the pointer on the selection and its toolbar, maps toolbar offsets to
 * buttons, and reshapes SelectionRect during draw, resize and move drags. Every function works on
 * the shared Overlay() state and reaches the pointer, the screen and the drawing only through
 * OverlayHost. A drag's anchor, spans and grab offset start at their -1 markers: TakeHoldAtPress
 * fills them at the press, or else the first AdjustSelection call takes them from the current
 * selection. Most drag steps store the new rectangle, widen it with MinimumSizeFix, then draw the
 * dimmed base and the frame.
 */
#include <algorithm>

#include "capture/core/overlay_logic.h"

namespace ql {

namespace {

// Sums are made in 64 bits so that rectangles near the limits of int32 cannot overflow.
using i64 = int64_t;

// Outside, None and any value not listed fall through to the overlay's own cursor.
CursorShape CursorFor(Area a) {
    switch (a) {
        case Area::Inside: return CursorShape::SizeAll;
        case Area::Top:
        case Area::Bottom: return CursorShape::SizeNS;
        case Area::Left:
        case Area::Right: return CursorShape::SizeWE;
        case Area::TopLeft:
        case Area::BottomRight: return CursorShape::SizeNWSE;
        case Area::TopRight:
        case Area::BottomLeft: return CursorShape::SizeNESW;
        case Area::Toolbar: return CursorShape::Arrow;
        case Area::Outside:
        case Area::None: break;
    }
    return CursorShape::Overlay;
}

// A side's grab band is five pixels wide, up to two on either side of it: side 100 accepts 98
// through 102.
bool InBand(i64 v, i64 side) { return side - 2 <= v && v <= side + 2; }

// Normalises two corners whatever way the drag went: anchor 50,80 with pointer 10,90 gives
// 10,80,50,90.
Rect Spanning(int32_t ax, int32_t ay, int32_t x, int32_t y) {
    return Rect{std::min(ax, x), std::min(ay, y), std::max(ax, x), std::max(ay, y)};
}

// One toolbar button: the inclusive x offsets that pick it, the left and right of its highlight
// box, and whether a hit on it counts as found.
struct ButtonRow {
    int32_t number;
    int32_t from, to;           // horizontal range under the pointer
    int32_t boxLeft, boxRight;  // highlight box
    bool found;
};

// Rows are searched in order, so an offset shared by two rows goes to the first: dx 219 gives
// button 8, never 9. Offsets in the gaps, such as 29 to 31, match nothing, and button 6 is picked
// only from 144 to 158 but highlights 144 to 166.
constexpr ButtonRow kButtons[] = {
    {1, 6, 28, 6, 28, true},        {2, 32, 54, 32, 54, true},      {3, 58, 80, 58, 80, true},
    {4, 84, 106, 84, 106, true},    {5, 110, 132, 110, 132, true},  {6, 144, 158, 144, 166, true},
    {7, 170, 192, 170, 192, true},  {8, 196, 219, 196, 219, true},  {9, 219, 228, 219, 228, false},
    {10, 241, 262, 241, 262, true}, {11, 267, 321, 267, 321, true},
};

}  // namespace

void HitTest(OverlayHost& host, int32_t x, int32_t y) {
    OverlayState& s = Overlay();
    if (s.DragLocked == 1 || s.HasSelection == 0) return;
    // LastHitX/Y are written only at the end, so a test cut short by the checks above is not
    // remembered.
    if (x == s.LastHitX && y == s.LastHitY) return;

    const i64 L = s.SelectionRect.left, T = s.SelectionRect.top;
    const i64 R = s.SelectionRect.right, B = s.SelectionRect.bottom;
    const i64 px = x, py = y;

    // Starts from the previous area; if no test below matches, `set` stays false and neither
    // HitArea nor the cursor changes.
    Area area = s.HitArea;
    bool set = false;
    // More than two pixels past any side is Outside; the toolbar test below can still override it.
    if (px < L - 2 || px > R + 2 || py < T - 2 || py > B + 2) {
        area = Area::Outside;
        set = true;
    } else {
        // Later tests overwrite earlier ones; the order makes the tie-breaks.
        if (L + 2 < px && px < R - 2 && T + 2 < py && py < B - 2) {
            area = Area::Inside;
            set = true;
        }
        if (InBand(py, T)) {
            area = Area::Top;
            set = true;
        }
        if (InBand(py, B)) {
            area = Area::Bottom;
            set = true;
        }
        // At a corner, e.g. px=L and py=T, the Top set above is replaced here by TopLeft. The left
        // band is tested before the right, so on a selection under five pixels wide a point in
        // both bands takes the left one.
        if (InBand(px, L)) {
            area = Area::Left;
            if (InBand(py, T))
                area = Area::TopLeft;
            else if (InBand(py, B))
                area = Area::BottomLeft;
            set = true;
        } else if (InBand(px, R)) {
            area = Area::Right;
            if (InBand(py, T))
                area = Area::TopRight;
            else if (InBand(py, B))
                area = Area::BottomRight;
            set = true;
        }
    }
    const Rect& tb = s.ToolbarRect;
    // The toolbar wins over every selection area. Its bounds are exclusive, so a cleared
    // ToolbarRect of zeros can never match.
    if (tb.left < px && px < tb.right && tb.top < py && py < tb.bottom) {
        area = Area::Toolbar;
        set = true;
    }
    if (set) {
        s.HitArea = area;
        // Over a kept selection a drag draws a new one: the cursor says so, but on its toolbar.
        host.SetCursor(s.KeptSelection == 1 && area != Area::Toolbar ? CursorShape::Overlay : CursorFor(area));
    }
    s.LastHitX = x;
    s.LastHitY = y;
}

// Only offsets 3 to 23 below the toolbar's top hold buttons, and every box is that band tall.
// Example: dx 40, dy 10 falls in row 2 (32 to 54), writes box 32,3,54,23 and button 2, and returns
// true.
bool ToolbarButtonAtOffset(int32_t dx, int32_t dy, Rect& box, int32_t& button) {
    if (dy < 3 || dy > 23) return false;
    for (const ButtonRow& row : kButtons) {
        if (row.from <= dx && dx <= row.to) {
            box = Rect{row.boxLeft, 3, row.boxRight, 23};
            button = row.number;
            // The row's own flag is returned, so a row marked not found still writes its box and
            // number.
            return row.found;
        }
    }
    return false;
}

bool ToolbarButtonAt(OverlayHost& host, Rect& box, int32_t& button) {
    const Point p = host.PointerPosition();
    const Rect& tb = Overlay().ToolbarRect;
    // Offsets are taken in 64 bits and refused when they do not fit int32, so a pointer far from
    // the toolbar cannot wrap into a button's range.
    const i64 dx = i64{p.x} - tb.left, dy = i64{p.y} - tb.top;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return false;
    return ToolbarButtonAtOffset(static_cast<int32_t>(dx), static_cast<int32_t>(dy), box, button);
}

void MinimumSizeFix(Rect& r) {
    const i64 w = i64{r.right} - r.left;
    if (w == 0) {
        --r.left;
        ++r.right;
    } else if (w == 1) {
        --r.left;
    }
    const i64 h = i64{r.bottom} - r.top;
    if (h == 0) {
        --r.top;
        ++r.bottom;
    } else if (h == 1) {
        --r.top;
    }
}

Point ReachingEdges(OverlayHost& host, Point p) {
    // Example: on a 1920-wide screen x 1919 becomes 1920; other x values are kept.
    if (p.x == i64{host.ScreenWidth()} - 1) p.x = host.ScreenWidth();
    if (p.y == i64{host.ScreenHeight()} - 1) p.y = host.ScreenHeight();
    return p;
}

bool SelectionHasArea() {
    const OverlayState& s = Overlay();
    const Rect& r = s.SelectionRect;
    // The sizes are taken in 64 bits; a rectangle with right at or before left reports no area
    // even while HasSelection is 1.
    return s.HasSelection == 1 && i64{r.right} - r.left >= 1 && i64{r.bottom} - r.top >= 1;
}

bool NudgeSelection(OverlayHost& host, int32_t dx, int32_t dy, bool resize) {
    OverlayState& s = Overlay();
    if (s.HasSelection != 1) return false;
    // Works on a copy and stores it only when it differs, which is what the result reports.
    Rect r = s.SelectionRect;
    const i64 W = host.ScreenWidth(), H = host.ScreenHeight();
    if (resize) {
        const i64 right = i64{r.right} + dx, bottom = i64{r.bottom} + dy;
        // Resize keeps right strictly past left and within the screen: with left 10, right 11 is
        // the narrowest allowed and a step to 10 is refused.
        if (right > r.left && right <= W) r.right = static_cast<int32_t>(right);
        if (bottom > r.top && bottom <= H) r.bottom = static_cast<int32_t>(bottom);
    } else {
        // Each axis moves only when the leading edge stays on the screen, left at or above 0 going
        // left, right at or below the width going right; a refused axis does not stop the other.
        if ((dx < 0 && i64{r.left} + dx >= 0) || (dx > 0 && i64{r.right} + dx <= W)) {
            r.left += dx;
            r.right += dx;
        }
        if ((dy < 0 && i64{r.top} + dy >= 0) || (dy > 0 && i64{r.bottom} + dy <= H)) {
            r.top += dy;
            r.bottom += dy;
        }
    }
    if (r == s.SelectionRect) return false;
    s.SelectionRect = r;
    return true;
}

void DrawNewSelection(OverlayHost& host) {
    OverlayState& s = Overlay();
    host.DrawDimmedBase();
    // Both ends are pointer positions: either may lie on the screen's last column or row.
    const Point p = ReachingEdges(host, host.PointerPosition());
    const Point a = ReachingEdges(host, Point{s.AnchorX, s.AnchorY});
    const Rect drawn = Spanning(a.x, a.y, p.x, p.y);
    s.SelectionRect = drawn;
    MinimumSizeFix(s.SelectionRect);
    // The frame follows the pointer exactly; only the stored selection is widened.
    host.DrawSelectionFrame(drawn.left, drawn.top, drawn.right, drawn.bottom);
}

namespace {

// Keeps the selection as an anchor (left, top) and signed spans; a side handle moves one of them
// and the rectangle is rebuilt from anchor and anchor+span, so a side dragged past its opposite
// flips the selection.
void ResizeBySide(OverlayHost& host, OverlayState& s) {
    const Point p = ReachingEdges(host, host.PointerPosition());
    Rect& sel = s.SelectionRect;
    // Both spans at -1 means no hold was taken at the press: it is taken here from the selection,
    // which is redrawn unchanged.
    if (s.SpanX == -1 && s.SpanY == -1) {
        s.AnchorX = sel.left;
        s.AnchorY = sel.top;
        s.SpanX = sel.right - sel.left;
        s.SpanY = sel.bottom - sel.top;
    } else {
        // Example for Left: anchor 100, span 50 (right 150), pointer at 120 gives span 30 and
        // anchor 120; pointer at 170 gives span -20 and anchor 170, rebuilt as 150..170.
        switch (s.ResizeHandle) {
            case Area::Left:
                s.SpanX = (s.AnchorX + s.SpanX) - p.x;  // the right side stays put
                s.AnchorX = p.x;
                break;
            case Area::Right: s.SpanX = p.x - s.AnchorX; break;
            case Area::Top:
                s.SpanY = (s.AnchorY + s.SpanY) - p.y;
                s.AnchorY = p.y;
                break;
            case Area::Bottom: s.SpanY = p.y - s.AnchorY; break;
            default: break;
        }
    }
    const int32_t farX = s.AnchorX + s.SpanX, farY = s.AnchorY + s.SpanY;
    sel = Rect{std::min(s.AnchorX, farX), std::min(s.AnchorY, farY), std::max(s.AnchorX, farX),
               std::max(s.AnchorY, farY)};
    MinimumSizeFix(sel);
    host.DrawDimmedBase();
    host.DrawSelectionFrame(sel.left, sel.top, sel.right, sel.bottom);
}

void ResizeByCorner(OverlayHost& host, OverlayState& s) {
    Rect& sel = s.SelectionRect;
    if (s.AnchorX == -1 && s.AnchorY == -1 && s.CornerAnchorSet == 0) {
        // First movement: the opposite corner becomes the anchor; nothing is drawn yet.
        switch (s.ResizeHandle) {
            case Area::TopLeft:
                s.AnchorX = sel.right;
                s.AnchorY = sel.bottom;
                break;
            case Area::TopRight:
                s.AnchorX = sel.left;
                s.AnchorY = sel.bottom;
                break;
            case Area::BottomLeft:
                s.AnchorX = sel.right;
                s.AnchorY = sel.top;
                break;
            // BottomRight lands here, and so does any other handle: the anchor is the top-left
            // corner.
            default:
                s.AnchorX = sel.left;
                s.AnchorY = sel.top;
                break;
        }
        s.CornerAnchorSet = 1;
        return;
    }
    const Point p = ReachingEdges(host, host.PointerPosition());
    // From then on the rectangle spans the fixed opposite corner and the pointer, so crossing the
    // anchor flips it.
    const Rect drawn = Spanning(s.AnchorX, s.AnchorY, p.x, p.y);
    sel = drawn;
    MinimumSizeFix(sel);
    host.DrawDimmedBase();
    host.DrawSelectionFrame(drawn.left, drawn.top, drawn.right, drawn.bottom);
}

// The grab offset is the selection's top-left minus the pointer; the spans keep width and height
// fixed, so only left and top are worked out and right and bottom follow.
void MoveSelection(OverlayHost& host, OverlayState& s) {
    const Point p = host.PointerPosition();
    Rect& sel = s.SelectionRect;
    if (s.GrabOffsetX == -1 && s.GrabOffsetY == -1 && s.SpanX == -1 && s.SpanY == -1) {
        s.GrabOffsetX = sel.left - p.x;
        s.GrabOffsetY = sel.top - p.y;
        s.SpanX = sel.right - sel.left;
        s.SpanY = sel.bottom - sel.top;
    } else {
        const i64 W = host.ScreenWidth(), H = host.ScreenHeight();
        // A selection not lying fully on the screen is not moved at all; it is only redrawn where
        // it is.
        const bool onScreen =
            sel.left >= 0 && i64{sel.left} + s.SpanX <= W && sel.top >= 0 && i64{sel.top} + s.SpanY <= H;
        if (onScreen) {
            // Stopped at an edge, the grab offset is taken again so the selection follows the
            // pointer as soon as it turns back.
            const i64 nx = i64{p.x} + s.GrabOffsetX;
            // Example on a 1920-wide screen with span 200: a pointer that would put left at 1800
            // clamps it to 1720, and the offset is retaken. nx at or above 0 here means the right
            // edge overflowed, otherwise the left one did.
            if (nx < 0 || nx + s.SpanX > W) {
                sel.left = nx >= 0 ? static_cast<int32_t>(W - s.SpanX) : 0;
                s.GrabOffsetX = sel.left - p.x;
            } else {
                sel.left = static_cast<int32_t>(nx);
            }
            const i64 ny = i64{p.y} + s.GrabOffsetY;
            if (ny < 0 || ny + s.SpanY > H) {
                sel.top = ny >= 0 ? static_cast<int32_t>(H - s.SpanY) : 0;
                s.GrabOffsetY = sel.top - p.y;
            } else {
                sel.top = static_cast<int32_t>(ny);
            }
        }
    }
    sel.right = sel.left + s.SpanX;
    sel.bottom = sel.top + s.SpanY;
    host.DrawDimmedBase();
    host.DrawSelectionFrame(sel.left, sel.top, sel.right, sel.bottom);
}

}  // namespace

void TakeHoldAtPress(OverlayHost& host) {
    OverlayState& s = Overlay();
    const Rect& sel = s.SelectionRect;
    if (s.CurrentOperation == Operation::Move) {
        const Point p = host.PointerPosition();
        s.GrabOffsetX = sel.left - p.x;
        s.GrabOffsetY = sel.top - p.y;
        s.SpanX = sel.right - sel.left;
        s.SpanY = sel.bottom - sel.top;
    } else if (s.CurrentOperation == Operation::Resize && IsSide(s.ResizeHandle)) {
        s.AnchorX = sel.left;
        s.AnchorY = sel.top;
        s.SpanX = sel.right - sel.left;
        s.SpanY = sel.bottom - sel.top;
    } else if (s.CurrentOperation == Operation::Resize && IsCorner(s.ResizeHandle)) {
        const bool left = s.ResizeHandle == Area::TopLeft || s.ResizeHandle == Area::BottomLeft;
        const bool top = s.ResizeHandle == Area::TopLeft || s.ResizeHandle == Area::TopRight;
        s.AnchorX = left ? sel.right : sel.left;
        s.AnchorY = top ? sel.bottom : sel.top;
        s.CornerAnchorSet = 1;
    }
}

void AdjustSelection(OverlayHost& host) {
    OverlayState& s = Overlay();
    if (s.CurrentOperation == Operation::Move) {
        MoveSelection(host, s);
    } else if (s.CurrentOperation == Operation::Resize) {
        // A Resize whose handle is None does nothing here.
        if (IsSide(s.ResizeHandle))
            ResizeBySide(host, s);
        else if (IsCorner(s.ResizeHandle))
            ResizeByCorner(host, s);
    }
}

}  // namespace ql
