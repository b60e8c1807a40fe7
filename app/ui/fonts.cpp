/*
 * Makes a font of the given family, with its size set in pixels rather than points.
 */
#include "app/ui/fonts.h"

namespace ql {

QFont PixelFont(const QString& family, int pixels) {
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}

}  // namespace ql
