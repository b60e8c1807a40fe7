// Pictures for the OCR engines from the bytes of a file: the formats the program offers and nothing else,
// each known by its signature: BMP with our own reader (bmp.h), PNG (libpng), JPEG (libjpeg) and the first
// frame of a GIF (giflib). The picture's size is read from its header and checked before any pixel is
// decoded.
#pragma once

#include <optional>
#include <string_view>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// Turned and mirrored as a PNG's or JPEG's EXIF orientation says (PictureOrientation); transparency laid
// over black where what is drawn is light (white text on a transparent PNG), else over white (a GIF's over
// white). nullopt and *failure when the bytes are not a picture of those formats, or are one larger than
// kMaxPicturePixels (bmp.h), or memory runs out.
std::optional<Picture> DecodePicture(std::string_view bytes, OcrFailure* failure);

// The EXIF orientation of a JPEG (its APP1 segment) or a PNG (its eXIf chunk), 1 to 8 as EXIF counts
// them (1 upright, 3 upside down, 6 to be turned a quarter clockwise, 8 anticlockwise, 2, 4, 5 and 7
// mirrored); 1 where the file says none.
int PictureOrientation(std::string_view bytes);

}  // namespace ql::localsvc
