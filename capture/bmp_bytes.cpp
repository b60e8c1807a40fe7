/*
 * Turns two byte layouts into a usable form, reading nothing but the given bytes. DibBlockToBmp
 * puts a 14-byte file header in front of a clipboard block and rewrites some of its header fields.
 * DecodeCursorFile checks the first directory entry of a .cur/.ico file, confirms its 8-bit image
 * lies inside the file, and expands palette indices and the AND mask into top-down ARGB pixels.
 */
#include "capture/bmp_bytes.h"

#include <cstring>
#include <string>

#include "graphics/bmp_layout.h"

namespace ql {
namespace {

using bmp::Get16;
using bmp::Get32;
using bmp::Put32;

bool SaneSize(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= 65535 && h <= 65535; }

}  // namespace

Bytes DibBlockToBmp(const Bytes& block) {
    const size_t n = block.size();
    if (n == 0) return Bytes();
    std::string s;
    s.reserve(n + 2);
    s += "BM";
    // For blocks of at least 52 bytes this matches the output length: 14 header bytes plus 16 + 24
    // + (n - 52).
    Put32(s, static_cast<uint32_t>(n + 2));
    Put32(s, 0);
    Put32(s, 54);
    s.append(block.data(), 0, n < 16 ? n : 16);
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(static_cast<int32_t>(n) - 52));
    // These zeros stand in for the resolution and colour-count fields.
    s.append(16, '\0');
    if (n > 52) s.append(block.data(), 52, n - 52);
    return Bytes(std::move(s));
}

CursorPicture DecodeCursorFile(const Bytes& file) {
    CursorPicture cur;
    const unsigned char* p = file.ptr();
    const size_t n = file.size();
    if (n < 22 || Get16(p) != 0 || (Get16(p + 2) != 1 && Get16(p + 2) != 2) || Get16(p + 4) < 1) return cur;
    const uint32_t hotX = Get16(p + 10);
    const uint32_t hotY = Get16(p + 12);
    const uint32_t size = Get32(p + 14);
    const uint32_t off = Get32(p + 18);
    // Written as size > n - off so that off + size cannot overflow.
    if (off > n || size > n - off || size < 40) return cur;
    const unsigned char* b = p + off;
    const uint32_t hs = Get32(b);
    const int32_t w = static_cast<int32_t>(Get32(b + 4));
    const int32_t h2 = static_cast<int32_t>(Get32(b + 8));
    const uint32_t bpp = Get16(b + 14);
    // The height counts both the XOR and AND halves, so it must be even.
    if (hs < 40 || hs > size || bpp != 8 || !SaneSize(w, h2) || (h2 % 2) != 0 || w > 256) return cur;
    const int32_t h = h2 / 2;
    uint32_t colours = Get32(b + 32);
    if (colours == 0 || colours > 256) colours = 256;
    // XOR rows hold one byte per pixel and AND rows one bit per pixel, each padded to 4 bytes; w =
    // 33 gives 36 and 8.
    const size_t xorStride = (size_t(w) + 3u) & ~size_t(3);
    const size_t andStride = ((size_t(w) + 31u) / 32u) * 4u;
    const size_t need = hs + colours * 4u + xorStride * size_t(h) + andStride * size_t(h);
    if (need > size) return cur;
    const unsigned char* pal = b + hs;
    const unsigned char* xorRows = pal + colours * 4u;
    const unsigned char* andRows = xorRows + xorStride * size_t(h);
    cur.image.width = w;
    cur.image.height = h;
    cur.image.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const size_t row = size_t(h - 1 - y);  // bottom-up
        for (int32_t x = 0; x < w; ++x) {
            const bool transparent = (andRows[row * andStride + size_t(x) / 8u] >> (7 - x % 8)) & 1u;
            uint32_t idx = xorRows[row * xorStride + size_t(x)];
            // An index past the palette falls back to entry 0 rather than reading outside it.
            if (idx >= colours) idx = 0;
            const unsigned char* c = pal + idx * 4u;
            // Palette entries are stored blue, green, red; a set AND bit gives a fully transparent
            // 0.
            cur.image.pixels[size_t(y) * size_t(w) + size_t(x)] =
                transparent ? 0u : (0xFF000000u | (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0]);
        }
    }
    cur.hotX = static_cast<int32_t>(hotX);
    cur.hotY = static_cast<int32_t>(hotY);
    return cur;
}

}  // namespace ql
