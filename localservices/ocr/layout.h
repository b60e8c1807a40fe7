// The structure of a picture's text, found from its recognised lines' boxes: blocks in reading order
// (paragraphs whose wrapped lines belong together, single lines, table rows with their cells), columns
// read one after the other. A pure function of the lines; it neither reads nor changes the pixels.
#pragma once

#include <vector>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

struct LayoutBlock {
    enum class Kind {
        Paragraph,  // one line, or the wrapped lines of one paragraph (to be joined)
        TableRow,   // a row of a table: its lines in `cells`, one entry per column of the table
    };
    Kind kind = Kind::Paragraph;
    // Indexes into the analysed lines, in reading order (a table row: its cells left to right).
    std::vector<int> lines;
    // A table row's cells, one per column of its table (empty where the row has nothing in that column),
    // each the indexes of its lines top to bottom. Empty for a paragraph.
    std::vector<std::vector<int>> cells;
};

// The blocks of the lines in reading order: sections top to bottom; in a section split into columns of
// text, each column's blocks top to bottom, the columns left to right; a table row by row. Every line is
// in exactly one block. A line continues the paragraph above when it is close below it in the same
// column (no further below than the paragraph's lines so far are apart), of a similar height and left
// edge, and the line above reaches so near the column's right edge
// that the next line's first word would not have fitted after it; a line that is indented further, starts
// with a list mark or with a number shaped like the line above's ("2024-03-18 ..."), or follows a line
// ending in "{", "}", ";", a call ("f(x)") or a Chinese sentence's end ("。", "！", "？") starts a block of
// its own.
std::vector<LayoutBlock> AnalyzeLayout(const std::vector<OcrLine>& lines);

}  // namespace ql::localsvc
