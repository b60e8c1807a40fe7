#include "localservices/ocr/ppocr/detector.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace ql::localsvc {

namespace {

constexpr float kMapThreshold = 0.3f;  // a pixel of the probability map belongs to text
constexpr float kBoxThreshold = 0.6f;  // mean probability inside a box to keep it
constexpr float kUnclipRatio = 1.5f;   // the DB map marks shrunk text; grow each box back
constexpr float kMinBoxSide = 3.f;
constexpr int kMaxCandidates = 1000;

// Corners of a rotated rectangle in reading order, starting at the top left.
void OrderCorners(const cv::RotatedRect& rect, cv::Point2f out[4]) {
    cv::Point2f p[4];
    rect.points(p);
    std::sort(p, p + 4, [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    cv::Point2f left[2] = {p[0], p[1]}, right[2] = {p[2], p[3]};
    if (left[0].y > left[1].y) std::swap(left[0], left[1]);
    if (right[0].y > right[1].y) std::swap(right[0], right[1]);
    out[0] = left[0];
    out[1] = right[0];
    out[2] = right[1];
    out[3] = left[1];
}

// Mean of the map inside the polygon (the DB box score).
float BoxScore(const cv::Mat& map, const cv::Point2f pts[4]) {
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, pts[i].x), x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y), y1 = std::max(y1, pts[i].y);
    }
    const int xmin = std::clamp(static_cast<int>(std::floor(x0)), 0, map.cols - 1);
    const int xmax = std::clamp(static_cast<int>(std::ceil(x1)), 0, map.cols - 1);
    const int ymin = std::clamp(static_cast<int>(std::floor(y0)), 0, map.rows - 1);
    const int ymax = std::clamp(static_cast<int>(std::ceil(y1)), 0, map.rows - 1);
    cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8U);
    std::vector<cv::Point> poly;
    for (int i = 0; i < 4; ++i) poly.emplace_back(cvRound(pts[i].x - xmin), cvRound(pts[i].y - ymin));
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1));
    return static_cast<float>(cv::mean(map(cv::Rect(xmin, ymin, mask.cols, mask.rows)), mask)[0]);
}

