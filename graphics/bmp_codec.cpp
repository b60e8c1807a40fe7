/*
 * Reads and writes Windows bitmap bytes: BMP files, the clipboard's 32-bit bitmap block and the
 * images inside cursor and icon files. The writers build little-endian headers into a std::string
 * with Put16, Put32 and PutInfoHeader. They then append rows bottom row first through
 * PutRowsBottomUp. EncodeBmp and ClipboardDibFromImage first bring the QImage into blue, green,
 * red, alpha byte order. DibBlockToBmp turns a clipboard block into a file by prefixing a file
 * header and rewriting some header fields. DecodeBmp and DecodeCursorFile check offsets and
 * lengths against the input size before reading, and give a null image or an empty picture on a
 * mismatch.
 */
#include "graphics/bmp_codec.h"

#include <cstring>
#include <limits>
#include <string>

namespace ql {

namespace {

// Little-endian fields.
void Put16(std::string& out, uint32_t v) {
    // Low byte first; any bits of v above 16 are dropped.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Little-endian reads; the caller must make sure 2 bytes (Get16) or 4 bytes (Get32) are readable
// at p.
uint32_t Get16(const unsigned char* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

// The information header of a 32-bit bitmap; a positive height means bottom-up rows.
void PutInfoHeader(std::string& out, int32_t width, int32_t height, uint32_t compression, uint32_t imageSize) {
    // Header size 40, then width, height, one plane and 32 bits per pixel; callers pass
    // compression 0 (BI_RGB) or 3 (BI_BITFIELDS).
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, compression);
    Put32(out, imageSize);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolutions, colours used, colours important
}

// Rows of width * 4 bytes, from a top-down picture with a row stride in bytes, written bottom row first.
void PutRowsBottomUp(std::string& out, int32_t width, int32_t height, const unsigned char* topDown,
                     int64_t strideBytes) {
    // Only width * 4 bytes of each source row are copied, so padding in a wider stride is left
    // out; topDown must hold height rows.
    const size_t rowBytes = size_t(width) * 4u;
    for (int32_t r = height - 1; r >= 0; --r)
        out.append(reinterpret_cast<const char*>(topDown + int64_t(r) * strideBytes), rowBytes);
}

// Both sides must lie in 1..65535; the cursor reader checks the doubled height here before halving
// it.
bool SaneCursorSize(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= 65535 && h <= 65535; }

// The pixels as blue, green, red, alpha bytes, not premultiplied.
QImage Argb32(const QImage& image) {
    // Both 32-bit Qt formats keep each pixel as a 0xAARRGGBB word, which is blue, green, red,
    // alpha in little-endian memory; any other format is converted, premultiplied ones included.
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
               ? image
               : image.convertToFormat(QImage::Format_ARGB32);
}

bool LooksLikeBmp(const Bytes& bytes) { return bytes.size() >= 2 && bytes.ptr()[0] == 'B' && bytes.ptr()[1] == 'M'; }

// Position of the lowest set bit and the width of a contiguous mask.
struct MaskInfo {
    // The mask as read; shift is the index of its lowest set bit and bits the length of the run of
    // set bits from there, both 0 for an empty mask.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};
// Example: 0x03E0 gives shift 5 and bits 5. The second loop stops at the first clear bit, so a
// mask with gaps counts only its lowest run.
MaskInfo Analyse(uint32_t mask) {
    MaskInfo m;
    m.mask = mask;
    if (!mask) return m;
    while (!((mask >> m.shift) & 1)) ++m.shift;
    while (m.shift + m.bits < 32 && ((mask >> (m.shift + m.bits)) & 1)) ++m.bits;
    return m;
}
uint32_t Extract(uint32_t v, const MaskInfo& m) {
    if (!m.bits) return 0;
    const uint32_t raw = (v & m.mask) >> m.shift;
    const uint32_t maxv = m.bits >= 32 ? 0xFFFFFFFFu : ((1u << m.bits) - 1);
    // Scales the field to 0..255 with rounding. Example: a 5-bit field of 16 gives (16 * 255 + 15)
    // / 31 = 132, and 31 gives 255. The 64-bit product keeps 32-bit fields from overflowing.
    return static_cast<uint32_t>((uint64_t{raw} * 255 + maxv / 2) / maxv);
}

}  // namespace

Bytes BuildBmpFile(int32_t width, int32_t height, const unsigned char* topDown, int64_t strideBytes) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
    std::string s;
    s.reserve(54 + pixelBytes);
    s += "BM";
    // File size, four reserved zero bytes, then the pixel offset 54 (14 + 40). Example: 2 by 3
    // pixels gives 24 pixel bytes and a size field of 78. Both size fields are cut to 32 bits, a
    // limit EncodeBmp checks beforehand.
    Put32(s, static_cast<uint32_t>(pixelBytes + 54));
    Put32(s, 0);
    Put32(s, 54);
    PutInfoHeader(s, width, height, 0, static_cast<uint32_t>(pixelBytes));
    // With zero pixel bytes topDown is never read.
    if (pixelBytes != 0) PutRowsBottomUp(s, width, height, topDown, strideBytes);
    return Bytes(std::move(s));
}

Bytes EncodeBmp(const QImage& image) {
    if (image.isNull()) return Bytes();
    const uint64_t pixelBytes = uint64_t(image.width()) * uint64_t(image.height()) * 4;
    // The limit is checked on the image before conversion; conversion keeps the dimensions, so it
    // holds for the written file.
    if (pixelBytes + 54 > std::numeric_limits<uint32_t>::max()) return Bytes();
    const QImage argb = Argb32(image);
    return BuildBmpFile(argb.width(), argb.height(), argb.constBits(), argb.bytesPerLine());
}

Bytes ClipboardDibFromImage(const QImage& image) {
    if (image.isNull()) return Bytes();
    const uint64_t pixelBytes = uint64_t(image.width()) * uint64_t(image.height()) * 4;
    // 52 is the 40-byte information header plus three 4-byte masks; this form has no file header.
    if (pixelBytes + 52 > std::numeric_limits<uint32_t>::max()) return Bytes();
    std::string out;
    out.reserve(static_cast<size_t>(pixelBytes + 52));
    PutInfoHeader(out, image.width(), image.height(), 3, static_cast<uint32_t>(pixelBytes));
    // Red, green and blue masks only. With a 40-byte header and compression 3, DecodeBmp reads no
    // alpha mask, so it takes this data as opaque.
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    const QImage argb = Argb32(image);
    PutRowsBottomUp(out, argb.width(), argb.height(), argb.constBits(), argb.bytesPerLine());
    return Bytes(std::move(out));
}

// Keeps the block's first 16 bytes (header size, width, height, planes, bit count). Writes
// compression 0 and an image size of n - 52, and zeroes the resolutions and colour counts. Block
// bytes 20 to 51, the rest of the header and the three masks, are dropped.
Bytes DibBlockToBmp(const Bytes& block) {
    const size_t n = block.size();
    if (n == 0) return Bytes();
    std::string s;
    s.reserve(n + 2);
    s += "BM";
    Put32(s, static_cast<uint32_t>(n + 2));
    Put32(s, 0);
    Put32(s, 54);
    s.append(block.data(), 0, n < 16 ? n : 16);
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(static_cast<int32_t>(n) - 52));
    s.append(16, '\0');
    // Example: a ClipboardDibFromImage block of 2 by 2 pixels (n = 68) becomes 70 bytes. These are
    // 14 of file header and 40 of information header, then the 16 pixel bytes at offset 54.
    if (n > 52) s.append(block.data(), 52, n - 52);
    return Bytes(std::move(s));
}

QImage DecodeBmp(const Bytes& bytes) {
    const unsigned char* p = bytes.ptr();
    const size_t size = bytes.size();
    // 26 bytes cover the 14-byte file header and the 12 bytes of the smallest information header.
    if (size < 14 + 12 || !LooksLikeBmp(bytes)) return QImage();
    const uint32_t pixelOffset = Get32(p + 10);
    const uint32_t headerSize = Get32(p + 14);
    // The whole information header must lie in the input; the 64-bit sum keeps a huge header size
    // from wrapping.
    if (headerSize < 12 || 14 + uint64_t{headerSize} > size) return QImage();

    int64_t width, height;
    uint32_t bitCount, compression = 0, colorsUsed = 0;
    size_t paletteEntrySize = 4;
    // The core header has a 16-bit width and height at 18 and 20, planes at 22 and the bit count
    // at 24. It has no compression or colour count, and its palette entries are 3 bytes.
    if (headerSize == 12) {  // core header
        width = Get16(p + 18);
        // Only the height is signed, so a negative one still marks top-down rows.
        height = static_cast<int16_t>(Get16(p + 20));
        bitCount = Get16(p + 24);
        paletteEntrySize = 3;
    } else {
        // Sizes from 13 to 39 are neither form and are refused.
        if (headerSize < 40) return QImage();
        width = static_cast<int32_t>(Get32(p + 18));
        height = static_cast<int32_t>(Get32(p + 22));
        bitCount = Get16(p + 28);
        compression = Get32(p + 30);
        colorsUsed = Get32(p + 46);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    // The 32767 * 4 (131068) cap on each side keeps the 64-bit stride and row-size sums below
    // small.
    if (width <= 0 || height <= 0 || width > 32767 * 4 || height > 32767 * 4) return QImage();

    // Channel masks: given after a 40-byte header (BI_BITFIELDS), inside larger headers, or the defaults.
    MaskInfo red, green, blue, alpha;
    bool useAlpha = false;
    // afterHeader marks where masks or the palette begin; it moves past masks only when they
    // follow the header.
    size_t afterHeader = 14 + headerSize;
    if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
        if (bitCount != 16 && bitCount != 32) return QImage();
        const unsigned char* m;
        // Headers of 52 bytes or more hold the masks from their byte 40. In a 52-byte header with
        // compression 6, the alpha mask is the 4 bytes after the header, which the size check
        // still covers.
        if (headerSize >= 52) {
            // The masks sit inside the header; the alpha one may reach past a 52-byte header.
            const size_t maskCount = compression == 6 || headerSize >= 56 ? 4 : 3;
            if (14 + 40 + maskCount * 4 > size) return QImage();
            m = p + 14 + 40;
        } else {
            const size_t maskCount = compression == 6 ? 4 : 3;
            if (afterHeader + maskCount * 4 > size) return QImage();
            m = p + afterHeader;
            // Masks that follow a 40-byte header push the palette and the earliest allowed pixel
            // offset back by 12 or 16 bytes.
            afterHeader += maskCount * 4;
        }
        red = Analyse(Get32(m));
        green = Analyse(Get32(m + 4));
        blue = Analyse(Get32(m + 8));
        if (compression == 6 || headerSize >= 56) {
            alpha = Analyse(Get32(m + 12));
            // An all-zero alpha mask leaves the picture opaque.
            useAlpha = alpha.mask != 0;
        }
    } else if (compression == 0) {
        // Without masks, 16 bits means 5 bits each of red, green and blue, and 24 or 32 bits means
        // one byte each. Indexed depths keep empty masks and use the palette.
        if (bitCount == 16) {
            red = Analyse(0x7C00);
            green = Analyse(0x03E0);
            blue = Analyse(0x001F);
        } else if (bitCount == 32 || bitCount == 24) {
            red = Analyse(0x00FF0000);
            green = Analyse(0x0000FF00);
            blue = Analyse(0x000000FF);
        } else if (bitCount != 1 && bitCount != 4 && bitCount != 8) {
            return QImage();
        }
    } else {
        return QImage();  // run-length and embedded JPEG/PNG forms are not read
    }

    // Palette for indexed pictures.
    std::vector<QRgb> palette;
    // Entries are read as blue, green, red from afterHeader; the fourth byte of 4-byte entries is
    // skipped.
    if (bitCount <= 8) {
        const uint32_t maxColours = 1u << bitCount;
        // Example: 8 bits with colorsUsed 0 or 300 reads 256 entries; with colorsUsed 16 it reads
        // 16.
        const uint32_t count = colorsUsed == 0 || colorsUsed > maxColours ? maxColours : colorsUsed;
        if (afterHeader + uint64_t{count} * paletteEntrySize > size) return QImage();
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = p + afterHeader + i * paletteEntrySize;
            palette.push_back(qRgb(e[2], e[1], e[0]));
        }
    }

    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take (72 + 31) / 32 * 4 = 12
    // bytes.
    const uint64_t stride = ((uint64_t(width) * bitCount + 31) / 32) * 4;
    const uint64_t need = stride * uint64_t(height);
    // Pixels may not start before the end of the header and masks, and all padded rows must fit
    // after pixelOffset. The subtraction runs only once pixelOffset <= size holds.
    if (pixelOffset < afterHeader || pixelOffset > size || size - pixelOffset < need) return QImage();

