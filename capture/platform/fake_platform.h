// A platform made of functions, for tests and benchmarks: they install it through the same seam as the
// real ones (InstallPlatform) and say where the snapshot, the pointer and F7 come from.
#pragma once

#include <utility>

#include "capture/platform/display_platform.h"

namespace ql {

struct FakePlatformParts {
    // Empty: Qt's screens as monitors.
    std::function<std::vector<Monitor>()> monitors;
    // Empty: the snapshot fails with a message. The monitor asked for is passed in.
    std::function<SnapshotResult(const Monitor&)> snapshot;
    // Empty: no position (the caller falls back on Qt's cursor).
    std::function<std::optional<QPoint>()> pointer;
    // Empty: F7 never pressed.
    std::function<int32_t()> f7;
};

inline std::unique_ptr<DisplayPlatform> MakeFakePlatform(FakePlatformParts parts) {
    struct FakeMonitors : MonitorSource {
        FakePlatformParts* p;
        std::vector<Monitor> Monitors() override { return p->monitors ? p->monitors() : MonitorsFromQtScreens(); }
        void Snapshot(const Monitor& m, std::function<void(SnapshotResult)> done) override {
            SnapshotResult r;
            if (p->snapshot)
                r = p->snapshot(m);
            else
                r.error = QStringLiteral("no snapshot in this test");
            done(std::move(r));
        }
    };
    struct Pointer : PointerSource {
        FakePlatformParts* p;
        std::optional<QPoint> Position() override { return p->pointer ? p->pointer() : std::nullopt; }
    };
    struct Keys : KeyStateSource {
        FakePlatformParts* p;
        int32_t F7State() override { return p->f7 ? p->f7() : 0; }
    };
    // The parts live as long as the platform: held by a small owner beside the three sources.
    struct Owned : DisplayPlatform {
        FakePlatformParts parts;
    };
    auto platform = std::make_unique<Owned>();
    platform->parts = std::move(parts);
    platform->name = "fake";
    auto m = std::make_unique<FakeMonitors>();
    m->p = &platform->parts;
    auto ptr = std::make_unique<Pointer>();
    ptr->p = &platform->parts;
    auto k = std::make_unique<Keys>();
    k->p = &platform->parts;
    platform->monitors = std::move(m);
    platform->pointer = std::move(ptr);
    platform->keys = std::move(k);
    return platform;
}

// Installs a fake platform for the lifetime of the object, then the previous one again.
class ScopedFakePlatform {
public:
    explicit ScopedFakePlatform(FakePlatformParts parts)
        : previous_(InstallPlatform(MakeFakePlatform(std::move(parts)))) {}
    ~ScopedFakePlatform() { InstallPlatform(std::move(previous_)); }
    ScopedFakePlatform(const ScopedFakePlatform&) = delete;
    ScopedFakePlatform& operator=(const ScopedFakePlatform&) = delete;

private:
    std::unique_ptr<DisplayPlatform> previous_;
};

}  // namespace ql
