/*
 * Finishes a picture translation on the window thread and shows the outcome, translated or not, in
 * a new top-level PictureView.
 */
#include "app/ui/picture_translation_opener.h"

#include <QWidget>

#include <cstdio>
#include <utility>

#include "app/ui/picture_view.h"

namespace ql {

QString PictureTranslationFailureLine(const QString& failure) {
    return QStringLiteral("qinglan: 译图：翻译失败：") + failure;
}

PictureView* OpenPictureView(const PictureTranslationWork& work, int32_t id, const QString& saveFolder,
                             QWidget* owner) {
    // The drawing happens here and not on the worker because it needs the fonts; a failure is
    // written to standard error before the view opens.
    PictureTranslationResult result = FinishPictureTranslation(work);
    if (!result.failure.isEmpty())
        std::fprintf(stderr, "%s\n", PictureTranslationFailureLine(result.failure).toUtf8().constData());
    PictureView::Contents contents;
    // The original always goes in, so a failed translation still has a picture to show; translated
    // then stays null.
    contents.original = work.original;
    contents.translated = std::move(result.translated);
    contents.text = std::move(result.text);
    contents.failure = std::move(result.failure);
    contents.saveFolder = saveFolder;
    // The id in decimal names the saved file: id 42 saves as 42.png.
    contents.saveStem = QString::number(id);
    auto* view = new PictureView(std::move(contents), owner);
    // The window flag gives the child a frame of its own while it stays owned by `owner`.
    view->setWindowFlag(Qt::Window);
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

}  // namespace ql
