// The end of a capture on real widgets (offscreen): the region to the clipboard, the file under
// imgtemp, the closing of the window and the hand-off, also driven by the window's own mouse events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>

#include "app/history.h"
#include "capture/capture_export.h"
#include "capture/capture_window.h"
#include "capture/core/overlay_state.h"
#include "capture/overlay_objects.h"
#include "graphics/bmp_codec.h"
#include "graphics/graphics_objects.h"
#include "overlay_test_support.h"
#include "state/app_state.h"
#include "state/dialogs.h"
#include "tests/support/bmp_test_support.h"
#include "tests/support/recording_dialogs.h"

namespace ql {
namespace {

std::vector<CapturedPicture>& HandedOn() {
    static std::vector<CapturedPicture> v;
    return v;
}
void Record(const CapturedPicture& picture) { HandedOn().push_back(picture); }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

QImage TestPicture(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(10 * x, 20 * y, 200));
    return img;
}

TEST(CanvasToBmp, TopLeftPixelsBottomRowFirst) {
    QImage canvas(4, 3, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) canvas.setPixel(x, y, qRgb(x, y, 7));
    const Bytes bmp = CanvasToBmp(&canvas, 2, 2);
    ASSERT_EQ(bmp.size(), 70u);
    const Picture32 back = DecodeBmp32(bmp);
    ASSERT_EQ(back.width, 2);
    ASSERT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels[0], qRgb(0, 0, 7));
    EXPECT_EQ(back.pixels[3], qRgb(1, 1, 7));
    // Beyond the surface: zero bytes, the size fields as asked.
    const Bytes wide = CanvasToBmp(&canvas, 5, 1);
    ASSERT_EQ(wide.size(), 54u + 20u);
    EXPECT_EQ(DecodeBmp32(wide).pixels[4], 0u);
}

// The capture file as it was made before the region was cut out of the canvas directly: the whole
// canvas as a BMP, the rectangle drawn from it into a transparent bitmap and encoded, that decoded onto
// the clipboard, and the clipboard's bitmap as a CF_DIB block turned into a file.
Bytes ByWayOfTheClipboard(const QImage& canvas, int left, int top, int width, int height) {
    const Bytes screen = CanvasToBmp(&canvas, canvas.width(), canvas.height());
    BitmapObject target;
    target.CreateBlank(width, height, PixelFormat32bppARGB);
    Surface surface;
    surface.FromImage(target);
    BitmapObject source;
    source.LoadFromBytes(screen, false);
    surface.DrawImagePart(source, 0, 0, float(width), float(height), float(left), float(top), float(width),
                          float(height));
    surface.Release();
    const Bytes region = target.SaveToBytes(source.RawFormat());
    return DibBlockToBmp(ClipboardDibFromImage(DecodeBmp(region)));
}

TEST(CropRegion, GivesTheFileTheClipboardsBitmapGave) {
    // Premultiplied pixels, some not opaque: only their colour bytes count.
    QImage canvas(6, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) canvas.setPixel(x, y, qRgba(20 * x, 30 * y, 7 + x * y, x == 2 ? 0xC0 : 0xFF));
    struct Case {
        int left, top, width, height;
    } cases[] = {
        {1, 1, 2, 2},   {0, 0, 6, 4},  // inside, the whole canvas
        {4, 2, 4, 3},                  // beyond the right and bottom edges
        {-2, -1, 3, 3},                // beyond the left and top edges
        {-1, -1, 8, 6}, {7, 5, 2, 2},  // around it, wholly outside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const QImage region = CropRegion(&canvas, c.left, c.top, c.width, c.height);
        ASSERT_EQ(region.size(), QSize(c.width, c.height));
        EXPECT_EQ(region.format(), QImage::Format_RGB32);
        EXPECT_EQ(CanvasToBmp(&region, c.width, c.height),
                  ByWayOfTheClipboard(canvas, c.left, c.top, c.width, c.height));
    }
    const QImage inner = CropRegion(&canvas, 1, 1, 2, 2);
    EXPECT_EQ(inner.pixel(0, 0), qRgb(20, 30, 8));
    EXPECT_EQ(CropRegion(&canvas, 5, 3, 2, 1).pixel(1, 0), qRgb(0, 0, 0));  // outside: opaque black
    EXPECT_TRUE(CropRegion(&canvas, 0, 0, 0, 5).isNull());
    EXPECT_TRUE(CropRegion(&canvas, 0, 0, 5, -1).isNull());
}

class ExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qltest::TestApp();
        CreateOverlayObjects();
        test::SetSnapshot([] { return test::MakeSnapshot(test::ScreenSize()); });
        SetCaptureReceiver(&Record);
    }
    static void TearDownTestSuite() {
        SetCaptureReceiver(nullptr);
        test::SetSnapshot({});
        test::SetPointer({});
        ReleaseOverlayObjects();
    }
    void SetUp() override {
        ResetOverlayState();
        HandedOn().clear();
        dir_ = std::filesystem::temp_directory_path() / ("capture-export-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);  // a fresh run directory: no imgtemp yet
        SetRunDirectory(dir_.string());
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);  // never the real user's folder
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        CloseOverlay();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::filesystem::remove_all(dir_);
    }
    // The one file handed on, read back: the bytes handed on with it.
    Bytes HandedFile() {
        EXPECT_EQ(HandedOn().size(), 1u);
        if (HandedOn().empty()) return Bytes();
        const Bytes file = ReadFile(HandedOn()[0].path);
        EXPECT_EQ(file, HandedOn()[0].bytes);
        return file;
    }
    static void SelectThreeByTwo() {
        Overlay().HasSelection = 1;
        Overlay().SelectionRect = Rect{0, 0, 3, 2};
    }
    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
        pointer_ = Point{x, y};
        QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(CurrentCaptureWindow(), &e);
    }
    std::filesystem::path dir_;
    Point pointer_;
};

TEST_F(ExportTest, ConfirmingPutsTheRegionOnTheClipboardAndInTheFile) {
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    Overlay().HasSelection = 1;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    ConfirmSelection();

    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_EQ(Overlay().WindowCanvas->DeviceContext(), nullptr);  // the canvas is released
    ASSERT_EQ(HandedOn().size(), 1u);
    const int32_t id = HandedOn()[0].id;
    EXPECT_EQ(id, Overlay().CaptureId);
    EXPECT_GE(id, 50000);
    EXPECT_LE(id, 1000000);
    EXPECT_EQ(HandedOn()[0].path, dir_.string() + "/imgtemp/" + std::to_string(id) + ".png");

    const Bytes file = HandedFile();
    EXPECT_EQ(file.data().substr(0, 2), "BM");
    const Picture32 pic = DecodeBmp32(file);
    ASSERT_EQ(pic.width, 30);
    ASSERT_EQ(pic.height, 40);
    for (const QPoint p : {QPoint(0, 0), QPoint(29, 0), QPoint(0, 39), QPoint(17, 23)})
        EXPECT_EQ(pic.pixels[size_t(p.y()) * 30 + size_t(p.x())] & 0xFFFFFFu,
                  test::SnapshotPixel(10 + p.x(), 20 + p.y()) & 0xFFFFFFu);

    // Pasting gives the region too.
    const QImage pasted = QGuiApplication::clipboard()->image();
    ASSERT_EQ(pasted.size(), QSize(30, 40));
    EXPECT_EQ(pasted.pixel(5, 6) & 0xFFFFFFu, test::SnapshotPixel(15, 26) & 0xFFFFFFu);
    // The file is what a BMP made from the clipboard's bitmap holds.
    EXPECT_EQ(file, DibBlockToBmp(ClipboardDibFromImage(pasted)));
    // The selection stays for the next opening.
    EXPECT_EQ(Overlay().SelectionRect, (Rect{10, 20, 40, 60}));
    EXPECT_EQ(Overlay().HasSelection, 1);
}

