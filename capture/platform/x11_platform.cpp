// The X11 platform: monitors from RandR, the snapshot straight from the root window (device pixels,
// whatever Qt's scale factor), the pointer from the server and F7 from XInput2 raw key presses, grabbed
// while the hotkey is on.
#include <cstring>

#include "capture/platform/display_platform.h"
#include "capture/platform/x11_display.h"

namespace ql {
namespace {

class X11Monitors : public MonitorSource {
public:
    std::vector<Monitor> Monitors() override {
        std::vector<Monitor> out;
        for (const x11::MonitorRect& m : x11::Monitors())
            out.push_back(Monitor{QString::fromStdString(m.name), QRect(m.x, m.y, m.width, m.height), m.primary});
        return out;
    }

    // The server answers at once: `done` runs before this returns.
    void Snapshot(const Monitor& monitor, std::function<void(SnapshotResult)> done) override {
        const QRect r = monitor.deviceRect;
        std::vector<uint32_t> pixels;
        std::string error;
        SnapshotResult result;
        if (!x11::GrabRoot(r.x(), r.y(), r.width(), r.height(), pixels, error)) {
            result.error = QString::fromUtf8("无法截取屏幕：") + QString::fromStdString(error);
        } else {
            QImage image(r.width(), r.height(), QImage::Format_ARGB32);
            if (image.isNull()) {
                result.error = QString::fromUtf8("无法截取屏幕：内存不足");
            } else {
                for (int y = 0; y < r.height(); ++y)
                    std::memcpy(image.scanLine(y), &pixels[size_t(y) * size_t(r.width())], size_t(r.width()) * 4u);
                result.image = std::move(image);
            }
        }
        done(std::move(result));
    }
};

class X11Pointer : public PointerSource {
public:
    std::optional<QPoint> Position() override {
        int x = 0, y = 0;
        if (!x11::PointerPosition(x, y)) return std::nullopt;
        return QPoint(x, y);
    }
};

class X11Keys : public KeyStateSource {
public:
    int32_t F7State() override { return x11::F7State(); }

    // Ticked, F7 is taken from the other programs, so that it does not also act in the focused one;
    // unticked, it is given back.
    QString Want(bool on) override {
        if (x11::GrabF7(on)) return {};
        return QString::fromUtf8(
            "另一个程序已经占用了F7键：按下F7时由它先响应，截图识别不一定能打开。可以在那个程序里取消F7快捷键后"
            "重新勾选，或者在桌面的键盘设置里为命令 qinglan --capture 设置另一个快捷键。");
    }
};

}  // namespace

std::unique_ptr<DisplayPlatform> MakeX11Platform() {
    if (!x11::Available()) return nullptr;
    auto p = std::make_unique<DisplayPlatform>();
    p->name = "x11";
    p->monitors = std::make_unique<X11Monitors>();
    p->pointer = std::make_unique<X11Pointer>();
    p->keys = std::make_unique<X11Keys>();
    return p;
}

}  // namespace ql
