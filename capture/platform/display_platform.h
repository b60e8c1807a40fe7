// What the capture needs from the window system, behind three small interfaces: the monitors and a
// snapshot of one of them, the pointer's position, and F7's system-wide state. One implementation per
// window system (X11 here; "none" when there is no display) is chosen at start-up; tests install their
// own through the same seam.
//
// Every position and size here is in device pixels, the screen's own pixels, whatever Qt's scale
// factor (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS): one snapshot pixel is one screen pixel.
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class QScreen;

namespace ql {

// One monitor of the desktop. deviceRect is its place on the desktop; its origin need not be 0,0.
struct Monitor {
    QString name;  // as the window system names it (RandR monitor, output); may be empty
    QRect deviceRect;
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// How a snapshot ended: the monitor's pixels at its native resolution (deviceRect's size), or, when
// it could not be taken, a message for the user (the image is null then).
struct SnapshotResult {
    QImage image;
    QString error;
    bool ok() const { return !image.isNull(); }
};

class MonitorSource {
public:
    virtual ~MonitorSource() = default;
    // The desktop's monitors, the primary one marked; empty when the window system shows none.
    virtual std::vector<Monitor> Monitors() = 0;
    // Takes the monitor's pixels. `done` runs exactly once, on the window thread: before Snapshot
    // returns where the window system answers at once, later where it answers asynchronously.
    virtual void Snapshot(const Monitor& monitor, std::function<void(SnapshotResult)> done) = 0;
};

class PointerSource {
public:
    virtual ~PointerSource() = default;
    // Where the pointer is on the desktop; nothing when the window system does not tell a client
    // (the caller then falls back on what Qt knows from its own windows' events).
    virtual std::optional<QPoint> Position() = 0;
};

class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    // F7 as the hotkey poll asks for it: 0x8000 while down now, 1 when pressed since the previous
    // query (a tap shorter than the poll still counts), 0 when neither.
    virtual int32_t F7State() = 0;
    // "启用快捷键截图" was ticked (on) or unticked. Where the desktop must be asked for the key (a
    // portal), it is bound or released here. Returns a message for the user when the key cannot be had
    // on this desktop, empty when it can or when nothing needs asking.
    virtual QString Want(bool /*on*/) { return {}; }
};

struct DisplayPlatform {
    virtual ~DisplayPlatform() = default;
    std::string name;  // "x11", "none", ...
    std::unique_ptr<MonitorSource> monitors;
    std::unique_ptr<PointerSource> pointer;
    std::unique_ptr<KeyStateSource> keys;
    // Where the window system does not let a program place its windows (Wayland), the overlay is shown
    // full screen on the monitor's screen instead of being placed over it.
    bool overlayFullScreen = false;
};

// The platform in use. When none has been installed, the one ChooseDisplayPlatform picks is installed
// on first use.
DisplayPlatform& Platform();
// Installs `platform` (start-up, tests) and returns the one it replaces (maybe null). A null argument
// goes back to choosing on next use.
std::unique_ptr<DisplayPlatform> InstallPlatform(std::unique_ptr<DisplayPlatform> platform);

// By the Qt platform plugin in use (QGuiApplication must exist): Wayland in a Wayland session (see
// InWaylandSession), X11 for "xcb" when the X server can be
// reached, otherwise "none".
std::unique_ptr<DisplayPlatform> ChooseDisplayPlatform();
std::unique_ptr<DisplayPlatform> MakeX11Platform();
// Wayland, native or through XWayland: the desktop's screenshot and GlobalShortcuts portals.
std::unique_ptr<DisplayPlatform> MakeWaylandPlatform();
// Whether the program runs in a Wayland session: Qt's wayland plugin, or an X11 one served by XWayland.
bool InWaylandSession();  // null when no X server can be reached
// No display: the monitors as Qt knows them, no snapshot (it fails with a message), no pointer, F7
// never pressed.
std::unique_ptr<DisplayPlatform> MakeNonePlatform();

// ---- Helpers over the platform and Qt's screens ----

// One query of F7 through the platform in use, for the hotkey poll (see KeyStateSource::F7State).
int32_t AsyncF7State();

// The monitor that holds the point; else the primary one; else the first; nothing when there are none.
std::optional<Monitor> MonitorAt(const std::vector<Monitor>& monitors, std::optional<QPoint> point);
// A point in Qt's logical desktop coordinates (QCursor::pos, an event's global position) in device
// pixels, through the screen that holds it.
QPoint DevicePointFromLogical(const QPointF& logical);
// The pointer on the desktop in device pixels: from the platform, else from Qt's cursor.
QPoint PointerOnDesktop();
// The monitor under the pointer now (see MonitorAt); when the platform knows no monitor, Qt's screen
// under the cursor or its primary screen.
std::optional<Monitor> MonitorUnderPointer();

// Qt's screens as monitors (device rectangles), for platforms that learn their monitors from Qt.
std::vector<Monitor> MonitorsFromQtScreens();
// The device rectangle of a Qt screen: Qt keeps each screen's origin in device pixels and scales only
// its size.
QRect DeviceRectOf(const QScreen* screen);
// The Qt screen showing the monitor: by name, else the one whose device rectangle holds its centre.
QScreen* ScreenForMonitor(const Monitor& monitor);

}  // namespace ql
