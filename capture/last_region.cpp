/*
 * Saves and restores the last capture region as a small key=value text file in the user's config
 * folder. FormatRegion writes three lines (monitor-name, monitor, region), each rectangle as
 * "x,y,w,h", and ParseRegion reads them back in any order. SaveLastRegion writes that text through
 * MakePrivateFolder and ReplaceFileContent, and LoadLastRegion reads the file and parses it.
 * FindMonitor then matches the kept monitor against the current desktop's list.
 */
#include "capture/last_region.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/data_folder.h"

namespace ql {
namespace {

std::string RectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
           std::to_string(r.height());
}

// Accepts exactly four decimal integers joined by commas, with nothing after the last one. Each
// must lie within ±1000000, so the int casts cannot overflow, and width and height must be
// positive. For example, "10,20,300,200" gives QRect(10,20,300,200), while "10,20,0,5" and "1,2,3"
// give nothing.
std::optional<QRect> ParseRect(const std::string& text) {
    long v[4];
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        v[i] = std::strtol(p, &end, 10);
        if (end == p || v[i] < -1000000 || v[i] > 1000000) return std::nullopt;
        if (i < 3 && *end != ',') return std::nullopt;
        if (i == 3 && *end != '\0') return std::nullopt;
        // Steps over the comma; after the fourth number the loop ends before p is read again.
        p = end + 1;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
}

}  // namespace

// A relative value of either variable is skipped. Trailing slashes are trimmed but a lone "/" is
// kept, so XDG_CONFIG_HOME "/cfg//" gives "/cfg/qinglan/last-region". An empty result means no
// folder is known.
std::string LastRegionPathFor(const char* xdgConfigHome, const char* home) {
    std::string base;
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (home != nullptr && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return std::string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/qinglan/last-region";
}

std::string LastRegionPath() { return LastRegionPathFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

std::string FormatRegion(const CaptureRegion& region) {
    return "monitor-name=" + region.monitor.name.toStdString() + "\nmonitor=" + RectText(region.monitor.deviceRect) +
           "\nregion=" + RectText(region.rect) + "\n";
}

std::optional<CaptureRegion> ParseRegion(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::optional<QString> name;
    std::optional<QRect> monitor, rect;
    // Splits at the first '=', so a monitor name may itself contain '='. Lines without one and
    // unknown keys are ignored, and a repeated key keeps its last value. A malformed rectangle
    // resets its key to nothing, which fails the whole parse.
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "monitor-name")
            name = QString::fromStdString(value);
        else if (key == "monitor")
            monitor = ParseRect(value);
        else if (key == "region")
            rect = ParseRect(value);
    }
    if (!name || !monitor || !rect) return std::nullopt;
    CaptureRegion region;
    region.monitor.name = *name;
    region.monitor.deviceRect = *monitor;
    region.rect = *rect;
    return region;
}

bool SaveLastRegion(const CaptureRegion& region, const std::string& path, std::string* error) {
    int e = 0;
    const std::string folder = std::filesystem::path(path).parent_path().native();
    // The empty path is tested first, so neither helper runs without one; e holds the errno of
    // whichever helper failed.
    if (path.empty() || !MakePrivateFolder(folder, &e) || !ReplaceFileContent(path, FormatRegion(region), &e)) {
        if (error)
            *error = path.empty() ? std::string("no config folder (neither XDG_CONFIG_HOME nor HOME is set)")
                                  : path + ": " + std::strerror(e);
        return false;
    }
    return true;
}

std::optional<CaptureRegion> LoadLastRegion(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // Reads at most 4096 bytes, and gcount trims the buffer to what arrived. A longer file is
    // parsed from its first 4096 bytes only.
    text.resize(4096);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return ParseRegion(text);
}

std::optional<Monitor> FindMonitor(const std::vector<Monitor>& monitors, const Monitor& kept) {
    // An unnamed kept monitor skips both name passes and can only match by place.
    if (!kept.name.isEmpty()) {
        for (const Monitor& m : monitors)
            if (m.name == kept.name && m.deviceRect == kept.deviceRect) return m;
        for (const Monitor& m : monitors)
            if (m.name == kept.name) return m;
    }
    // Matching by place alone is allowed only when one side has no name, so a differently named
    // monitor at the same rectangle is never taken.
    for (const Monitor& m : monitors)
        if (m.deviceRect == kept.deviceRect && (kept.name.isEmpty() || m.name.isEmpty())) return m;
    return std::nullopt;
}

}  // namespace ql
