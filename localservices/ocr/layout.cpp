#include "localservices/ocr/layout.h"

#include <algorithm>
#include <cstddef>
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
std::vector<Row> GroupRows(const Geometry& g) {
    std::vector<int> order(g.lines.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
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
    Paragraphs(const Geometry& g, const std::vector<Row>& rows) : g_(g), rows_(rows) {
        for (const Row& row : rows)
            for (int i : row) region_.push_back(i);
    }

    void Into(std::vector<LayoutBlock>& blocks) {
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
        const int indent = g_.Left(line) - g_.Left(above);
        // Further in: code or a nested item. Further out: only under a paragraph's indented first line.
        if (indent > 0.8 * h) return false;
        if (indent < -0.8 * h && !(aboveIsFirst && indent >= -4.0 * h)) return false;
        const std::vector<char32_t> a = CodePoints(g_.lines[above]), t = CodePoints(g_.lines[line]);
        if (StartsWithListMark(t) || EndsCodeStatement(a) || StartsCode(t)) return false;
        // A Chinese sentence's end at the line's end: in a dialog or a list the next line is another item,
        // and in running text the break after "。" that the reader gets anyway costs nothing.
        if (!a.empty() && (a.back() == U'。' || a.back() == U'！' || a.back() == U'？')) return false;
        if (SameNumberShape(a, t)) return false;
        const double aboveChar = CharWidth(g_, above, a), lineChar = CharWidth(g_, line, t);
        // Text of another size (a title above its paragraph): its characters are wider or narrower.
        if (a.size() >= 12 && t.size() >= 12 && std::max(aboveChar, lineChar) > 1.3 * std::min(aboveChar, lineChar))
            return false;
        const int right = RightEdge(above);
        // Nobody wraps text into a handful of characters: such narrow text is a list of short items.
        if (right - g_.Left(above) < 8 * aboveChar) return false;
        // A wrap: the next line's first word would not have fitted after the line above.
        const double room = right - g_.Right(above);
        // The estimate of a word's width from the line's average character is rough for Latin text.
        const double word = FirstWordWidth(t, lineChar);
        return room <= (IsWrittenWithSpaces(t[0]) ? 1.25 * word : word) + 0.5 * h;
    }

    const Geometry& g_;
    const std::vector<Row>& rows_;
    std::vector<int> region_;
};

// --- sections ---

// Rows that share gutters: lines of at least two rows side by side in the same slots, with no line of
// any row reaching across a gutter.
struct Split {
    size_t first = 0, end = 0;  // rows [first, end)
    std::vector<Interval> gutters;
};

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
        gutters = std::move(narrowed);
        if (rows[end].size() > 1) ++sideBySide;
        bottom = std::max(bottom, RowBottom(g, rows[end]));
        ++end;
    }
    if (sideBySide < 2) return split;
    // Single rows at the end belong to whatever follows unless they sit in one slot like the rest.
    return Split{first, end, std::move(gutters)};
}

// Columns of running text rather than a table: every slot holds lines that mostly fill a wide column.
bool IsTextColumns(const Geometry& g, const std::vector<Row>& rows, const Split& split) {
    if (split.end - split.first < 3) return false;
    std::vector<std::vector<int>> widths(split.gutters.size() + 1);
    for (size_t r = split.first; r < split.end; ++r)
        for (int i : rows[r]) widths[SlotOf(g, split.gutters, i)].push_back(g.Right(i) - g.Left(i));
    for (std::vector<int>& w : widths) {
        if (w.size() < 2) return false;
        const int widest = *std::max_element(w.begin(), w.end());
        if (widest < 10 * g.height) return false;
        std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2), w.end());
        if (w[w.size() / 2] < 0.6 * widest) return false;
    }
    return true;
}

