// Whether an X selection has an owner: the tests' readiness check for programs that announce themselves
// by taking one (an Xembed tray takes _NET_SYSTEM_TRAY_S0 once it can embed icons).
// Usage: qinglan-selection-owner SELECTION; exits 0 when it has an owner, 1 when not, 2 without a display.
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "qinglan-selection-owner: no display\n");
        return 2;
    }
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, argv[1], False));
    XCloseDisplay(display);
    return owner != None ? 0 : 1;
}
