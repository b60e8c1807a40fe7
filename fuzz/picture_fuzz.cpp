// The OCR service's pictures from arbitrary bytes: its own BMP reader gives nothing, or a picture of the
// stated size whose pixels all came from the input, handed to the engines unchanged but for their order;
// every format (PNG, JPEG, GIF through their libraries and our glue) gives nothing with a failure, or a
// picture within the size allowed; and pictures written the way the program writes its capture files read
// back exactly. The orientation of any bytes, and of the same bytes after a PNG signature or a JPEG's
// start, is one of EXIF's eight.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "localservices/ocr/bmp.h"
#include "localservices/ocr/picture.h"
#include "tests/localservices/bmp_fixture.h"

namespace lsv = ql::localsvc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<lsv::RgbImage> img = lsv::DecodeBmp(raw, &error);
    if (img) {
        FUZZ_CHECK(img->width > 0 && img->height > 0);
        FUZZ_CHECK(int64_t{img->width} * img->height <= lsv::kMaxPicturePixels);
        FUZZ_CHECK(img->rgb.size() == size_t(img->width) * size_t(img->height) * 3);
        // Every pixel takes at least one bit of the file.
        FUZZ_CHECK(uint64_t(img->width) * uint64_t(img->height) <= uint64_t(size) * 8);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    for (const std::string& bytes : {raw, "\x89PNG\r\n\x1a\n" + raw, "\xFF\xD8" + raw}) {
        const int orientation = lsv::PictureOrientation(bytes);
        FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    }
    lsv::OcrFailure failure;
    const std::optional<lsv::Picture> picture = lsv::DecodePicture(raw, &failure);
    if (picture) {
        FUZZ_CHECK(picture->width > 0 && picture->height > 0);
        FUZZ_CHECK(int64_t{picture->width} * picture->height <= lsv::kMaxPicturePixels);
        FUZZ_CHECK(picture->bgr.size() == size_t(picture->width) * size_t(picture->height) * 3);
    } else {
        FUZZ_CHECK(!failure.message.empty());
    }
    if (raw.size() >= 2 && raw.compare(0, 2, "BM") == 0) {
        FUZZ_CHECK(picture.has_value() == img.has_value());
        if (picture) {
            FUZZ_CHECK(picture->width == img->width && picture->height == img->height);
            for (size_t i = 0; i + 2 < img->rgb.size(); i += 3) {
                FUZZ_CHECK(picture->bgr[i] == img->rgb[i + 2] && picture->bgr[i + 1] == img->rgb[i + 1] &&
                           picture->bgr[i + 2] == img->rgb[i]);
            }
        } else {
            FUZZ_CHECK(failure.kind == lsv::OcrFailure::Kind::BadPicture && failure.message == error);
        }
    }

    // A small picture of the input's colours, written as the program writes them, reads back exactly.
    qlfuzz::Input in(data, size);
    const int width = 1 + in.Byte() % 9, height = 1 + in.Byte() % 9, bpp = in.Flag() ? 32 : 24;
    const bool topDown = in.Flag();
    std::vector<uint32_t> px;
    for (int i = 0; i < width * height; ++i)
        px.push_back(uint32_t(in.Byte()) << 16 | uint32_t(in.Byte()) << 8 | in.Byte());
    const std::optional<lsv::RgbImage> back = lsv::DecodeBmp(lsv::testing::MakeBmp(width, height, px, bpp, topDown));
    FUZZ_CHECK(back && back->width == width && back->height == height);
    for (size_t i = 0; i < px.size(); ++i) {
        FUZZ_CHECK(back->rgb[i * 3] == (px[i] >> 16 & 0xFF) && back->rgb[i * 3 + 1] == (px[i] >> 8 & 0xFF) &&
                   back->rgb[i * 3 + 2] == (px[i] & 0xFF));
    }
    return 0;
}