// Upright rectangles around the boxes.
std::vector<cv::Rect2f> Extents(const std::vector<DetectedBox>& boxes) {
    std::vector<cv::Rect2f> rects;
    rects.reserve(boxes.size());
    for (const DetectedBox& b : boxes) {
        float x0 = b.corners[0].x, x1 = x0, y0 = b.corners[0].y, y1 = y0;
        for (const cv::Point2f& p : b.corners) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        rects.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
    return rects;
}

// The background of a box: the middle grey of its outline.
int BackgroundOf(const cv::Mat& grey, const cv::Rect& box) {
    std::vector<uint8_t> outline;
    for (int x = box.x; x < box.x + box.width; ++x) {
        outline.push_back(grey.at<uint8_t>(box.y, x));
        outline.push_back(grey.at<uint8_t>(box.y + box.height - 1, x));
    }
    for (int y = box.y; y < box.y + box.height; ++y) {
        outline.push_back(grey.at<uint8_t>(y, box.x));
        outline.push_back(grey.at<uint8_t>(y, box.x + box.width - 1));
    }
    std::nth_element(outline.begin(), outline.begin() + static_cast<long>(outline.size() / 2), outline.end());
    return outline[outline.size() / 2];
}

// A pixel differs from the background by this much grey to count as ink; a line across this share of a
// box's side is a border, not text.
constexpr int kInkContrast = 48;
constexpr double kBorderShare = 0.8;
constexpr double kSolidShare = 0.5;
constexpr double kSolidRun = 0.3;

// The room on each side of `r` (at most the given pixels) cut down to the last line of pixels that holds
// ink, stopping before a border and before a solid shape beside it; less than none where the box took in
// such a shape's edge.
void InkRoom(const cv::Mat& grey, const cv::Rect2f& r, float& left, float& right, float& up, float& down) {
    const cv::Rect box = cv::Rect(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height)) &
                         cv::Rect(0, 0, grey.cols, grey.rows);
    if (box.width < 2 || box.height < 2) {
        left = right = up = down = 0;
        return;
    }
    const int background = BackgroundOf(grey, box);
    // Ink pixels of the line at `at` across [from, to) of the other axis.
    const auto inkAcross = [&](bool column, int at, int from, int to) {
        int ink = 0;
        for (int k = from; k < to; ++k) {
            const int v = column ? grey.at<uint8_t>(k, at) : grey.at<uint8_t>(at, k);
            ink += std::abs(v - background) > kInkContrast;
        }
        return ink;
    };
    // Outward from `edge` in steps of `step`, at most `most` lines: the last with ink, before a border and
    // before a solid shape beside the text (an icon, a colour swatch): kSolidShare of the lines' extent in
    // ink over kSolidRun of the box's height or more, where a letter's stem is a pixel or three. Its edge
    // alone in the crop reads as "I" or "|".
    const auto room = [&](bool column, int edge, int step, float most, int from, int to, int limit) {
        // `beforeShape`: the last line with ink before the run of inked lines that holds the solid run (a
        // rounded icon's edge is thinner than its middle).
        int last = 0, solid = 0, beforeShape = 0, shapeFrom = 0;
        bool inked = false;
        // (Beside the text only: above and below it a solid shape is a highlight or a bar, whose edge the
        // border rule keeps out.)
        const int run = column ? std::max(4, static_cast<int>(std::lround(kSolidRun * box.height))) : INT32_MAX / 2;
        // (Past the room's end only to see whether the ink that reaches it turns into a solid run.)
        for (int d = 1; d <= static_cast<int>(most) + run; ++d) {
            const int at = edge + step * d;
            if (at < 0 || at >= limit || (d > most && (!inked || !column))) break;
            const int ink = inkAcross(column, at, from, to);
            if (ink >= (to - from) * kBorderShare && d <= most) break;
            if (ink > 0 && !inked) beforeShape = last, shapeFrom = d;
            inked = ink > 0;
            solid = ink >= (to - from) * kSolidShare ? solid + 1 : 0;
            if (solid < run) {
                if (ink > 0 && d <= most) last = d;
                continue;
            }
            if (shapeFrom > 1) return static_cast<float>(beforeShape);
            // The shape runs into the box (the detector took its edge in): the box ends at the first blank
            // line inside it, a few lines in at most.
            for (int k = 0; k < run; ++k) {
                const int in = edge - step * k;
                if (in < 0 || in >= limit) break;
                if (inkAcross(column, in, from, to) == 0) return static_cast<float>(-k);
            }
            return 0.f;
        }
        return static_cast<float>(last);
    };
    left = room(true, box.x, -1, left, box.y, box.y + box.height, grey.cols);
    right = room(true, box.x + box.width - 1, 1, right, box.y, box.y + box.height, grey.cols);
    up = room(false, box.y, -1, up, box.x, box.x + box.width, grey.rows);
    down = room(false, box.y + box.height - 1, 1, down, box.x, box.x + box.width, grey.rows);
}

}  // namespace

std::vector<DetectedBox> BoxesFromMap(const cv::Mat& map, float scaleX, float scaleY, int width, int height,
                                      std::vector<cv::Point2f>* faint) {
    cv::Mat binary = map > kMapThreshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::vector<DetectedBox> boxes;
    const size_t count = std::min(contours.size(), static_cast<size_t>(kMaxCandidates));
    for (size_t i = 0; i < count; ++i) {
        if (contours[i].size() < 4) continue;
        cv::RotatedRect rect = cv::minAreaRect(contours[i]);
        cv::Point2f pts[4];
        OrderCorners(rect, pts);
        if (std::min(rect.size.width, rect.size.height) < kMinBoxSide || BoxScore(map, pts) < kBoxThreshold) {
            if (faint) faint->emplace_back(rect.center.x * scaleX, rect.center.y * scaleY);
            continue;
        }
        // Growing a rectangle's outline by area * ratio / perimeter on every side.
        const float w = rect.size.width, h = rect.size.height;
        const float d = w * h * kUnclipRatio / (2.f * (w + h));
        rect.size.width = w + 2 * d;
        rect.size.height = h + 2 * d;
        if (std::min(rect.size.width, rect.size.height) < kMinBoxSide + 2) continue;
        DetectedBox box;
        OrderCorners(rect, box.corners);
        for (cv::Point2f& p : box.corners) {
            p.x = std::clamp(p.x * scaleX, 0.f, static_cast<float>(width - 1));
            p.y = std::clamp(p.y * scaleY, 0.f, static_cast<float>(height - 1));
        }
        boxes.push_back(box);
    }
    return boxes;
}

