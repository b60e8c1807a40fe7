/*
 * Creates and destroys the overlay's drawing objects held in the shared OverlayState.
 * CreateOverlayObjects allocates each object with new and clears the selection and toolbar
 * rectangles. ReleaseOverlayObjects drops the snapshot bytes, deletes each object and nulls its
 * pointer, then resets the operation, hit area, resize handle and rectangles. A second release
 * therefore only deletes null pointers.
 */
#include "capture/overlay_objects.h"

#include "capture/core/overlay_state.h"
#include "graphics/graphics_objects.h"
#include "graphics/layered_canvas.h"
#include "graphics/window_subclass.h"

namespace ql {

void CreateOverlayObjects() {
    OverlayState& s = Overlay();
    s.WindowCanvas = new LayeredWindowCanvas();
    s.SnapshotImage = new ImageObject();
    s.BrightLayer = new Surface();
    s.ShadeBrush = new SolidBrushObject();
    s.DimLayer = new Surface();
    s.WindowHook = new WindowSubclass();
    s.SelectionRect = Rect{};
    s.ToolbarRect = Rect{};
}

void ReleaseOverlayObjects() {
    OverlayState& s = Overlay();
    s.CaptureSnapshot = Bytes();
    delete s.WindowCanvas;
    s.WindowCanvas = nullptr;
    delete s.SnapshotImage;
    s.SnapshotImage = nullptr;
    delete s.BrightLayer;
    s.BrightLayer = nullptr;
    delete s.ShadeBrush;
    s.ShadeBrush = nullptr;
    delete s.DimLayer;
    s.DimLayer = nullptr;
    delete s.WindowHook;
    s.WindowHook = nullptr;
    s.CurrentOperation = Operation::None;
    s.HitArea = Area::None;
    s.ResizeHandle = Area::None;
    s.SelectionRect = Rect{};
    s.ToolbarRect = Rect{};
}

}  // namespace ql
