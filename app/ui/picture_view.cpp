/*
 * Shows a picture and its translation in a scrollable, zoomable window. PictureCanvas paints the
 * chosen image scaled by the zoom and sizes itself to match, while the surrounding scroll area
 * scrolls it. PictureView owns the contents and switches between original and translation. It also
 * runs the actions bound to keys and the context menu: copying, saving as PNG, fitting and
 * zooming. Each action sets status_ and rebuilds the title from what is shown, the zoom, the
 * failure and that status. fit_ says whether the zoom follows the window, so resizing refits until
 * the user chooses a zoom of their own.
 */
#include "app/ui/picture_view.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace ql {

namespace {

// SetZoom clamps to these, so repeated steps of 1.25 or 0.8 stop at 5 % and 800 %.
constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 8.0;

}  // namespace

// The picture at the view's zoom; its size is the picture's times the zoom, the scroll area around it
// scrolls it.
class PictureCanvas : public QWidget {
public:
    explicit PictureCanvas(QWidget* parent) : QWidget(parent) {}
    // Keeps a pointer, not a copy: the image lives in PictureView's contents_, which outlives the
    // canvas.
    void SetImage(const QImage* image) {
        image_ = image;
        update();
    }
    // At 100 % a pixel of the picture is a pixel of the screen, whatever the desktop's scale.
    void SetZoom(double zoom) {
        zoom_ = zoom;
        // The zoom counts device pixels per picture pixel, and widget sizes are logical: a
        // 1000-pixel-wide picture at zoom 1 with a ratio of 2 gives a widget 500 logical pixels
        // wide. The max with 1 keeps the widget from becoming empty at tiny zooms.
        const double scale = zoom / devicePixelRatioF();
        if (image_) resize(std::max(1, qRound(image_->width() * scale)), std::max(1, qRound(image_->height() * scale)));
        update();
    }
    double zoom() const { return zoom_; }
    std::function<void(double factor, QPointF at)> onWheelZoom;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!image_) return;
        QPainter p(this);
        // Smooth filtering only when shrinking; at 100 % and above the picture's pixels stay
        // sharp.
        p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
        // The same scale SetZoom sized the widget with, so the drawn image fills it exactly.
        p.scale(zoom_ / devicePixelRatioF(), zoom_ / devicePixelRatioF());
        p.drawImage(QPoint(0, 0), *image_);
    }
    void wheelEvent(QWheelEvent* e) override {
        // Ctrl and the wheel zoom; the wheel alone scrolls (the scroll area's).
        if (!(e->modifiers() & Qt::ControlModifier) || !onWheelZoom) {
            // Ignoring the event passes it on to the scroll area, which scrolls.
            e->ignore();
            return;
        }
        // Each notch steps by a fixed factor, whatever the size of the delta; 1.25 and 0.8 undo
        // each other. The view's handler ignores the position and zooms about the viewport's
        // middle.
        onWheelZoom(e->angleDelta().y() > 0 ? 1.25 : 0.8, e->position());
        e->accept();
    }

private:
    const QImage* image_ = nullptr;
    double zoom_ = 1.0;
};

