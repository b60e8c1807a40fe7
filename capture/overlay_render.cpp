#include "capture/overlay_render.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QFile>
#include <QRegion>

#include "capture/render_caches.h"
#include "graphics/bmp_codec.h"
#include "graphics/fonts.h"
#include "graphics/graphics_objects.h"
#include "graphics/layered_canvas.h"
#include "resources/resources.h"

namespace ql {
namespace {

constexpr double kTolerance = 1e-7;

// Colours as 0x00BBGGRR (made opaque with ToArgb before they reach a pen or brush).
constexpr uint32_t kToolbarFill = 0x00FFEEDEu;       // 222, 238, 255
constexpr uint32_t kToolbarOutline = kFrameColour;   // 0, 174, 255
constexpr uint32_t kHighlightFill = 0x00FFE5AFu;     // 175, 229, 255
constexpr uint32_t kHighlightOutline = 0x00E4872Au;  // 42, 135, 228
constexpr uint32_t kMagnifierOutline = 0x00333333u;  // 51, 51, 51
constexpr uint32_t kCrosshairColour = 0x00B37A00u;   // 0, 122, 179
constexpr uint32_t kBlack = 0x00000000u;
constexpr uint32_t kWhite = 0x00FFFFFFu;

// The label font, for every text of the overlay.
constexpr float kLabelFontSize = 11.0f;

// Selection frame: a 1-pixel line, 5 x 5 handles; the frame surface of (w + 5) x (h + 5) starts 2 pixels
// left of and above the line.
constexpr float kFramePenWidth = 1.0f;
constexpr int kHandleSize = 5;
constexpr int kFrameMargin = 2;
constexpr int kFrameSurfaceExtra = 5;

// Size label: a 72 x 20 box at alpha 128, its text in 8, 2, 62, 14. Above the selection (23 pixels
// up) when its top is at least 23, else 1 pixel below the top with the text 2 pixels further left.
constexpr int kLabelWidth = 72;
constexpr int kLabelHeight = 20;
constexpr RectF kLabelTextRect{8, 2, 62, 14};
constexpr int kLabelAlpha = 128;
constexpr int kLabelAbove = 23;
constexpr int kLabelInsideDrop = 1;
constexpr int kLabelInsideTextShift = 2;

// Toolbar: the picture's visible part (its width less 238) by its height + 4; rounded corners of size 3;
// below the selection by 6, above it by 4, inside at the top by 5, never left of x 5.
constexpr int kToolbarPictureWidth = 325;
constexpr int kToolbarPictureHeight = 24;
constexpr int kToolbarHiddenWidth = 238;
constexpr int kToolbarExtraHeight = 4;
constexpr int kToolbarCorner = 3;
constexpr int kToolbarBelowRoom = 10;  // fits below when bottom + picture height + 10 <= screen height
constexpr int kToolbarAboveRoom = 8;   // room above when top - picture height - 8 >= 1
constexpr int kToolbarBelowGap = 6;
constexpr int kToolbarAboveGap = 4;
constexpr int kToolbarInsideGap = 5;
constexpr int kToolbarMinLeft = 5;

// Magnifier: surfaces of 124 x 121 (picture, text and shadow) and 124 x 84 (crosshair); 30 x 21 screen
// pixels around the pointer (14 left, 11 above) zoomed into 118 x 84 at 3, 3.
constexpr int kMagnifierWidth = 124;
constexpr int kMagnifierHeight = 121;
constexpr int kCrosshairHeight = 84;
constexpr float kMagnifierBoxWidth = 126;  // the rounded box's path (it spans width - 3)
constexpr float kMagnifierBoxHeight = 123;
constexpr int kMagnifierCorner = 3;
constexpr float kInnerFrameWidth = 2.0f;
constexpr RectF kInnerFrame{2, 2, 120, 84};
constexpr RectF kZoomRect{3, 3, 118, 84};
constexpr int kZoomSourceWidth = 30;
constexpr int kZoomSourceHeight = 21;
constexpr int kZoomSourceLeft = 14;  // of the pointer
constexpr int kZoomSourceUp = 11;
constexpr float kCrosshairWidth = 4.0f;
constexpr float kCrossH[4] = {3, 43.5f, 121, 43.5f};  // x1, y1, x2, y2
constexpr float kCrossV[4] = {58.5f, 3, 59, 87};
constexpr int kColourSampleX = 60;  // the zoomed pixel under the crosshair's centre
constexpr int kColourSampleY = 44;
constexpr RectF kSizeTextRect{4, 90, 122, 16};
constexpr RectF kColourTextRect{4, 104, 122, 16};
constexpr int kShadowOffset = 3;
constexpr int kShadowAlpha = 40;
constexpr int kBoxAlpha = 200;
constexpr int kCrosshairAlpha = 200;
// Placement: right of and below the pointer (5, 25), flipped left (127) or up (145) near the far edges.
constexpr int kMagnifierRight = 5;
constexpr int kMagnifierDown = 25;
constexpr int kMagnifierFlipLeft = 127;
constexpr int kMagnifierFlipUp = 145;
constexpr int kMagnifierNeedsRight = 135;
constexpr int kMagnifierNeedsDown = 170;

// The open overlay's caches. Outside an opening a scratch set, blanked at every use: nothing is kept.
RenderCaches& Cache() {
    if (RenderCaches* open = OpenRenderCaches()) return *open;
    static std::unique_ptr<RenderCaches> scratch;
    scratch = std::make_unique<RenderCaches>();
    return *scratch;
}

QImage* CanvasImage() {
    LayeredWindowCanvas* c = Overlay().WindowCanvas;
    return c != nullptr ? c->DeviceContext() : nullptr;
}

const QImage* LayerImage(Surface* s) { return s != nullptr ? s->DeviceContext() : nullptr; }

// Everything drawn over the base is noted, so that the next base only needs to restore those places.
void Touch(const QRect& r) {
    Cache().drawnOverBase += r;
    Cache().changed += r;
}

void Blend(const QImage* src, int x, int y, int w, int h, int dx, int dy, int alpha, bool perPixel) {
    LayeredWindowCanvas* c = Overlay().WindowCanvas;
    if (c == nullptr || src == nullptr) return;
    if (c->Blend(const_cast<QImage*>(src), x, y, w, h, dx, dy, w, h, alpha, perPixel)) Touch(QRect(dx, dy, w, h));
}

// A temporary surface blended at its full size with per-pixel alpha.
void BlendWhole(const Surface& src, int dx, int dy, int alpha) {
    Blend(src.DeviceContext(), 0, 0, src.Width(), src.Height(), dx, dy, alpha, true);
}

uint32_t Opaque(uint32_t bgr) { return ToArgb(bgr, 0, 0); }

// Made once: asking the font database for the family at every frame would cost more than the drawing.
const FontObject& LabelFont() {
    static FontObject font;
    if (font.IsEmpty()) font.Create(YaheiFamily(), kLabelFontSize, FontStyleRegular, UnitWorld);
    return font;
}

// ToolbarPicture, decoded once.
const ImageObject& ToolbarPicture() {
    static ImageObject picture;
    if (picture.IsEmpty()) {
        InitResources();
        QFile f(QString::fromLatin1(kToolbarPicturePath));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            picture.LoadFromBytes(Bytes(data.constData(), size_t(data.size())), false);
        }
    }
    return picture;
}

// CaptureSnapshot decoded: once per snapshot, not at every call.
const ImageObject& SnapshotImage() {
    RenderCaches& c = Cache();
    const Bytes& snap = Overlay().CaptureSnapshot;
    // The snapshot is taken once per opening, before anything is drawn.
    if (!c.snapshotDecoded) {
        if (!snap.empty()) c.snapshot.LoadFromBytes(snap, false);
        c.snapshotDecoded = true;
    }
    return c.snapshot;
}

}  // namespace

