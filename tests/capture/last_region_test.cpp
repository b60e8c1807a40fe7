// The kept region of the last capture: where it is kept, its file, and which monitor it is found on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capture/last_region.h"

namespace ql {
namespace {

// LastRegionPathFor uses an absolute XDG config folder, dropping its trailing slash, and otherwise
// falls back to home's .config; with no home, or a relative one, it returns an empty path.
TEST(LastRegionPath, InTheUsersConfigFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string path;
    } cases[] = {
        {"/x/config", "/home/u", "/x/config/qinglan/last-region"},
        {"/x/config/", "/home/u", "/x/config/qinglan/last-region"},
        {nullptr, "/home/u", "/home/u/.config/qinglan/last-region"},
        {"", "/home/u", "/home/u/.config/qinglan/last-region"},
        {"relative/config", "/home/u", "/home/u/.config/qinglan/last-region"},  // ignored, as XDG says
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    // A null xdg is printed as "(null)" because streaming a null char pointer is undefined.
    for (const Case& c : cases) EXPECT_EQ(LastRegionPathFor(c.xdg, c.home), c.path) << (c.xdg ? c.xdg : "(null)");
}

// The round trip must keep a non-ASCII monitor name and a negative monitor left edge; an empty
// name must survive as well.
TEST(LastRegionFile, KeepsTheRegionAndRefusesWhatIsNotOne) {
    CaptureRegion region{Monitor{QString::fromUtf8("DP-1 左"), QRect(-1920, 0, 1920, 1080), false},
                         QRect(15, 27, 640, 193)};
    const std::optional<CaptureRegion> back = ParseRegion(FormatRegion(region));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, region);
    const CaptureRegion unnamed{Monitor{QString(), QRect(0, 0, 800, 600), false}, QRect(0, 0, 1, 1)};
    EXPECT_EQ(ParseRegion(FormatRegion(unnamed)), unnamed);

    // Each text below lacks a line, has a zero-width region, has three numbers instead of four,
    // has trailing junk after a number, or has a non-numeric monitor, and must be refused.
    for (const char* text : {"", "monitor=0,0,800,600\nregion=0,0,10,10\n",  // no name line
                             "monitor-name=a\nmonitor=0,0,800,600\n",        // no region
                             "monitor-name=a\nmonitor=0,0,800,600\nregion=0,0,0,10\n",
                             "monitor-name=a\nmonitor=0,0,800,600\nregion=0,0,10\n",
                             "monitor-name=a\nmonitor=0,0,800,600\nregion=0,0,10,10x\n",
                             "monitor-name=a\nmonitor=zero\nregion=0,0,10,10\n"})
        EXPECT_FALSE(ParseRegion(text).has_value()) << text;
}

TEST(LastRegionFile, IsTheUsersAlone) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("last-region-" + std::to_string(::getpid()));
    // Leftovers from an earlier run would make the first load find a region.
    std::filesystem::remove_all(dir);
    const std::string path = (dir / "config/qinglan/last-region").string();
    // A missing file loads as no region, not as an error.
    EXPECT_FALSE(LoadLastRegion(path).has_value());  // none kept yet

    const CaptureRegion region{Monitor{QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080), true}, QRect(5, 6, 7, 8)};
    std::string error;
    // Saving must create the missing config/qinglan folders itself, as the later stat of that
    // folder shows.
    ASSERT_TRUE(SaveLastRegion(region, path, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "config/qinglan").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::optional<CaptureRegion> back = LoadLastRegion(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rect, region.rect);
    EXPECT_EQ(back->monitor.name, region.monitor.name);
    EXPECT_EQ(back->monitor.deviceRect, region.monitor.deviceRect);

    // A file that cannot be made: its folder is a file.
    std::ofstream(dir / "blocked") << "x";
    // A plain file where a folder is needed makes saving fail, and the error must name the
    // blocking path.
    EXPECT_FALSE(SaveLastRegion(region, (dir / "blocked/qinglan/last-region").string(), &error));
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
    EXPECT_FALSE(SaveLastRegion(region, "", &error));
    std::filesystem::remove_all(dir);
}

// A kept monitor matches by name and place, then by name alone when it moved; it matches by place
// only when it has no name, so another name on a known place finds nothing.
TEST(FindMonitor, ByNameAndPlaceThenNameThenPlace) {
    const Monitor left{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), true};
    const Monitor right{QStringLiteral("DP-2"), QRect(1920, 0, 1280, 1024), false};
    const Monitor unnamed{QString(), QRect(0, 0, 800, 600), false};
    const std::vector<Monitor> desktop = {left, right};
    struct Case {
        Monitor kept;
        std::vector<Monitor> monitors;
        std::optional<Monitor> found;
    } cases[] = {
        {right, desktop, right},
        {Monitor{QStringLiteral("DP-2"), QRect(3000, 0, 1280, 1024), false}, desktop, right},      // it moved
        {Monitor{QStringLiteral("DP-9"), QRect(0, 0, 1920, 1080), false}, desktop, std::nullopt},  // another's place
        {Monitor{QString(), QRect(1920, 0, 1280, 1024), false}, desktop, right},
        {unnamed, {unnamed}, unnamed},
        {left, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FindMonitor(c.monitors, c.kept), c.found) << c.kept.name.toStdString();
}

}  // namespace
}  // namespace ql
