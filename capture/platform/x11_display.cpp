#include "capture/platform/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ql::x11 {
namespace {

// The connection and what was learnt about the server when it opened. It lives until process exit,
// when the connection closes with the process: closing it at static destruction would run Xlib's I/O
// error path (which calls exit() again) when the X server has gone first.
class Connection {
public:
    static Connection& Get() {
        static Connection* c = new Connection();
        return *c;
    }

    Display* display() const { return display_; }
    bool randrMonitors() const { return randrMonitors_; }
    KeyCode f7() const { return f7_; }
    bool& grabbing() { return grabbing_; }

    int32_t F7State() {
        if (display_ == nullptr || f7_ == 0) return 0;
        bool pressed = false;
        if (raw_ || grabbing_) {
            while (XPending(display_) > 0) {
                XEvent ev;
                XNextEvent(display_, &ev);
                // While F7 is grabbed its presses come to this connection as key events.
                if (ev.type == KeyPress && ev.xkey.keycode == f7_) pressed = true;
                XGenericEventCookie* cookie = &ev.xcookie;
                if (cookie->type == GenericEvent && cookie->extension == xiOpcode_ && XGetEventData(display_, cookie)) {
                    if (cookie->evtype == XI_RawKeyPress) {
                        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                        if (raw->detail == f7_) pressed = true;
                    }
                    XFreeEventData(display_, cookie);
                }
            }
        }
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        const bool down = (keys[f7_ / 8] >> (f7_ % 8)) & 1;
        // As on Windows: the high bit for "down now", the low bit for "pressed since the last query".
        return (down ? 0x8000 : 0) | (pressed ? 1 : 0);
    }

private:
    Connection() {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') return;
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        f7_ = XKeysymToKeycode(display_, XK_F7);
        int event = 0, error = 0;
        if (XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
            int major = 2, minor = 0;
            if (XIQueryVersion(display_, &major, &minor) == Success) {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XIEventMask mask;
                mask.deviceid = XIAllMasterDevices;
                mask.mask_len = sizeof(bits);
                mask.mask = bits;
                XISetMask(bits, XI_RawKeyPress);
                XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
                XFlush(display_);
                raw_ = true;
            }
        }
        int rrEvent = 0, rrError = 0, rrMajor = 0, rrMinor = 0;
        if (XRRQueryExtension(display_, &rrEvent, &rrError) && XRRQueryVersion(display_, &rrMajor, &rrMinor))
            randrMonitors_ = rrMajor > 1 || (rrMajor == 1 && rrMinor >= 5);
    }

    Display* display_ = nullptr;
    bool grabbing_ = false;  // F7 grabbed on the root window
    KeyCode f7_ = 0;
    int xiOpcode_ = 0;
    bool raw_ = false;
    bool randrMonitors_ = false;
};

// Xlib reports a failed request through a process-wide handler whose default ends the process. Around
// our own requests a handler that only notes the error stands in, and the previous one (the toolkit's)
// comes back after.
int lastError = 0;
int NoteError(Display*, XErrorEvent* e) {
    lastError = e->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display_(d) {
        XSync(display_, False);
        lastError = 0;
        previous_ = XSetErrorHandler(&NoteError);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    int Error() {
        XSync(display_, False);
        return lastError;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Where a mask's lowest bit sits and how wide it is, to spread a channel to 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
};
Channel ChannelOf(unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1u) == 0) ++c.shift;
    while (((mask >> (c.shift + c.bits)) & 1u) != 0) ++c.bits;
    return c;
}
uint32_t Scale8(unsigned long pixel, const Channel& c) {
    if (c.bits == 0) return 0;
    const uint32_t v = uint32_t((pixel >> c.shift) & ((1ul << c.bits) - 1));
    return c.bits >= 8 ? v >> (c.bits - 8) : (v * 255u) / ((1u << c.bits) - 1);
}

}  // namespace

bool Available() { return Connection::Get().display() != nullptr; }

std::vector<MonitorRect> Monitors() {
    std::vector<MonitorRect> out;
    Connection& c = Connection::Get();
    Display* d = c.display();
    if (d == nullptr) return out;
    const Window root = DefaultRootWindow(d);
    if (c.randrMonitors()) {
        int n = 0;
        XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n);
        for (int i = 0; m != nullptr && i < n; ++i) {
            if (m[i].width <= 0 || m[i].height <= 0) continue;
            MonitorRect r;
            if (char* name = XGetAtomName(d, m[i].name)) {
                r.name = name;
                XFree(name);
            }
            r.x = m[i].x;
            r.y = m[i].y;
            r.width = m[i].width;
            r.height = m[i].height;
            r.primary = m[i].primary != 0;
            out.push_back(r);
        }
        if (m != nullptr) XRRFreeMonitors(m);
    }
    if (out.empty()) {
        MonitorRect whole;
        whole.width = DisplayWidth(d, DefaultScreen(d));
        whole.height = DisplayHeight(d, DefaultScreen(d));
        whole.primary = true;
        out.push_back(whole);
    }
    return out;
}

