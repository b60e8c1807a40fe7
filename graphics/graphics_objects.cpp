/*
 * Implements a small drawing API on Qt: images decoded from bytes and saved back, blank bitmaps,
 * pens, solid brushes, fonts, paths, and surfaces that draw into pixel buffers. Each object owns
 * its Qt value through a smart pointer and publishes the value's address through SetHandle. That
 * handle is cleared again on Delete, Dispose or Release. Operations record a result code in one
 * process-wide atomic, read back with LastStatus, and return true only for Ok. A surface must be
 * created or bound to an image before its Draw and Fill calls.
 */
#include "graphics/graphics_objects.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QBrush>
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "graphics/bmp_codec.h"
#include "graphics/fonts.h"

namespace ql {

namespace {

// Shared by all objects and threads; relaxed ordering, as the value orders no other memory.
std::atomic<int32_t> g_lastStatus{0};

// Used as `return Status(code), value;` where a method returns something else: the comma operator
// records the code and yields the value.
bool Status(int32_t status) {
    g_lastStatus.store(status, std::memory_order_relaxed);
    return status == Ok;
}

// 0xAARRGGBB to a QColor: 0x80FF0000 is red at alpha 128.
QColor ColorFromArgb(uint32_t argb) {
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// Rejects NaN and infinities before they reach the painter.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The format identifier of encoded picture bytes, from their signature.
Text SniffFormat(const Bytes& bytes) {
    const unsigned char* p = bytes.ptr();
    const size_t n = bytes.size();
    auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; };
    if (starts("BM", 2)) return ImageFormatBMP;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFormatPNG;
    if (starts("\xFF\xD8\xFF", 3)) return ImageFormatJPEG;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormatGIF;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return ImageFormatTIFF;
    // This signature (reserved 0, type 1) matches icon files; cursor files with type 2 are not
    // recognised here.
    if (starts("\0\0\1\0", 4)) return ImageFormatIcon;
    return Text();
}

// Decoded pixels in one of the two 32-bit forms images keep (straight alpha or opaque).
std::shared_ptr<QImage> Decode(const Bytes& bytes, Text* format, int32_t* status) {
    *format = SniffFormat(bytes);
    // No signature: empty input gives InvalidParameter and anything else UnknownImageFormat.
    if (format->empty()) {
        *status = bytes.empty() ? InvalidParameter : UnknownImageFormat;
        return nullptr;
    }
    QImage image;
    // BMP goes through DecodeBmp; every other recognised format goes through Qt's image plugins.
    if (format->str() == ImageFormatBMP) {
        image = DecodeBmp(bytes);
    } else {
        // fromRawData wraps the bytes without copying, so bytes must outlive the buffer and
        // reader, which are all local.
        QByteArray data = QByteArray::fromRawData(bytes.data().data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Keeps the stored orientation rather than applying an EXIF rotation.
        reader.setAutoTransform(false);
        image = reader.read();
        if (!image.isNull()) {
            // Normalised to straight-alpha ARGB32 or opaque RGB32, the same two formats DecodeBmp
            // yields.
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        }
    }
    if (image.isNull()) {
        *status = OutOfMemory;  // what the platform reports for undecodable data
        return nullptr;
    }
    *status = Ok;
    return std::make_shared<QImage>(std::move(image));
}

// A table row: the platform's encoder identifier, the format identifier it serves, its MIME type
// and the Qt writer name.
struct Encoder {
    const char* clsid;
    const char* formatId;
    const char* mime;
    const char* qtFormat;  // nullptr: our own BMP writer
};

// The encoders, in the order the platform lists them. Only those Qt can write are offered.
const Encoder kEncoders[] = {
    {"{557CF400-1A04-11D3-9A73-0000F81EF32E}", ImageFormatBMP, "image/bmp", nullptr},
    {"{557CF401-1A04-11D3-9A73-0000F81EF32E}", ImageFormatJPEG, "image/jpeg", "jpeg"},
    {"{557CF402-1A04-11D3-9A73-0000F81EF32E}", ImageFormatGIF, "image/gif", "gif"},
    {"{557CF405-1A04-11D3-9A73-0000F81EF32E}", ImageFormatTIFF, "image/tiff", "tiff"},
    {"{557CF406-1A04-11D3-9A73-0000F81EF32E}", ImageFormatPNG, "image/png", "png"},
};

// A match on the format identifier; a Qt-written format whose plugin is missing counts as no
// encoder, while BMP needs no plugin.
const Encoder* FindEncoder(const Text& formatText) {
    for (const Encoder& e : kEncoders) {
        if (formatText.str() != e.formatId) continue;
        if (e.qtFormat && !QImageWriter::supportedImageFormats().contains(e.qtFormat)) return nullptr;
        return &e;
    }
    return nullptr;
}

// The pixels of a surface: calloc'd, so a new surface is all zero bytes without touching every page.
std::shared_ptr<QImage> NewZeroImage(int32_t width, int32_t height) {
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    // Buffers beyond half the largest qsizetype are refused.
    if (bytes > uint64_t(std::numeric_limits<qsizetype>::max()) / 2) return nullptr;
    void* data = std::calloc(static_cast<size_t>(bytes), 1);
    if (!data) return nullptr;
    // The QImage wraps the buffer without copying and runs the cleanup lambda to free it once the
    // image is destroyed.
    auto image = std::make_shared<QImage>(
        static_cast<uchar*>(data), width, height, static_cast<qsizetype>(width) * 4,
        QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, data);
    if (image->isNull()) return nullptr;
    return image;
}

}  // namespace

int32_t LastStatus() { return g_lastStatus.load(std::memory_order_relaxed); }
void SetLastStatus(int32_t status) { g_lastStatus.store(status, std::memory_order_relaxed); }

// ---- ImageObject

ImageObject::~ImageObject() { Dispose(); }

// Takes over a decoded or created picture; the handle is the QImage's address, so it changes
// whenever the picture does.
void ImageObject::Adopt(std::shared_ptr<QImage> image, Text rawFormat) {
    image_ = std::move(image);
    rawFormat_ = std::move(rawFormat);
    SetHandle(image_.get());
}

// The second argument is ignored. A failed decode leaves the object empty, since any previous
// picture was disposed first.
bool ImageObject::LoadFromBytes(const Bytes& bytes, bool) {
    if (!IsEmpty()) Dispose();
    Text format;
    int32_t status = Ok;
    auto image = Decode(bytes, &format, &status);
    if (!image) return Status(status);
    Adopt(std::move(image), format);
    return Status(Ok);
}

bool ImageObject::Dispose() {
    // Nothing to dispose returns false without touching the last status.
    if (IsEmpty()) return false;
    image_.reset();
    rawFormat_ = Text();
    SetHandle(nullptr);
    return Status(Ok);
}

uint32_t ImageObject::Width() const {
    if (!image_) return Status(InvalidParameter), 0;
    Status(Ok);
    return static_cast<uint32_t>(image_->width());
}

uint32_t ImageObject::Height() const {
    if (!image_) return Status(InvalidParameter), 0;
    Status(Ok);
    return static_cast<uint32_t>(image_->height());
}

Text ImageObject::RawFormat() const {
    if (!image_) return Status(InvalidParameter), Text();
    Status(Ok);
    return rawFormat_;
}

Bytes ImageObject::SaveToBytes(const Text& formatText) const {
    if (!image_) return Status(InvalidParameter), Bytes();
    // An empty format means the one the picture was loaded or created with. Identifiers missing
    // from kEncoders, such as the icon or memory-bitmap ones, give FileNotFound.
    const Text format = formatText.empty() ? rawFormat_ : formatText;
    const Encoder* encoder = FindEncoder(format);
    if (!encoder) return Status(FileNotFound), Bytes();  // no encoder: the save fails
    if (!encoder->qtFormat) {
        Bytes out = EncodeBmp(*image_);
        // EncodeBmp returns empty bytes for pictures too large for 32-bit sizes, reported as
        // GenericError.
        Status(out.empty() ? GenericError : Ok);
        return out;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, encoder->qtFormat);
    if (!writer.write(*image_)) return Status(Win32Error), Bytes();
    Status(Ok);
    // The encoded bytes are copied out of the local QByteArray.
    return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

// ---- BitmapObject

void BitmapObject::HandleChanged(void* handle) {
    // Base handling first, then the bitmap's own copy of the handle.
    ImageObject::HandleChanged(handle);
    bitmapHandle_ = handle;
}

bool BitmapObject::CreateBlank(int32_t width, int32_t height, int32_t pixelFormat) {
    if (!IsEmpty()) Dispose();
    if (width <= 0 || height <= 0) return Status(InvalidParameter);
    // Only 32-bit ARGB blanks. The byte count must fit in int32, so 32768 by 16384 (2^31 bytes) is
    // refused with OutOfMemory.
    if (pixelFormat != PixelFormat32bppARGB) return Status(InvalidParameter);
    if (uint64_t(width) * uint64_t(height) * 4 > uint64_t(std::numeric_limits<int32_t>::max()))
        return Status(OutOfMemory);
    auto image = std::make_shared<QImage>(width, height, QImage::Format_ARGB32);
    if (image->isNull()) return Status(OutOfMemory);
    image->fill(0);  // transparent black
    Adopt(std::move(image), ImageFormatMemoryBMP);
    return Status(Ok);
}

// ---- Surface

Surface::Surface() = default;

Surface::~Surface() {
    // Ends painting and drops the pixels before the members go away.
    if (!IsEmpty()) Release();
}

// Drawing needs an active painter on a target; every Draw and Fill checks this first.
bool Surface::Ready() const { return !IsEmpty() && painter_ && painter_->isActive(); }

bool Surface::Create(int32_t width, int32_t height) {
    if (!IsEmpty()) Release();
    if (width <= 0 || height <= 0) return Status(InvalidParameter);
    // Zero-filled premultiplied pixels are fully transparent black.
    auto image = NewZeroImage(width, height);
    if (!image) return Status(OutOfMemory);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(image.get())) return Status(GenericError);
    // The drawing library's defaults: no antialiasing of shapes, bilinear image scaling.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Members are set only after begin succeeds, so a failure leaves the surface empty.
    target_ = std::move(image);
    painter_ = std::move(painter);
    ownsPixels_ = true;
    width_ = width;
    height_ = height;
    SetHandle(painter_.get());
    return Status(Ok);
}

bool Surface::FromImage(const ImageObject& image) {
    if (!IsEmpty()) Release();
    // Paints straight into the picture the image object holds; the shared pointer keeps it alive
    // if that object disposes it while the surface is bound.
    std::shared_ptr<QImage> target = image.SharedImage();
    if (!target || target->isNull()) return Status(InvalidParameter);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(target.get())) return Status(GenericError);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    target_ = std::move(target);
    painter_ = std::move(painter);
    // The pixels belong to the image object, not the surface.
    ownsPixels_ = false;
    width_ = target_->width();
    height_ = target_->height();
    SetHandle(painter_.get());
    return Status(Ok);
}

bool Surface::Release() {
    if (IsEmpty()) return false;
    // The painter must end before its target QImage is released, or the device would be destroyed
    // under an active painter.
    if (painter_) painter_->end();
    painter_.reset();
    target_.reset();
    ownsPixels_ = false;
    width_ = 0;
    height_ = 0;
    SetHandle(nullptr);
    return Status(Ok);
}

bool Surface::SetInterpolationMode(int mode) {
    if (!Ready()) return Status(InvalidParameter);
    // Modes 0 to 7 are accepted; every mode but nearest-neighbour means bilinear smoothing.
    if (mode < 0 || mode > 7) return Status(InvalidParameter);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, mode != InterpolationModeNearestNeighbor);
    return Status(Ok);
}

