// MainWindow's HotkeyCheck and HotkeyTimer wired to the hotkey's decisions (app/hotkey.h) and to
// CaptureWindow.
#pragma once

#include "capture/core/overlay_state.h"

class QAbstractButton;
class QTimer;

namespace ql {

// HotkeyCheck's clicks -> ToggleHotkey; HotkeyTimer's ticks -> PollHotkey, which opens CaptureWindow.
void ConnectHotkey(QAbstractButton* hotkeyCheck, QTimer* hotkeyTimer);

// Opens CaptureWindow, as F7 and `qinglan --capture` do; a snapshot that cannot be taken is told in a
// message box. `then`: what follows the recognition of what it confirms.
void StartCapture(AfterCapture then = AfterCapture::Recognize);

}  // namespace ql
