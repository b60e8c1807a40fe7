// The Wayland platform. A Wayland client sees neither the screen's pixels nor the keyboard outside its
// own windows, nor where the pointer is: the snapshot comes from the desktop's screenshot portal, F7
// from its GlobalShortcuts portal where it has one, and the monitors from Qt's screens. Chosen too
// under XWayland, where X11 grabs see only the program's own windows.
#include <QGuiApplication>
#include <QRect>

#include "capture/platform/display_platform.h"
#include "capture/platform/portal_client.h"

namespace ql {
namespace {

// The bounding box of every monitor: the desktop the portal photographs.
QRect DesktopRect(const std::vector<Monitor>& monitors) {
    QRect all;
    for (const Monitor& m : monitors) all = all.united(m.deviceRect);
    return all;
}

class PortalMonitors : public MonitorSource {
public:
    std::vector<Monitor> Monitors() override { return MonitorsFromQtScreens(); }

    // Answered before returning: the portal's request is waited for with a limit (its permission
    // dialog may be up), while the window thread keeps processing events.
    void Snapshot(const Monitor& monitor, std::function<void(SnapshotResult)> done) override {
        SnapshotResult result;
        QString why;
        const QImage desktop = PortalScreenshot(&why);
        if (desktop.isNull()) {
            result.error = QString::fromUtf8("无法截取屏幕：") + why;
            done(std::move(result));
            return;
        }
        result.image = CutToMonitor(desktop, monitor, Monitors());
        if (result.image.isNull()) result.error = QString::fromUtf8("无法截取屏幕：桌面的截图与显示器的位置对不上。");
        done(std::move(result));
    }

    // The portal hands over the whole desktop. Where its picture has the desktop's size in device
    // pixels the monitor is cut out as it is; a picture of another scale is cut at that scale and
    // brought to the monitor's native size.
    static QImage CutToMonitor(const QImage& desktop, const Monitor& monitor, const std::vector<Monitor>& all) {
        if (desktop.size() == monitor.deviceRect.size() && all.size() <= 1)
            return desktop.convertToFormat(QImage::Format_ARGB32);
        const QRect box = DesktopRect(all.empty() ? std::vector<Monitor>{monitor} : all);
        if (box.isEmpty()) return {};
        const double sx = double(desktop.width()) / box.width();
        const double sy = double(desktop.height()) / box.height();
        const QRect rel = monitor.deviceRect.translated(-box.topLeft());
        const QRect src(int(rel.x() * sx + 0.5), int(rel.y() * sy + 0.5), int(rel.width() * sx + 0.5),
                        int(rel.height() * sy + 0.5));
        if (!desktop.rect().contains(src)) return {};
        QImage cut = desktop.copy(src).convertToFormat(QImage::Format_ARGB32);
        if (cut.size() != monitor.deviceRect.size())
            cut = cut.scaled(monitor.deviceRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return cut;
    }
};

// F7 through the GlobalShortcuts portal: bound while the user wants the hotkey; each activation the
// desktop delivers counts as "pressed since the previous query".
class PortalKeys : public KeyStateSource {
public:
    int32_t F7State() override { return shortcut_ != nullptr && shortcut_->TakeActivation() ? 1 : 0; }

    QString Want(bool on) override {
        if (!on) {
            shortcut_.reset();
            return {};
        }
        if (shortcut_ != nullptr) return {};
        const QString instead = QString::fromUtf8(
            "也可以在桌面的键盘设置里为命令 qinglan --capture 设置一个快捷键（例如F7），按下它即可截图识别。");
        if (!PortalShortcut::Offered())
            return QString::fromUtf8(
                "这个桌面（Wayland）不让程序直接读取F7键，也没有提供全局快捷键服务。请在桌面的键盘设置里为命令 "
                "qinglan --capture 设置一个快捷键（例如F7），按下它即可截图识别。");
        auto shortcut = std::make_unique<PortalShortcut>();
        QString why;
        if (!shortcut->Bind(&why))
            return QString::fromUtf8("桌面没有设置F7快捷键（") + why + QString::fromUtf8("）。") + instead;
        shortcut_ = std::move(shortcut);
        return {};
    }

private:
    std::unique_ptr<PortalShortcut> shortcut_;
};

class NoPointer : public PointerSource {
public:
    std::optional<QPoint> Position() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<DisplayPlatform> MakeWaylandPlatform() {
    auto p = std::make_unique<DisplayPlatform>();
    p->name = "wayland";
    p->monitors = std::make_unique<PortalMonitors>();
    p->pointer = std::make_unique<NoPointer>();
    p->keys = std::make_unique<PortalKeys>();
    p->overlayFullScreen = true;
    return p;
}

}  // namespace ql