bool Surface::DrawLine(const PenObject& pen, float x1, float y1, float x2, float y2) {
    if (!Ready() || !pen.Pen() || !Finite({x1, y1, x2, y2})) return Status(InvalidParameter);
    // The painter keeps this pen afterwards, with the pen's width, colour, flat caps and miter
    // joins.
    painter_->setPen(*pen.Pen());
    painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Status(Ok);
}

bool Surface::DrawRectangle(const PenObject& pen, float x, float y, float width, float height) {
    if (!Ready() || !pen.Pen() || !Finite({x, y, width, height})) return Status(InvalidParameter);
    painter_->setPen(*pen.Pen());
    // Outline only, whatever brush the painter held.
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRectF(x, y, width, height));
    return Status(Ok);
}

bool Surface::FillRectangle(const SolidBrushObject& brush, float x, float y, float width, float height) {
    if (!Ready() || !brush.Brush() || !Finite({x, y, width, height})) return Status(InvalidParameter);
    // fillRect takes the brush directly and leaves the painter's pen and brush as they were.
    painter_->fillRect(QRectF(x, y, width, height), *brush.Brush());
    return Status(Ok);
}

bool Surface::DrawPath(const PenObject& pen, const PathObject& path) {
    if (!Ready() || !pen.Pen() || !path.Path()) return Status(InvalidParameter);
    // strokePath and fillPath take the pen or brush as an argument, so the painter's own pen and
    // brush stay unchanged.
    painter_->strokePath(*path.Path(), *pen.Pen());
    return Status(Ok);
}

