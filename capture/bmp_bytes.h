// Byte layouts of the capture export: the file made from the clipboard's CF_DIB-shaped block, and our own
// cursor file. Plain functions over bytes, no widgets. (The BMP file of the canvas: BuildBmpFile,
// graphics/bmp_layout.h.)
#pragma once

#include <cstdint>
#include <vector>

#include "web/text.h"

namespace ql {

// The BMP file made from a CF_DIB block of n bytes: "BM", n + 2, 0, 54, the block's first 16 bytes,
// compression 0, n - 52, sixteen zero bytes, the block's last n - 52 bytes. Empty block -> empty bytes.
// Nothing is read beyond the block: shorter blocks give fewer bytes and the later fields move up.
Bytes DibBlockToBmp(const Bytes& block);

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
