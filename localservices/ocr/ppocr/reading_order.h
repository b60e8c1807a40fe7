// PP-OCR's detected boxes joined into lines, in reading order.
#pragma once

#include <string>
#include <vector>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// One recognised text box: its upright bounding rectangle in the picture, its text and how sure the
// recognizer was of it.
struct TextBox {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    float confidence = 0;
    int characters = 0;     // the weight of its confidence in its line's
    bool vertical = false;  // a column of characters read top to bottom: a line of its own
};

// Boxes to lines in reading order: rows top to bottom, boxes of a row left to right. Boxes of one row
// are joined only when the gap between them is small against the text height and is not a gutter
// between columns (boxes above and below end at its left and start at its right), so that separate
// columns of a row stay separate lines; a space joins two boxes where text written with spaces meets
// (web/char_classes.h), and two boxes of Han text set visibly apart; nothing else. Each line keeps its
// boxes as its pieces; its box holds them all, its confidence is theirs weighted by their characters.
// Boxes without text are left out. A vertical box is a line of its own; vertical lines side by side are
// read right to left.
std::vector<OcrLine> GroupLines(std::vector<TextBox> boxes);

}  // namespace ql::localsvc
