#include "localservices/ocr/picture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "localservices/ocr/bmp.h"

namespace ql::localsvc {

namespace {

using Kind = OcrFailure::Kind;

std::optional<Picture> Fail(OcrFailure* failure, Kind kind, std::string message) {
    if (failure) *failure = OcrFailure{kind, std::move(message)};
    return std::nullopt;
}

struct ExifFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

uint32_t BigEndian32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// The orientation tag of EXIF data that libexif reads: a JPEG's APP1 segment, or a block that starts
// with the "Exif\0\0" header.
int OrientationOfExif(const unsigned char* data, size_t size) {
    const std::unique_ptr<ExifData, ExifFree> exif(exif_data_new_from_data(data, static_cast<unsigned int>(size)));
    if (!exif) return 1;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data || entry->size < 2)
        return 1;
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

// A PNG's eXIf chunk (before its pixels), as EXIF data with its header; empty when it has none.
std::string PngExif(std::string_view png) {
    size_t at = 8;  // after the signature
    while (at + 12 <= png.size()) {
        const uint32_t length = BigEndian32(png, at);
        if (length > png.size() - at - 12) break;
        const std::string_view type = png.substr(at + 4, 4);
        if (type == "eXIf") return std::string("Exif\0\0", 6) + std::string(png.substr(at + 8, length));
        if (type == "IDAT" || type == "IEND") break;
        at += 12 + length;
    }
    return {};
}

// The picture turned and mirrored as its orientation tag says it is to be seen (EXIF's 2 to 8); the same
// picture where it says nothing else. Each pixel of the result is taken from where it stands in the file.
Picture Oriented(Picture in, int orientation) {
    if (orientation < 2 || orientation > 8) return in;
    const int w = in.width, h = in.height;
    const bool across = orientation >= 5;  // turned a quarter: width and height change places
    Picture out;
    out.width = across ? h : w;
    out.height = across ? w : h;
    out.bgr.resize(in.bgr.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;                  // mirrored along the diagonal from the top left
                case 6: sx = y, sy = h - 1 - x; break;          // a quarter clockwise
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // mirrored along the other diagonal
                case 8: sx = w - 1 - y, sy = x; break;          // a quarter anticlockwise
                default: break;
            }
            std::memcpy(&out.bgr[(static_cast<size_t>(y) * out.width + x) * 3],
                        &in.bgr[(static_cast<size_t>(sy) * w + sx) * 3], 3);
        }
    }
    return out;
}

bool TooLarge(int64_t width, int64_t height) { return width * height > kMaxPicturePixels; }

// A picture of that size, every pixel white (what transparency shows as), or nullopt when memory runs out.
std::optional<Picture> WhitePicture(int width, int height) {
    Picture out;
    out.width = width;
    out.height = height;
    try {
        out.bgr.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0xFF);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return out;
}

// PNG through libpng's simplified reading: the header first, then the pixels straight into the picture
// (with their transparency, composed over white, where the file has any).
std::optional<Picture> DecodePng(std::string_view bytes, OcrFailure* failure) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return Fail(failure, Kind::BadPicture, std::string("PNG cannot be read: ") + image.message);
    // Freed by finish_read; freeing it again does nothing.
    std::unique_ptr<png_image, void (*)(png_image*)> held(&image, png_image_free);
    if (image.width == 0 || image.height == 0 || TooLarge(image.width, image.height))
        return Fail(failure, Kind::BadPicture, "picture too large");
    std::optional<Picture> out = WhitePicture(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!out) return Fail(failure, Kind::EngineFailed, "out of memory");
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (alpha) {
        try {
            out->bgr.resize(pixels * 4);
        } catch (const std::bad_alloc&) {
            return Fail(failure, Kind::EngineFailed, "out of memory");
        }
    }
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    if (!png_image_finish_read(&image, nullptr, out->bgr.data(), 0, nullptr))
        return Fail(failure, Kind::BadPicture, std::string("PNG cannot be decoded: ") + image.message);
    if (alpha) {
        // Over a background that stands out from what is drawn: black under light ink (white text on a
        // transparent PNG, which over white would vanish), white under dark; the ink's luminance is that
        // of every pixel weighed by how opaque it is. Composed in the file's own values (as a browser
        // shows it; libpng would compose in linear light, which lightens anti-aliased text), in place:
        // each pixel's three bytes before its four.
        uint8_t* p = out->bgr.data();
        double weight = 0, light = 0;
        for (size_t i = 0; i < pixels; ++i) {
            const double a = p[i * 4 + 3];
            weight += a;
            light += a * (0.114 * p[i * 4] + 0.587 * p[i * 4 + 1] + 0.299 * p[i * 4 + 2]);
        }
        const unsigned background = weight > 0 && light / weight > 127.5 ? 0 : 255;
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned a = p[i * 4 + 3];
            for (int c = 0; c < 3; ++c)
                p[i * 3 + c] = static_cast<uint8_t>((p[i * 4 + c] * a + background * (255 - a) + 127) / 255);
        }
        out->bgr.resize(pixels * 3);
    }
    return out;
}