// What follows the recognition goes with the picture: the key's (T, Shift+T) where it asks for more, else
// what the overlay was opened for (`qinglan --capture --translate`, `--translate-picture`).
TEST_F(ExportTest, WhatFollowsTheRecognitionGoesWithThePicture) {
    using A = AfterCapture;
    struct Case {
        A opened, key, handed;
    };
    const Case cases[] = {
        {A::Recognize, A::Recognize, A::Recognize},
        {A::Recognize, A::Translate, A::Translate},
        {A::Recognize, A::TranslatePicture, A::TranslatePicture},
        {A::Translate, A::Recognize, A::Translate},
        {A::Translate, A::TranslatePicture, A::TranslatePicture},
        {A::TranslatePicture, A::Recognize, A::TranslatePicture},
        {A::TranslatePicture, A::Translate, A::Translate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.opened) << " " << int(c.key));
        HandedOn().clear();
        ASSERT_NE(OpenCaptureWindow({}, c.opened), nullptr);
        SelectThreeByTwo();
        ConfirmSelection(c.key);
        ASSERT_EQ(HandedOn().size(), 1u);
        EXPECT_EQ(HandedOn()[0].then, c.handed);
    }
}

// A confirmed capture says where it was taken; taking that region again, without the overlay, hands on
// the same pixels; a region that cannot be had again is said and nothing is handed on.
TEST_F(ExportTest, TheConfirmedRegionIsTakenAgainWithoutTheOverlay) {
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    Overlay().HasSelection = 1;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    ConfirmSelection();
    ASSERT_EQ(HandedOn().size(), 1u);
    const CaptureRegion region = HandedOn()[0].region;
    const std::optional<Monitor> shown = MonitorUnderPointer();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(region.monitor, *shown);
    EXPECT_EQ(region.rect, QRect(10, 20, 30, 40));

    std::vector<QString> failures;
    const auto fail = [&failures](const QString& why) { failures.push_back(why); };
    CaptureRegionAgain(region, fail);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(IsCaptureWindowOpen());
    ASSERT_EQ(HandedOn().size(), 2u);
    EXPECT_EQ(HandedOn()[1].bytes, HandedOn()[0].bytes);
    EXPECT_NE(HandedOn()[1].id, 0);
    EXPECT_EQ(HandedOn()[1].region, region);
    EXPECT_EQ(ReadFile(HandedOn()[1].path), HandedOn()[0].bytes);

    CaptureRegion gone = region;
    gone.monitor.name = QStringLiteral("no-such-monitor");
    gone.monitor.deviceRect.translate(100000, 0);
    CaptureRegion beyond = region;
    beyond.rect.moveLeft(shown->deviceRect.width() - 5);
    CaptureRegionAgain(gone, fail);
    CaptureRegionAgain(beyond, fail);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("no-such-monitor"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].contains(QString::fromUtf8("超出"))) << failures[1].toStdString();
    EXPECT_EQ(HandedOn().size(), 2u);
}

// Cancelling changes nothing: no file, no hand-off, the clipboard as it was (a picture, or text).
TEST_F(ExportTest, CancellingChangesNothing) {
    QGuiApplication::clipboard()->setImage(TestPicture(3, 2));
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    Overlay().HasSelection = 1;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    CancelCapture();
    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "imgtemp"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(3, 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    CancelCapture();
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("just text"));
    EXPECT_EQ(Overlay().SelectionRect, (Rect{10, 20, 40, 60}));  // remembered for the next opening
}

// Ctrl+C: the region on the clipboard, the overlay closed, nothing written or recognised.
TEST_F(ExportTest, CopyingPutsTheRegionOnTheClipboardOnly) {
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    Overlay().HasSelection = 1;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    CopySelection();
    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "imgtemp"));
    const QImage pasted = QGuiApplication::clipboard()->image();
    ASSERT_EQ(pasted.size(), QSize(30, 40));
    EXPECT_EQ(pasted.pixel(5, 6) & 0xFFFFFFu, test::SnapshotPixel(15, 26) & 0xFFFFFFu);
}