QString SelectionSizeText() {
    const Rect& r = Overlay().SelectionRect;
    const long long w = std::llabs(static_cast<long long>(r.right) - r.left);
    const long long h = std::llabs(static_cast<long long>(r.bottom) - r.top);
    return QString::number(w) + QString::fromUtf8(" × ") + QString::number(h);
}

void NoteCanvasChanged(const QRect& area) { Touch(area); }

QRegion TakeChangedRegion() {
    QRegion r = Cache().changed;
    Cache().changed = QRegion();
    return r;
}

void DrawDimmedBase() {
    QImage* canvas = CanvasImage();
    const QImage* bright = LayerImage(Overlay().BrightLayer);
    const QImage* dim = LayerImage(Overlay().DimLayer);
    if (canvas == nullptr) return;
    RenderCaches& c = Cache();
    LayeredWindowCanvas* wc = Overlay().WindowCanvas;
    // The layers are made once per opening, before anything is drawn: a kept base stays theirs.
    if (!c.dimmed.isNull() && c.dimmed.size() == canvas->size()) {
        // Outside the places drawn over since the last base the canvas holds the base already.
        const QRegion restore = c.drawnOverBase.intersected(canvas->rect());
        for (const QRect& r : restore)
            wc->Blend(&c.dimmed, r.x(), r.y(), r.width(), r.height(), r.x(), r.y(), r.width(), r.height(), 255, false);
        c.changed += restore;
        c.drawnOverBase = QRegion();
        return;
    }
    const int w = canvas->width();
    const int h = canvas->height();
    Blend(bright, 0, 0, w, h, 0, 0, 255, false);
    Blend(dim, 0, 0, w, h, 0, 0, 128, false);
    // Only a base made from both layers is kept; without them the canvas keeps what it had.
    if (bright != nullptr && dim != nullptr) {
        c.dimmed = canvas->copy();
        c.drawnOverBase = QRegion();
        c.changed += canvas->rect();
    }
}

void DrawSelectionFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t frameColour,
                        uint32_t handleColour) {
    LayeredWindowCanvas* canvas = Overlay().WindowCanvas;
    if (canvas == nullptr || canvas->DeviceContext() == nullptr) return;
    int64_t w = int64_t(right) - left;
    int64_t h = int64_t(bottom) - top;
    if (w == 0) w = 1;
    if (h == 0) h = 1;

    PenObject pen;
    pen.Create(Opaque(frameColour), kFramePenWidth, UnitWorld);

    // The selected region undimmed, clipped to the layer.
    if (const QImage* bright = LayerImage(Overlay().BrightLayer); bright != nullptr && w > 0 && h > 0) {
        const QRect region = QRect(left, top, int(w), int(h)).intersected(bright->rect());
        if (!region.isEmpty())
            Blend(bright, region.x(), region.y(), region.width(), region.height(), region.x(), region.y(), 255, false);
    }

    // The frame surface (at left - 2, top - 2) holds only the opaque frame line and handles, and a blend at
    // 255 with per-pixel alpha copies exactly those: so they are drawn straight onto the canvas's surface
    // at the same places, without a selection-sized temporary. The top middle handle sits 2 pixels left
    // of the bottom one, as the platform's routine places it.
    if (w > 0 && h > 0) {
        Surface& back = canvas->BackBuffer();
        const double ox = double(left) - kFrameMargin;
        const double oy = double(top) - kFrameMargin;
        const double wf = double(w);
        const double hf = double(h);
        back.DrawRectangle(pen, float(ox + kFrameMargin), float(oy + kFrameMargin), float(wf), float(hf));
        SolidBrushObject brush;
        brush.Create(Opaque(handleColour));
        const double squares[8][2] = {{0, 0},       {wf / 2 - 2, 0}, {wf, 0},      {0, hf / 2},
                                      {wf, hf / 2}, {0, hf},         {wf / 2, hf}, {wf, hf}};
        for (const auto& sq : squares)
            back.FillRectangle(brush, float(ox + sq[0]), float(oy + sq[1]), kHandleSize, kHandleSize);
        Touch(QRect(left - kFrameMargin, top - kFrameMargin, int(w) + kFrameSurfaceExtra, int(h) + kFrameSurfaceExtra));
    }

    // The size label: a black box at alpha 128 and the white text over it.
    Surface box;
    box.Create(kLabelWidth, kLabelHeight);
    Surface text;
    text.Create(kLabelWidth, kLabelHeight);
    SolidBrushObject brush;
    brush.Create(Opaque(kBlack));
    box.FillRectangle(brush, 0, 0, kLabelWidth, kLabelHeight);
    brush.SetColor(Opaque(kWhite));
    text.DrawString(SelectionSizeText(), LabelFont(), brush, kLabelTextRect, StringFormatObject());
    if (top >= kLabelAbove) {
        BlendWhole(box, left, top - kLabelAbove, kLabelAlpha);
        BlendWhole(text, left, top - kLabelAbove, 255);
    } else {
        BlendWhole(box, left, top + kLabelInsideDrop, kLabelAlpha);
        BlendWhole(text, left - kLabelInsideTextShift, top + kLabelInsideDrop, 255);
    }
}

