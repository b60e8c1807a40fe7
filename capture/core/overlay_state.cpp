/*
 * Holds the one overlay state of the process in a function-local static, with two resets and the
 * name texts of operations and areas. ResetOverlayState returns every field to its default but
 * carries the six drawing-object pointers over; ResetOverlayOnOpen touches only the drag fields,
 * button flags, kept-selection flag and toolbar place, so a selection lasts into the next opening.
 */
#include "capture/core/overlay_state.h"

#include <utility>

namespace ql {

const char* OperationName(Operation op) {
    switch (op) {
        case Operation::Draw: return "绘制";
        case Operation::Resize: return "调整";
        case Operation::Move: return "拖动";
        case Operation::None: break;
    }
    // None and any value not listed give the empty text.
    return "";
}

const char* AreaName(Area area) {
    switch (area) {
        case Area::Outside: return "外部";
        case Area::Inside: return "内部";
        case Area::TopLeft: return "左上角";
        case Area::Top: return "上边";
        case Area::TopRight: return "右上角";
        case Area::Left: return "左边";
        case Area::Right: return "右边";
        case Area::BottomLeft: return "左下角";
        case Area::Bottom: return "下边";
        case Area::BottomRight: return "右下角";
        case Area::Toolbar: return "工具栏";
        case Area::None: break;
    }
    return "";
}

OverlayState& Overlay() {
    // Made at the first call; every later call returns the same object.
    static OverlayState state;
    return state;
}

void ResetOverlayState() {
    OverlayState& s = Overlay();
    OverlayState fresh;
    fresh.WindowCanvas = s.WindowCanvas;
    fresh.SnapshotImage = s.SnapshotImage;
    fresh.BrightLayer = s.BrightLayer;
    fresh.ShadeBrush = s.ShadeBrush;
    fresh.DimLayer = s.DimLayer;
    fresh.WindowHook = s.WindowHook;
    // Only the object pointers survive; the selection and the snapshot bytes go back to their
    // defaults.
    s = std::move(fresh);
}

void ResetOverlayOnOpen() {
    OverlayState& s = Overlay();
    s.AnchorX = s.AnchorY = -1;
    s.GrabOffsetX = s.GrabOffsetY = -1;
    s.SpanX = s.SpanY = -1;
    s.CornerAnchorSet = 0;
    s.ButtonDown = 0;
    s.DragLocked = 0;
    // A selection present at opening becomes the kept one; with none this is 0.
    s.KeptSelection = s.HasSelection;
    s.ToolbarRect = Rect{};
}

}  // namespace ql
