#include "capture/capture_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <optional>

#include "capture/capture_export.h"
#include "capture/core/overlay_logic.h"
#include "capture/core/overlay_state.h"
#include "capture/overlay_render.h"
#include "capture/platform/display_platform.h"
#include "capture/render_caches.h"
#include "graphics/bmp_codec.h"
#include "graphics/graphics_objects.h"
#include "graphics/layered_canvas.h"
#include "graphics/window_subclass.h"

namespace ql {
namespace {

QPointer<CaptureWindow>& Current() {
    static QPointer<CaptureWindow> window;
    return window;
}

// The monitor the overlay covers (device pixels); the overlay's coordinates are relative to its origin.
Monitor& OverlayMonitor() {
    static Monitor monitor;
    return monitor;
}

// The drawing routines' caches: made with each opening, dropped with its closing.
std::unique_ptr<OpeningCaches>& Caches() {
    static std::unique_ptr<OpeningCaches> caches;
    return caches;
}

// A snapshot asked for and not yet delivered: the capture counts as open meanwhile.
bool& SnapshotPending() {
    static bool pending = false;
    return pending;
}

// The widget's update region (logical pixels) covering a region of the device-pixel canvas.
QRegion LogicalRegion(const QRegion& device, qreal dpr) {
    if (dpr == 1.0) return device;
    QRegion out;
    for (const QRect& r : device) {
        const int l = int(std::floor(r.left() / dpr));
        const int t = int(std::floor(r.top() / dpr));
        const int rr = int(std::ceil((r.right() + 1) / dpr));
        const int b = int(std::ceil((r.bottom() + 1) / dpr));
        out += QRect(l, t, rr - l, b - t);
    }
    return out;
}

const QCursor& OverlayQCursor() {
    static const QCursor cursor = [] {
        const CursorImage& ci = OverlayCursorImage();
        if (ci.image.isNull()) return QCursor(Qt::ArrowCursor);
        return QCursor(QPixmap::fromImage(ci.image), ci.hotX, ci.hotY);
    }();
    return cursor;
}

class WindowHost : public OverlayHost {
public:
    // The pointer is where the message being handled says it was: on a busy machine the pointer has
    // moved on by the time the message is handled, and a drag read from it would start too late. A
    // message without a position (a key) takes that of the last pointer message of this opening.
    // Device pixels relative to the monitor the overlay covers.
    Point PointerPosition() override {
        if (messagePoint_) return *messagePoint_;
        const QPoint p = PointerOnDesktop() - OverlayMonitor().deviceRect.topLeft();
        return Point{p.x(), p.y()};
    }
    // A message carries device pixels relative to the window, which covers the monitor exactly.
    void TakeMessagePosition(QWidget* window, uint32_t message, intptr_t lParam) {
        if (window == nullptr || message < WM_MOUSEMOVE || message > WM_MBUTTONDBLCLK) return;
        Point p{PointParamX(lParam), PointParamY(lParam)};
        const qreal dpr = window->devicePixelRatioF();
        if (dpr != std::floor(dpr)) {
            // At a fractional scale factor Qt hands positions rounded to its own logical pixels, a device
            // pixel either way: where the window system's pointer is that same place, it is the exact one.
            const QPoint now = PointerOnDesktop() - OverlayMonitor().deviceRect.topLeft();
            const int slack = int(std::ceil(dpr));
            if (std::abs(now.x() - p.x) <= slack && std::abs(now.y() - p.y) <= slack) p = Point{now.x(), now.y()};
        }
        messagePoint_ = p;
    }
    void ForgetMessagePosition() { messagePoint_.reset(); }
    int32_t ScreenWidth() override { return OverlayMonitor().deviceRect.width(); }
    int32_t ScreenHeight() override { return OverlayMonitor().deviceRect.height(); }
    void SetCursor(CursorShape shape) override {
        CaptureWindow* w = Current().data();
        if (w == nullptr) return;
        switch (shape) {
            case CursorShape::Overlay: w->setCursor(OverlayQCursor()); break;
            case CursorShape::Arrow: w->setCursor(Qt::ArrowCursor); break;
            case CursorShape::SizeAll: w->setCursor(Qt::SizeAllCursor); break;
            case CursorShape::SizeNS: w->setCursor(Qt::SizeVerCursor); break;
            case CursorShape::SizeWE: w->setCursor(Qt::SizeHorCursor); break;
            case CursorShape::SizeNWSE: w->setCursor(Qt::SizeFDiagCursor); break;
            case CursorShape::SizeNESW: w->setCursor(Qt::SizeBDiagCursor); break;
        }
    }
    void DrawDimmedBase() override { ql::DrawDimmedBase(); }
    void DrawSelectionFrame(int32_t l, int32_t t, int32_t r, int32_t b) override { ql::DrawSelectionFrame(l, t, r, b); }
    void DrawToolbar(const Rect& box) override { ql::DrawToolbar(box, ScreenHeight()); }
    void DrawMagnifier() override { ql::DrawMagnifier(PointerPosition(), ScreenWidth(), ScreenHeight()); }
    // The window shows the whole back buffer; only the parts changed since the last present are
    // painted again, the rest of the window already shows the same pixels.
    void Present() override {
        LayeredWindowCanvas* c = Overlay().WindowCanvas;
        if (c == nullptr || !c->IsAttached() || c->Window() == nullptr) return;
        QWidget* w = c->Window();
        if (CaptureWindow* cw = Current().data(); cw == w) {
            const Point p = PointerPosition();
            const qreal dpr = w->devicePixelRatioF();
            cw->PlaceHint(QPoint(int(p.x / dpr), int(p.y / dpr)));
        }
        const QRegion changed = LogicalRegion(TakeChangedRegion(), w->devicePixelRatioF()).intersected(w->rect());
        if (!changed.isEmpty()) w->update(changed);
    }
    bool ModifierHeld(uintptr_t virtualKey) override {
        // As they were with the event being handled.
        WindowSubclass* hook = Overlay().WindowHook;
        const Qt::KeyboardModifiers held = hook != nullptr ? hook->MessageModifiers() : Qt::NoModifier;
        if (virtualKey == VK_SHIFT) return held.testFlag(Qt::ShiftModifier);
        if (virtualKey == VK_CONTROL) return held.testFlag(Qt::ControlModifier);
        return false;
    }
    void ConfirmSelection() override { ql::ConfirmSelection(); }
    void ConfirmAndTranslate() override { ql::ConfirmSelection(AfterCapture::Translate); }
    void ConfirmAndTranslatePicture() override { ql::ConfirmSelection(AfterCapture::TranslatePicture); }
    void CopySelection() override { ql::CopySelection(); }
    void CancelCapture() override { ql::CancelCapture(); }
    intptr_t CallPreviousHandler(OverlayWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        WindowSubclass* hook = Overlay().WindowHook;
        if (hook == nullptr) return 0;
        return hook->CallPrevious(static_cast<QWidget*>(window), message, wParam, lParam);
    }

private:
    std::optional<Point> messagePoint_;
};

WindowHost& Host() {
    static WindowHost host;
    return host;
}

}  // namespace

CaptureWindow::CaptureWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("CaptureWindow"));
    setFocusPolicy(Qt::StrongFocus);
    hint_ = new QLabel(
        QString::fromUtf8("拖动选择区域 · 双击或 Enter 确认识别 · T 或 Shift+双击 识别并翻译 · Ctrl+C 复制 · "
                          "方向键移动，Shift+方向键调整大小 · Esc 取消"),
        this);
    hint_->setObjectName(QStringLiteral("CaptureHint"));
    // Shown over the window's picture: it takes no events, so every press and movement is the overlay's.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setFocusPolicy(Qt::NoFocus);
    hint_->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0, 0, 0, 170); border-radius: 4px; padding: 4px 10px; }"));
    hint_->adjustSize();
}

