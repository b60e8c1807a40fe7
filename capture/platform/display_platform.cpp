/*
 * Picks and holds the display platform (Wayland, X11 or none) and answers pointer and monitor
 * questions through it, falling back to Qt's screens where the platform gives nothing. Platform()
 * makes the chosen platform on first use and keeps it in a function-local static, and
 * InstallPlatform swaps another one in. Monitor rectangles keep Qt's logical top-left but scale
 * width and height by the device pixel ratio. Logical points are likewise scaled to device pixels
 * about their screen's origin.
 */
#include "capture/platform/display_platform.h"

#include <cmath>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace ql {
namespace {

std::unique_ptr<DisplayPlatform>& Installed() {
    static std::unique_ptr<DisplayPlatform> platform;
    return platform;
}

}  // namespace

DisplayPlatform& Platform() {
    std::unique_ptr<DisplayPlatform>& p = Installed();
    if (!p) p = ChooseDisplayPlatform();
    return *p;
}

// The previous platform is null if Platform() was never called. Installing a null platform makes
// the next Platform() choose one again.
std::unique_ptr<DisplayPlatform> InstallPlatform(std::unique_ptr<DisplayPlatform> platform) {
    std::unique_ptr<DisplayPlatform> previous = std::move(Installed());
    Installed() = std::move(platform);
    return previous;
}

bool InWaylandSession() {
    const QString plugin = QGuiApplication::platformName();
    if (plugin.startsWith(QLatin1String("wayland"))) return true;
    // Any other plugin, such as offscreen, counts as neither Wayland nor X11.
    if (plugin != QLatin1String("xcb")) return false;
    // An X11 client of XWayland: the X server sees only X clients' windows, not the desktop.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

std::unique_ptr<DisplayPlatform> ChooseDisplayPlatform() {
    if (InWaylandSession()) return MakeWaylandPlatform();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A null X11 platform falls through to the none platform.
        if (std::unique_ptr<DisplayPlatform> x11 = MakeX11Platform()) return x11;
    }
    return MakeNonePlatform();
}

int32_t AsyncF7State() {
    DisplayPlatform& p = Platform();
    // 0 when the platform has no key reader.
    return p.keys ? p.keys->F7State() : 0;
}

// Returns the first monitor containing the point, else the first one marked primary, else the
// first in the list. It gives nothing only for an empty list.
std::optional<Monitor> MonitorAt(const std::vector<Monitor>& monitors, std::optional<QPoint> point) {
    if (monitors.empty()) return std::nullopt;
    if (point) {
        for (const Monitor& m : monitors)
            if (m.deviceRect.contains(*point)) return m;
    }
    for (const Monitor& m : monitors)
        if (m.primary) return m;
    return monitors.front();
}

QRect DeviceRectOf(const QScreen* screen) {
    if (screen == nullptr) return QRect();
    const QRect g = screen->geometry();
    const qreal dpr = screen->devicePixelRatio();
    // For example, a 1920x1080 geometry at ratio 1.5 gives 2880x1620 at the same top-left.
    return QRect(g.topLeft(), QSize(int(std::lround(g.width() * dpr)), int(std::lround(g.height() * dpr))));
}

std::vector<Monitor> MonitorsFromQtScreens() {
    std::vector<Monitor> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        out.push_back(Monitor{s->name(), DeviceRectOf(s), s == primary});
    return out;
}

QScreen* ScreenForMonitor(const Monitor& monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!monitor.name.isEmpty()) {
        for (QScreen* s : screens)
            if (s->name() == monitor.name) return s;
    }
    // Without a name match, takes the screen whose device rectangle holds the monitor's centre,
    // else the primary screen, which may be null.
    const QPoint centre = monitor.deviceRect.center();
    for (QScreen* s : screens)
        if (DeviceRectOf(s).contains(centre)) return s;
    return QGuiApplication::primaryScreen();
}

QPoint DevicePointFromLogical(const QPointF& logical) {
    QScreen* screen = QGuiApplication::screenAt(logical.toPoint());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return logical.toPoint();
    const QPointF origin = screen->geometry().topLeft();
    const QPointF device = origin + (logical - origin) * screen->devicePixelRatio();
    // For example, with origin (1920,0), ratio 2 and logical (1930.5,10), this gives (1941,20).
    // The 1e-6 keeps a value landing just under a whole number from flooring one pixel short.
    return QPoint(int(std::floor(device.x() + 1e-6)), int(std::floor(device.y() + 1e-6)));
}

QPoint PointerOnDesktop() {
    DisplayPlatform& p = Platform();
    if (p.pointer) {
        // The platform's position wins; Qt's cursor is used only when the platform has no pointer
        // or it reports nothing.
        if (const std::optional<QPoint> pos = p.pointer->Position()) return *pos;
    }
    return DevicePointFromLogical(QCursor::pos());
}

std::optional<Monitor> MonitorUnderPointer() {
    DisplayPlatform& p = Platform();
    const std::optional<QPoint> pointer = PointerOnDesktop();
    std::vector<Monitor> monitors = p.monitors ? p.monitors->Monitors() : std::vector<Monitor>();
    // Any non-empty platform list is used, even when no pointer position is known.
    if (!monitors.empty()) return MonitorAt(monitors, pointer);
    // Nothing from the platform: Qt's screen under its cursor.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return Monitor{screen->name(), DeviceRectOf(screen), screen == QGuiApplication::primaryScreen()};
}

}  // namespace ql