// A selection without a pixel (a click that drew nothing) is neither confirmed nor copied: the overlay
// stays open and the clipboard keeps what it held.
TEST_F(ExportTest, NothingSelectedIsNeitherConfirmedNorCopied) {
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    for (const Rect r : {Rect{}, Rect{50, 50, 50, 90}, Rect{50, 50, 90, 50}}) {
        Overlay().HasSelection = 1;
        Overlay().SelectionRect = r;
        ConfirmSelection();
        CopySelection();
        EXPECT_TRUE(IsCaptureWindowOpen());
    }
    Overlay().HasSelection = 0;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    ConfirmSelection();
    EXPECT_TRUE(IsCaptureWindowOpen());
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "imgtemp"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ExportTest, DrawingAndDoubleClickingInTheWindowCapturesTheRegion) {
    test::SetPointer([this] { return pointer_; });
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    CaptureWindow* first = CurrentCaptureWindow();
    EXPECT_EQ(OpenCaptureWindow(), first);  // a second opening while open gives the same window
    Mouse(QEvent::MouseMove, 40, 40, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, 50, 50, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 100, 90, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, 150, 120, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 150, 120, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Overlay().HasSelection, 1);
    EXPECT_EQ(Overlay().SelectionRect, (Rect{50, 50, 150, 120}));
    // The frame shows on the canvas before the confirmation, and the window shows the canvas: only the
    // changed parts are painted again after each message, the rest was painted before.
    EXPECT_EQ(test::CanvasPixel(100, 50) & 0xFFFFFFu, 0x0000AEFFu);
    Mouse(QEvent::MouseMove, 151, 121, Qt::NoButton, Qt::NoButton);
    QCoreApplication::sendPostedEvents();
    {
        CaptureWindow* w = CurrentCaptureWindow();
        QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QImage canvas = Overlay().WindowCanvas->DeviceContext()->convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), canvas.size());
        // The key hint shows over the canvas; everywhere else the window shows the canvas.
        ASSERT_TRUE(w->Hint()->isVisible());
        for (QImage* image : {&shown, &canvas}) QPainter(image).fillRect(w->Hint()->geometry(), Qt::black);
        EXPECT_TRUE(shown == canvas);
    }
    Mouse(QEvent::MouseButtonDblClick, 150, 120, Qt::LeftButton, Qt::LeftButton);

    EXPECT_FALSE(IsCaptureWindowOpen());
    const Picture32 pic = DecodeBmp32(HandedFile());
    ASSERT_EQ(pic.width, 100);
    ASSERT_EQ(pic.height, 70);
    EXPECT_EQ(pic.pixels[0] & 0xFFFFFFu, test::SnapshotPixel(50, 50) & 0xFFFFFFu);
    EXPECT_EQ(pic.pixels[70 * 100 - 1] & 0xFFFFFFu, test::SnapshotPixel(149, 119) & 0xFFFFFFu);
}

// On a busy machine the pointer has moved on when a message is handled: the press, the movement and
// the release each count where they happened, wherever the pointer is now.
TEST_F(ExportTest, ADragCountsWhereEachMessageSaysThePointerWas) {
    test::SetPointer([] { return Point{700, 500}; });
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 70), QPointF(60, 70), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &press);
    EXPECT_EQ(Overlay().AnchorX, 60);
    EXPECT_EQ(Overlay().AnchorY, 70);
    for (const QPointF p : {QPointF(100, 90), QPointF(160, 150)}) {
        QMouseEvent move(QEvent::MouseMove, p, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(CurrentCaptureWindow(), &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(160, 150), QPointF(160, 150), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &release);
    EXPECT_EQ(Overlay().SelectionRect, (Rect{60, 70, 160, 150}));
    // Inside the selection by its message (the pointer, at 700, 500, is outside it): a move.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 100), QPointF(100, 100), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &hover);
    EXPECT_EQ(Overlay().CurrentOperation, Operation::Move);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &twice);
    EXPECT_FALSE(IsCaptureWindowOpen());
    const Picture32 pic = DecodeBmp32(HandedFile());
    EXPECT_EQ(pic.width, 100);
    EXPECT_EQ(pic.height, 80);
}