// libjpeg reports a fault by calling error_exit, which must not return: it jumps back to the decoding
// function with the message. That function keeps only plain values between its setjmp and the jump.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void QuietJpeg(j_common_ptr, int) {}

// A progressive JPEG may hold any number of scans, each a pass over the whole picture: more than a picture
// needs is refused.
constexpr int kMaxJpegScans = 100;

void OnJpegProgress(j_common_ptr info) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (info->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "JPEG of more than %d scans", kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

// Reads the JPEG's header, then, when `out` is given (sized for the header's width and height), its
// pixels into it as BGR. False with *message on a fault.
bool RunJpeg(std::string_view bytes, int* width, int* height, uint8_t* out, char* message) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = QuietJpeg;
    progress.progress_monitor = OnJpegProgress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::memcpy(message, errors.message, sizeof errors.message);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!out) {
        *width = static_cast<int>(info.image_width);
        *height = static_cast<int>(info.image_height);
        jpeg_destroy_decompress(&info);
        return true;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != *width || static_cast<int>(info.output_height) != *height) {
        std::snprintf(errors.message, sizeof errors.message, "JPEG size changed between reads");
        std::longjmp(errors.jump, 1);
    }
    const size_t stride = static_cast<size_t>(*width) * 3;
    JSAMPARRAY cmykRow = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                          static_cast<JDIMENSION>(*width) * 4, 1)
                              : nullptr;
    // Photoshop's CMYK JPEGs (an Adobe marker) hold the inks inverted.
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        uint8_t* row = out + stride * info.output_scanline;
        if (!cmyk) {
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&info, rows, 1);
            continue;
        }
        jpeg_read_scanlines(&info, cmykRow, 1);
        const uint8_t* in = cmykRow[0];
        for (int x = 0; x < *width; ++x, in += 4, row += 3) {
            const int k = inverted ? in[3] : 255 - in[3];
            for (int c = 0; c < 3; ++c) {
                const int ink = inverted ? in[2 - c] : 255 - in[2 - c];
                row[c] = static_cast<uint8_t>(ink * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<Picture> DecodeJpeg(std::string_view bytes, OcrFailure* failure) {
    char message[JMSG_LENGTH_MAX] = "";
    int width = 0, height = 0;
    if (!RunJpeg(bytes, &width, &height, nullptr, message))
        return Fail(failure, Kind::BadPicture, std::string("JPEG cannot be read: ") + message);
    if (width <= 0 || height <= 0 || TooLarge(width, height))
        return Fail(failure, Kind::BadPicture, "picture too large");
    std::optional<Picture> out = WhitePicture(width, height);
    if (!out) return Fail(failure, Kind::EngineFailed, "out of memory");
    if (!RunJpeg(bytes, &width, &height, out->bgr.data(), message))
        return Fail(failure, Kind::BadPicture, std::string("JPEG cannot be decoded: ") + message);
    return out;
}

std::string GifWhy(int error) {
    const char* text = GifErrorString(error);
    return text ? text : "error " + std::to_string(error);
}

struct GifSource {
    std::string_view bytes;
    size_t at = 0;
};

int ReadGif(GifFileType* gif, GifByteType* into, int wanted) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), source->bytes.size() - source->at);
    std::memcpy(into, source->bytes.data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// GIF: the first frame alone, on a canvas of the logical screen's size (grown to the frame where the frame
// reaches past it), both sizes known before any pixel is decoded; transparency and the canvas around the
// frame white. Animations' later frames are never read.
std::optional<Picture> DecodeGif(std::string_view bytes, OcrFailure* failure) {
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, ReadGif, &error));
    if (!gif) return Fail(failure, Kind::BadPicture, "GIF cannot be read: " + GifWhy(error));
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            return Fail(failure, Kind::BadPicture, "GIF cannot be read: " + GifWhy(gif->Error));
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record == TERMINATE_RECORD_TYPE) return Fail(failure, Kind::BadPicture, "GIF without a picture");
        if (record != EXTENSION_RECORD_TYPE) return Fail(failure, Kind::BadPicture, "GIF cannot be read");
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
            return Fail(failure, Kind::BadPicture, "GIF cannot be read: " + GifWhy(gif->Error));
        // The graphic control extension: whether one index of the frame is transparent, and which.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
        while (block) {
            if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                return Fail(failure, Kind::BadPicture, "GIF cannot be read: " + GifWhy(gif->Error));
        }
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK)
        return Fail(failure, Kind::BadPicture, "GIF cannot be read: " + GifWhy(gif->Error));
    const GifImageDesc frame = gif->Image;
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        return Fail(failure, Kind::BadPicture, "GIF with an empty picture");
    if (TooLarge(width, height)) return Fail(failure, Kind::BadPicture, "picture too large");
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    std::optional<Picture> out = WhitePicture(static_cast<int>(width), static_cast<int>(height));
    if (!out) return Fail(failure, Kind::EngineFailed, "out of memory");
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    // An interlaced frame sends its rows in four passes.
    static constexpr int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = frame.Interlace ? kPassStep[pass] : 1;
        for (int y = frame.Interlace ? kPassStart[pass] : 0; y < frame.Height; y += step) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
                return Fail(failure, Kind::BadPicture, "GIF cannot be decoded: " + GifWhy(gif->Error));
            uint8_t* row = out->bgr.data() + (static_cast<size_t>(frame.Top + y) * out->width + frame.Left) * 3;
            for (int x = 0; x < frame.Width; ++x, row += 3) {
                const int index = line[static_cast<size_t>(x)];
                if (index == transparent) continue;
                if (!colours) {
                    // No colour table at all: the indexes as shades of grey.
                    row[0] = row[1] = row[2] = static_cast<uint8_t>(index);
                } else if (index < colours->ColorCount) {
                    const GifColorType& c = colours->Colors[index];
                    row[0] = c.Blue, row[1] = c.Green, row[2] = c.Red;
                } else {
                    row[0] = row[1] = row[2] = 0;
                }
            }
        }
    }
    return out;
}

}  // namespace

