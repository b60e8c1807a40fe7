// The X11 platform on a real X server (Xvfb): F7 taps, the RandR monitors (one screen split in two with
// `xrandr --setmonitor`), a monitor's snapshot against pixels put on the root window, the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture/platform/display_platform.h"

// After every Qt header: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace ql {
namespace {

// A pattern without repeats along a row or a column, so a snapshot one pixel off cannot match.
uint32_t PatternPixel(int x, int y) {
    const uint32_t r = uint32_t(x * 7 + y * 3) & 0xFF;
    const uint32_t g = uint32_t(x / 3 + y * 5) & 0xFF;
    const uint32_t b = uint32_t((x * 13) ^ (y * 11)) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

class X11PlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        platform = MakeX11Platform().release();
        ASSERT_NE(platform, nullptr);
        // A connection of the test's own, held to the end: an X server resets (and forgets the monitors
        // set here) when its last client goes.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    static void TearDownTestSuite() {
        delete platform;
        platform = nullptr;
    }
    static int Run(const std::string& command) { return std::system(command.c_str()); }

    static DisplayPlatform* platform;
    static Display* display;
};
DisplayPlatform* X11PlatformTest::platform = nullptr;
Display* X11PlatformTest::display = nullptr;

TEST_F(X11PlatformTest, ATapOfF7IsRememberedUntilTheNextQuery) {
    KeyStateSource& keys = *platform->keys;
    EXPECT_EQ(keys.F7State(), 0);  // the watcher listens from here on
    ASSERT_EQ(Run("xdotool key F7"), 0);
    // The key is up again at once; the press arrives as a raw event some time after the tool returns.
    int32_t seen = 0;
    for (int i = 0; i < 200 && seen == 0; ++i) {
        seen = keys.F7State();
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(seen, 0);
    EXPECT_EQ(seen & 0x8000, 0);   // not down any more: only the remembered press
    EXPECT_EQ(keys.F7State(), 0);  // taken by the query that saw it
    // Another key does not count.
    ASSERT_EQ(Run("xdotool key F6"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(keys.F7State(), 0);
}

// Whether another client (the test's own connection) can grab F7 with these modifiers now; it lets the
// grab go again at once.
int lastXError = 0;
int NoteXError(Display*, XErrorEvent* e) {
    lastXError = e->error_code;
    return 0;
}
bool OthersCanGrabF7(Display* d, unsigned int modifiers) {
    const KeyCode f7 = XKeysymToKeycode(d, XK_F7);
    XSync(d, False);
    lastXError = 0;
    auto* previous = XSetErrorHandler(&NoteXError);
    XGrabKey(d, f7, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const bool granted = lastXError == 0;
    if (granted) XUngrabKey(d, f7, modifiers, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(previous);
    return granted;
}

// Wanted, F7 is taken from every other program, whatever lock keys are on, and its presses still count;
// given back, others can have it. Held by another program already, wanting it says so and takes
// nothing.
TEST_F(X11PlatformTest, F7IsTakenFromOtherProgramsWhileWanted) {
    KeyStateSource& keys = *platform->keys;
    ASSERT_TRUE(OthersCanGrabF7(display, 0));
    EXPECT_TRUE(keys.Want(true).isEmpty());
    EXPECT_TRUE(keys.Want(true).isEmpty());  // again: nothing changes
    for (unsigned int m : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        EXPECT_FALSE(OthersCanGrabF7(display, m)) << m;
    EXPECT_EQ(keys.F7State(), 0);
    ASSERT_EQ(Run("xdotool key F7"), 0);
    int32_t seen = 0;
    for (int i = 0; i < 200 && seen == 0; ++i) {
        seen = keys.F7State();
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(seen, 0) << "a grabbed press still counts";
    EXPECT_TRUE(keys.Want(false).isEmpty());
    EXPECT_TRUE(OthersCanGrabF7(display, 0));
    EXPECT_TRUE(OthersCanGrabF7(display, LockMask));

    // Another program holds F7 (without locks): wanting it says so, and no combination stays taken.
    const KeyCode f7 = XKeysymToKeycode(display, XK_F7);
    XGrabKey(display, f7, 0, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    const QString refused = keys.Want(true);
    EXPECT_TRUE(refused.contains(QString::fromUtf8("另一个程序已经占用了F7键"))) << refused.toStdString();
    EXPECT_TRUE(OthersCanGrabF7(display, LockMask));
    XUngrabKey(display, f7, 0, DefaultRootWindow(display));
    XSync(display, False);
    EXPECT_TRUE(keys.Want(true).isEmpty());  // free again: taken
    EXPECT_TRUE(keys.Want(false).isEmpty());
}

TEST_F(X11PlatformTest, MonitorsAreTheRandRMonitorsInDevicePixels) {
    const std::vector<Monitor> one = platform->monitors->Monitors();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].deviceRect, QRect(0, 0, 1920, 1080));

    // Split in two, the primary one on the right ("*" marks it).
    ASSERT_EQ(Run("xrandr --setmonitor '*right' 700/185x1080/286+1220+0 screen"), 0);
    ASSERT_EQ(Run("xrandr --setmonitor left 1220/323x1080/286+0+0 none"), 0);
    const std::vector<Monitor> two = platform->monitors->Monitors();
    ASSERT_EQ(two.size(), 2u);
    const Monitor* left = nullptr;
    const Monitor* right = nullptr;
    for (const Monitor& m : two) (m.name == "left" ? left : right) = &m;
    ASSERT_TRUE(left && right);
    EXPECT_EQ(right->name, "right");
    EXPECT_EQ(left->deviceRect, QRect(0, 0, 1220, 1080));
    EXPECT_EQ(right->deviceRect, QRect(1220, 0, 700, 1080));
    EXPECT_TRUE(right->primary);
    EXPECT_FALSE(left->primary);

    // The monitor under a point; outside every monitor, the primary one.
    EXPECT_EQ(MonitorAt(two, QPoint(1219, 500))->name, "left");
    EXPECT_EQ(MonitorAt(two, QPoint(1220, 0))->name, "right");
    EXPECT_EQ(MonitorAt(two, QPoint(5000, 5000))->name, "right");
    EXPECT_EQ(MonitorAt(two, std::nullopt)->name, "right");

    ASSERT_EQ(Run("xrandr --delmonitor left && xrandr --delmonitor right"), 0);
    EXPECT_EQ(platform->monitors->Monitors().size(), 1u);
}

TEST_F(X11PlatformTest, SnapshotIsTheMonitorsOwnPixels) {
    // The pattern as the root window's background: it stays on screen whatever is shown above it.
    const int w = 1920, h = 1080;
    const int screen = DefaultScreen(display);
    ASSERT_EQ(DefaultDepth(display, screen), 24);
    Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), w, h, 24);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, nullptr, w, h, 32, 0);
    ASSERT_NE(image, nullptr);
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) XPutPixel(image, x, y, PatternPixel(x, y));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, w, h);
    XSetWindowBackgroundPixmap(display, DefaultRootWindow(display), pixmap);
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);

    const Monitor right{QStringLiteral("right"), QRect(1220, 40, 700, 1000), false};
    SnapshotResult result;
    bool called = false;
    platform->monitors->Snapshot(right, [&](SnapshotResult r) {
        result = std::move(r);
        called = true;
    });
    ASSERT_TRUE(called);  // X answers at once
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.image.size(), QSize(700, 1000));
    int wrong = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 700; ++x)
            if (result.image.pixel(x, y) != (0xFF000000u | PatternPixel(1220 + x, 40 + y))) ++wrong;
    EXPECT_EQ(wrong, 0);

    // A rectangle beyond the screen: a message, no picture.
    bool failed = false;
    platform->monitors->Snapshot(Monitor{QString(), QRect(1900, 0, 100, 100), false},
                                 [&](SnapshotResult r) { failed = !r.ok() && !r.error.isEmpty(); });
    EXPECT_TRUE(failed);

    XSetWindowBackground(display, DefaultRootWindow(display), BlackPixel(display, screen));
    XClearWindow(display, DefaultRootWindow(display));
    XFreeGC(display, gc);
    XDestroyImage(image);
    XFreePixmap(display, pixmap);
    XSync(display, False);
}

TEST_F(X11PlatformTest, PointerIsWhereTheServerPutsIt) {
    ASSERT_EQ(Run("xdotool mousemove 1234 567"), 0);
    EXPECT_EQ(platform->pointer->Position(), QPoint(1234, 567));
    ASSERT_EQ(Run("xdotool mousemove 0 1079"), 0);
    EXPECT_EQ(platform->pointer->Position(), QPoint(0, 1079));
}

}  // namespace
}  // namespace ql