PictureView::PictureView(Contents contents, QWidget* parent) : QWidget(parent), contents_(std::move(contents)) {
    // Closing, for example with Escape, deletes the view.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PictureView"));
    // Starts on the translation when there is one, and on the original otherwise.
    showingTranslation_ = !contents_.translated.isNull();

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PictureScroll"));
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new PictureCanvas(scroll_);
    canvas_->setObjectName(QStringLiteral("PictureCanvas"));
    canvas_->onWheelZoom = [this](double factor, QPointF) { ZoomBy(factor); };
    scroll_->setWidget(canvas_);
    hint_ = new QLabel(QStringLiteral("空格 原图/译文　Ctrl+C 复制图片　Ctrl+S 保存 PNG　Ctrl+Shift+C 复制译文　F "
                                      "适应窗口　1 实际大小　+/- 缩放"),
                       this);
    hint_->setObjectName(QStringLiteral("PictureHint"));
    hint_->setContentsMargins(6, 2, 6, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll_, 1);
    layout->addWidget(hint_);

    // The keys are the window's actions, also offered by its context menu.
    const auto add = [this](const QString& name, std::initializer_list<QKeySequence> keys, auto slot) {
        auto* action = new QAction(name, this);
        action->setShortcuts(QList<QKeySequence>(keys));
        // Window-wide shortcuts work wherever focus is in this window, the scroll area included.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    add(QStringLiteral("原图/译文"), {QKeySequence(Qt::Key_Space)}, [this] { ToggleOriginal(); });
    add(QStringLiteral("复制图片"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, [this] { CopyPicture(); });
    add(QStringLiteral("保存为 PNG"), {QKeySequence(Qt::CTRL | Qt::Key_S)}, [this] { SavePicture(); });
    add(QStringLiteral("复制译文"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)}, [this] { CopyText(); });
    add(QStringLiteral("适应窗口"), {QKeySequence(Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { FitToWindow(); });
    add(QStringLiteral("实际大小 (100%)"), {QKeySequence(Qt::Key_1), QKeySequence(Qt::CTRL | Qt::Key_1)},
        [this] { ActualSize(); });
    add(QStringLiteral("放大"),
        {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus),
         QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        [this] { ZoomBy(1.25); });
    add(QStringLiteral("缩小"), {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        [this] { ZoomBy(0.8); });
    add(QStringLiteral("关闭"), {QKeySequence(Qt::Key_Escape)}, [this] { close(); });
    // A right click lists the same actions that were added above.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The canvas needs its image before SetZoom can size it, so this comes before the sizing
    // below.
    ShowCurrent();
    // At 100 % where the picture fits in most of the screen, fitted into that otherwise.
    const QSize picture = (QSizeF(contents_.original.size()) / devicePixelRatioF()).toSize();
    // Used when there is no primary screen; otherwise the limit is 85 % of the screen's available
    // area.
    QSize avail(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) avail = screen->availableSize() * 0.85;
    // The hint strip's height plus 4 pixels of frame.
    const int chrome = hint_->sizeHint().height() + 4;
    const QSize wanted(picture.width() + 4, picture.height() + chrome);
    resize(wanted.boundedTo(avail).expandedTo(QSize(320, 200)));
    // Fit only when the picture does not fit: a 3000×2000 picture against 1632×918 available is
    // fitted, a 600×400 one opens at 100 %.
    fit_ = wanted.width() > avail.width() || wanted.height() > avail.height();
    if (fit_)
        FitToWindow();
    else
        ActualSize();
    UpdateTitle();
}

PictureView::~PictureView() = default;

double PictureView::Zoom() const { return canvas_->zoom(); }

const QImage& PictureView::ShownImage() const {
    return showingTranslation_ ? contents_.translated : contents_.original;
}

void PictureView::ShowCurrent() { canvas_->SetImage(&ShownImage()); }

void PictureView::UpdateTitle() {
    QString title = QString::fromUtf8(kPictureViewTitle) + QStringLiteral(" — ");
    if (contents_.translated.isNull())
        title += QStringLiteral("原图");
    else
        title += showingTranslation_ ? QStringLiteral("译文") : QStringLiteral("原图");
    title += QStringLiteral(" — %1%").arg(qRound(Zoom() * 100));
    if (!contents_.failure.isEmpty()) title += QStringLiteral(" — 翻译失败：") + contents_.failure;
    if (!status_.isEmpty()) title += QStringLiteral(" — ") + status_;
    setWindowTitle(title);
}

void PictureView::ToggleOriginal() {
    // Without a translation there is nothing to switch to, so Space does nothing.
    if (contents_.translated.isNull()) return;
    showingTranslation_ = !showingTranslation_;
    // The last status described the previous state, so it is dropped.
    status_.clear();
    ShowCurrent();
    UpdateTitle();
}

bool PictureView::CopyPicture() {
    // Takes the translation whenever there is one, whichever picture is shown; SavePicture does
    // the same.
    const QImage& picture = contents_.translated.isNull() ? contents_.original : contents_.translated;
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool ok = false;
    if (clipboard != nullptr) {
        clipboard->setImage(picture);
        ok = !clipboard->image().isNull();  // the clipboard may refuse (no owner, no display)
    }
    status_ = ok ? QStringLiteral("图片已复制") : QStringLiteral("图片没能复制到剪贴板");
    UpdateTitle();
    return ok;
}

bool PictureView::CopyText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool ok = false;
    if (contents_.text.isEmpty()) {
        status_ = QStringLiteral("没有译文可复制");
    } else if (clipboard != nullptr) {
        clipboard->setText(contents_.text);
        // Success means the clipboard reads back the same text.
        ok = clipboard->text() == contents_.text;
        status_ = ok ? QStringLiteral("译文已复制") : QStringLiteral("译文没能复制到剪贴板");
    }
    UpdateTitle();
    return ok;
}

NewFile PictureView::SavePicture() {
    const QImage& picture = contents_.translated.isNull() ? contents_.original : contents_.translated;
    QByteArray png;
    QBuffer buffer(&png);
    // Encodes into memory first, so a failed encoding writes no file; EIO stands for that case in
    // the result.
    buffer.open(QIODevice::WriteOnly);
    NewFile saved;
    if (!picture.save(&buffer, "PNG")) {
        saved.error = EIO;
        status_ = QStringLiteral("保存失败：图片无法编码为 PNG");
        UpdateTitle();
        return saved;
    }
    // Creates the folder and its parents if they are missing; a failure here shows up as
    // WriteNewFile's error.
    QDir().mkpath(contents_.saveFolder);
    // Folder and stem go in as the file system's bytes; the path that comes back is decoded again
    // for the status.
    saved = WriteNewFile(QFile::encodeName(contents_.saveFolder).toStdString(),
                         QFile::encodeName(contents_.saveStem).toStdString(), ".png", png.toStdString());
    if (saved.ok())
        status_ = QStringLiteral("已保存到 ") + QFile::decodeName(QByteArray::fromStdString(saved.path));
    else
        status_ = QStringLiteral("保存失败：") + contents_.saveFolder + QStringLiteral("：") +
                  QString::fromLocal8Bit(std::strerror(saved.error));
    UpdateTitle();
    return saved;
}

void PictureView::SetZoom(double zoom) {
    const QScrollBar* h = scroll_->horizontalScrollBar();
    const QScrollBar* v = scroll_->verticalScrollBar();
    // The point at the middle of the viewport stays there.
    const QSize port = scroll_->viewport()->size();
    const double old = Zoom();
    // The viewport's middle, divided by the old zoom so it no longer depends on it: scroll 100,
    // width 400 and zoom 2 give (100+200)/2 = 150. At zoom 4 the bar is then set to 150·4−200 =
    // 400.
    const double cx = (h->value() + port.width() / 2.0) / old, cy = (v->value() + port.height() / 2.0) / old;
    // The clamp happens here, so the lines below read the clamped zoom back through Zoom().
    canvas_->SetZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
    scroll_->horizontalScrollBar()->setValue(qRound(cx * Zoom() - port.width() / 2.0));
    scroll_->verticalScrollBar()->setValue(qRound(cy * Zoom() - port.height() / 2.0));
    UpdateTitle();
}

void PictureView::FitToWindow() {
    fit_ = true;
    // The viewport's size without scroll bars, so a fitted picture needs none and leaves no room
    // for them.
    const QSize port = scroll_->maximumViewportSize();
    const QSize picture = contents_.original.size();
    // An empty picture would divide by zero, so the zoom is left as it is.
    if (picture.isEmpty()) return;
    // The smaller ratio fits both sides; it is multiplied by the pixel ratio because the zoom
    // counts device pixels. A 1600×900 picture in an 800×600 port at ratio 1 gets min(0.5, 0.667)
    // = 0.5.
    SetZoom(devicePixelRatioF() *
            std::min(double(port.width()) / picture.width(), double(port.height()) / picture.height()));
}

void PictureView::ActualSize() {
    // Choosing a zoom stops the fitting, so a later resize keeps it; ZoomBy does the same.
    fit_ = false;
    SetZoom(1.0);
}

void PictureView::ZoomBy(double factor) {
    fit_ = false;
    SetZoom(Zoom() * factor);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While fitting, every resize computes the zoom again.
    if (fit_) FitToWindow();
}

}  // namespace ql
