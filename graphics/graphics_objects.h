// The graphics object layer: one wrapper class per kind of drawing object (image, bitmap, surface, pen,
// solid brush, font, path, string format). It offers what the overlay and the export draw with, nothing
// more. Images decode straight from byte buffers: Qt keeps no stream open behind an image, so the
// platform's memory stream has no counterpart here.
//
// Conventions shared by every wrapper:
// - A wrapper is created empty (no native object). Create/load operations first release what the wrapper
//   holds, then make a new native object ("create or replace").
// - Operations never throw. Each one records its status in the process-wide LastStatus() (0 = Ok) and
//   the boolean ones return true exactly when that status is 0. A failed create leaves the wrapper empty.
// - Drawing with an empty wrapper draws nothing and fails with InvalidParameter.
// - Destroying a wrapper releases its native object. Wrappers are not copyable.
// - Colours are 32-bit 0xAARRGGBB. Drawing coordinates are floats, sizes of surfaces are pixels.
// - Pens draw with flat caps and miter joins, as the platform's drawing library does: a line ends at its
//   end points, and a wide rectangle outline has square corners.
// - A Surface is a 32-bit premultiplied-alpha image (QImage::Format_ARGB32_Premultiplied, bytes in
//   memory blue, green, red, alpha) with a painter; its "device context" is that image.
#pragma once

#include <cstdint>
#include <memory>

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include "web/text.h"

namespace ql {

// Status codes, numbered as the platform's drawing library numbers them.
enum GpStatus : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
};

// The process-wide status of the last wrapper operation (GUI thread only; never read by the overlay).
int32_t LastStatus();
void SetLastStatus(int32_t status);

// Enumeration values used by the overlay.
constexpr int UnitWorld = 0;
constexpr int UnitPixel = 2;
constexpr int FontStyleRegular = 0;
constexpr int FillModeAlternate = 0;
constexpr int InterpolationModeNearestNeighbor = 5;
constexpr int32_t PixelFormat32bppARGB = 0x0026200A;

// Image format identifiers as GUID texts (what RawFormat() returns and SaveToBytes() looks encoders up by).
inline constexpr const char* ImageFormatMemoryBMP = "{B96B3CAA-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatBMP = "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatJPEG = "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatPNG = "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatGIF = "{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatTIFF = "{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr const char* ImageFormatIcon = "{B96B3CB5-0728-11D3-9D7B-0000F81EF32E}";

// The "device context" of a surface: its pixel image (nullptr when there is none).
using DeviceContextRef = QImage*;

struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
};

// Common base: holds the native handle (a pointer to the Qt object the wrapper owns, or nullptr).
class GraphicsObject {
public:
    GraphicsObject() = default;
    GraphicsObject(const GraphicsObject&) = delete;
    GraphicsObject& operator=(const GraphicsObject&) = delete;
    virtual ~GraphicsObject() = default;

    void* Handle() const { return handle_; }
    bool IsEmpty() const { return handle_ == nullptr; }

protected:
    // Every change of the handle goes through here, so the derived class's copy stays equal.
    void SetHandle(void* handle) {
        handle_ = handle;
        HandleChanged(handle);
    }
    virtual void HandleChanged(void*) {}

private:
    void* handle_ = nullptr;
};

class ImageObject : public GraphicsObject {
public:
    ImageObject() = default;
    ~ImageObject() override;

    // Decodes BMP (ours), PNG, JPEG, GIF and the other formats Qt reads. useIcm is accepted and ignored.
    bool LoadFromBytes(const Bytes& bytes, bool useIcm = false);
    bool Dispose();
    uint32_t Width() const;
    uint32_t Height() const;
    // The image's format identifier as GUID text, e.g. ImageFormatBMP; empty text when empty.
    Text RawFormat() const;
    // Encodes the image with the encoder whose format identifier text equals formatText exactly
    // (the image's own RawFormat() when formatText is empty). No such encoder: empty bytes.
    Bytes SaveToBytes(const Text& formatText = Text()) const;

    // The decoded pixels (Format_ARGB32 or Format_RGB32), nullptr when empty.
    QImage* Image() const { return image_.get(); }
    // Shared ownership for surfaces that draw into this image, so they never outlive the pixels.
    std::shared_ptr<QImage> SharedImage() const { return image_; }

protected:
    void HandleChanged(void* handle) override { imageHandle_ = handle; }
    void Adopt(std::shared_ptr<QImage> image, Text rawFormat);

    std::shared_ptr<QImage> image_;
    Text rawFormat_;

private:
    void* imageHandle_ = nullptr;
};

// Loads and disposes as ImageObject does.
class BitmapObject : public ImageObject {
public:
    BitmapObject() = default;

    // A blank bitmap, all pixels transparent black. pixelFormat: PixelFormat32bppARGB.
    bool CreateBlank(int32_t width, int32_t height, int32_t pixelFormat = PixelFormat32bppARGB);

protected:
    void HandleChanged(void* handle) override;

private:
    void* bitmapHandle_ = nullptr;
};

