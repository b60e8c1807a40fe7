#include "localservices/ocr/layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "localservices/text/utf8.h"
#include "web/char_classes.h"

namespace ql::localsvc {

namespace {

// Lengths are measured against the text height: the median height of the picture's lines.
struct Geometry {
    const std::vector<OcrLine>& lines;
    double height = 1;

    int Left(int i) const { return lines[i].box.x; }
    int Right(int i) const { return lines[i].box.x + lines[i].box.width; }
    int Top(int i) const { return lines[i].box.y; }
    int Bottom(int i) const { return lines[i].box.y + lines[i].box.height; }
    int Height(int i) const { return std::max(1, lines[i].box.height); }
};

using Row = std::vector<int>;  // the lines of one row, left to right

struct Extent {
    double lo = 0, hi = 0;
};

struct Interval {
    double lo = 0, hi = 0;
    double Width() const { return hi - lo; }
};

double MedianHeight(const std::vector<OcrLine>& lines) {
    std::vector<int> heights;
    heights.reserve(lines.size());
    for (const OcrLine& l : lines) heights.push_back(std::max(1, l.box.height));
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// Lines whose vertical extents overlap by half the smaller height share a row with the row's topmost line.
std::vector<Row> GroupRows(const Geometry& g, std::vector<int> order) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return g.Top(a) < g.Top(b); });
    std::vector<Row> rows;
    for (int i : order) {
        bool placed = false;
        // The latest rows only: a row lies a little above the next one at most.
        for (size_t r = rows.size(); r-- > 0 && r + 3 >= rows.size();) {
            const int anchor = rows[r].front();
            const int overlap = std::min(g.Bottom(anchor), g.Bottom(i)) - std::max(g.Top(anchor), g.Top(i));
            if (2 * overlap >= std::min(g.Height(anchor), g.Height(i))) {
                rows[r].push_back(i);
                placed = true;
                break;
            }
        }
        if (!placed) rows.push_back(Row{i});
    }
    for (Row& row : rows) std::stable_sort(row.begin(), row.end(), [&](int a, int b) { return g.Left(a) < g.Left(b); });
    // Rows by their anchor's top: a later line may have joined an earlier row.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return g.Top(a[0]) < g.Top(b[0]); });
    return rows;
}

int RowTop(const Geometry& g, const Row& row) {
    int top = g.Top(row[0]);
    for (int i : row) top = std::min(top, g.Top(i));
    return top;
}
int RowBottom(const Geometry& g, const Row& row) {
    int bottom = g.Bottom(row[0]);
    for (int i : row) bottom = std::max(bottom, g.Bottom(i));
    return bottom;
}

// The empty stretches between a row's lines (none where they overlap).
std::vector<Interval> GapsOf(const Geometry& g, const Row& row) {
    std::vector<Interval> gaps;
    double reach = g.Right(row[0]);
    for (size_t k = 1; k < row.size(); ++k) {
        if (g.Left(row[k]) > reach) gaps.push_back({reach, static_cast<double>(g.Left(row[k]))});
        reach = std::max(reach, static_cast<double>(g.Right(row[k])));
    }
    return gaps;
}

// The gutters narrowed to what the row leaves free of its lines; false when a line closes one of them.
bool KeepGutters(const Geometry& g, const Row& row, std::vector<Interval>& gutters) {
    const double minimum = 0.4 * g.height;
    std::vector<Interval> narrowed;
    for (const Interval& gutter : gutters) {
        // The widest stretch of the gutter that no line of the row covers.
        std::vector<Interval> free{gutter};
        for (int i : row) {
            std::vector<Interval> next;
            for (const Interval& f : free) {
                if (g.Right(i) <= f.lo || g.Left(i) >= f.hi) {
                    next.push_back(f);
                    continue;
                }
                if (g.Left(i) > f.lo) next.push_back({f.lo, static_cast<double>(g.Left(i))});
                if (g.Right(i) < f.hi) next.push_back({static_cast<double>(g.Right(i)), f.hi});
            }
            free = std::move(next);
        }
        const auto widest = std::max_element(
            free.begin(), free.end(), [](const Interval& a, const Interval& b) { return a.Width() < b.Width(); });
        if (widest == free.end() || widest->Width() < minimum) return false;
        narrowed.push_back(*widest);
    }
    gutters = std::move(narrowed);
    return true;
}