// The run directory's name is the file system's bytes, whatever they are: the capture is written there
// and handed on under that very path.
TEST_F(ExportTest, ARunDirectoryOfAnyNameKeepsItsBytes) {
    const std::string names[] = {
        "caf\u00e9", "Stra\u00dfe", "\ud55c\uad6d\uc5b4", "emoji-\U0001F600", "no\u00a0break", "raw-\xff\xfe",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HandedOn().clear();
        const std::filesystem::path run = dir_ / name;
        std::filesystem::create_directories(run);
        SetRunDirectory(run.native());
        ASSERT_NE(OpenCaptureWindow(), nullptr);
        SelectThreeByTwo();
        ConfirmSelection();
        ASSERT_EQ(HandedOn().size(), 1u);
        EXPECT_EQ(HandedOn()[0].path, run.native() + "/imgtemp/" + std::to_string(HandedOn()[0].id) + ".png");
        EXPECT_EQ(DecodeBmp32(HandedFile()).width, 3);
    }
}

// Where the run directory cannot be written (here it lies under a file), captures go to the user's data
// folder; where they cannot be written anywhere, nothing is uploaded and a message says why.
TEST_F(ExportTest, CapturesGoWhereTheyCanBeWrittenOrAreNotUploaded) {
    ScopedRecordingDialogs dialogs;
    ASSERT_TRUE(std::ofstream(dir_ / "a-file") << "x");
    SetRunDirectory((dir_ / "a-file/run").native());
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    SelectThreeByTwo();
    ConfirmSelection();
    ASSERT_EQ(HandedOn().size(), 1u);
    EXPECT_EQ(HandedOn()[0].path,
              (dir_ / "xdg/qinglan/imgtemp").native() + "/" + std::to_string(HandedOn()[0].id) + ".png");
    EXPECT_EQ(DecodeBmp32(HandedFile()).width, 3);
    EXPECT_TRUE(dialogs.messages.empty());

    struct Case {
        const char* what;
        std::filesystem::path run;
        std::filesystem::path xdg;
        rlim_t sizeLimit;  // the soft limit only: the hard one could not be raised again
    } cases[] = {
        {"no folder can be made", dir_ / "a-file/run", dir_ / "a-file/xdg", RLIM_INFINITY},
        // A writable run directory that refuses the file all the same (full disk, file-size limit).
        {"over the file-size limit", dir_, dir_ / "xdg", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandedOn().clear();
        dialogs.Clear();
        SetRunDirectory(c.run.native());
        ::setenv("XDG_DATA_HOME", c.xdg.c_str(), 1);
        ASSERT_NE(OpenCaptureWindow(), nullptr);
        SelectThreeByTwo();  // 78 bytes as a BMP
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        IgnoreFileSizeSignal();
        rlimit limit = saved;
        limit.rlim_cur = std::min(c.sizeLimit, saved.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        ConfirmSelection();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, SIG_DFL);

        EXPECT_FALSE(IsCaptureWindowOpen());
        EXPECT_TRUE(HandedOn().empty()) << "nothing to upload";
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.contains("截图无法保存")) << dialogs.messages[0].text.utf8();
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
        // No partial picture and no temporary file anywhere.
        for (const auto& folder : {dir_ / "imgtemp", dir_ / "xdg/qinglan/imgtemp"}) {
            EXPECT_FALSE(std::filesystem::exists(folder / (std::to_string(Overlay().CaptureId) + ".png")));
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                EXPECT_EQ(e.path().filename().native().find(".png."), std::string::npos) << "left behind: " << e.path();
        }
    }
}

