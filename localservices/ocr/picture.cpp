#include "localservices/ocr/picture.h"

#include <allheaders.h>
#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string>

#include "localservices/ocr/bmp.h"

namespace ql::localsvc {

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct ExifFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Leptonica would print every refused picture to stderr. Set before main, before any thread reads it.
[[maybe_unused]] const bool kLeptonicaQuiet = (setMsgSeverity(L_SEVERITY_NONE), true);

std::optional<Picture> Fail(OcrFailure* failure, OcrFailure::Kind kind, std::string message) {
    if (failure) *failure = OcrFailure{kind, std::move(message)};
    return std::nullopt;
}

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

// The picture turned and mirrored as its orientation tag says it is to be seen; the same picture where it
// says nothing else.
PixPtr Oriented(PixPtr pix, int orientation) {
    switch (orientation) {
        case 2: return PixPtr(pixFlipLR(nullptr, pix.get()));
        case 3: return PixPtr(pixRotateOrth(pix.get(), 2));
        case 4: return PixPtr(pixFlipTB(nullptr, pix.get()));
        case 5: {  // mirrored along the diagonal from the top left
            PixPtr turned(pixRotateOrth(pix.get(), 1));
            return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
        }
        case 6: return PixPtr(pixRotateOrth(pix.get(), 1));
        case 7: {  // mirrored along the other diagonal
            PixPtr turned(pixRotateOrth(pix.get(), 1));
            return turned ? PixPtr(pixFlipTB(nullptr, turned.get())) : nullptr;
        }
        case 8: return PixPtr(pixRotateOrth(pix.get(), 3));
        default: return pix;
    }
}

// The picture's pixels, 3 bytes each in blue, green, red order. Transparent parts are laid over a
// background that stands out from what is drawn: black under light text (white text on a transparent
// PNG, which over white would vanish), white under dark.
std::optional<Picture> PictureOfPix(Pix* pix) {
    const bool alpha = pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4;
    PixPtr rgba(pixGetDepth(pix) == 32 ? pixClone(pix) : pixConvertTo32(pix));
    if (!rgba) return std::nullopt;
    Picture out;
    out.width = static_cast<int>(pixGetWidth(rgba.get()));
    out.height = static_cast<int>(pixGetHeight(rgba.get()));
    const l_uint32* data = pixGetData(rgba.get());
    const int wpl = pixGetWpl(rgba.get());
    const auto at = [&](int x, int y) { return data[static_cast<ptrdiff_t>(y) * wpl + x]; };
    int background = 255;
    if (alpha) {
        // The luminance of what is drawn, each pixel weighed by how opaque it is.
        double weight = 0, light = 0;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                l_int32 r = 0, g = 0, b = 0, a = 0;
                extractRGBAValues(at(x, y), &r, &g, &b, &a);
                weight += a;
                light += a * (0.299 * r + 0.587 * g + 0.114 * b);
            }
        }
        if (weight > 0 && light / weight > 127.5) background = 0;
    }
    out.bgr.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    uint8_t* o = out.bgr.data();
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x, o += 3) {
            l_int32 r = 0, g = 0, b = 0, a = 255;
            extractRGBAValues(at(x, y), &r, &g, &b, &a);
            if (!alpha) a = 255;
            const auto over = [&](l_int32 v) {
                return static_cast<uint8_t>((v * a + background * (255 - a) + 127) / 255);
            };
            o[0] = over(b), o[1] = over(g), o[2] = over(r);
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
    using Kind = OcrFailure::Kind;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        std::string error;
        std::optional<RgbImage> img = DecodeBmp(bytes, &error);
        if (!img) return Fail(failure, Kind::BadPicture, error);
        Picture out{img->width, img->height, std::move(img->rgb)};
        for (size_t i = 0; i + 2 < out.bgr.size(); i += 3) std::swap(out.bgr[i], out.bgr[i + 2]);
        return out;
    }
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &iscmap) != 0)
        return Fail(failure, Kind::BadPicture, "unknown picture format");
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxPicturePixels)
        return Fail(failure, Kind::BadPicture, "picture too large");
    PixPtr pix(pixReadMem(data, bytes.size()));
    if (!pix) return Fail(failure, Kind::BadPicture, "picture cannot be decoded");
    pix = Oriented(std::move(pix), PictureOrientation(bytes));
    if (!pix) return Fail(failure, Kind::EngineFailed, "out of memory");
    std::optional<Picture> out = PictureOfPix(pix.get());
    if (!out) return Fail(failure, Kind::EngineFailed, "out of memory");
    return out;
}

}  // namespace ql::localsvc
