/*
 * Turns the overlay window's messages into state changes. Before every message UpdateOperation
 * hit-tests and picks Draw, Move, Resize or None; the message's handler then acts on that choice,
 * the canvas is presented, and the previous handler's result is returned. A press sets ButtonDown
 * and, for move, resize and a kept selection's first drag, DragLocked, which freezes the hit test
 * and the chosen operation until EndDrag at the release. Toolbar buttons, the right button and
 * keys lead through OverlayHost to confirming, copying, cancelling or dropping the selection.
 */
#include "capture/core/overlay_logic.h"

namespace ql {

namespace {

// Returns the six drag coordinates to their -1 markers and forgets the corner anchor, so the next
// drag takes a fresh hold.
void ResetDragCoordinates(OverlayState& s) {
    s.GrabOffsetX = s.GrabOffsetY = -1;
    s.SpanX = s.SpanY = -1;
    s.AnchorX = s.AnchorY = -1;
    s.CornerAnchorSet = 0;
}

}  // namespace

void UpdateOperation(OverlayHost& host) {
    OverlayState& s = Overlay();
    const Point p = host.PointerPosition();
    HitTest(host, p.x, p.y);
    // While a drag is locked the operation chosen at the press is kept; HitTest returned early
    // too.
    if (s.DragLocked == 1) return;
    if (s.HasSelection == 0) {
        s.CurrentOperation = Operation::Draw;
        return;
    }
    if (s.HitArea == Area::Inside) {
        s.CurrentOperation = Operation::Move;
        return;
    }
    if (IsHandle(s.HitArea)) {
        s.ResizeHandle = s.HitArea;
        s.CurrentOperation = Operation::Resize;
        return;
    }
    // Outside, Toolbar and None leave no drag operation and clear the handle.
    s.CurrentOperation = Operation::None;
    s.ResizeHandle = Area::None;
}

void EndDrag() {
    OverlayState& s = Overlay();
    s.ButtonDown = 0;
    s.DragLocked = 0;
    ResetDragCoordinates(s);
}

void RedrawSelection(OverlayHost& host, RedrawMode mode) {
    OverlayState& s = Overlay();
    // Clear forgets the toolbar's place, so it cannot be hit until DrawToolbar writes ToolbarRect
    // again.
    if (mode == RedrawMode::Clear) s.ToolbarRect = Rect{};
    host.DrawDimmedBase();
    const Rect r = s.SelectionRect;
    host.DrawSelectionFrame(r.left, r.top, r.right, r.bottom);
}

void RedrawDimmed(OverlayHost& host) { host.DrawDimmedBase(); }

void ToolbarAction(OverlayHost& host, ToolbarMode mode) {
    // Plain draws the toolbar with no highlight; Hover and Press highlight the button under the
    // pointer, and only Press acts on it.
    if (mode == ToolbarMode::Plain) {
        host.DrawToolbar(Rect{});
        return;
    }
    Rect box;
    int32_t button = 0;
    const bool found = ToolbarButtonAt(host, box, button);
    host.DrawToolbar(found ? box : Rect{});
    if (mode != ToolbarMode::Press) return;
    // Only the cross and the tick act; button 9 is never "found" but its number is written.
    if (button == 1)
        host.CancelCapture();
    else if (button == 2 && SelectionHasArea())
        host.ConfirmSelection();
}

void ToolbarHover(OverlayHost& host) {
    const OverlayState& s = Overlay();
    // No hover highlight without a selection or while the menu flag is set.
    if (s.HasSelection != 1 || s.MenuOpen == 1) return;
    ToolbarAction(host, ToolbarMode::Hover);
}

void ClearSelection(OverlayHost& host) {
    OverlayState& s = Overlay();
    s.HasSelection = 0;
    s.ButtonDown = 0;
    s.MenuOpen = 0;
    s.DragLocked = 0;
    s.KeptSelection = 0;
    s.HitArea = Area::None;
    host.SetCursor(CursorShape::Overlay);
    ResetDragCoordinates(s);
    s.SelectionRect = Rect{};
    s.ToolbarRect = Rect{};
    RedrawDimmed(host);
}

namespace {

void OnLeftDown(OverlayHost& host, OverlayState& s) {
    s.ButtonDown = 1;
    // The toolbar test comes first, so a press on a kept selection's toolbar acts on a button
    // instead of starting a new drawing.
    if (s.HitArea == Area::Toolbar) {
        ToolbarAction(host, ToolbarMode::Press);
    } else if (s.KeptSelection == 1) {
        // The first drag of an opening draws, wherever it starts (a kept selection's corner at the same
        // place would otherwise be resized onto the anchor: two pixels at the release point). The lock
        // keeps the drawing from the kept selection's hit tests until the release.
        s.KeptSelection = 0;
        s.CurrentOperation = Operation::Draw;
        s.DragLocked = 1;
        const Point p = host.PointerPosition();
        s.AnchorX = p.x;
        s.AnchorY = p.y;
    } else if (s.CurrentOperation == Operation::Draw) {
        const Point p = host.PointerPosition();
        s.AnchorX = p.x;
        s.AnchorY = p.y;
    } else if (s.CurrentOperation == Operation::Resize || s.CurrentOperation == Operation::Move) {
        // The lock keeps the handle and the operation when the pointer leaves the band during the
        // drag.
        s.DragLocked = 1;
        TakeHoldAtPress(host);
    }
}

void OnMouseMove(OverlayHost& host, OverlayState& s) {
    if (s.ButtonDown == 1) {
        // Draw and Resize show the magnifier; Move redraws the toolbar so it follows the
        // selection.
        switch (s.CurrentOperation) {
            case Operation::Draw:
                DrawNewSelection(host);
                host.DrawMagnifier();
                break;
            case Operation::Resize:
                AdjustSelection(host);
                host.DrawMagnifier();
                break;
            case Operation::Move:
                AdjustSelection(host);
                ToolbarAction(host, ToolbarMode::Plain);
                break;
            case Operation::None: break;
        }
    } else if (s.HasSelection == 0) {
        RedrawDimmed(host);
        host.DrawMagnifier();
    } else {
        RedrawSelection(host, RedrawMode::Keep);
        ToolbarAction(host, ToolbarMode::Plain);
        ToolbarHover(host);
    }
}

void OnLeftUp(OverlayHost& host, OverlayState& s) {
    // EndDrag leaves CurrentOperation as it was, so the switch still sees the drag's operation.
    EndDrag();
    switch (s.CurrentOperation) {
        case Operation::Draw:
            // Any release after drawing makes a selection, even a click that did not move;
            // SelectionHasArea decides later whether it can be confirmed.
            s.HasSelection = 1;
            RedrawSelection(host, RedrawMode::Clear);
            ToolbarAction(host, ToolbarMode::Plain);
            break;
        case Operation::Resize:
            RedrawSelection(host, RedrawMode::Clear);
            ToolbarAction(host, ToolbarMode::Plain);
            break;
        case Operation::Move: ToolbarAction(host, ToolbarMode::Plain); break;
        case Operation::None: break;
    }
}

void OnRightUp(OverlayHost& host, OverlayState& s) {
    // Draw here means there is no selection yet, so a right release cancels the capture; Move
    // means the pointer is inside the selection, which sets MenuOpen and so stops the toolbar
    // hover.
    switch (s.CurrentOperation) {
        case Operation::Draw: host.CancelCapture(); return;
        case Operation::Resize: return;
        case Operation::Move:
            RedrawSelection(host, RedrawMode::Clear);
            ToolbarAction(host, ToolbarMode::Plain);
            s.MenuOpen = 1;
            return;
        case Operation::None: break;
    }
    if (s.HitArea == Area::Outside) {
        ClearSelection(host);
    } else if (s.HitArea == Area::Toolbar && s.MenuOpen == 1) {
        s.MenuOpen = 0;
        RedrawSelection(host, RedrawMode::Clear);
        ToolbarAction(host, ToolbarMode::Plain);
    }
}

// Esc cancels; Enter confirms as a double click does, T confirms and translates the text, Shift+T the
// picture; Ctrl+C copies the region;
// the arrow keys move the selection by a pixel, with Shift they resize it. Keys change nothing while a
// button is down.
void OnKeyDown(OverlayHost& host, OverlayState& s, uintptr_t key) {
    // Esc is tested before ButtonDown, so it cancels even in the middle of a drag.
    if (key == VK_ESCAPE) {
        host.CancelCapture();
        return;
    }
    if (s.ButtonDown == 1) return;
    if (key == VK_RETURN) {
        if (SelectionHasArea()) host.ConfirmSelection();
        return;
    }
    if (key == 'C' && host.ModifierHeld(VK_CONTROL)) {
        if (SelectionHasArea()) host.CopySelection();
        return;
    }
    // Ctrl+T does nothing here and falls through to the arrow switch, which ignores it.
    if (key == 'T' && !host.ModifierHeld(VK_CONTROL)) {
        if (!SelectionHasArea()) return;
        if (host.ModifierHeld(VK_SHIFT))
            host.ConfirmAndTranslatePicture();
        else
            host.ConfirmAndTranslate();
        return;
    }
    int32_t dx = 0, dy = 0;
    switch (key) {
        case VK_LEFT: dx = -1; break;
        case VK_RIGHT: dx = 1; break;
        case VK_UP: dy = -1; break;
        case VK_DOWN: dy = 1; break;
        default: return;
    }
    if (!NudgeSelection(host, dx, dy, host.ModifierHeld(VK_SHIFT))) return;
    // As after a drag: the selection and its toolbar drawn where they now are.
    RedrawSelection(host, RedrawMode::Clear);
    ToolbarAction(host, ToolbarMode::Plain);
}

}  // namespace

intptr_t OverlayMessage(OverlayHost& host, OverlayWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    OverlayState& s = Overlay();
    // Runs before every message, so each handler sees a fresh hit area and operation.
    UpdateOperation(host);
    switch (message) {
        case WM_LBUTTONDOWN: OnLeftDown(host, s); break;
        case WM_MOUSEMOVE: OnMouseMove(host, s); break;
        case WM_LBUTTONUP: OnLeftUp(host, s); break;
        case WM_LBUTTONDBLCLK:
            // A selection without a pixel (a click that drew nothing) is nothing to confirm.
            if (!SelectionHasArea()) break;
            if (host.ModifierHeld(VK_SHIFT))
                host.ConfirmAndTranslate();
            else
                host.ConfirmSelection();
            break;
        case WM_RBUTTONUP: OnRightUp(host, s); break;
        case WM_KEYDOWN: OnKeyDown(host, s, wParam); break;
        default: break;
    }
    // Presented for every message, handled or not.
    host.Present();
    return host.CallPreviousHandler(window, message, wParam, lParam);
}

}  // namespace ql
