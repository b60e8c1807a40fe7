// CaptureWindow: the frameless, topmost window over one monitor (the one under the pointer when the
// capture starts) in which a region of its frozen pixels is selected. Its opening (OpenOverlay), its closing, the overlay's long-lived objects,
// the window side of the overlay's host interface, and the wiring of the F7 hotkey.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "capture/overlay_ports.h"
#include "capture/platform/display_platform.h"

class QAbstractButton;
class QTimer;

namespace ql {

class CaptureWindow : public QWidget {
    Q_OBJECT
public:
    CaptureWindow();
    ~CaptureWindow() override;

protected:
    // Closed by the system (not through the overlay's own ways out): the window goes and its surfaces
    // are released as at any closing, without a hand-off; the next F7 opens a new overlay.
    void closeEvent(QCloseEvent* event) override;
};

// Asks the platform for a snapshot of the monitor under the pointer; with it, creates CaptureWindow,
// runs OpenOverlay and shows it modally without an owner (the window lives until FinishCapture closes
// it). Returns the window when it is open on return (the platform answered at once), else nullptr; a
// snapshot that fails ends the capture with the platform's message. With a window already open, or a
// snapshot on its way, it opens nothing and returns the open window (or nullptr).
CaptureWindow* OpenCaptureWindow();
CaptureWindow* CurrentCaptureWindow();  // nullptr when none is open
bool IsCaptureWindowOpen();              // also while the snapshot is on its way

// The sixteen steps of the opening: snapshot, place and size, cursor, topmost, canvas, the two layers,
// the dimmed first frame, the drag coordinates reset, the hook, the waiting messages. The window covers
// the monitor; canvas and layers have the monitor's size in device pixels, one pixel per screen pixel.
void OpenOverlay(CaptureWindow* window, const Monitor& monitor, const QImage& snapshot);
// The closing: both layers' surfaces and the canvas released, the window destroyed. The objects and
// the state stay for the next opening.
void CloseOverlay();

// The host through which the overlay's logic reaches the window, the drawing and the export.
OverlayHost& CaptureHost();

// Start-up: the overlay's objects, empty. Exit (ExitCleanup's overlay step): the snapshot freed and the
// objects destroyed in order.
// (CreateOverlayObjects and ReleaseOverlayObjects are declared in capture/overlay_state.h.)

// HotkeyCheck's clicks -> ToggleHotkey; HotkeyTimer's ticks -> PollHotkey, which opens CaptureWindow.
void ConnectHotkey(QAbstractButton* hotkeyCheck, QTimer* hotkeyTimer);

}  // namespace ql