    // A failed allocation gives a null QImage, caught next.
    QImage image(static_cast<int>(width), static_cast<int>(height),
                 useAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    const unsigned char* pixels = p + pixelOffset;
    for (int64_t row = 0; row < height; ++row) {
        const unsigned char* s = pixels + row * stride;
        // Bottom-up files store the last picture row first.
        const int y = static_cast<int>(topDown ? row : height - 1 - row);
        auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        // 32-bit BI_RGB: the fourth byte is replaced by 0xFF.
        if (bitCount == 32 && compression == 0) {
            for (int64_t x = 0; x < width; ++x) d[x] = 0xFF000000u | (Get32(s + x * 4) & 0x00FFFFFFu);
        } else if (bitCount == 32 || bitCount == 16) {
            const int step = bitCount / 8;
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t v = step == 4 ? Get32(s + x * 4) : Get16(s + x * 2);
                // 4 or 2 bytes a pixel; each channel is scaled from its mask, and alpha is 255
                // unless an alpha mask is in use.
                const uint32_t a = useAlpha ? Extract(v, alpha) : 255;
                d[x] = qRgba(static_cast<int>(Extract(v, red)), static_cast<int>(Extract(v, green)),
                             static_cast<int>(Extract(v, blue)), static_cast<int>(a));
            }
        } else if (bitCount == 24) {
            for (int64_t x = 0; x < width; ++x) d[x] = qRgb(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
        } else {
            // Indexed rows hold 8 / bitCount pixels per byte, the first pixel in the highest bits.
            const uint32_t perByte = 8 / bitCount;
            const uint32_t mask = (1u << bitCount) - 1;
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t byte = s[x / perByte];
                // Example: at 4 bits, x = 0 uses shift 4 (high nibble) and x = 1 uses shift 0; at
                // 1 bit, x = 0 uses shift 7.
                const uint32_t shift = 8 - bitCount * (1 + static_cast<uint32_t>(x % perByte));
                const uint32_t index = (byte >> shift) & mask;
                // An index beyond a short palette becomes black.
                d[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
            }
        }
    }
    return image;
}

CursorPicture DecodeCursorFile(const Bytes& file) {
    CursorPicture cur;
    const unsigned char* p = file.ptr();
    const size_t n = file.size();
    // The 6-byte directory header needs reserved 0, type 1 or 2 and at least one entry; only the
    // first 16-byte entry, at offset 6, is read.
    if (n < 22 || Get16(p) != 0 || (Get16(p + 2) != 1 && Get16(p + 2) != 2) || Get16(p + 4) < 1) return cur;
    // The hot spot comes from the entry's bytes 4 and 6, then come the image's byte size and file
    // offset.
    const uint32_t hotX = Get16(p + 10);
    const uint32_t hotY = Get16(p + 12);
    const uint32_t size = Get32(p + 14);
    const uint32_t off = Get32(p + 18);
    // The whole image must lie in the file; size is compared with n - off, so no sum can overflow.
    if (off > n || size > n - off || size < 40) return cur;
    const unsigned char* b = p + off;
    const uint32_t hs = Get32(b);
    const int32_t w = static_cast<int32_t>(Get32(b + 4));
    const int32_t h2 = static_cast<int32_t>(Get32(b + 8));
    const uint32_t bpp = Get16(b + 14);
    // Only 8-bit palette images up to 256 pixels wide are read. The header's height counts XOR and
    // AND rows together, so it must be even.
    if (hs < 40 || hs > size || bpp != 8 || !SaneCursorSize(w, h2) || (h2 % 2) != 0 || w > 256) return cur;
    const int32_t h = h2 / 2;
    uint32_t colours = Get32(b + 32);
    if (colours == 0 || colours > 256) colours = 256;
    // XOR rows hold one byte per pixel and AND rows one bit per pixel, each padded to 4 bytes:
    // width 5 gives strides 8 and 4.
    const size_t xorStride = (size_t(w) + 3u) & ~size_t(3);
    const size_t andStride = ((size_t(w) + 31u) / 32u) * 4u;
    // The palette, XOR rows and AND rows, in that order, must fit in the image's size; w is at
    // most 256 and h at most 32767 here.
    const size_t need = hs + colours * 4u + xorStride * size_t(h) + andStride * size_t(h);
    if (need > size) return cur;
    const unsigned char* pal = b + hs;
    const unsigned char* xorRows = pal + colours * 4u;
    const unsigned char* andRows = xorRows + xorStride * size_t(h);
    cur.image.width = w;
    cur.image.height = h;
    cur.image.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        // Both row blocks are stored bottom row first.
        const size_t row = size_t(h - 1 - y);  // bottom-up
        for (int32_t x = 0; x < w; ++x) {
            // A set AND bit makes the pixel fully transparent (0); the most significant bit of
            // each byte is the leftmost pixel.
            const bool transparent = (andRows[row * andStride + size_t(x) / 8u] >> (7 - x % 8)) & 1u;
            uint32_t idx = xorRows[row * xorStride + size_t(x)];
            // Indexes past the palette fall back to entry 0.
            if (idx >= colours) idx = 0;
            const unsigned char* c = pal + idx * 4u;
            // Opaque 0xFFRRGGBB built from the palette's blue, green, red entry.
            cur.image.pixels[size_t(y) * size_t(w) + size_t(x)] =
                transparent ? 0u : (0xFF000000u | (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0]);
        }
    }
    cur.hotX = static_cast<int32_t>(hotX);
    cur.hotY = static_cast<int32_t>(hotY);
    return cur;
}

}  // namespace ql