bool Surface::FillPath(const SolidBrushObject& brush, const PathObject& path) {
    if (!Ready() || !brush.Brush() || !path.Path()) return Status(InvalidParameter);
    painter_->fillPath(*path.Path(), *brush.Brush());
    return Status(Ok);
}

bool Surface::DrawString(const QString& text, const FontObject& font, const SolidBrushObject& brush,
                         const RectF& layoutRect, const StringFormatObject&) {
    if (!Ready() || !font.Font() || !brush.Brush() ||
        !Finite({layoutRect.x, layoutRect.y, layoutRect.width, layoutRect.height}))
        return Status(InvalidParameter);
    const QRectF rect(layoutRect.x, layoutRect.y, layoutRect.width, layoutRect.height);
    // save and restore undo the font, pen and clip, so later calls see the painter as before; the
    // StringFormatObject is not consulted.
    painter_->save();
    painter_->setFont(*font.Font());
    // Text is drawn with the pen, so the brush goes into a pen.
    painter_->setPen(QPen(*brush.Brush(), 0));
    // The default layout: from the top-left corner, wrapping at words, clipped to the rectangle
    // (an empty rectangle means no bounds).
    if (rect.width() > 0 && rect.height() > 0) {
        painter_->setClipRect(rect, Qt::IntersectClip);
        painter_->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    } else {
        // A million-pixel box stands in for no bounds; without TextWordWrap, the text breaks only
        // at its own line breaks.
        painter_->drawText(QRectF(rect.topLeft(), QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter_->restore();
    return Status(Ok);
}

bool Surface::DrawImage(const ImageObject& image, float x, float y, float width, float height) {
    const QImage* source = image.Image();
    if (!Ready() || !source || !Finite({x, y, width, height})) return Status(InvalidParameter);
    // The whole source picture is scaled into the destination rectangle, smoothed unless
    // nearest-neighbour is set.
    painter_->drawImage(QRectF(x, y, width, height), *source, QRectF(0, 0, source->width(), source->height()));
    return Status(Ok);
}

bool Surface::DrawImagePart(const ImageObject& image, float dstX, float dstY, float dstWidth, float dstHeight,
                            float srcX, float srcY, float srcWidth, float srcHeight) {
    const QImage* source = image.Image();
    if (!Ready() || !source || !Finite({dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth, srcHeight}))
        return Status(InvalidParameter);
    // An empty source or zero-size destination draws nothing and still succeeds; a negative
    // destination size is passed on.
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth == 0 || dstHeight == 0) return Status(Ok);
    // Only the part of the source rectangle that lies inside the picture is drawn, at its place in the
    // destination; the rest of the destination is left as it was.
    const QRectF src(srcX, srcY, srcWidth, srcHeight);
    const QRectF inside = src.intersected(QRectF(0, 0, source->width(), source->height()));
    if (inside.isEmpty()) return Status(Ok);
    // Example: source (-10, 0, 20, 20) on a 10 by 10 picture into (0, 0, 40, 40) gives scale 2 and
    // inside (0, 0, 10, 10). That part is drawn at (20, 0, 20, 20), leaving the left half
    // untouched.
    const double sx = dstWidth / srcWidth;
    const double sy = dstHeight / srcHeight;
    const QRectF dst(dstX + (inside.x() - srcX) * sx, dstY + (inside.y() - srcY) * sy, inside.width() * sx,
                     inside.height() * sy);
    painter_->drawImage(dst, *source, inside);
    return Status(Ok);
}

uint32_t Surface::PixelAt(int x, int y) const {
    const QImage* image = DeviceContext();
    // Off the picture, or with no image from DeviceContext, the result is 0xFFFFFFFF.
    if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return 0xFFFFFFFFu;
    const uint32_t v = reinterpret_cast<const uint32_t*>(image->constScanLine(y))[x];
    const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    // Repacks 0xAARRGGBB as 0x00BBGGRR with alpha dropped: 0xFF112233 gives 0x00332211.
    return r | (g << 8) | (b << 16);
}

// ---- PenObject

PenObject::~PenObject() {
    if (!IsEmpty()) Delete();
}

bool PenObject::Create(uint32_t argb, float width, int unit) {
    if (!IsEmpty()) Delete();
    // Both units are accepted and treated alike; a width of 0 is allowed, which Qt draws as a
    // one-pixel cosmetic line.
    if (!std::isfinite(width) || width < 0 || (unit != UnitWorld && unit != UnitPixel)) return Status(InvalidParameter);
    auto pen = std::make_unique<QPen>(ColorFromArgb(argb));
    pen->setWidthF(width);
    pen->setCapStyle(Qt::FlatCap);
    pen->setJoinStyle(Qt::MiterJoin);
    pen_ = std::move(pen);
    SetHandle(pen_.get());
    return Status(Ok);
}

bool PenObject::SetWidth(float width) {
    if (!pen_ || !std::isfinite(width) || width < 0) return Status(InvalidParameter);
    pen_->setWidthF(width);
    return Status(Ok);
}

bool PenObject::SetColor(uint32_t argb) {
    if (!pen_) return Status(InvalidParameter);
    pen_->setColor(ColorFromArgb(argb));
    return Status(Ok);
}

bool PenObject::Delete() {
    if (IsEmpty()) return false;
    pen_.reset();
    SetHandle(nullptr);
    return Status(Ok);
}

// ---- SolidBrushObject

SolidBrushObject::~SolidBrushObject() {
    if (!IsEmpty()) Delete();
}

bool SolidBrushObject::Create(uint32_t argb) {
    if (!IsEmpty()) Delete();
    // Any colour is accepted, so creation cannot fail here.
    brush_ = std::make_unique<QBrush>(ColorFromArgb(argb), Qt::SolidPattern);
    SetHandle(brush_.get());
    return Status(Ok);
}

bool SolidBrushObject::SetColor(uint32_t argb) {
    if (!brush_) return Status(InvalidParameter);
    brush_->setColor(ColorFromArgb(argb));
    return Status(Ok);
}

bool SolidBrushObject::Delete() {
    if (IsEmpty()) return false;
    brush_.reset();
    SetHandle(nullptr);
    return Status(Ok);
}

// ---- FontObject

FontObject::~FontObject() {
    if (!IsEmpty()) Delete();
}

bool FontObject::Create(const QString& familyName, float emSize, int style, int unit) {
    if (!IsEmpty()) Delete();
    // Only the regular style and world or pixel units; emSize becomes a pixel size in both units.
    if (!std::isfinite(emSize) || emSize <= 0 || style != FontStyleRegular || (unit != UnitWorld && unit != UnitPixel))
        return Status(InvalidParameter);
    if (!QGuiApplication::instance()) return Status(GenericError);
    // Run first, so the two substituted families count as installed below.
    InstallFontSubstitutions();
    // The family must be installed under its name or through a substitution.
    const QStringList families = QFontDatabase::families();
    bool found = families.contains(familyName, Qt::CaseInsensitive);
    for (const QString& substitute : QFont::substitutes(familyName))
        found = found || families.contains(substitute, Qt::CaseInsensitive);
    if (!found) return Status(FontFamilyNotFound);

    // A family found only through a substitute still gets a QFont under the asked-for name, which
    // Qt resolves through the substitution.
    auto font = std::make_unique<QFont>(familyName);
    // Rounded to whole pixels, at least 1: 9.5 gives 10 and 0.3 gives 1.
    font->setPixelSize(std::max(1, static_cast<int>(std::lround(emSize))));
    // Surfaces are in screen pixels: hinted as without Qt's scale factor, which would turn hinting off.
    font->setHintingPreference(QFont::PreferVerticalHinting);
    font_ = std::move(font);
    SetHandle(font_.get());
    return Status(Ok);
}

bool FontObject::Delete() {
    if (IsEmpty()) return false;
    font_.reset();
    SetHandle(nullptr);
    return Status(Ok);
}

// ---- PathObject

PathObject::~PathObject() {
    if (!IsEmpty()) Delete();
}

bool PathObject::Create(int fillMode) {
    if (!IsEmpty()) Delete();
    // Only the alternate (even-odd) fill mode.
    if (fillMode != FillModeAlternate) return Status(InvalidParameter);
    path_ = std::make_unique<QPainterPath>();
    path_->setFillRule(Qt::OddEvenFill);
    figureOpen_ = false;
    SetHandle(path_.get());
    return Status(Ok);
}

bool PathObject::Reset() {
    if (!path_) return Status(InvalidParameter);
    path_->clear();
    path_->setFillRule(Qt::OddEvenFill);
    figureOpen_ = false;
    return Status(Ok);
}

bool PathObject::AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    if (!path_ || !Finite({x, y, width, height, startAngle, sweepAngle}) || width <= 0 || height <= 0)
        return Status(InvalidParameter);
    const QRectF rect(x, y, width, height);
    // Qt counts angles counter-clockwise; ours run clockwise on screen.
    if (!figureOpen_) path_->arcMoveTo(rect, -startAngle);
    path_->arcTo(rect, -startAngle, -sweepAngle);
    figureOpen_ = true;
    return Status(Ok);
}

bool PathObject::CloseAllFigures() {
    if (!path_) return Status(InvalidParameter);
    // Closing joins the last point to the figure's start; the next AddArc then begins a new
    // figure.
    if (figureOpen_) path_->closeSubpath();
    figureOpen_ = false;
    return Status(Ok);
}

bool PathObject::Delete() {
    if (IsEmpty()) return false;
    path_.reset();
    figureOpen_ = false;
    SetHandle(nullptr);
    return Status(Ok);
}

bool AddRoundedRectangle(PathObject& path, float x, float y, float width, float height, int size) {
    // Size is clamped to 1..100 and used as the corner arcs' width and height. Right and bottom
    // arcs sit at width - (size + 3) and height - (size + 3): with x = 0, width 100 and size 10,
    // the right arcs span 87 to 97. Only the close's status is returned.
    const int s = size < 1 ? 1 : (size > 100 ? 100 : size);
    const float d = static_cast<float>(s) + 3.0f;
    const float fs = static_cast<float>(s);
    // Corners run clockwise from top-left: top-right, bottom-right, bottom-left, each joined to
    // the last by a straight side.
    path.AddArc(x, y, fs, fs, 180, 90);
    path.AddArc(x + width - d, y, fs, fs, 270, 90);
    path.AddArc(x + width - d, y + height - d, fs, fs, 0, 90);
    path.AddArc(x, y + height - d, fs, fs, 90, 90);
    return path.CloseAllFigures();
}

}  // namespace ql
