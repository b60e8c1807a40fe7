// The region of the last confirmed capture, kept for "repeat the last region": the monitor (by name
// and place) and the rectangle on it, in a small file of the user's config folder (0600), so that a
// later `qinglan --capture --last`, in this program or the next, takes the same pixels again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include "capture/platform/display_platform.h"

namespace ql {

struct CaptureRegion {
    Monitor monitor;  // as the window system named and placed it at the capture
    QRect rect;       // on that monitor, in its device pixels from its top-left corner
    friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

// $XDG_CONFIG_HOME/qinglan/last-region, by default ~/.config/qinglan/last-region (a relative
// XDG_CONFIG_HOME is ignored, as the XDG rules say); empty when neither is known.
std::string LastRegionPath();
std::string LastRegionPathFor(const char* xdgConfigHome, const char* home);

// The file's text, and back; nothing for a text that is not a whole region with pixels in it.
std::string FormatRegion(const CaptureRegion& region);
std::optional<CaptureRegion> ParseRegion(const std::string& text);

// Writes the file (its folder made 0700, the file 0600, replaced whole). False with `error` set when
// it cannot be written.
bool SaveLastRegion(const CaptureRegion& region, const std::string& path, std::string* error = nullptr);
// The region kept in the file; nothing when there is none (or the file is not one).
std::optional<CaptureRegion> LoadLastRegion(const std::string& path);

// The desktop's monitor that is the kept one now: the same name and place, else the same name (it may
// have moved), else an unnamed match by place; nothing when it is not there.
std::optional<Monitor> FindMonitor(const std::vector<Monitor>& monitors, const Monitor& kept);

}  // namespace ql
