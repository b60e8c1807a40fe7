// A recognised picture translated block by block (services/picture_translation.h) and drawn
// (graphics/translated_picture.h): what the picture view, the command line and the tests share.
#pragma once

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

}  // namespace ql