void DrawToolbar(const Rect& box, int32_t screenHeight) {
    OverlayState& s = Overlay();
    const ImageObject& picture = ToolbarPicture();
    const int pw = picture.IsEmpty() ? kToolbarPictureWidth : int(picture.Width());
    const int ph = picture.IsEmpty() ? kToolbarPictureHeight : int(picture.Height());
    const int sw = pw - kToolbarHiddenWidth;
    const int sh = ph + kToolbarExtraHeight;
    Surface surface;
    surface.Create(sw, sh);
    PathObject path;
    path.Create(FillModeAlternate);
    AddRoundedRectangle(path, 0, 0, float(sw + 2), float(sh), kToolbarCorner);
    SolidBrushObject brush;
    brush.Create(Opaque(kToolbarFill));
    PenObject pen;
    pen.Create(Opaque(kToolbarOutline), 1.0f, UnitWorld);
    surface.FillPath(brush, path);
    surface.DrawPath(pen, path);
    if (box.left != 0 && box.top != 0 && box.right != 0 && box.bottom != 0) {
        brush.SetColor(Opaque(kHighlightFill));
        pen.SetColor(Opaque(kHighlightOutline));
        path.Reset();
        AddRoundedRectangle(path, float(box.left), float(box.top), float(double(box.right) - box.left + 2),
                            float(double(box.bottom) - box.top + 2), kToolbarCorner);
        surface.FillPath(brush, path);
        surface.DrawPath(pen, path);
    }
    surface.DrawImage(picture, 1, 1, float(pw), float(ph));

    const Rect sel = s.SelectionRect;
    Rect t;
    if (double(sel.bottom) + ph + kToolbarBelowRoom <= double(screenHeight) + kTolerance) {
        t.left = sel.right - sw;
        t.top = sel.bottom + kToolbarBelowGap;
        t.right = sel.right;
        t.bottom = t.top + sh;
    } else if (double(sel.top) - ph - kToolbarAboveRoom >= 1 - kTolerance) {
        t.left = sel.right - sw;
        t.top = sel.top - sh - kToolbarAboveGap;
        t.right = sel.right;
        t.bottom = sel.top - kToolbarAboveGap;
    } else {
        t.left = sel.right - sw;
        t.top = sel.top + kToolbarInsideGap;
        t.right = sel.right;
        t.bottom = t.top + sh;
    }
    if (double(t.left) < kToolbarMinLeft - kTolerance) {
        t.right = t.right - t.left + kToolbarMinLeft;
        t.left = kToolbarMinLeft;
    }
    s.ToolbarRect = t;
    BlendWhole(surface, t.left, t.top, 255);
}

const QImage& DecodedSnapshot() {
    static const QImage none;
    const QImage* image = SnapshotImage().Image();
    return image != nullptr ? *image : none;
}