class PenObject;
class SolidBrushObject;
class FontObject;
class PathObject;
class StringFormatObject;

// A drawing surface. Create() gives it its own 32-bit pixels (all zero: transparent black);
// FromImage() makes it draw into an image or bitmap instead.
class Surface : public GraphicsObject {
public:
    Surface();
    ~Surface() override;

    bool Create(int32_t width, int32_t height);
    bool FromImage(const ImageObject& image);
    bool Release();

    // InterpolationModeNearestNeighbor scales images without smoothing; the default is bilinear.
    bool SetInterpolationMode(int mode);

    bool DrawLine(const PenObject& pen, float x1, float y1, float x2, float y2);
    bool DrawRectangle(const PenObject& pen, float x, float y, float width, float height);
    bool FillRectangle(const SolidBrushObject& brush, float x, float y, float width, float height);
    bool DrawPath(const PenObject& pen, const PathObject& path);
    bool FillPath(const SolidBrushObject& brush, const PathObject& path);
    // The empty format wrapper gives the default layout: from the top-left corner, wrapping at words,
    // clipped to the layout rectangle.
    bool DrawString(const QString& text, const FontObject& font, const SolidBrushObject& brush, const RectF& layoutRect,
                    const StringFormatObject& format);
    // The whole image scaled into the rectangle.
    bool DrawImage(const ImageObject& image, float x, float y, float width, float height);
    // A part of the image (pixel units) into the destination rectangle; only the part of the source
    // rectangle inside the image is drawn.
    bool DrawImagePart(const ImageObject& image, float dstX, float dstY, float dstWidth, float dstHeight, float srcX,
                       float srcY, float srcWidth, float srcHeight);

    // The surface's own pixels (nullptr for an empty surface or one made by FromImage).
    DeviceContextRef DeviceContext() const { return ownsPixels_ ? target_.get() : nullptr; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // The colour at x, y as 0x00BBGGRR (the stored bytes, alpha ignored); 0xFFFFFFFF outside or without pixels.
    uint32_t PixelAt(int x, int y) const;

protected:
    void HandleChanged(void* handle) override { surfaceHandle_ = handle; }

private:
    bool Ready() const;

    void* surfaceHandle_ = nullptr;
    std::shared_ptr<QImage> target_;  // what the painter draws into
    std::unique_ptr<QPainter> painter_;
    bool ownsPixels_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class PenObject : public GraphicsObject {
public:
    PenObject() = default;
    ~PenObject() override;
    bool Create(uint32_t argb, float width = 1.0f, int unit = UnitWorld);
    bool SetWidth(float width);
    bool SetColor(uint32_t argb);
    bool Delete();
    const QPen* Pen() const { return pen_.get(); }

protected:
    void HandleChanged(void* handle) override { penHandle_ = handle; }

private:
    void* penHandle_ = nullptr;
    std::unique_ptr<QPen> pen_;
};

class SolidBrushObject : public GraphicsObject {
public:
    SolidBrushObject() = default;
    ~SolidBrushObject() override;
    bool Create(uint32_t argb);
    bool SetColor(uint32_t argb);
    bool Delete();
    const QBrush* Brush() const { return brush_.get(); }

protected:
    void HandleChanged(void* handle) override { brushHandle_ = handle; }

private:
    void* brushHandle_ = nullptr;
    std::unique_ptr<QBrush> brush_;
};

class FontObject : public GraphicsObject {
public:
    FontObject() = default;
    ~FontObject() override;
    // Fails with FontFamilyNotFound when the family (or its substitute) is not installed. Sizes are
    // pixels (UnitWorld, UnitPixel); the regular style only.
    bool Create(const QString& familyName, float emSize, int style = FontStyleRegular, int unit = UnitWorld);
    bool Delete();
    const QFont* Font() const { return font_.get(); }

protected:
    void HandleChanged(void* handle) override { fontHandle_ = handle; }

private:
    void* fontHandle_ = nullptr;
    std::unique_ptr<QFont> font_;
};

class PathObject : public GraphicsObject {
public:
    PathObject() = default;
    ~PathObject() override;
    bool Create(int fillMode = FillModeAlternate);
    bool Reset();
    // Angles in degrees, clockwise from the positive x axis (y grows downwards). Consecutive arcs of
    // one figure are joined by straight lines.
    bool AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle);
    bool CloseAllFigures();
    bool Delete();
    const QPainterPath* Path() const { return path_.get(); }

protected:
    void HandleChanged(void* handle) override { pathHandle_ = handle; }

private:
    void* pathHandle_ = nullptr;
    std::unique_ptr<QPainterPath> path_;
    bool figureOpen_ = false;
};

// Used empty: the default layout (see Surface::DrawString).
class StringFormatObject : public GraphicsObject {};

// Appends a rounded rectangle to the path. size is clamped to 1..100; each corner is a quarter arc whose
// bounding square has side size, and the far corners are inset by size + 3, so the figure spans
// x .. x + width - 3 and y .. y + height - 3.
bool AddRoundedRectangle(PathObject& path, float x, float y, float width, float height, int size);

}  // namespace ql