void CaptureWindow::PlaceHint(const QPoint& pointer) {
    const int x = std::max(0, (width() - hint_->width()) / 2);
    const QRect top(x, 8, hint_->width(), hint_->height());
    // Out of the pointer's way: where the user looks and drags, the hint would hide the picture.
    const bool nearTop = top.adjusted(-40, -40, 40, 40).contains(pointer);
    hint_->move(nearTop ? QPoint(x, height() - hint_->height() - 8) : top.topLeft());
    hint_->raise();
}

CaptureWindow::~CaptureWindow() {
    if (Current().data() == this) Current() = nullptr;
}

void CaptureWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (Current().data() == this) CloseOverlay();
}

OverlayHost& CaptureHost() { return Host(); }

CaptureWindow* CurrentCaptureWindow() { return Current().data(); }
Monitor CurrentOverlayMonitor() { return OverlayMonitor(); }
bool IsCaptureWindowOpen() { return !Current().isNull() || SnapshotPending(); }

void OpenOverlay(CaptureWindow* window, const Monitor& monitor, const QImage& snapshot) {
    OverlayState& s = Overlay();
    Caches().reset();
    Caches() = std::make_unique<OpeningCaches>();
    OverlayMonitor() = monitor;
    // 1. The snapshot, replacing the previous one: the monitor's pixels.
    s.CaptureSnapshot = snapshot.isNull() ? Bytes() : EncodeBmp(snapshot.convertToFormat(QImage::Format_ARGB32));
    // 2. Exactly over the monitor (Qt places windows in its own, scaled, coordinates).
    QScreen* screen = ScreenForMonitor(monitor);
    const QRect place =
        screen != nullptr ? screen->geometry() : QRect(monitor.deviceRect.topLeft(), monitor.deviceRect.size());
    window->setGeometry(place);
    // 3. OverlayCursor.
    window->setCursor(OverlayQCursor());
    // 4. Topmost (the flag is part of the window's creation flags; kept in place here).
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setGeometry(place);
    // 5. The back buffer: one pixel per screen pixel, whatever Qt's scale factor.
    const int w = monitor.deviceRect.width();
    const int h = monitor.deviceRect.height();
    if (s.WindowCanvas != nullptr) s.WindowCanvas->Attach(window, QSize(w, h));
    // 6.-8. The snapshot at full brightness, blended onto the canvas.
    if (s.SnapshotImage != nullptr) s.SnapshotImage->LoadFromBytes(s.CaptureSnapshot, false);
    if (s.BrightLayer != nullptr) {
        s.BrightLayer->Create(w, h);
        if (s.SnapshotImage != nullptr) s.BrightLayer->DrawImage(*s.SnapshotImage, 0, 0, float(w), float(h));
    }
    if (s.WindowCanvas != nullptr && s.BrightLayer != nullptr)
        s.WindowCanvas->Blend(s.BrightLayer->DeviceContext(), 0, 0, w, h, 0, 0, w, h, 255, false);
    // 9.-11. Opaque black in the second layer; the decoded image and the brush are not needed any more.
    if (s.ShadeBrush != nullptr) s.ShadeBrush->Create(ToArgb(0, 0, 0));
    if (s.DimLayer != nullptr) {
        s.DimLayer->Create(w, h);
        if (s.ShadeBrush != nullptr) s.DimLayer->FillRectangle(*s.ShadeBrush, 0, 0, float(w), float(h));
    }
    if (s.SnapshotImage != nullptr) s.SnapshotImage->Dispose();
    if (s.ShadeBrush != nullptr) s.ShadeBrush->Delete();
    // 12.-13. The whole screen darkened by half, shown.
    if (s.WindowCanvas != nullptr && s.DimLayer != nullptr)
        s.WindowCanvas->Blend(s.DimLayer->DeviceContext(), 0, 0, w, h, 0, 0, w, h, 128, false);
    window->setWindowModality(Qt::ApplicationModal);
    if (Platform().overlayFullScreen) {
        // The compositor places windows: full screen on the monitor's output covers it exactly.
        if (screen != nullptr) window->setScreen(screen);
        window->showFullScreen();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
    window->PlaceHint(window->mapFromGlobal(QCursor::pos()));
    if (s.WindowCanvas != nullptr) s.WindowCanvas->Present();
    // 14. No drag under way. A press or drag cut off by the last closing is forgotten too, so the first
    // movements of this opening are not taken for a drag.
    ResetOverlayOnOpen();
    Host().ForgetMessagePosition();
    // 15. Every message of the window goes through the overlay first.
    if (s.WindowHook != nullptr) {
        s.WindowHook->Install(window, [](QWidget* wnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            Host().TakeMessagePosition(wnd, message, lParam);
            return OverlayMessage(CaptureHost(), wnd, message, wParam, lParam);
        });
    }
    // 16. The messages already waiting, once.
    QCoreApplication::processEvents();
}

CaptureWindow* OpenCaptureWindow(std::function<void(const QString&)> onFailure, AfterCapture then) {
    if (CaptureWindow* open = Current().data()) return open;
    if (SnapshotPending()) return nullptr;
    const auto fail = [onFailure](const QString& why) {
        if (onFailure)
            onFailure(why);
        else
            std::fprintf(stderr, "qinglan: %s\n", why.toLocal8Bit().constData());
    };
    const std::optional<Monitor> monitor = MonitorUnderPointer();
    if (!monitor) {
        fail(QString::fromUtf8("无法截取屏幕：没有找到显示器。"));
        return nullptr;
    }
    SnapshotPending() = true;
    // The snapshot before the window shows; where it comes later, the overlay opens when it arrives.
    Platform().monitors->Snapshot(*monitor, [m = *monitor, fail, then](SnapshotResult result) {
        SnapshotPending() = false;
        if (!result.ok()) {
            fail(result.error.isEmpty() ? QString::fromUtf8("无法截取屏幕。") : result.error);
            return;
        }
        if (Current()) return;
        auto* window = new CaptureWindow();
        Current() = window;
        OpenOverlay(window, m, result.image);
        Overlay().OnConfirm = then;
    });
    return Current().data();
}

void CloseOverlay() {
    OverlayState& s = Overlay();
    if (s.BrightLayer != nullptr) s.BrightLayer->Release();
    if (s.DimLayer != nullptr) s.DimLayer->Release();
    if (s.WindowCanvas != nullptr) s.WindowCanvas->Detach();
    Caches().reset();
    if (CaptureWindow* w = Current().data()) {
        Current() = nullptr;
        w->hide();
        // Closing runs inside the window's own message handling: the widget goes once that returns.
        w->deleteLater();
    }
}

}  // namespace ql
