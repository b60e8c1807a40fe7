#include "localservices/ocr/ppocr/reading_order.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "localservices/ocr/ppocr/detector.h"
#include "localservices/text/utf8.h"
#include "web/char_classes.h"

namespace ql::localsvc {

namespace {

// The gap between two boxes of Han text, against their height, from which a space parts them.
constexpr double kHanGapShare = 0.3;
// The widest gap between two boxes of a row, against their height, that one line spans. The detector
// already takes a line's words into one box; boxes further apart are items of their own (a label and its
// value, a table's cells, a bar's items), which the layout sets side by side in a row.
constexpr double kJoinGapShare = 0.5;
// After a label's colon a smaller gap sets the value apart.
constexpr double kAfterColonGapShare = 0.2;

char32_t FirstCodePoint(std::string_view utf8) { return DecodeUtf8(utf8).front(); }
char32_t LastCodePoint(std::string_view utf8) { return DecodeUtf8(utf8).back(); }

struct Extent {
    int x, y, width, height;
};

// Whether the gap between `left` and `right`, two boxes of one row, is a gutter between columns of text:
// other boxes nearby above and below end at its left side and start at its right side (at least two of
// each, within a text height), and none runs across it. A menu bar's items, a form's label and value,
// have no such neighbours and stay one line.
bool IsGutter(const std::vector<Extent>& all, const TextBox& left, const TextBox& right) {
    const int h = std::min(left.height, right.height);
    const int a = left.x + left.width, b = right.x, middle = (a + b) / 2;
    const int top = std::min(left.y, right.y) - kGutterRows * h;
    const int bottom = std::max(left.y + left.height, right.y + right.height) + kGutterRows * h;
    int ending = 0, starting = 0;
    for (const Extent& e : all) {
        if (e.y + e.height <= top || e.y >= bottom) continue;
        const bool ofThisRow =
            e.y < std::max(left.y + left.height, right.y + right.height) && e.y + e.height > std::min(left.y, right.y);
        if (ofThisRow) continue;
        if (e.x < middle && e.x + e.width > middle) return false;
        if (e.x + e.width >= a - h && e.x + e.width <= middle) ++ending;
        if (e.x >= middle && e.x <= b + h) ++starting;
    }
    return ending >= 2 && starting >= 2;
}

}  // namespace

std::vector<OcrLine> GroupLines(std::vector<TextBox> boxes) {
    std::erase_if(boxes, [](const TextBox& b) { return b.text.empty(); });
    // Left to right, so that a line grows only at its right end: taken top to bottom, a box a pixel
    // higher than the one on its left started a line of its own ("文件编辑" | "视图插入" of one menu bar).
    std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) {
        return a.x < b.x || (a.x == b.x && a.y + a.height / 2 < b.y + b.height / 2);
    });
    std::vector<Extent> extents;
    for (const TextBox& b : boxes) extents.push_back({b.x, b.y, b.width, b.height});
    struct Line {
        std::vector<TextBox> boxes;
        int top, bottom;
    };
    std::vector<Line> lines;
    for (TextBox& box : boxes) {
        // The line this box continues: vertical overlap of half the smaller height, and a horizontal gap
        // to its last box under half a box's height (a wider one parts items; after a colon a fifth); of
        // several, the one it overlaps most.
        Line* target = nullptr;
        double best = 0;
        for (Line& line : lines) {
            if (box.vertical) break;
            if (line.boxes.back().vertical) continue;
            const int overlap = std::min(line.bottom, box.y + box.height) - std::max(line.top, box.y);
            const int lineHeight = line.bottom - line.top;
            if (overlap * 2 < std::min(lineHeight, box.height)) continue;
            const TextBox& last = line.boxes.back();
            const int gap = box.x - (last.x + last.width);
            const char32_t lastChar = LastCodePoint(last.text);
            const double share0 = lastChar == U':' || lastChar == U'：' ? kAfterColonGapShare : kJoinGapShare;
            const int allowed = std::max(static_cast<int>(share0 * std::min(lineHeight, box.height)), 4);
            const double share = static_cast<double>(overlap) / std::max(1, std::min(lineHeight, box.height));
            if (gap <= allowed && share > best && !(gap > 0 && IsGutter(extents, last, box))) {
                target = &line;
                best = share;
            }
        }
        if (target) {
            target->top = std::min(target->top, box.y);
            target->bottom = std::max(target->bottom, box.y + box.height);
            target->boxes.push_back(std::move(box));
        } else {
            const int top = box.y, bottom = box.y + box.height;
            lines.push_back({{std::move(box)}, top, bottom});
        }
    }
    // Reading order: lines by their middle; lines whose middles lie within half a line height of a row's
    // first line form that row, read left to right.
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.top + a.bottom < b.top + b.bottom; });
    for (size_t first = 0; first < lines.size();) {
        size_t end = first + 1;
        const int middle2 = lines[first].top + lines[first].bottom, height = lines[first].bottom - lines[first].top;
        while (end < lines.size() && lines[end].top + lines[end].bottom - middle2 < height) ++end;
        std::stable_sort(lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(end),
                         [](const Line& a, const Line& b) {
                             const bool va = a.boxes[0].vertical, vb = b.boxes[0].vertical;
                             if (va != vb) return vb;
                             return va ? a.boxes[0].x > b.boxes[0].x : a.boxes[0].x < b.boxes[0].x;
                         });
        first = end;
    }
    std::vector<OcrLine> out;
    for (const Line& line : lines) {
        OcrLine o;
        int left = line.boxes[0].x, right = line.boxes[0].x + line.boxes[0].width;
        double weighted = 0, weights = 0;
        for (size_t i = 0; i < line.boxes.size(); ++i) {
            const TextBox& b = line.boxes[i];
            if (i > 0) {
                const TextBox& a = line.boxes[i - 1];
                const char32_t before = LastCodePoint(a.text), after = FirstCodePoint(b.text);
                // Han items set apart (a menu bar, a form's label and value) keep a space: the detector
                // parts boxes only where the ink leaves a gap of about half a character or more.
                const bool apart = b.x - (a.x + a.width) >= std::min(a.height, b.height) * kHanGapShare;
                if ((IsWrittenWithSpaces(before) && IsWrittenWithSpaces(after)) ||
                    (IsHan(before) && IsHan(after) && apart))
                    o.text += ' ';
            }
            o.text += b.text;
            left = std::min(left, b.x);
            right = std::max(right, b.x + b.width);
            const double weight = std::max(1, b.characters);
            weighted += b.confidence * weight;
            weights += weight;
            o.pieces.push_back({OcrBox{b.x, b.y, b.width, b.height}, b.text});
        }
        o.box = OcrBox{left, line.top, right - left, line.bottom - line.top};
        o.confidence = static_cast<float>(weighted / weights);
        o.vertical = line.boxes[0].vertical;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace ql::localsvc
