// No display to capture from: the monitors as Qt knows them, a snapshot that fails with a message, no
// pointer and F7 never pressed.
#include "capture/platform/display_platform.h"

namespace ql {
namespace {

class NoMonitors : public MonitorSource {
public:
    std::vector<Monitor> Monitors() override { return MonitorsFromQtScreens(); }
    void Snapshot(const Monitor&, std::function<void(SnapshotResult)> done) override {
        SnapshotResult r;
        r.error = QString::fromUtf8("无法截取屏幕：没有可以截取的显示器（程序没有连接到 X 服务器）。");
        done(std::move(r));
    }
};

class NoPointer : public PointerSource {
public:
    std::optional<QPoint> Position() override { return std::nullopt; }
};

class NoKeys : public KeyStateSource {
public:
    int32_t F7State() override { return 0; }
};

}  // namespace

std::unique_ptr<DisplayPlatform> MakeNonePlatform() {
    auto p = std::make_unique<DisplayPlatform>();
    p->name = "none";
    p->monitors = std::make_unique<NoMonitors>();
    p->pointer = std::make_unique<NoPointer>();
    p->keys = std::make_unique<NoKeys>();
    return p;
}

}  // namespace ql