bool GrabRoot(int x, int y, int width, int height, std::vector<uint32_t>& pixels, std::string& error) {
    pixels.clear();
    Display* d = Connection::Get().display();
    if (d == nullptr) {
        error = "no X server";
        return false;
    }
    const int screen = DefaultScreen(d);
    const int rootW = DisplayWidth(d, screen);
    const int rootH = DisplayHeight(d, screen);
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > rootW - width || y > rootH - height) {
        error = "the rectangle " + std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                "+" + std::to_string(y) + " is not inside the screen (" + std::to_string(rootW) + "x" +
                std::to_string(rootH) + ")";
        return false;
    }
    XImage* image = nullptr;
    {
        ErrorTrap trap(d);
        image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (trap.Error() != 0 && image != nullptr) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (image == nullptr) {
        error = "the X server did not hand out the screen's pixels";
        return false;
    }
    pixels.resize(size_t(width) * size_t(height));
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000ul &&
                        image->green_mask == 0x00FF00ul && image->blue_mask == 0x0000FFul &&
                        image->byte_order == LSBFirst;
    if (direct) {
        // The common case: 8 bits a channel in the machine's own order; only the pad byte is set.
        for (int row = 0; row < height; ++row) {
            const auto* src =
                reinterpret_cast<const uint32_t*>(image->data + size_t(row) * size_t(image->bytes_per_line));
            uint32_t* dst = &pixels[size_t(row) * size_t(width)];
            for (int col = 0; col < width; ++col) dst[col] = src[col] | 0xFF000000u;
        }
    } else {
        const Channel r = ChannelOf(image->red_mask), g = ChannelOf(image->green_mask), b = ChannelOf(image->blue_mask);
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                const unsigned long p = XGetPixel(image, col, row);
                pixels[size_t(row) * size_t(width) + size_t(col)] =
                    0xFF000000u | (Scale8(p, r) << 16) | (Scale8(p, g) << 8) | Scale8(p, b);
            }
    }
    XDestroyImage(image);
    return true;
}

bool PointerPosition(int& x, int& y) {
    Display* d = Connection::Get().display();
    if (d == nullptr) return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) == True;
}

int32_t F7State() { return Connection::Get().F7State(); }

bool XembedTrayPresent() {
    Display* d = Connection::Get().display();
    if (d == nullptr) return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

namespace {

// The modifier bit a lock key's keysym is mapped to; 0 when it is not mapped.
unsigned int ModifierOf(Display* d, KeySym lock) {
    const KeyCode code = XKeysymToKeycode(d, lock);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (map == nullptr) return 0;
    unsigned int mask = 0;
    for (int m = 0; m < 8 && mask == 0; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == code) {
                mask = 1u << m;
                break;
            }
    XFreeModifiermap(map);
    return mask;
}

// Every combination of the lock modifiers: a grab names its modifiers exactly, and a lock that is on
// would otherwise let F7 through.
std::vector<unsigned int> LockCombinations(Display* d) {
    unsigned int locks = 0;
    for (unsigned int lock : {unsigned(LockMask), ModifierOf(d, XK_Num_Lock), ModifierOf(d, XK_Scroll_Lock)})
        locks |= lock;
    std::vector<unsigned int> out;
    // Every subset of the lock bits.
    for (unsigned int m = locks;; m = (m - 1) & locks) {
        out.push_back(m);
        if (m == 0) break;
    }
    return out;
}

}  // namespace

bool GrabF7(bool take) {
    Connection& c = Connection::Get();
    Display* d = c.display();
    if (d == nullptr || c.f7() == 0) return true;
    const Window root = DefaultRootWindow(d);
    const std::vector<unsigned int> combinations = LockCombinations(d);
    if (!take) {
        if (c.grabbing()) {
            for (unsigned int m : combinations) XUngrabKey(d, c.f7(), m, root);
            XSync(d, False);
            c.grabbing() = false;
        }
        return true;
    }
    if (c.grabbing()) return true;
    int error = 0;
    {
        // Another client's grab of the same key and modifiers is refused with BadAccess, reported
        // asynchronously: the trap's sync collects it.
        ErrorTrap trap(d);
        for (unsigned int m : combinations) XGrabKey(d, c.f7(), m, root, False, GrabModeAsync, GrabModeAsync);
        error = trap.Error();
    }
    if (error == 0) {
        c.grabbing() = true;
        return true;
    }
    {
        // What was granted goes back; ungrabbing a combination never granted changes nothing.
        ErrorTrap trap(d);
        for (unsigned int m : combinations) XUngrabKey(d, c.f7(), m, root);
    }
    return false;
}

}  // namespace ql::x11
