// What the drawing routines keep from one frame to the next while CaptureWindow is open: the dimmed
// base, the decoded snapshot, where the canvas changed, and the magnifier's last place and colour text.
// Each opening makes them (OpenOverlay) and its closing drops them (CloseOverlay), so nothing kept in
// one opening reaches the next, and nothing has to be told to forget.
#pragma once

#include <QImage>
#include <QRegion>
#include <QString>

#include "capture/core/overlay_ports.h"
#include "graphics/graphics_objects.h"

namespace ql {

struct RenderCaches {
    QImage dimmed;         // the canvas after the dimmed base's two blends
    ImageObject snapshot;  // CaptureSnapshot decoded
    bool snapshotDecoded = false;
    QString colourText;
    Point magnifierPlace;
    // Where the canvas may differ from the dimmed base, and what changed since the last present. Both
    // start as "everything": the canvas's content is not known until the base has been drawn whole.
    QRegion drawnOverBase = Everything();
    QRegion changed = Everything();
    static QRegion Everything() { return QRegion(0, 0, 1 << 20, 1 << 20); }
};

// The caches of one opening; while the object lives the drawing routines keep theirs in it.
class OpeningCaches {
public:
    OpeningCaches();
    ~OpeningCaches();
    OpeningCaches(const OpeningCaches&) = delete;
    OpeningCaches& operator=(const OpeningCaches&) = delete;

private:
    RenderCaches caches_;
};

// The open overlay's caches; nullptr outside an opening. Window thread only.
RenderCaches* OpenRenderCaches();

}  // namespace ql
