// A recognised picture translated block by block (services/picture_translation.h) and drawn
// (graphics/translated_picture.h): what the picture view, the command line and the tests share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "graphics/translated_picture.h"
#include "services/config.h"
#include "services/picture_translation.h"
#include "services/recognition.h"
#include "services/service_result.h"

namespace ql {

// The areas to draw: each area's line boxes and its translation (none where it has none).
std::vector<TranslatedArea> AreasToDraw(const PictureTranslation& translation);

// What a picture's translation came to: the translated picture (null where the translation failed),
// the translated text (LF line breaks), and the failure's line (DescribeFailure), empty when it went well.
struct PictureTranslationResult {
    QImage translated;
    QString text;
    QString failure;
    std::vector<DrawnArea> areas;  // as drawn, one per area of the translation
};

// The translation drawn over the picture, or the failure said. Needs a QGuiApplication (the fonts).
PictureTranslationResult DrawPictureTranslation(const QImage& picture,
                                                const ServiceResult<PictureTranslation>& translation);

// A recognition kept with the picture it read: what "译图" translates.
struct RecognizedPicture {
    Bytes picture;  // the file's bytes as they were uploaded
    Recognition recognition;
    int32_t id = 0;  // the upload or capture id, which names the saved results
};

// The part of a picture's translation that blocks (a worker's): the picture decoded and its blocks
// translated in one request. Without a picture or without the lines' boxes nothing is asked, and
// `failure` says why (the picture view's title and standard error show it).
struct PictureTranslationWork {
    QImage original;  // null where the picture cannot be decoded
    std::optional<ServiceResult<PictureTranslation>> translation;
    QString failure;  // set where no translation was asked for
};
PictureTranslationWork TranslateRecognizedPicture(const ServiceConfig& config, const RecognizedPicture& picture,
                                                  std::optional<TranslateDirection> direction = std::nullopt);
// The rest, on the thread that may draw text: the translation drawn over the original (or the failure).
PictureTranslationResult FinishPictureTranslation(const PictureTranslationWork& work);

}  // namespace ql
