// MainWindow's HotkeyCheck and HotkeyTimer wired to the hotkey's decisions (app/hotkey.h) and to
// CaptureWindow.
#pragma once

class QAbstractButton;
class QTimer;

namespace ql {

// HotkeyCheck's clicks -> ToggleHotkey; HotkeyTimer's ticks -> PollHotkey, which opens CaptureWindow.
void ConnectHotkey(QAbstractButton* hotkeyCheck, QTimer* hotkeyTimer);

}  // namespace ql
