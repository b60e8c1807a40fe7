// Test-only BMP helpers: the clipboard block built from raw pixels, and a reader that keeps every byte
// of a 32-bit BMP as it stands (the program's own reader, DecodeBmp, reads BI_RGB as opaque). The
// tests and fuzzers of the export check byte layouts with them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bmp_codec.h"
#include "web/text.h"

namespace ql {

// Little-endian fields, written out here so that the tests do not check the codec against itself.
namespace testbmp {
inline void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline uint32_t Get16(const unsigned char* p) { return p[0] | (uint32_t{p[1]} << 8); }
inline uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }
}  // namespace testbmp

// The clipboard's 32-bit bitmap as the system hands it out: a 40-byte BITMAPINFOHEADER with
// BI_BITFIELDS, the three 4-byte colour masks (red, green, blue), then the rows bottom-up.
// `topDown` holds 4-byte pixels (blue, green, red, alpha in memory).
inline Bytes MakeDibBlock(int32_t width, int32_t height, const unsigned char* topDown, int64_t strideBytes) {
    if (width <= 0 || height <= 0 || topDown == nullptr) return Bytes();
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
    std::string s;
    s.reserve(52 + pixelBytes);
    testbmp::Put32(s, 40);
    testbmp::Put32(s, static_cast<uint32_t>(width));
    testbmp::Put32(s, static_cast<uint32_t>(height));
    testbmp::Put16(s, 1);
    testbmp::Put16(s, 32);
    testbmp::Put32(s, 3);  // BI_BITFIELDS
    testbmp::Put32(s, static_cast<uint32_t>(pixelBytes));
    for (int i = 0; i < 4; ++i) testbmp::Put32(s, 0);
    testbmp::Put32(s, 0x00FF0000u);  // red
    testbmp::Put32(s, 0x0000FF00u);  // green
    testbmp::Put32(s, 0x000000FFu);  // blue
    for (int32_t r = height - 1; r >= 0; --r)
        s.append(reinterpret_cast<const char*>(topDown + int64_t(r) * strideBytes), size_t(width) * 4u);
    return Bytes(std::move(s));
}

// Reads a 32-bit uncompressed (BI_RGB or BI_BITFIELDS with the usual masks) BMP, either row order.
// The fourth byte is taken as alpha as it stands. Anything else, or a truncated file: an empty picture.
inline Picture32 DecodeBmp32(const Bytes& file) {
    using testbmp::Get16;
    using testbmp::Get32;
    Picture32 pic;
    const unsigned char* p = file.ptr();
    const size_t n = file.size();
    if (n < 54 || p[0] != 'B' || p[1] != 'M') return pic;
    const uint32_t offset = Get32(p + 10);
    const uint32_t headerSize = Get32(p + 14);
    if (headerSize < 40 || 14u + headerSize > n) return pic;
    const int32_t w = static_cast<int32_t>(Get32(p + 18));
    const int32_t hRaw = static_cast<int32_t>(Get32(p + 22));
    const uint32_t bpp = Get16(p + 28);
    const uint32_t compression = Get32(p + 30);
    const int64_t h = hRaw < 0 ? -int64_t(hRaw) : int64_t(hRaw);
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || bpp != 32) return pic;
    if (compression == 3) {
        // Only the usual masks: the bytes are blue, green, red, fourth byte.
        const size_t masks = headerSize >= 52 ? 14u + 40u : 14u + headerSize;
        if (masks + 12 > n) return pic;
        if (Get32(p + masks) != 0x00FF0000u || Get32(p + masks + 4) != 0x0000FF00u ||
            Get32(p + masks + 8) != 0x000000FFu)
            return pic;
    } else if (compression != 0) {
        return pic;
    }
    const uint64_t need = uint64_t(w) * uint64_t(h) * 4u;
    if (offset > n || need > n - offset) return pic;
    pic.width = w;
    pic.height = static_cast<int32_t>(h);
    pic.pixels.resize(size_t(w) * size_t(h));
    const bool bottomUp = hRaw > 0;
    for (int64_t r = 0; r < h; ++r) {
        const int64_t srcRow = bottomUp ? h - 1 - r : r;
        std::memcpy(&pic.pixels[size_t(r) * size_t(w)], p + offset + size_t(srcRow) * size_t(w) * 4u, size_t(w) * 4u);
    }
    return pic;
}

}  // namespace ql
