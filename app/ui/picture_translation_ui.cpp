#include "app/ui/picture_translation_ui.h"

#include "app/qt_dialogs.h"

namespace ql {

std::vector<TranslatedArea> AreasToDraw(const PictureTranslation& translation) {
    std::vector<TranslatedArea> areas;
    areas.reserve(translation.areas.size());
    for (size_t i = 0; i < translation.areas.size(); ++i) {
        TranslatedArea a;
        for (const LineBox& b : translation.areas[i].lines) a.lines.emplace_back(b.left, b.top, b.width, b.height);
        a.source = ToQString(translation.areas[i].source);
        if (i < translation.translations.size() && translation.translations[i])
            a.translation = ToQString(*translation.translations[i]);
        areas.push_back(std::move(a));
    }
    return areas;
}

PictureTranslationResult DrawPictureTranslation(const QImage& picture,
                                                const ServiceResult<PictureTranslation>& translation) {
    PictureTranslationResult r;
    if (!translation.ok()) {
        r.failure = QString::fromStdString(DescribeFailure(translation.failure()));
        return r;
    }
    r.text = ToQString(translation.value().text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    TranslatedPicture drawn = DrawTranslatedPicture(picture, AreasToDraw(translation.value()));
    r.translated = std::move(drawn.image);
    r.areas = std::move(drawn.areas);
    return r;
}

}  // namespace ql