void DrawMagnifier(Point pointer, int32_t screenWidth, int32_t screenHeight) {
    const int mx = pointer.x;
    const int my = pointer.y;
    int x = mx + kMagnifierRight;
    int y = my + kMagnifierDown;
    if (double(mx) + kMagnifierNeedsRight > double(screenWidth) + kTolerance) x = mx - kMagnifierFlipLeft;
    if (double(my) + kMagnifierNeedsDown > double(screenHeight) + kTolerance) y = my - kMagnifierFlipUp;

    PenObject pen;
    pen.Create(Opaque(kMagnifierOutline), 1.0f, UnitWorld);
    SolidBrushObject brush;
    brush.Create(Opaque(kBlack));
    Surface m, k, c;
    m.Create(kMagnifierWidth, kMagnifierHeight);
    k.Create(kMagnifierWidth, kMagnifierHeight);
    c.Create(kMagnifierWidth, kCrosshairHeight);
    PathObject path;
    path.Create(FillModeAlternate);
    AddRoundedRectangle(path, 0, 0, kMagnifierBoxWidth, kMagnifierBoxHeight, kMagnifierCorner);

    m.DrawPath(pen, path);
    pen.SetColor(Opaque(kWhite));
    pen.SetWidth(kInnerFrameWidth);
    k.FillPath(brush, path);
    m.DrawRectangle(pen, kInnerFrame.x, kInnerFrame.y, kInnerFrame.width, kInnerFrame.height);

    m.SetInterpolationMode(InterpolationModeNearestNeighbor);
    m.DrawImagePart(SnapshotImage(), kZoomRect.x, kZoomRect.y, kZoomRect.width, kZoomRect.height,
                    float(mx - kZoomSourceLeft), float(my - kZoomSourceUp), kZoomSourceWidth, kZoomSourceHeight);

    pen.SetColor(Opaque(kCrosshairColour));
    pen.SetWidth(kCrosshairWidth);
    c.DrawLine(pen, kCrossH[0], kCrossH[1], kCrossH[2], kCrossH[3]);
    c.DrawLine(pen, kCrossV[0], kCrossV[1], kCrossV[2], kCrossV[3]);

    const uint32_t under = m.PixelAt(kColourSampleX, kColourSampleY);  // 0x00BBGGRR
    const QString colourText =
        QString::fromLatin1("RGB:(%1,%2,%3)").arg(under & 0xFFu).arg((under >> 8) & 0xFFu).arg((under >> 16) & 0xFFu);
    brush.SetColor(Opaque(kWhite));
    m.DrawString(SelectionSizeText(), LabelFont(), brush, kSizeTextRect, StringFormatObject());
    m.DrawString(colourText, LabelFont(), brush, kColourTextRect, StringFormatObject());

    BlendWhole(k, x + kShadowOffset, y + kShadowOffset, kShadowAlpha);
    BlendWhole(k, x, y, kBoxAlpha);
    BlendWhole(m, x, y, 255);
    BlendWhole(c, x, y, kCrosshairAlpha);
    Cache().colourText = colourText;
    Cache().magnifierPlace = Point{x, y};
}

QString LastMagnifierColourText() { return Cache().colourText; }
Point LastMagnifierPlace() { return Cache().magnifierPlace; }

const CursorImage& OverlayCursorImage() {
    static const CursorImage cursor = [] {
        CursorImage ci;
        InitResources();
        QFile f(QString::fromLatin1(kOverlayCursorPath));
        if (!f.open(QIODevice::ReadOnly)) return ci;
        const QByteArray data = f.readAll();
        const CursorPicture cp = DecodeCursorFile(Bytes(data.constData(), size_t(data.size())));
        if (cp.image.empty()) return ci;
        QImage img(cp.image.width, cp.image.height, QImage::Format_ARGB32);
        for (int yy = 0; yy < cp.image.height; ++yy)
            std::memcpy(img.scanLine(yy), &cp.image.pixels[size_t(yy) * size_t(cp.image.width)],
                        size_t(cp.image.width) * 4u);
        ci.image = img;
        ci.hotX = cp.hotX;
        ci.hotY = cp.hotY;
        return ci;
    }();
    return cursor;
}

}  // namespace ql
