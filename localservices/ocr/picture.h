// Pictures for the OCR engines from the bytes of a file: BMP with our own reader (bmp.h), PNG, JPEG and
// whatever else Leptonica reads.
#pragma once

#include <optional>
#include <string_view>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// Transparency is blended over white. nullopt and *failure when the bytes are not a picture, or are one
// larger than kMaxPicturePixels (bmp.h), or memory runs out.
std::optional<Picture> DecodePicture(std::string_view bytes, OcrFailure* failure);

}  // namespace ql::localsvc
