/*
 * Splits a picture's translation into a blocking part for a worker (decode, check for line boxes,
 * one translation request) and a drawing part for the thread that may draw text.
 * PictureTranslationWork carries the result from one part to the other: its `translation` is set
 * only when every check passed, and otherwise `failure` says which check failed.
 * FinishPictureTranslation then either passes that failure on or draws the translation over the
 * original.
 */
#include "app/ui/picture_translation_ui.h"

#include <algorithm>

#include "app/qt_dialogs.h"

namespace ql {

std::vector<TranslatedArea> AreasToDraw(const PictureTranslation& translation) {
    std::vector<TranslatedArea> areas;
    areas.reserve(translation.areas.size());
    // Areas and translations are paired by index; where a translation is missing or empty the area
    // gets none, so 3 areas with 2 translations leave the third without a translation.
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
    // A failed request gives no picture, only the failure described.
    if (!translation.ok()) {
        r.failure = QString::fromStdString(DescribeFailure(translation.failure()));
        return r;
    }
    // The service's CR LF breaks become LF, as PictureTranslationResult's text promises.
    r.text = ToQString(translation.value().text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    TranslatedPicture drawn = DrawTranslatedPicture(picture, AreasToDraw(translation.value()));
    r.translated = std::move(drawn.image);
    r.areas = std::move(drawn.areas);
    return r;
}

PictureTranslationWork TranslateRecognizedPicture(const ServiceConfig& config, const RecognizedPicture& picture,
                                                  std::optional<TranslateDirection> direction) {
    PictureTranslationWork work;
    const std::string& bytes = picture.picture.data();
    // The format is read from the bytes themselves; bytes that cannot be decoded leave a null
    // image.
    work.original = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    if (work.original.isNull()) {
        work.failure = QStringLiteral("图片无法解码");
        return work;
    }
    // An OCR service that gives no boxes leaves nowhere to draw: nothing is sent for translation.
    const std::vector<PictureArea> areas = PictureAreas(picture.recognition);
    // Two separate checks with their own messages: no areas at all, and areas whose line boxes are
    // all empty. Either one sends no request.
    if (areas.empty()) {
        work.failure = QStringLiteral("图片中没有识别到文字");
        return work;
    }
    // Passes as soon as one area has at least one line box.
    if (std::none_of(areas.begin(), areas.end(), [](const PictureArea& a) { return !a.lines.empty(); })) {
        work.failure = QStringLiteral("OCR 服务没有给出文字的位置，译文无处可画");
        return work;
    }
    work.translation = TranslatePicture(config, picture.recognition, direction);
    return work;
}

PictureTranslationResult FinishPictureTranslation(const PictureTranslationWork& work) {
    // No translation means one of the checks above failed; its message passes through and
    // translated stays null.
    if (!work.translation) {
        PictureTranslationResult r;
        r.failure = work.failure;
        return r;
    }
    return DrawPictureTranslation(work.original, *work.translation);
}

}  // namespace ql