int SlotAt(const std::vector<Interval>& gutters, double x) {
    int slot = 0;
    while (slot < static_cast<int>(gutters.size()) && x > gutters[slot].hi) ++slot;
    return slot;
}

int SlotOf(const Geometry& g, const std::vector<Interval>& gutters, int line) {
    const double centre = (g.Left(line) + g.Right(line)) / 2.0;
    int slot = 0;
    while (slot < static_cast<int>(gutters.size()) && centre > gutters[slot].hi) ++slot;
    return slot;
}

// --- paragraphs ---

std::vector<char32_t> CodePoints(const OcrLine& line) { return DecodeUtf8(line.text); }

// A list item's mark at the start of a line: a bullet, a dash, or a short number with ".", ")" or "、".
bool StartsWithListMark(const std::vector<char32_t>& t) {
    if (t.empty()) return false;
    static constexpr std::u32string_view bullets = U"•·●○■□◆◇▪▫►▶-*–—+";
    if (bullets.find(t[0]) != std::u32string_view::npos) {
        // "-1" or "--x" is no mark; a mark stands apart from its text, or before Chinese text.
        if (t.size() == 1) return true;
        return t[1] == U' ' || IsCjk(t[1]) || t[0] != U'-';
    }
    size_t digits = 0;
    while (digits < t.size() && digits < 4 && (IsAsciiDigit(t[digits]) || IsFullWidthDigit(t[digits]))) ++digits;
    if (digits == 0 && t.size() >= 2 && (t[0] == U'(' || t[0] == U'（')) {
        size_t d = 1;
        while (d < t.size() && d < 4 && IsAsciiDigit(t[d])) ++d;
        return d > 1 && d < t.size() && (t[d] == U')' || t[d] == U'）');
    }
    if (digits == 0 || digits >= 4 || digits >= t.size()) return false;
    const char32_t after = t[digits];
    if (after == U'、' || after == U')' || after == U'）') return true;
    if (after != U'.' && after != U'．') return false;
    // "1. item", but not "1.5" or "2024."
    return digits + 1 == t.size() || !IsAsciiDigit(t[digits + 1]);
}

// A line of program code ends like this; the line after it is a line of its own.
bool EndsCodeStatement(const std::vector<char32_t>& t) {
    if (t.empty()) return false;
    const char32_t last = t.back();
    if (last == U'{' || last == U'}' || last == U';') return true;
    // A call or an index that ends the line ("print(x)", "items[:n]", "def f(a):"): a name right before
    // the bracket, which prose writes with a space.
    if (last != U')' && last != U']' && last != U':') return false;
    for (size_t i = 1; i < t.size(); ++i)
        if ((t[i] == U'(' || t[i] == U'[') && (IsAsciiAlnum(t[i - 1]) || t[i - 1] == U'_')) return true;
    return false;
}

// A line that prose does not start with: a bracket, a markup or shell character, a JSON key.
bool StartsCode(const std::vector<char32_t>& t) {
    if (t.empty()) return false;
    if (std::u32string_view(U"{}[]<>#@$=|`").find(t[0]) != std::u32string_view::npos) return true;
    if (t[0] != U'"') return false;
    for (size_t i = 1; i + 1 < t.size(); ++i)
        if (t[i] == U'"' && (t[i + 1] == U':' || t[i + 1] == U'：')) return true;
    return false;
}

