// A picture with each block of its text replaced by the block's translation, drawn where the block was:
// the block's area covered with its own background and the translation written over it in its own ink
// colour, at the largest size that fits. No widgets: the view, the command line and the tests share it.
#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace ql {

// One area of the picture whose text is replaced: a paragraph (one line, or the wrapped lines of one
// paragraph) or one cell of a table row.
struct TranslatedArea {
    std::vector<QRect> lines;            // its recognised lines' boxes, in the picture's pixels
    std::optional<QString> translation;  // none (or blank): the area is left as it was; a line break is kept
    QString source;                      // the recognised text, for the size of its letters (may be empty)
};

// How one area was drawn.
struct DrawnArea {
    QRect rect;           // the pixels it changed (empty when none: no lines, or no translation)
    QColor background;    // the fill's colour (a smooth fill's colour at its centre)
    bool smooth = false;  // a fill that follows a gradient of the background, not one colour
    QColor ink;           // the text's colour
    int pixelSize = 0;    // the text's size
    bool fits = false;    // the whole text fits inside the area at that size (else it is cut at its edge)
};

struct TranslatedPicture {
    QImage image;                  // the picture's size; every pixel outside the areas' rects as it was
    std::vector<DrawnArea> areas;  // one per area given, in the same order
};

// Draws every area with a translation over a copy of the picture. Per area, everything read from the
// picture as it was:
// - the rect it changes: its lines' boxes, each grown to take in its own ink that the box cuts or leaves
//   outside (a detector's boxes are often tight), never into another area's lines;
// - its background, sampled from a ring of pixels just outside that rect (less other areas): the median
//   colour, or a bilinear fill where the ring shows a gradient; the rect is filled with it;
// - the translation laid out as one paragraph inside the rect, wrapped at word boundaries (anywhere
//   only where a word is wider than the rect), at the largest pixel size, up to the original text's own,
//   at which it fits, centred vertically, in the area's ink colour (the median of its pixels that differ
//   most from the background), or whichever of dark and light contrasts most with the fill where the
//   ink does not stand out;
// - where that size would be under 90 % of the original's (estimated from the height of its ink and the
//   letters of `source`), the rect takes room to its right over plain background (pixels of the fill's
//   own colour or gradient: nothing drawn there), at most twice its own width, short of anything else,
//   so that the translation can be read.
// `family` is the font family asked for (by default the program's UI font, YaheiFamily()). Needs a
// QGuiApplication for the fonts.
TranslatedPicture DrawTranslatedPicture(const QImage& picture, const std::vector<TranslatedArea>& areas,
                                        const QString& family = QString());

// WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace ql
