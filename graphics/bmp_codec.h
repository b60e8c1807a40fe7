// The program's one BMP codec: Windows bitmap bytes in and out in the exact layouts the capture relies on
// (the picture files, the clipboard's CF_DIB block and the file made from it), and the cursor files,
// which hold the same bitmap data.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "web/text.h"

namespace ql {

// --- Writing ---

// A 32-bit BI_RGB BMP file: 14-byte file header, 40-byte information header (resolutions and colour
// counts 0, image size width * height * 4), then the pixel bytes as they stand (4 a pixel: blue, green,
// red, fourth byte), bottom row first. `topDown` holds the rows top row first, strideBytes apart. A
// negative width or height counts as 0 (the file then holds the headers alone).
Bytes BuildBmpFile(int32_t width, int32_t height, const unsigned char* topDown, int64_t strideBytes);

// A BMP file of the image (BuildBmpFile): 4 bytes per pixel blue, green, red, alpha (not premultiplied).
// Empty bytes for a null image or one too large for the format's 32-bit sizes.
Bytes EncodeBmp(const QImage& image);

// The clipboard form of a 32-bit bitmap: a 40-byte information header with BI_BITFIELDS, the three masks
// 0x00FF0000, 0x0000FF00, 0x000000FF, then the rows bottom-up, 4 bytes per pixel (blue, green, red, alpha).
Bytes ClipboardDibFromImage(const QImage& image);

// The BMP file made from a CF_DIB block of n bytes: "BM", n + 2, 0, 54, the block's first 16 bytes,
// compression 0, n - 52, sixteen zero bytes, the block's last n - 52 bytes. Empty block -> empty bytes.
// Nothing is read beyond the block: shorter blocks give fewer bytes and the later fields move up.
Bytes DibBlockToBmp(const Bytes& block);

// --- Reading ---

// Decodes a BMP file: information headers of 40 bytes or more (and 12-byte core headers); 32 bits per
// pixel BI_RGB (the fourth byte is ignored: opaque, as the platform reads such files) or BI_BITFIELDS
// (alpha used only when an alpha mask is given), 24, 16, 8, 4 and 1 bits; rows bottom-up or top-down.
// Gives Format_RGB32 for opaque pictures and Format_ARGB32 when an alpha mask is used; a null image for
// malformed or truncated input.
QImage DecodeBmp(const Bytes& bytes);

// A decoded 32-bit picture: top-down 0xAARRGGBB pixels.
struct Picture32 {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The first image of a .cur/.ico file holding 8-bit palette images (XOR rows plus AND mask), with its
// hot spot. Empty picture when the file is not of that form.
struct CursorPicture {
    Picture32 image;
    int32_t hotX = 0;
    int32_t hotY = 0;
};
CursorPicture DecodeCursorFile(const Bytes& file);

}  // namespace ql
