/*
 * Checks that a picture's byte count equals width times height times three before the engine's
 * Read sees it, else returns BadPicture.
 */
#include "localservices/ocr/engine.h"

namespace ql::localsvc {

OcrResult OcrEngine::Recognize(const Picture& picture) {
    // The product is taken in 64 bits so large sizes cannot overflow; a 4 by 2 picture needs
    // exactly 24 bytes.
    if (picture.width <= 0 || picture.height <= 0 ||
        static_cast<uint64_t>(picture.width) * static_cast<uint64_t>(picture.height) * 3 != picture.bgr.size())
        return OcrResult::Failed(OcrFailure::Kind::BadPicture, "the pixels do not match the picture's size");
    return Read(picture);
}

}  // namespace ql::localsvc
