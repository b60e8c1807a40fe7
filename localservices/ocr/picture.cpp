#include "localservices/ocr/picture.h"

#include <allheaders.h>

#include <memory>
#include <string>

#include "localservices/ocr/bmp.h"

namespace ql::localsvc {

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Leptonica would print every refused picture to stderr. Set before main, before any thread reads it.
[[maybe_unused]] const bool kLeptonicaQuiet = (setMsgSeverity(L_SEVERITY_NONE), true);

std::optional<Picture> Fail(OcrFailure* failure, OcrFailure::Kind kind, std::string message) {
    if (failure) *failure = OcrFailure{kind, std::move(message)};
    return std::nullopt;
}

// The picture's pixels, transparency blended over white.
std::optional<Picture> PictureOfPix(Pix* pix) {
    PixPtr rgb32(pixGetDepth(pix) == 32 ? pixRemoveAlpha(pix) : pixConvertTo32(pix));
    if (!rgb32) return std::nullopt;
    Picture out;
    out.width = static_cast<int>(pixGetWidth(rgb32.get()));
    out.height = static_cast<int>(pixGetHeight(rgb32.get()));
    out.bgr.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    const l_uint32* data = pixGetData(rgb32.get());
    const int wpl = pixGetWpl(rgb32.get());
    uint8_t* o = out.bgr.data();
    for (int y = 0; y < out.height; ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < out.width; ++x, o += 3) {
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(line[x], &r, &g, &b);
            o[0] = static_cast<uint8_t>(b), o[1] = static_cast<uint8_t>(g), o[2] = static_cast<uint8_t>(r);
        }
    }
    return out;
}

}  // namespace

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
    std::optional<Picture> out = PictureOfPix(pix.get());
    if (!out) return Fail(failure, Kind::EngineFailed, "out of memory");
    return out;
}

}  // namespace ql::localsvc