int PictureOrientation(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 4 && bytes.substr(0, 2) == "\xFF\xD8") return OrientationOfExif(data, bytes.size());
    if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
        const std::string exif = PngExif(bytes);
        if (!exif.empty()) return OrientationOfExif(reinterpret_cast<const unsigned char*>(exif.data()), exif.size());
    }
    return 1;
}

std::optional<Picture> DecodePicture(std::string_view bytes, OcrFailure* failure) {
    if (bytes.substr(0, 2) == "BM") {
        std::string error;
        std::optional<RgbImage> img = DecodeBmp(bytes, &error);
        if (!img) return Fail(failure, Kind::BadPicture, error);
        Picture out{img->width, img->height, std::move(img->rgb)};
        for (size_t i = 0; i + 2 < out.bgr.size(); i += 3) std::swap(out.bgr[i], out.bgr[i + 2]);
        return out;
    }
    // The formats the program offers, each known by its signature; nothing else is decoded. PNG and JPEG
    // are turned as their EXIF orientation says.
    const bool png = bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n", jpeg = bytes.substr(0, 3) == "\xff\xd8\xff";
    if (png || jpeg) {
        std::optional<Picture> photo = png ? DecodePng(bytes, failure) : DecodeJpeg(bytes, failure);
        if (!photo) return photo;
        try {
            return Oriented(std::move(*photo), PictureOrientation(bytes));
        } catch (const std::bad_alloc&) {
            return Fail(failure, Kind::EngineFailed, "out of memory");
        }
    }
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return DecodeGif(bytes, failure);
    return Fail(failure, Kind::BadPicture, "unknown picture format: only JPEG, PNG, BMP and GIF pictures are read");
}

}  // namespace ql::localsvc