// A line of program code rather than prose: an assignment, a comparison, an arrow, a scope, an empty call
// or a call at its start, a decorator, an include or an import ("from fastapi import FastAPI"). Two lines
// of code are two lines, however the first fills its width.
bool LooksLikeCode(const std::vector<char32_t>& t) {
    const std::u32string s(t.begin(), t.end());
    for (const std::u32string_view sign :
         {U" = ", U"==", U"!=", U"=>", U"->", U"::", U"()", U"{}", U"[]", U"</", U"/>", U"#include", U" += ", U" := "})
        if (s.find(sign) != std::u32string::npos) return true;
    if (!s.empty() && (s[0] == U'@' || s[0] == U'#')) return true;
    for (const std::u32string_view start : {U"import ", U"from ", U"def ", U"class ", U"return ", U"const ", U"let ",
                                            U"var ", U"function ", U"SELECT ", U"FROM ", U"WHERE "}) {
        if (s.starts_with(start) && (start != U"from " || s.find(U" import ") != std::u32string::npos) &&
            (start != U"class " || s.back() == U':' || s.back() == U'{'))
            return true;
    }
    // A call at the line's start: a name and its bracket ("print(", "std::printf(").
    size_t n = 0;
    while (n < s.size() && (IsAsciiAlnum(s[n]) || s[n] == U'_' || s[n] == U'.')) ++n;
    return n > 0 && n < s.size() && s[n] == U'(' && s.find(U' ') > n;
}

// Both lines start with a number of the same shape ("2024-03-18", "09:12", "12."): entries of a log or a
// list, each a line of its own.
bool SameNumberShape(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    const auto shape = [](const std::vector<char32_t>& t) {
        std::u32string s;
        for (size_t i = 0; i < t.size() && t[i] != U' '; ++i) s += IsAsciiDigit(t[i]) ? U'9' : t[i];
        return s;
    };
    const std::u32string sa = shape(a);
    return sa.size() >= 2 && !a.empty() && IsAsciiDigit(a[0]) && sa == shape(b);
}

// A line that starts with a shell's prompt ("li@dev:~/项目$", "$", "root@host:/#", "C:\>"): a command of
// its own, however far the output above it reached.
bool StartsWithPrompt(const std::vector<char32_t>& t) {
    const size_t end = std::find(t.begin(), t.end(), U' ') - t.begin();
    if (end == 0 || (t[end - 1] != U'$' && t[end - 1] != U'#' && t[end - 1] != U'>')) return false;
    const auto has = [&](char32_t c) {
        return std::find(t.begin(), t.begin() + static_cast<long>(end), c) != t.begin() + static_cast<long>(end);
    };
    return end == 1 || has(U'@') || (t[end - 1] == U'>' && has(U'\\'));
}

// Both lines start alike with a symbol in the first six characters or a word and its space (a shell's
// prompt "user@host:~$", "[INFO]", "C:\\>"): entries of a terminal or a log, each a line of its own.
bool SameStart(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    if (n < 6) return false;
    return std::any_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), [](char32_t c) {
        return std::u32string_view(U"@:$#>[]/\\").find(c) != std::u32string_view::npos;
    });
}

// The width of the first word of a line: one character of Chinese, or the letters up to the first space.
double FirstWordWidth(const std::vector<char32_t>& t, double charWidth) {
    if (t.empty()) return 0;
    if (!IsWrittenWithSpaces(t[0])) return charWidth;
    size_t n = 0;
    while (n < t.size() && IsWrittenWithSpaces(t[n])) ++n;
    return static_cast<double>(n) * charWidth;
}

double CharWidth(const Geometry& g, int line, const std::vector<char32_t>& t) {
    return g.lines[line].box.width / static_cast<double>(std::max<size_t>(1, t.size()));
}

class Paragraphs {
public:
    // rows: the lines to cut into paragraphs; region: the lines of the text they belong to (its right edge).
    Paragraphs(const Geometry& g, const std::vector<Row>& rows, const std::vector<Row>& region) : g_(g), rows_(rows) {
        for (const Row& row : region)
            for (int i : row) region_.push_back(i);
    }

