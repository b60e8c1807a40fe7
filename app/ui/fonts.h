// Fonts of the windows. The families and their substitution belong to the graphics layer.
#pragma once

#include <QFont>
#include <QString>

#include "graphics/fonts.h"

namespace ql {

// A font of the given family whose characters are `pixels` high.
QFont PixelFont(const QString& family, int pixels);

}  // namespace ql
