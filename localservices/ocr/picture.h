// Pictures for the OCR engines from the bytes of a file: BMP with our own reader (bmp.h), PNG, JPEG and
// whatever else Leptonica reads.
#pragma once

#include <optional>
#include <string_view>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// Turned and mirrored as the file's EXIF orientation says (PictureOrientation); transparency laid over
// black where what is drawn is light (white text on a transparent PNG), else over white; 1-bit, grey,
// grey with alpha, palette, 16-bit (to 8) and CMYK pictures as they look. nullopt and *failure when the
// bytes are not a picture, or are one larger than kMaxPicturePixels (bmp.h), or memory runs out.
std::optional<Picture> DecodePicture(std::string_view bytes, OcrFailure* failure);

// The EXIF orientation of a JPEG (its APP1 segment) or a PNG (its eXIf chunk), 1 to 8 as EXIF counts
// them (1 upright, 3 upside down, 6 to be turned a quarter clockwise, 8 anticlockwise, 2, 4, 5 and 7
// mirrored); 1 where the file says none.
int PictureOrientation(std::string_view bytes);

}  // namespace ql::localsvc