std::vector<DetectedBox> RoomForCrops(const std::vector<DetectedBox>& boxes, const cv::Mat& grey, float side,
                                      float above) {
    const std::vector<cv::Rect2f> rects = Extents(boxes);
    std::vector<DetectedBox> out = boxes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Point2f* c = boxes[i].corners;
        const float w = static_cast<float>(cv::norm(c[1] - c[0])), h = static_cast<float>(cv::norm(c[3] - c[0]));
        if (w < 1 || h < 1) continue;
        const cv::Point2f u = (c[1] - c[0]) / w, v = (c[3] - c[0]) / h;
        float left = side * h, right = side * h, up = above * h, down = above * h;
        const cv::Rect2f& r = rects[i];
        for (size_t k = 0; k < boxes.size(); ++k) {
            if (k == i) continue;
            const cv::Rect2f& o = rects[k];
            const float rows = std::min(r.y + r.height, o.y + o.height) - std::max(r.y, o.y);
            const float cols = std::min(r.x + r.width, o.x + o.width) - std::max(r.x, o.x);
            // Beside it (rows in common, no columns), or of its row and touching it.
            if (rows > 0 && (cols <= 0 || rows * 2 > std::min(r.height, o.height))) {
                if (o.x + o.width / 2 > r.x + r.width / 2)
                    right = std::min(right, std::max(0.f, (o.x - (r.x + r.width)) / 2));
                else
                    left = std::min(left, std::max(0.f, (r.x - (o.x + o.width)) / 2));
            } else if (cols > 0) {  // above or below it
                if (o.y + o.height / 2 > r.y + r.height / 2)
                    down = std::min(down, std::max(0.f, (o.y - (r.y + r.height)) / 2));
                else
                    up = std::min(up, std::max(0.f, (r.y - (o.y + o.height)) / 2));
            }
        }
        InkRoom(grey, r, left, right, up, down);
        cv::Point2f* n = out[i].corners;
        n[0] = c[0] - u * left - v * up;
        n[1] = c[1] + u * right - v * up;
        n[2] = c[2] + u * right + v * down;
        n[3] = c[3] - u * left + v * down;
    }
    return out;
}

