/*
 * Decodes an uncompressed BMP held in memory into an RGB image with rows from top to bottom.
 * DecodeBmp checks the file and info headers. It then settles the channel masks (read from the
 * file for bit-field BMPs, fixed for plain 16, 24 and 32 bits) or a palette for 1 to 8 bits, and
 * bounds-checks the pixel array before walking every row and pixel. U16, U24 and U32 read
 * little-endian fields and do no bounds checks of their own. Channel turns a mask into an 8-bit
 * value, and Fail sets the optional error text on each refusal.
 */
#include "localservices/ocr/bmp.h"

#include <bit>

namespace ql::localsvc {

namespace {

// The caller must already have made sure the four bytes exist, because nothing is checked here.
uint32_t U32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint32_t U24(std::string_view b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16;
}
uint16_t U16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Splits a mask into the position of its lowest set bit (shift) and the number of set bits; a zero
// mask gives a channel that always reads 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    // Scales the channel to 0..255. Wider than 8 bits keeps the top 8; narrower is stretched, e.g.
    // a 5-bit 31 gives 31*255/31 = 255 and 16 gives 4080/31 = 131.
    uint8_t Value(uint32_t px) const {
        if (bits == 0) return 0;
        const uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        return static_cast<uint8_t>(v * 255u / ((1u << bits) - 1u));
    }
};

std::optional<RgbImage> Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::optional<RgbImage> DecodeBmp(std::string_view b, std::string* error) {
    // Every fixed field read below lies inside the 14-byte file header plus the 40-byte info
    // header.
    if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') return Fail(error, "not a BMP");
    const uint32_t offBits = U32(b, 10);
    const uint32_t headerSize = U32(b, 14);
    if (headerSize < 40 || headerSize > 1024 || 14ull + headerSize > b.size())
        return Fail(error, "unsupported BMP header");
    // Both fields are signed 32-bit. A negative height marks top-down rows, e.g. -100 means 100
    // rows stored top first.
    const int64_t width = static_cast<int32_t>(U32(b, 18));
    const int64_t rawHeight = static_cast<int32_t>(U32(b, 22));
    const uint16_t bpp = U16(b, 28);
    const uint32_t compression = U32(b, 30);
    const uint32_t clrUsed = U32(b, 46);
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0) return Fail(error, "empty BMP");
    // Each side is below 2^31, so the product in int64 cannot overflow before this comparison.
    if (width * height > kMaxPicturePixels) return Fail(error, "BMP too large");

    uint32_t rMask = 0, gMask = 0, bMask = 0;
    size_t paletteAt = 14 + headerSize;
    const bool bitfields = compression == 3 || compression == 6;
    if (compression != 0 && !bitfields) return Fail(error, "compressed BMP");
    if (bitfields) {
        if (bpp != 16 && bpp != 32) return Fail(error, "bit fields need 16 or 32 bits");
        size_t masksAt = 14 + 40;
        // With the plain 40-byte header the masks follow it and push the palette along (four masks
        // for compression 6, else three). Larger headers hold them at the same offset, which needs
        // at least 52 bytes.
        if (headerSize == 40) {
            const size_t count = compression == 6 ? 4 : 3;
            if (masksAt + 4 * count > b.size()) return Fail(error, "truncated BMP masks");
            paletteAt += 4 * count;
        } else if (headerSize < 52) {
            return Fail(error, "unsupported BMP header");
        }
        rMask = U32(b, masksAt);
        gMask = U32(b, masksAt + 4);
        bMask = U32(b, masksAt + 8);
    } else if (bpp == 16) {
        // Plain 16 bits is 5-5-5. For 24 and 32 bits the bytes are blue, green, red, so red is the
        // high byte of the little-endian value.
        rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F;
    } else if (bpp == 24 || bpp == 32) {
        rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF;
    } else if (bpp != 1 && bpp != 4 && bpp != 8) {
        return Fail(error, "unsupported BMP depth");
    }

    std::vector<uint8_t> palette;  // B G R x
    if (bpp <= 8) {
        // A clrUsed of 0 means all 2^bpp entries, e.g. 16 for 4 bits, at 4 bytes each.
        const uint64_t count = clrUsed == 0 ? (1u << bpp) : clrUsed;
        if (count > 256 || paletteAt + count * 4 > b.size()) return Fail(error, "bad BMP palette");
        palette.assign(b.begin() + static_cast<long>(paletteAt), b.begin() + static_cast<long>(paletteAt + count * 4));
    }

    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72+31)/32*4 = 12 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    // The size is compared against what follows offBits, so offBits plus the pixel size is never
    // computed and cannot overflow.
    if (offBits > b.size() || stride * static_cast<uint64_t>(height) > b.size() - offBits)
        return Fail(error, "truncated BMP pixels");

    const Channel r(rMask), g(gMask), bl(bMask);
    RgbImage img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.rgb.resize(static_cast<size_t>(width * height * 3));
    for (int64_t y = 0; y < height; ++y) {
        // A bottom-up file stores the last image row first, so output row y reads file row
        // height-1-y.
        const size_t row = offBits + static_cast<size_t>(stride) * static_cast<size_t>(topDown ? y : height - 1 - y);
        uint8_t* out = img.rgb.data() + static_cast<size_t>(y * width * 3);
        for (int64_t x = 0; x < width; ++x, out += 3) {
            if (bpp <= 8) {
                const size_t bit = static_cast<size_t>(x) * bpp;
                const auto byte = static_cast<unsigned char>(b[row + bit / 8]);
                // Pixels are packed from the high bit. At 4 bits, x=3 is bit 12, so it reads byte
                // 1, shifts right by 8-4-4 = 0 and keeps the low nibble.
                const unsigned idx = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1u);
                // An index past a short palette gives black instead of a read beyond it.
                if (idx * 4 + 2 >= palette.size()) {
                    out[0] = out[1] = out[2] = 0;
                } else {
                    // Palette entries are stored blue, green, red, so they are reversed here.
                    out[0] = palette[idx * 4 + 2];
                    out[1] = palette[idx * 4 + 1];
                    out[2] = palette[idx * 4];
                }
                continue;
            }
            uint32_t px;
            const size_t at = row + static_cast<size_t>(x) * (bpp / 8);
            if (bpp == 16)
                px = U16(b, at);
            else if (bpp == 24)
                px = U24(b, at);
            else
                px = U32(b, at);
            out[0] = r.Value(px);
            out[1] = g.Value(px);
            out[2] = bl.Value(px);
        }
    }
    return img;
}

}  // namespace ql::localsvc
