// Pictures for the OCR engines from the bytes of a file: the formats the program offers and nothing else,
// each known by its signature: BMP with our own reader (bmp.h), PNG (libpng), JPEG (libjpeg) and the first
// frame of a GIF (giflib). The picture's size is read from its header and checked before any pixel is
// decoded.
#pragma once

#include <optional>
#include <string_view>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// Transparency is blended over white. nullopt and *failure when the bytes are not a picture of those
// formats, or are one larger than kMaxPicturePixels (bmp.h), or memory runs out.
std::optional<Picture> DecodePicture(std::string_view bytes, OcrFailure* failure);

}  // namespace ql::localsvc
