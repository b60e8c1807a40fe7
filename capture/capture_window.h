// CaptureWindow: the frameless, topmost window over one monitor (the one under the pointer when the
// capture starts) in which a region of its frozen pixels is selected. Its opening (OpenOverlay), its
// closing and the window side of the overlay's host interface. The long-lived objects are
// capture/overlay_objects.h; the F7 hotkey that opens the window is wired in app/ui/hotkey_wiring.h.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "capture/core/overlay_ports.h"
#include "capture/platform/display_platform.h"

class QLabel;

namespace ql {

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    CaptureWindow();
    ~CaptureWindow() override;

    // The one-line hint of the keys, above the picture (never part of it): at the top of the window, or
    // at its bottom while the pointer is near the top.
    QLabel* Hint() const { return hint_; }
    void PlaceHint(const QPoint& pointer);

protected:
    // Closed by the system (not through the overlay's own ways out): the window goes and its surfaces
    // are released as at any closing, without a hand-off; the next F7 opens a new overlay.
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* hint_ = nullptr;
};

// Asks the platform for a snapshot of the monitor under the pointer; with it, creates CaptureWindow,
// runs OpenOverlay and shows it modally without an owner (the window lives until a way out closes
// it). Returns the window when it is open on return (the platform answered at once), else nullptr; a
// snapshot that fails ends the capture: `onFailure` gets the platform's message for the user (without
// it, the message goes to standard error). With a window already open, or a snapshot on its way, it
// opens nothing and returns the open window (or nullptr). `then`: what follows every confirmation of this
// opening (unless its key asks for more).
CaptureWindow* OpenCaptureWindow(std::function<void(const QString&)> onFailure = {},
                                 AfterCapture then = AfterCapture::Recognize);
CaptureWindow* CurrentCaptureWindow();  // nullptr when none is open
// The monitor the open (or last opened) overlay covers.
Monitor CurrentOverlayMonitor();
bool IsCaptureWindowOpen();  // also while the snapshot is on its way

// The sixteen steps of the opening: snapshot, place and size, cursor, topmost, canvas, the two layers,
// the dimmed first frame, the drag coordinates reset, the hook, the waiting messages. The window covers
// the monitor; canvas and layers have the monitor's size in device pixels, one pixel per screen pixel.
void OpenOverlay(CaptureWindow* window, const Monitor& monitor, const QImage& snapshot);
// The closing: both layers' surfaces and the canvas released, the window destroyed. The objects and
// the state stay for the next opening.
void CloseOverlay();

// The host through which the overlay's logic reaches the window, the drawing and the export.
OverlayHost& CaptureHost();

}  // namespace ql
