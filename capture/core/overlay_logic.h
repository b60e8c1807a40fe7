// The overlay's widget-free logic: hit testing and selection geometry, and the input state machine
// that CaptureWindow's hook feeds with window messages. Everything runs on the window thread and works
// on Overlay(); the outside world is reached only through the OverlayHost passed in.
#pragma once

#include <cstdint>

#include "capture/core/overlay_ports.h"
#include "capture/core/overlay_state.h"

namespace ql {

// ---- Geometry and hit testing ----

// Sets HitArea, the window's cursor and LastHitX/Y; skipped while a drag is locked, without a
// selection, or when the pointer has not moved since the last completed test.
void HitTest(OverlayHost& host, int32_t x, int32_t y);

// The toolbar button under the pointer (offsets from ToolbarRect's top-left corner). On a match writes
// the highlight box (relative to the toolbar) and the button number; button 9 is written but not found.
bool ToolbarButtonAt(OverlayHost& host, Rect& box, int32_t& button);
// The same for a given offset from the toolbar's top-left corner.
bool ToolbarButtonAtOffset(int32_t dx, int32_t dy, Rect& box, int32_t& button);

// Makes every side of the rectangle at least 2 pixels long.
void MinimumSizeFix(Rect& r);

// Pointer moving with the button down while drawing: SelectionRect spans AnchorX/Y and the pointer.
void DrawNewSelection(OverlayHost& host);

// Pointer moving with the button down while resizing (by ResizeHandle) or moving. A drag that has no
// hold yet (its first-movement markers at -1) takes it at its first movement, which changes nothing.
void AdjustSelection(OverlayHost& host);

// A resize or move drag locked by a press takes its hold there: the grab offset from the pointer where
// the button went down, the anchor (the opposite corner, or the left and top sides). On a busy machine
// several movements reach the overlay as one, and the first one handled already takes the selection as
// far as the pointer went.
void TakeHoldAtPress(OverlayHost& host);

// A pointer on the screen's last column or row stands for the screen's edge there: the pixel under it is
// the last one, and a selection drawn to it takes that pixel in (SelectionRect's right and bottom lie
// past its last pixel). Other positions are unchanged.
Point ReachingEdges(OverlayHost& host, Point p);

// True when there is a selection of at least one pixel, the least a confirmation or a copy takes.
bool SelectionHasArea();

// The arrow keys: the selection moved by dx, dy, or with `resize` its right and bottom sides moved by
// them (at least one pixel stays). A step that would take the selection off the screen is not made.
// False when nothing changed.
bool NudgeSelection(OverlayHost& host, int32_t dx, int32_t dy, bool resize);

// ---- Input state machine ----

enum class RedrawMode : uint8_t {
    Clear,  // the empty text: the toolbar's place is forgotten
    Keep,   // "不清除"
};

enum class ToolbarMode : uint8_t {
    Plain,  // the empty text: no highlight
    Hover,  // "划过"
    Press,  // "按下"
};

void UpdateOperation(OverlayHost& host);
void EndDrag();
void RedrawSelection(OverlayHost& host, RedrawMode mode);
void RedrawDimmed(OverlayHost& host);
void ToolbarAction(OverlayHost& host, ToolbarMode mode);
void ToolbarHover(OverlayHost& host);
void ClearSelection(OverlayHost& host);

// The hook's handler: hit test, the message's transition, present, then the previous handler's result.
intptr_t OverlayMessage(OverlayHost& host, OverlayWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace ql
