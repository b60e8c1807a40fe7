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

// The blocks of the lines in reading order, rows first. The lines' region is cut along its whitespace: down
// a gutter that runs its whole height where the two sides are columns (each side's lines its own, beside
// the other's rather than above or below them, not standing on the other side's baselines as a table's,
// a form's or numbered code's do, unless both sides are running text), read one after the other; else
// across its widest blank between rows; the parts cut again in turn. Within a part, rows top to bottom:
// rows that share gutters are a table (a row a block, a cell per column, empty cells kept); any other row
// of items side by side is one row of cells, left to right (a label and its value, a bar's items); single
// lines are paragraphs. Every line is in exactly one block. A line continues the paragraph above when it
// is close below it (no further than the part's closest lines stand, nor than the paragraph's lines so
// far), of a similar height and left edge, and the line above reaches so near the text's right edge that
// the next line's first word would not have fitted after it; a line that is indented further, starts with
// a list mark, with a number shaped like the line above's ("2024-03-18 ...") or as the line above does
// with a symbol ("user@host:~$"), follows a line of one Latin word, is code or follows code ("{", "}",
// ";", a call, an assignment, an import), or follows a Chinese sentence's end ("。", "！", "？") starts a
// block of its own. Vertical lines (a column of CJK text read top to bottom) are each a paragraph of their
// own, columns side by side right to left, before the first block that starts below their top.
std::vector<LayoutBlock> AnalyzeLayout(const std::vector<OcrLine>& lines);

}  // namespace ql::localsvc