std::vector<DetectedBox> SplitAtGutters(const std::vector<DetectedBox>& boxes, const cv::Mat& grey) {
    const std::vector<cv::Rect2f> rects = Extents(boxes);
    std::vector<DetectedBox> out;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const cv::Rect2f& r = rects[i];
        const float h = r.height;
        const cv::Point2f* c = boxes[i].corners;
        if (std::abs(c[1].y - c[0].y) > h / 2 || h < 4 || r.width < 6 * h) {  // at an angle, or short
            out.push_back(boxes[i]);
            continue;
        }
        // The boxes above and below, not of its row.
        std::vector<cv::Rect2f> near;
        for (size_t k = 0; k < rects.size(); ++k) {
            const cv::Rect2f& o = rects[k];
            const bool ofRow = o.y < r.y + r.height && o.y + o.height > r.y;
            if (k != i && !ofRow && o.y + o.height > r.y - kGutterRows * h && o.y < r.y + r.height + kGutterRows * h)
                near.push_back(o);
        }
        float cut = -1, cutEnd = -1;
        for (const cv::Rect2f& e : near) {
            const float from = e.x + e.width;  // a gutter's left side
            if (from < r.x + 2 * h || from > r.x + r.width - 2 * h) continue;
            float to = -1;  // its right side: the nearest start of a box after it
            for (const cv::Rect2f& o : near) {
                if (o.x >= from && o.x <= from + 3 * h && (to < 0 || o.x < to)) to = o.x;
            }
            if (to < 0) continue;
            const float middle = (from + to) / 2;
            int ending = 0, starting = 0;
            bool crossed = false;
            for (const cv::Rect2f& o : near) {
                crossed = crossed || (o.x < middle && o.x + o.width > middle);
                ending += o.x + o.width >= from - h && o.x + o.width <= middle;
                starting += o.x >= middle && o.x <= to + h;
            }
            if (crossed || ending < 2 || starting < 2) continue;
            // The box's own blank run around the middle, at least a quarter of its height wide.
            const cv::Rect band = cv::Rect(cvRound(r.x), cvRound(r.y), cvRound(r.width), cvRound(r.height)) &
                                  cv::Rect(0, 0, grey.cols, grey.rows);
            if (band.empty()) continue;
            const int background = BackgroundOf(grey, band);
            const auto blankColumn = [&](int x) {
                if (x < band.x || x >= band.x + band.width) return false;
                for (int y = band.y; y < band.y + band.height; ++y) {
                    if (std::abs(grey.at<uint8_t>(y, x) - background) > kInkContrast) return false;
                }
                return true;
            };
            // The widest blank run of the box between the gutter's sides (a text height either way).
            int left = 0, right = -1;
            for (int x = cvRound(from - h), run = 0; x <= cvRound(to + h); ++x) {
                run = blankColumn(x) ? run + 1 : 0;
                if (run > right - left + 1) left = x - run + 1, right = x;
            }
            if (right - left + 1 < h / 4) continue;
            cut = static_cast<float>(left);
            cutEnd = static_cast<float>(right + 1);
            break;
        }
        if (cut < 0) {
            out.push_back(boxes[i]);
            continue;
        }
        DetectedBox a = boxes[i], b = boxes[i];
        a.corners[1].x = a.corners[2].x = cut;
        b.corners[0].x = b.corners[3].x = cutEnd;
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

std::vector<DetectedBox> FaintMarks(const std::vector<DetectedBox>& boxes, const std::vector<cv::Point2f>& faint,
                                    const cv::Mat& grey) {
    const std::vector<cv::Rect2f> rects = Extents(boxes);
    if (rects.empty()) return {};
    std::vector<float> heights;
    for (const cv::Rect2f& r : rects) heights.push_back(r.height);
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    const float h = heights[heights.size() / 2];
    const auto covered = [&](float x, float y, float margin) {
        for (const cv::Rect2f& r : rects) {
            if (x >= r.x - margin && x <= r.x + r.width + margin && y >= r.y - margin && y <= r.y + r.height + margin)
                return true;
        }
        return false;
    };
    // Where the detector saw a little, and under the start of each line, where a closing brace stands at
    // the line's indentation or a level or two less, which the detector often does not see at all.
    std::vector<cv::Point2f> points = faint;
    for (const cv::Rect2f& r : rects) {
        for (const float level : {0.3f, -0.7f, -1.7f})
            points.emplace_back(r.x + level * r.height, r.y + r.height * 1.5f);
    }
    std::vector<DetectedBox> out;
    std::vector<cv::Rect> taken;
    for (const cv::Point2f& p : points) {
        if (covered(p.x, p.y, h / 4)) continue;
        const cv::Rect window =
            cv::Rect(cvRound(p.x - 1.5f * h), cvRound(p.y - 1.5f * h), cvRound(3 * h), cvRound(3 * h)) &
            cv::Rect(0, 0, grey.cols, grey.rows);
        if (window.width < 4 || window.height < 4) continue;
        const int background = BackgroundOf(grey, window);
        cv::Mat ink(window.size(), CV_8U, cv::Scalar(0));
        for (int y = 0; y < window.height; ++y) {
            for (int x = 0; x < window.width; ++x) {
                const int v = grey.at<uint8_t>(window.y + y, window.x + x);
                if (std::abs(v - background) > kInkContrast) ink.at<uint8_t>(y, x) = 255;
            }
        }
        // The pieces of ink within half a text height of the point, together (":" and ";" are two).
        cv::Mat labels, stats, centroids;
        const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8);
        cv::Rect mark;
        bool edge = false;
        for (int k = 1; k < n; ++k) {
            const cv::Rect piece(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                                 stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
            const float dx = std::max({0.f, piece.x + window.x - p.x, p.x - (piece.x + piece.width + window.x)});
            const float dy = std::max({0.f, piece.y + window.y - p.y, p.y - (piece.y + piece.height + window.y)});
            if (dx > h / 2 || dy > h / 2) continue;
            // Ink that reaches into a box is that box's text (its first stroke outside a tight box).
            const cv::Rect2f at(static_cast<float>(piece.x + window.x) - 1, static_cast<float>(piece.y + window.y) - 1,
                                static_cast<float>(piece.width) + 2, static_cast<float>(piece.height) + 2);
            if (std::any_of(rects.begin(), rects.end(), [&](const cv::Rect2f& r) { return (r & at).area() > 0; })) {
                edge = true;
                break;
            }
            edge = edge || piece.x == 0 || piece.y == 0 || piece.x + piece.width == window.width ||
                   piece.y + piece.height == window.height;
            mark = mark.empty() ? piece : (mark | piece);
        }
        // Free-standing and of a character's size: not a part of a larger drawing, nor a rule or a dot.
        if (mark.empty() || edge || mark.height < 0.4f * h || mark.height > 1.6f * h || mark.width > 3 * h) continue;
        mark += window.tl();
        // A mark just before a box of its row is that text's checkbox, bullet or icon, not a line.
        const bool prefix = std::any_of(rects.begin(), rects.end(), [&](const cv::Rect2f& r) {
            const float rows = std::min(r.y + r.height, static_cast<float>(mark.y + mark.height)) -
                               std::max(r.y, static_cast<float>(mark.y));
            return rows > 0 && r.x >= static_cast<float>(mark.x + mark.width) &&
                   r.x <= static_cast<float>(mark.x + mark.width) + 1.5f * h;
        });
        if (prefix) continue;
        if (std::any_of(taken.begin(), taken.end(), [&](const cv::Rect& t) { return (t & mark).area() > 0; })) continue;
        taken.push_back(mark);
        // A box as the detector draws one round a line: the text's height and a half more, some room beside.
        const float middle = static_cast<float>(mark.y) + static_cast<float>(mark.height) / 2;
        const float half = std::max(static_cast<float>(mark.height) * 0.75f, h / 2);
        const float x0 = static_cast<float>(mark.x) - h / 2, x1 = static_cast<float>(mark.x + mark.width) + h / 2;
        const float y0 = middle - half, y1 = middle + half;
        out.push_back(DetectedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
    }
    return out;
}

std::vector<std::vector<size_t>> StackedBoxes(const std::vector<DetectedBox>& boxes) {
    const std::vector<cv::Rect2f> rects = Extents(boxes);
    const size_t n = boxes.size();
    const auto narrow = [&](size_t i) {
        const cv::Rect2f& r = rects[i];
        // Grown by the unclip ratio, a character's box is about square, a word of two 1.5 times as wide.
        return std::abs(boxes[i].corners[1].y - boxes[i].corners[0].y) < 0.2f * r.width && r.width <= 1.25f * r.height;
    };
    // The nearest gap to another box in its row, left or right.
    std::vector<float> beside(n, 1e9f);
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = 0; k < n; ++k) {
            const cv::Rect2f &a = rects[i], &b = rects[k];
            if (k == i || std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) <= 0) continue;
            const float gap = std::max(b.x - (a.x + a.width), a.x - (b.x + b.width));
            if (gap > 0) beside[i] = std::min(beside[i], gap);
        }
    }
    std::vector<size_t> below(n, n), above(n, n);
    for (size_t i = 0; i < n; ++i) {
        if (!narrow(i)) continue;
        const cv::Rect2f& a = rects[i];
        float nearest = 1e9f;
        for (size_t k = 0; k < n; ++k) {
            if (k == i || !narrow(k)) continue;
            const cv::Rect2f& b = rects[k];
            const float width = std::min(a.width, b.width);
            const float overlap = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const float gap = b.y - (a.y + a.height);
            // Boxes of one column overlap a little: each is grown by the unclip ratio.
            if (overlap < 0.6f * width || std::max(a.width, b.width) > 1.6f * width || gap < -0.6f * width ||
                gap > 0.5f * width || gap >= nearest)
                continue;
            const float apart = std::max(0.f, gap);
            if (beside[i] <= std::max(2 * apart, 0.5f * width) || beside[k] <= std::max(2 * apart, 0.5f * width))
                continue;
            nearest = gap;
            below[i] = k;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (below[i] < n) {
            if (above[below[i]] < n) below[above[below[i]]] = n;  // one box above each: the last one
            above[below[i]] = i;
        }
    }
    std::vector<std::vector<size_t>> out;
    for (size_t i = 0; i < n; ++i) {
        if (above[i] < n && below[above[i]] == i) continue;  // not the top of a column
        std::vector<size_t> column{i};
        while (below[column.back()] < n && above[below[column.back()]] == column.back() && column.size() < n)
            column.push_back(below[column.back()]);
        const bool tall = std::any_of(column.begin(), column.end(),
                                      [&](size_t k) { return rects[k].height >= 1.5f * rects[k].width; });
        if (column.size() >= 3 || (column.size() == 2 && tall)) out.push_back(std::move(column));
    }
    return out;
}

