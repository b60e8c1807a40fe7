/*
 * Keeps the last confirmed capture region in the file at LastRegionPath() and repeats it from
 * there. RememberCaptureRegion writes that file after a capture; RepeatLastRegion reads it, takes
 * the snapshot again and reports any failure in the window's note, or on standard error once the
 * window is gone.
 */
#include "app/ui/repeat_region.h"

#include <QPointer>

#include <cstdio>

#include "app/ui/main_window.h"
#include "capture/capture_export.h"
#include "capture/last_region.h"

namespace ql {

void RepeatLastRegion(MainWindow& window) {
    const std::optional<CaptureRegion> region = LoadLastRegion(LastRegionPath());
    if (!region) {
        window.SetResultNote(
            QString::fromUtf8("无法重复上次的区域：还没有确认过截图（先按 F7 或运行 qinglan --capture 截取一次）。"));
        return;
    }
    // The snapshot may come later (a portal): the window may have gone by then.
    QPointer<MainWindow> target(&window);
    CaptureRegionAgain(*region, [target](const QString& why) {
        if (target)
            target->SetResultNote(why);
        else
            std::fprintf(stderr, "qinglan: %s\n", why.toUtf8().constData());
    });
}

void RememberCaptureRegion(const CapturedPicture& picture) {
    // An empty rectangle writes nothing, so a region kept earlier stays in the file.
    if (picture.region.rect.isEmpty()) return;
    std::string error;
    if (!SaveLastRegion(picture.region, LastRegionPath(), &error))
        std::fprintf(stderr, "qinglan: the captured region is not kept for a repeat: %s\n", error.c_str());
}

}  // namespace ql
