// The lifetime of the overlay's long-lived drawing objects: made empty at start-up, deleted at exit.
// They live here, beside the graphics classes they need, not in the widget-free core.
#pragma once

namespace ql {

// Start-up: the canvas, the snapshot image, the two layers, the shade brush and the window hook, empty.
void CreateOverlayObjects();
// Exit (ExitCleanup's overlay step): the snapshot freed and the objects destroyed in order.
void ReleaseOverlayObjects();

}  // namespace ql