    void Into(std::vector<LayoutBlock>& blocks) {
        // The closest two lines one under the other stand: the space of a wrap, which the space between
        // items of a list or paragraphs exceeds.
        for (size_t r = 1; r < rows_.size(); ++r) {
            const int a = rows_[r - 1].back(), b = rows_[r].front();
            const int gap = g_.Top(b) - g_.Bottom(a);
            if (rows_[r - 1].size() == 1 && rows_[r].size() == 1 && gap >= -0.3 * g_.height &&
                std::abs(g_.Left(a) - g_.Left(b)) <= 0.8 * g_.height)
                wrapGap_ = std::min(wrapGap_, gap);
        }
        LayoutBlock* open = nullptr;
        for (const Row& row : rows_) {
            if (row.size() > 1) {
                // Lines side by side are separate items (a name and a time, menu entries).
                for (int i : row) blocks.push_back(LayoutBlock{LayoutBlock::Kind::Paragraph, {i}, {}});
                open = nullptr;
                continue;
            }
            const int line = row[0];
            if (open && Continues(open->lines.back(), line, open->lines.size() == 1 ? -1 : LineGap(*open))) {
                open->lines.push_back(line);
                continue;
            }
            blocks.push_back(LayoutBlock{LayoutBlock::Kind::Paragraph, {line}, {}});
            open = &blocks.back();
        }
    }

private:
    // The right edge of the text that a line belongs to: the furthest right of the region's lines that
    // start near its left edge (a paragraph's indented first line included).
    int RightEdge(int line) const {
        int right = g_.Right(line);
        const double near = 2.5 * g_.height;
        for (int i : region_)
            if (std::abs(g_.Left(i) - g_.Left(line)) <= near) right = std::max(right, g_.Right(i));
        return right;
    }

    // The space between a paragraph's last two lines.
    int LineGap(const LayoutBlock& b) const {
        const size_t n = b.lines.size();
        return g_.Top(b.lines[n - 1]) - g_.Bottom(b.lines[n - 2]);
    }

    // lineGap: the paragraph's space between its lines so far, -1 while it has one line.
    bool Continues(int above, int line, int lineGap) const {
        const bool aboveIsFirst = lineGap < 0;
        const double h = std::max(g_.Height(above), g_.Height(line));
        const double hMin = std::min(g_.Height(above), g_.Height(line));
        if (h > 1.4 * hMin) return false;
        const int gap = g_.Top(line) - g_.Bottom(above);
        if (gap < -0.3 * hMin || gap > 1.0 * h) return false;
        // More space than between the paragraph's lines so far: the space between paragraphs.
        if (lineGap >= 0 && gap > lineGap + std::max(4.0, 0.35 * h)) return false;
        // Further apart than the region's closest lines: items of a list, paragraphs.
        if (lineGap < 0 && wrapGap_ < INT32_MAX && gap > wrapGap_ + std::max(4.0, 0.35 * h)) return false;
        const int indent = g_.Left(line) - g_.Left(above);
        // Further in: code or a nested item. Further out: only under a paragraph's indented first line.
        if (indent > 0.8 * h) return false;
        if (indent < -0.8 * h && !(aboveIsFirst && indent >= -4.0 * h)) return false;
        const std::vector<char32_t> a = CodePoints(g_.lines[above]), t = CodePoints(g_.lines[line]);
        if (StartsWithListMark(t) || StartsWithPrompt(t) || EndsCodeStatement(a) || StartsCode(t) || LooksLikeCode(a) ||
            LooksLikeCode(t))
            return false;
        // A Chinese sentence's end at the line's end: in a dialog or a list the next line is another item,
        // and in running text the break after "。" that the reader gets anyway costs nothing.
        if (!a.empty() && (a.back() == U'。' || a.back() == U'！' || a.back() == U'？')) return false;
        if (SameNumberShape(a, t) || SameStart(a, t)) return false;
        // A line of one Latin word is no wrapped line of prose (a file's name in a list, a key, a label).
        if (IsWrittenWithSpaces(a[0]) && std::find(a.begin(), a.end(), U' ') == a.end()) return false;
        const double aboveChar = CharWidth(g_, above, a), lineChar = CharWidth(g_, line, t);
        // Text of another size (a title above its paragraph): its characters are wider or narrower.
        if (a.size() >= 12 && t.size() >= 12 && std::max(aboveChar, lineChar) > 1.3 * std::min(aboveChar, lineChar))
            return false;
        const int right = RightEdge(above);
        // Nobody wraps text into a dozen characters: such narrow text is a list of short items.
        if (right - g_.Left(above) < 12 * aboveChar) return false;
        // A wrap: the next line's first word would not have fitted after the line above.
        const double room = right - g_.Right(above);
        // The estimate of a word's width from the line's average character is rough for Latin text.
        const double word = FirstWordWidth(t, lineChar);
        return room <= (IsWrittenWithSpaces(t[0]) ? 1.25 * word : word) + 0.5 * h;
    }

