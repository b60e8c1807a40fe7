/*
 * Keeps a top-level window showing a back buffer with per-pixel alpha. Attach saves the window's
 * background settings, makes it translucent, installs a paint filter and creates the buffer.
 * Callers then blend into the buffer with Blend or draw on BackBuffer(), and call Present to
 * schedule a repaint, during which the filter copies the buffer onto the window. Detach undoes
 * this and also runs from the destructor. The canvas owns the filter, which reads the canvas's
 * window and surface directly.
 */
#include "graphics/layered_canvas.h"

#include <QEvent>
#include <QObject>
#include <QPainter>

#include "graphics/blend.h"

namespace ql {

// Paints the back buffer in place of the window's own painting while the canvas is attached.
class LayeredWindowCanvas::PaintFilter : public QObject {
public:
    explicit PaintFilter(LayeredWindowCanvas* canvas) : canvas_(canvas) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the attached window's paint events are handled; every other event goes on to its
        // normal handling.
        if (event->type() != QEvent::Paint || watched != canvas_->window_.data()) return false;
        QWidget* window = canvas_->window_.data();
        QPainter painter(window);
        // Source mode replaces the window's pixels, alpha included, instead of blending over what
        // was there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (const QImage* buffer = canvas_->surface_.DeviceContext()) {
            // The buffer holds device pixels: under Qt's scale factor it is shown unscaled, one buffer
            // pixel on one screen pixel.
            const qreal dpr = window->devicePixelRatioF();
            // Wraps the buffer's pixels without copying; with its ratio set to dpr, a 200x100
            // buffer at dpr 2 draws as 100x50 logical pixels.
            QImage view(buffer->constBits(), buffer->width(), buffer->height(), buffer->bytesPerLine(),
                        buffer->format());
            view.setDevicePixelRatio(dpr);
            painter.drawImage(QPointF(0, 0), view);
            const QSizeF shown = QSizeF(buffer->size()) / dpr;
            // Parts of the window the buffer does not cover stay fully transparent.
            if (shown.width() < window->width())
                painter.fillRect(QRectF(shown.width(), 0, window->width() - shown.width(), window->height()),
                                 Qt::transparent);
            if (shown.height() < window->height())
                painter.fillRect(QRectF(0, shown.height(), shown.width(), window->height() - shown.height()),
                                 Qt::transparent);
        } else {
            painter.fillRect(window->rect(), Qt::transparent);
        }
        // Returning true stops the window's own paint handling, so nothing is drawn over the
        // buffer.
        return true;
    }

private:
    LayeredWindowCanvas* canvas_;
};

LayeredWindowCanvas::LayeredWindowCanvas() = default;

LayeredWindowCanvas::~LayeredWindowCanvas() { Detach(); }

bool LayeredWindowCanvas::Attach(QWidget* window, QSize bufferSize) {
    if (attached_) Detach();
    if (!window) return false;
    attached_ = true;
    window_ = window;
    previous_.translucent = window->testAttribute(Qt::WA_TranslucentBackground);
    previous_.noSystemBackground = window->testAttribute(Qt::WA_NoSystemBackground);
    previous_.autoFill = window->autoFillBackground();
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    window->setAutoFillBackground(false);
    constantAlpha_ = 255;
    filter_ = std::make_unique<PaintFilter>(this);
    window->installEventFilter(filter_.get());
    // For example, a 101x50 window at dpr 1.5 gets a 152x75 buffer (151.5 rounds to 152).
    if (!bufferSize.isValid()) {
        const qreal dpr = window->devicePixelRatioF();
        bufferSize = QSize(qRound(window->width() * dpr), qRound(window->height() * dpr));
    }
    surface_.Create(bufferSize.width(), bufferSize.height());
    Present();
    return true;
}

bool LayeredWindowCanvas::Detach() {
    if (!attached_) return false;
    surface_.Release();
    // The window may already be destroyed, leaving the pointer null; then only the buffer and
    // filter are released.
    if (QWidget* window = window_.data()) {
        window->removeEventFilter(filter_.get());
        window->setAttribute(Qt::WA_TranslucentBackground, previous_.translucent);
        window->setAttribute(Qt::WA_NoSystemBackground, previous_.noSystemBackground);
        window->setAutoFillBackground(previous_.autoFill);
        // Repaints the window with its own painting now that the filter is gone.
        window->update();
    }
    filter_.reset();
    attached_ = false;
    window_ = nullptr;
    return true;
}

bool LayeredWindowCanvas::Blend(DeviceContextRef sourceDC, int srcX, int srcY, int srcWidth, int srcHeight, int dstX,
                                int dstY, int dstWidth, int dstHeight, int alpha, bool perPixelAlpha) {
    if (!attached_) return false;
    QImage* target = surface_.DeviceContext();
    // A missing buffer, a missing source and a failed blend all report the same GenericError.
    if (!target || !sourceDC ||
        !AlphaBlendImage(*target, dstX, dstY, dstWidth, dstHeight, *sourceDC, srcX, srcY, srcWidth, srcHeight, alpha,
                         perPixelAlpha)) {
        SetLastStatus(GenericError);
        return false;
    }
    return true;
}

bool LayeredWindowCanvas::Present() {
    if (!attached_) return false;
    if (QWidget* window = window_.data()) window->update();
    return true;
}

DeviceContextRef LayeredWindowCanvas::DeviceContext() const { return attached_ ? surface_.DeviceContext() : nullptr; }

}  // namespace ql
