// The overlay under Qt's scale factor (run with QT_SCALE_FACTOR set, on the offscreen platform with a
// 1200 x 900 screen): the canvas, the window's pixels, the window messages, the selection, its size
// text and the export are all in screen (device) pixels, one canvas pixel per screen pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "capture/capture_export.h"
#include "capture/capture_window.h"
#include "capture/core/overlay_state.h"
#include "capture/overlay_objects.h"
#include "capture/overlay_render.h"
#include "graphics/bmp_codec.h"
#include "graphics/window_subclass.h"
#include "state/app_state.h"
#include "tests/capture/overlay_test_support.h"
#include "tests/support/bmp_test_support.h"

namespace ql {
namespace {

std::vector<std::string> handed;
void Record(const CapturedPicture& picture) { handed.push_back(picture.path); }

class ScaledOverlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A screen whose size divides by every factor tested: Qt's logical sizes stay whole.
        config = std::filesystem::temp_directory_path() / ("scaled-overlay-" + std::to_string(::getpid()) + ".json");
        std::ofstream(config) << R"({"screens":[{"name":"scaled","x":0,"y":0,"width":1200,"height":900,)"
                                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
        qltest::TestApp();
        CreateOverlayObjects();
        SetCaptureReceiver(&Record);
    }
    static void TearDownTestSuite() {
        SetCaptureReceiver(nullptr);
        test::SetSnapshot({});
        test::SetPointer({});
        ReleaseOverlayObjects();
        std::filesystem::remove(config);
    }
    void SetUp() override {
        ResetOverlayState();
        handed.clear();
        dir_ = std::filesystem::temp_directory_path() / ("scaled-overlay-run-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        SetRunDirectory(dir_.string());
        dpr_ = QGuiApplication::primaryScreen()->devicePixelRatio();
        test::SetSnapshot([] { return test::MakeSnapshot(QSize(1200, 900)); });
        test::SetPointer([this] { return pointer_; });
    }
    void TearDown() override {
        CloseOverlay();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::filesystem::remove_all(dir_);
    }
    // An event at a place given in screen pixels: Qt hands widgets logical positions.
    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        pointer_ = Point{x, y};
        const QPointF logical(x / dpr_, y / dpr_);
        QMouseEvent e(type, logical, logical, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(CurrentCaptureWindow(), &e);
    }

    static std::filesystem::path config;
    std::filesystem::path dir_;
    qreal dpr_ = 1;
    Point pointer_;
};
std::filesystem::path ScaledOverlay::config;

TEST_F(ScaledOverlay, TheMonitorIsItsDevicePixels) {
    ASSERT_GT(dpr_, 1.0) << "run with QT_SCALE_FACTOR above 1";
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(qRound(1200 / dpr_), qRound(900 / dpr_)));
    const std::optional<Monitor> m = MonitorUnderPointer();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->deviceRect, QRect(0, 0, 1200, 900));
}

TEST_F(ScaledOverlay, DragShowsAndExportsScreenPixels) {
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    CaptureWindow* window = CurrentCaptureWindow();
    ASSERT_EQ(Overlay().WindowCanvas->DeviceContext()->size(), QSize(1200, 900));
    EXPECT_EQ(window->size(), QSize(qRound(1200 / dpr_), qRound(900 / dpr_)));

    Mouse(QEvent::MouseMove, 90, 90, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, 100, 100, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 300, 200, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 500, 300, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 500, 300, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Overlay().SelectionRect, (Rect{100, 100, 500, 300}));
    EXPECT_EQ(SelectionSizeText().toStdString(), "400 × 200");
    // The frame line on the canvas at the screen pixel dragged from.
    EXPECT_EQ(test::CanvasPixel(300, 100) & 0xFFFFFFu, 0x0000AEFFu);

    // The window paints the canvas one for one: rendered at the window's device pixel ratio, it equals
    // the canvas. (The offscreen platform keeps no device-pixel picture of its windows to grab; the
    // same on a real X server is in e2e_displays.sh.)
    Mouse(QEvent::MouseMove, 501, 301, Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendPostedEvents();
    QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage canvas = Overlay().WindowCanvas->DeviceContext()->convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), canvas.size());
    // The key hint shows over the canvas (in the window's own pixels); everywhere else it is the canvas.
    const QRectF hint = window->Hint()->geometry();
    const QRect hintPixels = QRectF(hint.topLeft() * dpr_, hint.size() * dpr_).toAlignedRect().adjusted(-1, -1, 1, 1);
    for (QImage* image : {&shown, &canvas}) {
        image->setDevicePixelRatio(1);  // painted in its own pixels
        QPainter(image).fillRect(hintPixels, Qt::black);
    }
    EXPECT_TRUE(shown == canvas);

    Mouse(QEvent::MouseButtonDblClick, 300, 200, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(IsCaptureWindowOpen());
    ASSERT_EQ(handed.size(), 1u);
    std::ifstream in(handed[0], std::ios::binary);
    const Picture32 pic = DecodeBmp32(Bytes(std::string(std::istreambuf_iterator<char>(in), {})));
    ASSERT_EQ(pic.width, 400);
    ASSERT_EQ(pic.height, 200);
    EXPECT_EQ(pic.pixels[0] & 0xFFFFFFu, test::SnapshotPixel(100, 100) & 0xFFFFFFu);
    EXPECT_EQ(pic.pixels[200 * 400 - 1] & 0xFFFFFFu, test::SnapshotPixel(499, 299) & 0xFFFFFFu);
    EXPECT_EQ(pic.pixels[100 * 400 + 333] & 0xFFFFFFu, test::SnapshotPixel(433, 200) & 0xFFFFFFu);
}

TEST_F(ScaledOverlay, WindowMessagesCarryScreenPixels) {
    QWidget target;
    target.resize(200, 100);
    WindowSubclass hook;
    std::vector<std::pair<int, int>> seen;
    hook.Install(&target, [&seen](QWidget*, uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
        if (message == WM_MOUSEMOVE) seen.emplace_back(PointParamX(lParam), PointParamY(lParam));
        return 0;
    });
    for (const QPoint device : {QPoint(0, 0), QPoint(3, 7), QPoint(301, 149)}) {
        const QPointF logical(device.x() / dpr_, device.y() / dpr_);
        QMouseEvent e(QEvent::MouseMove, logical, logical, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &e);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {3, 7}, {301, 149}}));
}

}  // namespace
}  // namespace ql