    const Geometry& g_;
    const std::vector<Row>& rows_;
    std::vector<int> region_;
    int wrapGap_ = INT32_MAX;
};

// --- tables inside a flow ---

// Rows that share gutters: lines of at least two rows side by side in the same slots, with no line of
// any row reaching across a gutter.
struct Split {
    size_t first = 0, end = 0;  // rows [first, end)
    std::vector<Interval> gutters;
};

// Gutters inside the slots of a table's rows that its first row did not show (a column of row numbers
// under an empty corner): blanks down the rows with lines of several rows on each side.
std::vector<Interval> MoreGutters(const Geometry& g, const std::vector<Row>& rows, size_t first, size_t end,
                                  std::vector<Interval> gutters) {
    std::vector<int> lines;
    for (size_t k = first; k < end; ++k) lines.insert(lines.end(), rows[k].begin(), rows[k].end());
    const size_t need = std::max<size_t>(2, (end - first + 2) / 3);
    std::vector<Extent> spans;
    for (int i : lines) spans.push_back({static_cast<double>(g.Left(i)), static_cast<double>(g.Right(i))});
    std::sort(spans.begin(), spans.end(), [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
    std::vector<Interval> found;
    double reach = spans.empty() ? 0 : spans[0].hi;
    for (size_t k = 1; k < spans.size(); ++k) {
        const Interval gap{reach, spans[k].lo};
        reach = std::max(reach, spans[k].hi);
        if (gap.Width() < 0.4 * g.height) continue;
        if (std::any_of(gutters.begin(), gutters.end(),
                        [&](const Interval& gu) { return gu.lo < gap.hi && gap.lo < gu.hi; }))
            continue;
        // Lines of the slot the blank lies in, on either side of it.
        const int slot = SlotAt(gutters, (gap.lo + gap.hi) / 2);
        const auto inSlot = [&](int i) { return SlotOf(g, gutters, i) == slot; };
        size_t leftRows = 0, rightRows = 0;
        for (size_t r = first; r < end; ++r) {
            leftRows +=
                std::any_of(rows[r].begin(), rows[r].end(), [&](int i) { return inSlot(i) && g.Right(i) <= gap.lo; });
            rightRows +=
                std::any_of(rows[r].begin(), rows[r].end(), [&](int i) { return inSlot(i) && g.Left(i) >= gap.hi; });
        }
        if (leftRows >= need && rightRows >= need) found.push_back(gap);
    }
    gutters.insert(gutters.end(), found.begin(), found.end());
    std::sort(gutters.begin(), gutters.end(), [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
    return gutters;
}

Split FindSplit(const Geometry& g, const std::vector<Row>& rows, size_t first) {
    Split split{first, first, {}};
    if (rows[first].size() < 2) return split;
    std::vector<Interval> gutters = GapsOf(g, rows[first]);
    if (gutters.empty() || !KeepGutters(g, rows[first], gutters)) return split;
    int sideBySide = 1;
    size_t end = first + 1;
    int bottom = RowBottom(g, rows[first]);
    while (end < rows.size()) {
        if (RowTop(g, rows[end]) - bottom > 3.0 * g.height) break;
        std::vector<Interval> narrowed = gutters;
        if (!KeepGutters(g, rows[end], narrowed)) break;
        // A row of items fills more than half of the table's columns (a menu under a menu bar fills two
        // of its items' places and is no row of it).
        if (rows[end].size() > 1) {
            std::vector<bool> filled(gutters.size() + 1, false);
            for (int i : rows[end]) filled[static_cast<size_t>(SlotOf(g, gutters, i))] = true;
            if (2 * static_cast<size_t>(std::count(filled.begin(), filled.end(), true)) <= filled.size()) break;
        }
        gutters = std::move(narrowed);
        if (rows[end].size() > 1) ++sideBySide;
        bottom = std::max(bottom, RowBottom(g, rows[end]));
        ++end;
    }
    if (sideBySide < 2) return split;
    return Split{first, end, MoreGutters(g, rows, first, end, std::move(gutters))};
}

LayoutBlock TableRow(const std::vector<int>& row, size_t slots, const auto& slotOf) {
    LayoutBlock block{LayoutBlock::Kind::TableRow, {}, std::vector<std::vector<int>>(slots)};
    for (int i : row) block.cells[static_cast<size_t>(slotOf(i))].push_back(i);
    for (const std::vector<int>& cell : block.cells) block.lines.insert(block.lines.end(), cell.begin(), cell.end());
    return block;
}

// A flow's rows into blocks, top to bottom: rows that share gutters are a table (a row a block, a cell per
// column, empty cells kept); any other row of items side by side is one row of cells, left to right (a
// label and its value, a bar's items); single lines are paragraphs.
void Flow(const Geometry& g, const std::vector<Row>& rows, std::vector<LayoutBlock>& blocks) {
    std::vector<Row> run;
    const auto flushRun = [&] {
        if (run.empty()) return;
        Paragraphs(g, run, rows).Into(blocks);
        run.clear();
    };
    size_t r = 0;
    while (r < rows.size()) {
        const Split split = FindSplit(g, rows, r);
        if (split.end > split.first) {
            flushRun();
            for (size_t k = split.first; k < split.end; ++k)
                blocks.push_back(
                    TableRow(rows[k], split.gutters.size() + 1, [&](int i) { return SlotOf(g, split.gutters, i); }));
            r = split.end;
            continue;
        }
        if (rows[r].size() > 1) {
            flushRun();
            int slot = 0;
            blocks.push_back(TableRow(rows[r], rows[r].size(), [&](int) { return slot++; }));
            ++r;
            continue;
        }
        run.push_back(rows[r++]);
    }
    flushRun();
}

// --- the cut ---

// A part of a region: a flow of lines read top to bottom, or two columns read one after the other.
struct Part {
    std::vector<int> lines;                // a flow's lines
    std::vector<std::vector<Part>> sides;  // two columns, left and right; empty for a flow
    Interval gutter;
    bool Columns() const { return !sides.empty(); }
};

// The stretches of `axis` (0: x, 1: y) inside the lines' extent that no line covers, widest first.
std::vector<Interval> Gaps(const Geometry& g, const std::vector<int>& lines, int axis, double minimum) {
    std::vector<Extent> spans;
    for (int i : lines)
        spans.push_back(axis == 0 ? Extent{static_cast<double>(g.Left(i)), static_cast<double>(g.Right(i))}
                                  : Extent{static_cast<double>(g.Top(i)), static_cast<double>(g.Bottom(i))});
    std::sort(spans.begin(), spans.end(), [](const Extent& a, const Extent& b) { return a.lo < b.lo; });
    std::vector<Interval> gaps;
    double reach = spans.empty() ? 0 : spans[0].hi;
    for (size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].lo - reach > minimum) gaps.push_back({reach, spans[k].lo});
        reach = std::max(reach, spans[k].hi);
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const Interval& a, const Interval& b) { return a.Width() > b.Width(); });
    return gaps;
}

// Lines of running text: at least three, wide (six line heights: fifteen Latin characters or more), most
// of them filling their width and starting at one left edge.
bool RunningText(const Geometry& g, const std::vector<int>& lines) {
    if (lines.size() < 3) return false;
    std::vector<int> widths;
    for (int i : lines) widths.push_back(g.Right(i) - g.Left(i));
    const int widest = *std::max_element(widths.begin(), widths.end());
    if (widest < 6 * g.height) return false;
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    if (widths[widths.size() / 2] < 0.6 * widest) return false;
    size_t aligned = 0;
    for (int anchor : lines) {
        size_t n = 0;
        for (int i : lines) n += std::abs(g.Left(i) - g.Left(anchor)) <= 0.8 * g.height;
        aligned = std::max(aligned, n);
    }
    return aligned * 4 >= lines.size() * 3;
}

// The share of `lines` that have a line of `other` beside them: on the same baseline (a table's, a form's
// row), or anywhere across their height.
double Beside(const Geometry& g, const std::vector<int>& lines, const std::vector<int>& other, bool sameBaseline) {
    if (lines.empty()) return 0;
    size_t n = 0;
    for (int i : lines) {
        for (int j : other) {
            const int overlap = std::min(g.Bottom(i), g.Bottom(j)) - std::max(g.Top(i), g.Top(j));
            const double h = std::max(g.Height(i), g.Height(j));
            const bool beside =
                sameBaseline ? std::abs((g.Top(i) + g.Bottom(i)) - (g.Top(j) + g.Bottom(j))) <= 0.5 * h : overlap > 0;
            if (beside) {
                ++n;
                break;
            }
        }
    }
    return static_cast<double>(n) / static_cast<double>(lines.size());
}

// Whether the two sides of a gutter that runs a region's whole height are columns read one after the
// other: each holds lines of its own, beside each other rather than one above the other (a chat's
// bubbles), and they do not pair up line by line on common baselines (a table, a form, a property sheet,
// code beside its line numbers or its aligned comments), unless both are running text. (Panes whose
// lines happen to stand on common baselines all along read as rows: nothing in the boxes tells them
// from a table.)
bool AreColumns(const Geometry& g, const std::vector<int>& left, const std::vector<int>& right) {
    if (left.size() < 2 || right.size() < 2) return false;
    if (RunningText(g, left) && RunningText(g, right)) return true;
    // A side whose lines stand on the other side's baselines: a table's columns, one side maybe sparser
    // than the other (a menu's shortcuts, a spreadsheet's last column), a form, a ribbon's groups, code
    // beside its line numbers.
    if (std::max(Beside(g, left, right, true), Beside(g, right, left, true)) >= 0.75) return false;
    return std::max(Beside(g, left, right, false), Beside(g, right, left, false)) >= 0.5;
}

void Append(std::vector<Part>& parts, std::vector<Part> more);

// Two parts one above the other that continue each other: flows join; columns on the same gutter join
// side by side (a cut between two rows that happened to be blank across both columns).
bool Join(Part& above, Part& below) {
    if (!above.Columns() && !below.Columns()) {
        above.lines.insert(above.lines.end(), below.lines.begin(), below.lines.end());
        return true;
    }
    if (above.Columns() && below.Columns() && above.gutter.lo < below.gutter.hi && below.gutter.lo < above.gutter.hi) {
        for (size_t s = 0; s < 2; ++s) Append(above.sides[s], std::move(below.sides[s]));
        above.gutter = {std::max(above.gutter.lo, below.gutter.lo), std::min(above.gutter.hi, below.gutter.hi)};
        return true;
    }
    return false;
}

void Append(std::vector<Part>& parts, std::vector<Part> more) {
    for (Part& p : more) {
        if (!parts.empty() && Join(parts.back(), p)) continue;
        parts.push_back(std::move(p));
    }
}

// A region cut along its whitespace: first down a gutter that runs its whole height where the two sides
// are columns, else across its widest blank between rows; the pieces cut again in turn.
std::vector<Part> Cut(const Geometry& g, const std::vector<int>& lines, int depth) {
    if (lines.size() < 4 || depth > 1000) return {Part{lines, {}, {}}};
    for (const Interval& gutter : Gaps(g, lines, 0, 0.5 * g.height)) {
        std::vector<int> left, right;
        for (int i : lines) (g.Right(i) <= gutter.lo ? left : right).push_back(i);
        // A narrow gutter only between running text (justified columns of an article stand about half a
        // line height apart); elsewhere a gap that narrow is the spacing of a menu's or toolbar's items.
        if (gutter.Width() <= 0.8 * g.height && !(RunningText(g, left) && RunningText(g, right))) continue;
        if (!AreColumns(g, left, right)) continue;
        Part columns;
        columns.gutter = gutter;
        columns.sides = {Cut(g, left, depth + 1), Cut(g, right, depth + 1)};
        return {std::move(columns)};
    }
    const std::vector<Interval> across = Gaps(g, lines, 1, 0);
    if (across.empty()) return {Part{lines, {}, {}}};
    std::vector<int> above, below;
    for (int i : lines) (g.Bottom(i) <= across[0].lo ? above : below).push_back(i);
    std::vector<Part> parts = Cut(g, above, depth + 1);
    Append(parts, Cut(g, below, depth + 1));
    return parts;
}

void Emit(const Geometry& g, const std::vector<Part>& parts, std::vector<LayoutBlock>& blocks) {
    for (const Part& p : parts) {
        if (p.Columns()) {
            for (const std::vector<Part>& side : p.sides) Emit(g, side, blocks);
            continue;
        }
        Flow(g, GroupRows(g, p.lines), blocks);
    }
}

}  // namespace

