// The Xlib side of the X11 platform, kept apart from every Qt header: Xlib's macros (None, Bool,
// Status, KeyPress) clash with Qt's names. One connection of our own, apart from the toolkit's, opened
// at first use and left to process exit; window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql::x11 {

// True when an X server can be reached through DISPLAY.
bool Available();

struct MonitorRect {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// The RandR monitors of the default screen (user-defined ones, `xrandr --setmonitor`, included); the
// whole root window as one monitor where RandR has no monitors to tell.
std::vector<MonitorRect> Monitors();

// The root window's pixels in the rectangle, row after row, as 0xFFRRGGBB. False with a reason when
// the rectangle is not inside the root window or the server refuses.
bool GrabRoot(int x, int y, int width, int height, std::vector<uint32_t>& pixels, std::string& error);

// The pointer on the root window; false when it is on another screen of the display or unknown.
bool PointerPosition(int& x, int& y);

// True when an Xembed tray shows on the default screen: a program owns its tray selection
// (_NET_SYSTEM_TRAY_S<n>). False without a server.
bool XembedTrayPresent();

// F7: 0x8000 while down now, 1 when pressed since the previous call (XInput2 raw key presses on the
// root window, seen whatever window has the focus, and the presses a grab of F7 brings), 0 without a
// server.
int32_t F7State();

// Takes F7 from the other programs (a passive grab on the root window, with every combination of the
// lock keys Caps Lock, Num Lock and Scroll Lock), or gives it back. Taken, a press of F7 reaches only this
// program. False when another program holds F7 already: then nothing stays grabbed. Without a server, and
// for giving back, true.
bool GrabF7(bool take);

}  // namespace ql::x11
