// Pictures for the services' decoders, written in the test: GIFs with giflib (frames placed, interlaced,
// with a transparent index), PNGs with libpng's simplified writing, JPEGs with libjpeg, and the header of a
// picture far larger than its bytes (what a decompression bomb declares).
#pragma once

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ql::localsvc::testing {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indexes;  // width * height, rows top to bottom
    int transparent = -1;          // an index shown transparent, or -1
    bool interlace = false;
};

// A GIF89a of a logical screen of screenWidth x screenHeight with a global table of `palette` (RGB triples,
// a power of two of them, at least 2) and the frames in order.
inline std::string MakeGif(int screenWidth, int screenHeight, const std::vector<uint8_t>& palette,
                           const std::vector<GifFrame>& frames) {
    std::string out;
    const auto write = [](GifFileType* gif, const GifByteType* data, int n) {
        static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    const int colours = static_cast<int>(palette.size() / 3);
    ColorMapObject* map = GifMakeMapObject(colours, reinterpret_cast<const GifColorType*>(palette.data()));
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map);
    for (const GifFrame& f : frames) {
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{};
            gcb.TransparentColor = f.transparent;
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        }
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
        // An interlaced frame's rows go out in its four passes.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<int> order;
        if (f.interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> row(f.indexes.begin() + static_cast<ptrdiff_t>(y) * f.width,
                                          f.indexes.begin() + static_cast<ptrdiff_t>(y + 1) * f.width);
            EGifPutLine(gif, row.data(), f.width);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out;
}

// A PNG of RGBA pixels (4 bytes each, rows top to bottom).
inline std::string MakePng(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// A JPEG of RGB pixels (3 bytes each), or of grey ones (1 byte each) when `grey`.
inline std::string MakeJpeg(int width, int height, const std::vector<uint8_t>& pixels, bool grey = false,
                            bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * (grey ? 1 : 3);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return out;
}

}  // namespace ql::localsvc::testing