// A table: in every slot the lines line up, on their left edges, their right edges or their centres; or
// nearly every row has a line in every slot (line numbers beside code, labels beside values).
bool IsTable(const Geometry& g, const std::vector<Row>& rows, const Split& split) {
    std::vector<std::vector<int>> slots(split.gutters.size() + 1);
    size_t full = 0;
    for (size_t r = split.first; r < split.end; ++r) {
        std::vector<bool> filled(slots.size(), false);
        for (int i : rows[r]) {
            const int slot = SlotOf(g, split.gutters, i);
            slots[slot].push_back(i);
            filled[slot] = true;
        }
        full += std::count(filled.begin(), filled.end(), true) == static_cast<std::ptrdiff_t>(slots.size());
    }
    const size_t count = split.end - split.first;
    if (count >= 3 && full * 10 >= count * 9) return true;
    // Line numbers down the left, whatever the code beside them.
    const bool numbered = std::all_of(slots[0].begin(), slots[0].end(), [&](int i) {
        const std::vector<char32_t> t = DecodeUtf8(g.lines[i].text);
        return !t.empty() && t.size() <= 5 &&
               std::all_of(t.begin(), t.end(), [](char32_t c) { return IsAsciiDigit(c); });
    });
    if (numbered && slots[0].size() >= 3) return true;
    const double near = 0.8 * g.height;
    for (const std::vector<int>& slot : slots) {
        if (slot.empty()) return false;
        size_t best = 0;
        for (int edge = 0; edge < 3; ++edge) {
            const auto at = [&](int i) {
                return edge == 0 ? g.Left(i) : edge == 1 ? g.Right(i) : (g.Left(i) + g.Right(i)) / 2.0;
            };
            // The most lines within reach of one line's edge.
            for (int anchor : slot) {
                size_t n = 0;
                for (int i : slot) n += std::abs(at(i) - at(anchor)) <= near;
                best = std::max(best, n);
            }
        }
        if (best * 4 < slot.size() * 3) return false;
    }
    return true;
}

// The rows' blocks into `blocks`: sections top to bottom, each column of a split read as a page of its own
// (a panel may hold a table or columns in turn), down to a few levels.
void Sections(const Geometry& g, const std::vector<Row>& rows, int depth, std::vector<LayoutBlock>& blocks) {
    std::vector<Row> flow;
    const auto flushFlow = [&] {
        if (flow.empty()) return;
        Paragraphs(g, flow).Into(blocks);
        flow.clear();
    };
    size_t r = 0;
    while (r < rows.size()) {
        const Split split = depth < 4 ? FindSplit(g, rows, r) : Split{r, r, {}};
        if (split.end == split.first) {
            flow.push_back(rows[r++]);
            continue;
        }
        flushFlow();
        const size_t slots = split.gutters.size() + 1;
        // Running text in columns, or panels side by side whose lines do not line up as a table's: each
        // column read as a page of its own.
        if (IsTextColumns(g, rows, split) || !IsTable(g, rows, split)) {
            std::vector<std::vector<Row>> columns(slots);
            for (size_t k = split.first; k < split.end; ++k) {
                std::vector<Row> parts(slots);
                for (int i : rows[k]) parts[SlotOf(g, split.gutters, i)].push_back(i);
                for (size_t s = 0; s < slots; ++s)
                    if (!parts[s].empty()) columns[s].push_back(std::move(parts[s]));
            }
            for (const std::vector<Row>& column : columns) Sections(g, column, depth + 1, blocks);
        } else {
            for (size_t k = split.first; k < split.end; ++k) {
                LayoutBlock row{LayoutBlock::Kind::TableRow, {}, std::vector<std::vector<int>>(slots)};
                for (int i : rows[k]) row.cells[SlotOf(g, split.gutters, i)].push_back(i);
                for (const std::vector<int>& cell : row.cells)
                    row.lines.insert(row.lines.end(), cell.begin(), cell.end());
                blocks.push_back(std::move(row));
            }
        }
        r = split.end;
    }
    flushFlow();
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
        Sections(g, GroupRows(g), 0, blocks);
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
