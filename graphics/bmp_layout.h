// Little-endian fields and the 40-byte information header shared by every BMP writer and reader, and
// the one writer of 32-bit BMP files. Header-only and free of Qt, for the codec, the export and the fuzzers.
#pragma once

#include <cstdint>
#include <string>

#include "web/text.h"

namespace ql::bmp {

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

// The information header of a 32-bit bitmap; a positive height means bottom-up rows.
inline void PutInfoHeader(std::string& out, int32_t width, int32_t height, uint32_t compression, uint32_t imageSize) {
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
inline void PutRowsBottomUp(std::string& out, int32_t width, int32_t height, const unsigned char* topDown,
                            int64_t strideBytes) {
    const size_t rowBytes = size_t(width) * 4u;
    for (int32_t r = height - 1; r >= 0; --r)
        out.append(reinterpret_cast<const char*>(topDown + int64_t(r) * strideBytes), rowBytes);
}

}  // namespace ql::bmp

namespace ql {

// A 32-bit BI_RGB BMP file: 14-byte file header, 40-byte information header (resolutions and colour
// counts 0, image size width * height * 4), then the pixel bytes as they stand (4 a pixel: blue, green,
// red, fourth byte), bottom row first. `topDown` holds the rows top row first, strideBytes apart. A
// negative width or height counts as 0 (the file then holds the headers alone).
inline Bytes BuildBmpFile(int32_t width, int32_t height, const unsigned char* topDown, int64_t strideBytes) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
    std::string s;
    s.reserve(54 + pixelBytes);
    s += "BM";
    bmp::Put32(s, static_cast<uint32_t>(pixelBytes + 54));
    bmp::Put32(s, 0);
    bmp::Put32(s, 54);
    bmp::PutInfoHeader(s, width, height, 0, static_cast<uint32_t>(pixelBytes));
    if (pixelBytes != 0) bmp::PutRowsBottomUp(s, width, height, topDown, strideBytes);
    return Bytes(std::move(s));
}

}  // namespace ql