DetectedBox BoxAround(const std::vector<DetectedBox>& boxes, const std::vector<size_t>& which) {
    std::vector<DetectedBox> chosen;
    for (size_t k : which) chosen.push_back(boxes[k]);
    const std::vector<cv::Rect2f> rects = Extents(chosen);
    cv::Rect2f all = rects.empty() ? cv::Rect2f() : rects[0];
    for (const cv::Rect2f& r : rects) all |= r;
    const float x0 = all.x, y0 = all.y, x1 = all.x + all.width, y1 = all.y + all.height;
    return DetectedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

Detector::Detector(DetectorNetwork network, int64_t maxPixels, int maxSide)
    : network_(std::move(network)), maxPixels_(maxPixels), maxSide_(maxSide) {}

cv::Mat Detector::Map(const cv::Mat& bgr, double enlarge) {
    double ratio = enlarge;
    const int longSide = std::max(bgr.cols, bgr.rows);
    if (longSide * ratio > maxSide_) ratio = static_cast<double>(maxSide_) / longSide;
    const double area = static_cast<double>(bgr.cols) * bgr.rows * ratio * ratio;
    if (area > static_cast<double>(maxPixels_)) ratio *= std::sqrt(static_cast<double>(maxPixels_) / area);
    const int w = std::max(32, static_cast<int>(std::lround(bgr.cols * ratio / 32)) * 32);
    const int h = std::max(32, static_cast<int>(std::lround(bgr.rows * ratio / 32)) * 32);
    cv::Mat resized, input;
    cv::resize(bgr, resized, cv::Size(w, h), 0, 0, w < bgr.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    resized.convertTo(input, CV_32FC3, 1.0 / 255);
    resized.release();
    cv::subtract(input, cv::Scalar(0.485, 0.456, 0.406), input);
    cv::divide(input, cv::Scalar(0.229, 0.224, 0.225), input);
    cv::Mat blob = cv::dnn::blobFromImage(input);
    input.release();
    const cv::Mat out = network_.run(blob);
    blob.release();
    // 1 x 1 x H x W: a network that answers otherwise is not the detector.
    if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.size[2] != h || out.size[3] != w) {
        std::string shape;
        for (int i = 0; i < out.dims; ++i) shape += (i ? " x " : "") + std::to_string(out.size[i]);
        throw std::runtime_error("its output is " + (shape.empty() ? std::string("empty") : shape) +
                                 ", not one map of its input's size 1 x 1 x " + std::to_string(h) + " x " +
                                 std::to_string(w));
    }
    return cv::Mat(h, w, CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

std::vector<DetectedBox> Detector::Detect(const cv::Mat& bgr, std::vector<cv::Point2f>* faint, double enlarge) {
    std::vector<DetectedBox> boxes;
    int64_t mapPixels = 0;
    {
        const cv::Mat map = Map(bgr, enlarge);
        boxes = BoxesFromMap(map, static_cast<float>(bgr.cols) / map.cols, static_cast<float>(bgr.rows) / map.rows,
                             bgr.cols, bgr.rows, faint);
        mapPixels = static_cast<int64_t>(map.cols) * map.rows;
    }
    if (network_.done) network_.done(mapPixels);
    return boxes;
}

}  // namespace ql::localsvc
