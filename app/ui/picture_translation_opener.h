// "译图" and Shift+T on the window thread: a recognised picture's translation (made on a worker by
// TranslateRecognizedPicture) drawn over it and shown in a picture view of its own.
#pragma once

#include <cstdint>

#include <QString>

#include "app/ui/picture_translation_ui.h"

class QWidget;

namespace ql {

class PictureView;

// Draws the translation over the picture and opens a PictureView (a window of its own, closed with
// `owner`) whose Ctrl+S writes <id>.png into `saveFolder`. A failure is said in the view's title and on
// standard error; the view then shows the original.
PictureView* OpenPictureView(const PictureTranslationWork& work, int32_t id, const QString& saveFolder, QWidget* owner);

// The line standard error gets for a failed translation of a picture.
QString PictureTranslationFailureLine(const QString& failure);

}  // namespace ql