// Whatever the umask, captures are the user's alone: imgtemp 0700, the files 0600, and the user's data
// folder, where the run directory cannot be written, 0700. An imgtemp an earlier version left open is
// closed.
TEST_F(ExportTest, CapturesArePrivateWhateverTheUmask) {
    ASSERT_TRUE(std::ofstream(dir_ / "a-file") << "x");
    const auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0777777;
    };
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        for (const bool runWritable : {true, false}) {
            SCOPED_TRACE(std::to_string(mask) + (runWritable ? " run directory" : " data folder"));
            std::filesystem::remove_all(dir_ / "run");
            std::filesystem::remove_all(dir_ / "xdg");
            std::filesystem::create_directories(dir_ / "run");
            SetRunDirectory((runWritable ? dir_ / "run" : dir_ / "a-file/run").native());
            const std::filesystem::path data = runWritable ? dir_ / "run" : dir_ / "xdg/qinglan";
            const mode_t saved = ::umask(mask);
            for (int capture = 0; capture < 2; ++capture) {
                HandedOn().clear();
                ASSERT_NE(OpenCaptureWindow(), nullptr);
                SelectThreeByTwo();
                ConfirmSelection();
                ASSERT_EQ(HandedOn().size(), 1u);
                EXPECT_EQ(std::filesystem::path(HandedOn()[0].path).parent_path(), data / "imgtemp");
                EXPECT_EQ(modeOf(HandedOn()[0].path), 0600u);
                EXPECT_EQ(modeOf(data / "imgtemp"), 0700u);
                if (!runWritable) EXPECT_EQ(modeOf(data), 0700u);
                ::chmod((data / "imgtemp").c_str(), 0755);  // as an earlier version made it
            }
            ::umask(saved);
        }
    }
}

// imgtemp keeps the newest 200 captures: a new one removes the oldest beyond them, by time of change
// (ids are random, so their order says nothing), and leaves every other file alone.
TEST_F(ExportTest, ImgtempKeepsTheNewestCaptures) {
    const std::filesystem::path imgtemp = dir_ / "imgtemp";
    std::filesystem::create_directories(imgtemp);
    constexpr int kOld = 205;
    const auto name = [](int i) { return std::to_string(900000 - 7 * i) + ".png"; };  // older: larger ids
    for (int i = 0; i < kOld; ++i) {
        ASSERT_TRUE(std::ofstream(imgtemp / name(i)) << "BM");
        // Capture i is i hours old.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600 * (i + 1), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (imgtemp / name(i)).c_str(), times, 0), 0);
    }
    for (const char* other : {"notes.txt", "12.png.bak", "x.png"}) ASSERT_TRUE(std::ofstream(imgtemp / other) << "x");
    std::filesystem::create_directories(imgtemp / "123.png");  // a folder of that name

    ASSERT_NE(OpenCaptureWindow(), nullptr);
    SelectThreeByTwo();
    ConfirmSelection();
    ASSERT_EQ(HandedOn().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(HandedOn()[0].path));
    // The new one and the 199 newest of the others; the 6 oldest are gone.
    for (int i = 0; i < kOld; ++i)
        EXPECT_EQ(std::filesystem::exists(imgtemp / name(i)), i < static_cast<int>(kKeptCaptures) - 1) << name(i);
    for (const char* other : {"notes.txt", "12.png.bak", "x.png", "123.png"})
        EXPECT_TRUE(std::filesystem::exists(imgtemp / other)) << other;
    size_t captures = 0;
    for (const auto& e : std::filesystem::directory_iterator(imgtemp))
        if (e.is_regular_file() && e.path().extension() == ".png" && e.path().stem() != "x") ++captures;
    EXPECT_EQ(captures, kKeptCaptures);
}

// The window's own keys: Esc cancels (the clipboard's picture stays, nothing is handed on); Ctrl+C
// copies the selection; Enter confirms it.
TEST_F(ExportTest, KeysFromTheWindow) {
    test::SetPointer([this] { return pointer_; });
    QGuiApplication::clipboard()->setImage(TestPicture(2, 2));
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    EXPECT_TRUE(CurrentCaptureWindow()->Hint()->text().contains(QStringLiteral("Ctrl+C")));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &esc);
    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(2, 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Overlay().HasSelection = 1;
    Overlay().SelectionRect = Rect{10, 20, 40, 60};
    ASSERT_NE(OpenCaptureWindow(), nullptr);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &right);
    EXPECT_EQ(Overlay().SelectionRect, (Rect{10, 20, 41, 60}));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &copy);
    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(31, 40));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_NE(OpenCaptureWindow(), nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(CurrentCaptureWindow(), &enter);
    EXPECT_FALSE(IsCaptureWindowOpen());
    EXPECT_EQ(DecodeBmp32(HandedFile()).width, 31);
}

}  // namespace
}  // namespace ql