std::vector<LayoutBlock> AnalyzeLayout(const std::vector<OcrLine>& lines) {
    std::vector<LayoutBlock> blocks;
    if (lines.empty()) return blocks;
    // Vertical columns (CJK written top to bottom) are each a block of their own, those side by side
    // read right to left, before the first block of horizontal lines that starts below their top.
    std::vector<int> across, down;
    for (size_t i = 0; i < lines.size(); ++i) (lines[i].vertical ? down : across).push_back(static_cast<int>(i));
    if (!across.empty()) {
        std::vector<OcrLine> part;
        for (int i : across) part.push_back(lines[static_cast<size_t>(i)]);
        const Geometry g{part, MedianHeight(part)};
        std::vector<int> all(part.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        Emit(g, Cut(g, all, 0), blocks);
        for (LayoutBlock& b : blocks) {
            for (int& i : b.lines) i = across[static_cast<size_t>(i)];
            for (std::vector<int>& cell : b.cells)
                for (int& i : cell) i = across[static_cast<size_t>(i)];
        }
    }
    const auto top = [&](int i) { return lines[static_cast<size_t>(i)].box.y; };
    std::stable_sort(down.begin(), down.end(), [&](int a, int b) { return top(a) < top(b); });
    for (size_t first = 0; first < down.size();) {
        // The columns beside the first: rows in common with it.
        const OcrBox& head = lines[static_cast<size_t>(down[first])].box;
        size_t end = first + 1;
        while (end < down.size() && top(down[end]) < head.y + head.height / 2) ++end;
        std::stable_sort(
            down.begin() + static_cast<long>(first), down.begin() + static_cast<long>(end),
            [&](int a, int b) { return lines[static_cast<size_t>(a)].box.x > lines[static_cast<size_t>(b)].box.x; });
        auto at = std::find_if(blocks.begin(), blocks.end(), [&](const LayoutBlock& b) {
            return std::all_of(b.lines.begin(), b.lines.end(), [&](int i) { return top(i) > head.y; });
        });
        for (size_t k = first; k < end; ++k)
            at = blocks.insert(at, LayoutBlock{LayoutBlock::Kind::Paragraph, {down[k]}, {}}) + 1;
        first = end;
    }
    return blocks;
}

}  // namespace ql::localsvc
