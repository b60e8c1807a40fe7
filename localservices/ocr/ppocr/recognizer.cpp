#include "localservices/ocr/ppocr/recognizer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ql::localsvc {

namespace {

constexpr int kRecHeight = 48;
constexpr int kRecMinWidth = 16;
constexpr int kRecMaxWidth = 3200;  // a longer line is squeezed: memory stays bounded
// A crop's margin on the left and right, against its height (a quarter of it above and below).
constexpr double kMarginShare = 0.25;
constexpr int kTallMarginMaxShape = 24;  // width against height of the longest crop with a margin above

// Columns of the resized crop without ink, for telling word spaces from the gaps between letters, and the
// height of its ink. Rows that are ink nearly all along (table borders, underlines) are left out, and
// columns that are ink nearly all the way down (cell borders) count as blank.
InkColumns BlankColumns(const cv::Mat& resizedBgr) {
    cv::Mat grey, bin;
    cv::cvtColor(resizedBgr, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // The background is the colour of most pixels; ink is the other.
    if (cv::countNonZero(bin) * 2 > bin.cols * bin.rows) cv::bitwise_not(bin, bin);
    std::vector<int> ink(static_cast<size_t>(bin.cols), 0);
    int rows = 0, top = bin.rows, bottom = -1;
    for (int y = 0; y < bin.rows; ++y) {
        const uint8_t* row = bin.ptr<uint8_t>(y);
        const int count = cv::countNonZero(bin.row(y));
        if (count * 10 > bin.cols * 7) continue;
        ++rows;
        if (count > 0) {
            top = std::min(top, y);
            bottom = y;
        }
        for (int x = 0; x < bin.cols; ++x) ink[static_cast<size_t>(x)] += row[x] != 0;
    }
    InkColumns out;
    out.blank.resize(ink.size());
    for (size_t x = 0; x < ink.size(); ++x) out.blank[x] = ink[x] == 0 || ink[x] * 10 >= rows * 9;
    out.height = std::max(0, bottom - top + 1);
    return out;
}

}  // namespace

cv::Mat Probabilities(const cv::Mat& logits) {
    CV_Assert(logits.dims == 4 && logits.size[0] == 1 && logits.size[2] == 1);
    cv::Mat scores;
    cv::transpose(cv::Mat(logits.size[1], logits.size[3], CV_32F, const_cast<float*>(logits.ptr<float>())), scores);
    for (int t = 0; t < scores.rows; ++t) {
        cv::Mat row = scores.row(t);
        double most = 0;
        cv::minMaxLoc(row, nullptr, &most);
        cv::subtract(row, most, row);
        cv::exp(row, row);
        row *= 1.0 / cv::sum(row)[0];
    }
    return scores;
}

cv::Mat UprightCrop(const cv::Mat& picture, const DetectedBox& box) {
    const cv::Point2f* c = box.corners;
    const int w = static_cast<int>(std::max(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2])));
    const int h = static_cast<int>(std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2])));
    if (w < 2 || h < 2) return {};
    const cv::Point2f dst[4] = {
        {0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), static_cast<float>(h)}, {0, static_cast<float>(h)}};
    cv::Mat crop;
    cv::warpPerspective(picture, crop, cv::getPerspectiveTransform(c, dst), cv::Size(w, h), cv::INTER_CUBIC,
                        cv::BORDER_REPLICATE);
    return crop;
}

bool MayBeTurned(const cv::Mat& crop) { return crop.rows >= crop.cols * 1.5; }

cv::Mat StackedColumn(const cv::Mat& crop) {
    cv::Mat grey, bin;
    cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (cv::countNonZero(bin) * 2 > bin.cols * bin.rows) cv::bitwise_not(bin, bin);
    // The ink's width is about a character's size.
    int left = bin.cols, right = -1;
    std::vector<int> rows;
    for (int y = 0; y < bin.rows; ++y) {
        const uint8_t* row = bin.ptr<uint8_t>(y);
        bool ink = false;
        for (int x = 0; x < bin.cols; ++x) {
            if (!row[x]) continue;
            ink = true;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (ink) rows.push_back(y);
    }
    const int size = right - left + 1;
    if (rows.empty() || size < 4) return {};
    // Runs of rows with ink, joined while they fit in a character's height (the strokes of "三" or "二"
    // stand apart); a run much taller than wide is characters touching each other, cut in even steps.
    std::vector<std::pair<int, int>> cells;
    int start = rows[0], end = rows[0];
    const auto close = [&] {
        const int height = end - start + 1;
        const int parts = height > size * 3 / 2 ? (height + size / 2) / size : 1;
        for (int k = 0; k < parts; ++k)
            cells.emplace_back(start + height * k / parts, start + height * (k + 1) / parts - 1);
    };
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i] == end + 1 || rows[i] - start + 1 <= size * 6 / 5) {
            end = rows[i];
            continue;
        }
        close();
        start = end = rows[i];
    }
    close();
    if (cells.size() < 2) return {};
    int tallest = 0;
    for (const auto& [a, b] : cells) tallest = std::max(tallest, b - a + 1);
    const int gap = std::max(2, size / 8);
    const int height = std::max(tallest, size) + 2 * gap;
    const int width = static_cast<int>(cells.size()) * (size + gap) + gap;
    cv::Mat out(height, width, crop.type(), EdgeColour(crop));
    int x = gap;
    for (const auto& [a, b] : cells) {
        const cv::Mat piece = crop(cv::Rect(left, a, size, b - a + 1));
        piece.copyTo(out(cv::Rect(x, (height - piece.rows) / 2, size, piece.rows)));
        x += size + gap;
    }
    return out;
}

cv::Scalar EdgeColour(const cv::Mat& bgr) {
    std::array<std::array<int, 256>, 3> histogram{};
    int count = 0;
    auto take = [&](int y, int x) {
        const cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c) ++histogram[static_cast<size_t>(c)][p[c]];
        ++count;
    };
    for (int x = 0; x < bgr.cols; ++x) {
        take(0, x);
        if (bgr.rows > 1) take(bgr.rows - 1, x);
    }
    for (int y = 1; y + 1 < bgr.rows; ++y) {
        take(y, 0);
        if (bgr.cols > 1) take(y, bgr.cols - 1);
    }
    cv::Scalar colour;
    for (int c = 0; c < 3; ++c) {
        int seen = 0, v = 0;
        while (v < 255 && (seen += histogram[static_cast<size_t>(c)][static_cast<size_t>(v)]) * 2 < count) ++v;
        colour[c] = v;
    }
    return colour;
}

cv::Mat WithMargin(const cv::Mat& crop) {
    const int side = std::max(2, static_cast<int>(std::lround(crop.rows * kMarginShare)));
    // Above and below only on a line of a few words, where it helps the recognizer find the gaps between
    // them: on a long line of small text, scaled up to the recognizer's height, it takes columns from each
    // character, and doubled letters are lost ("coffe", "wil").
    const int top = crop.cols <= crop.rows * kTallMarginMaxShape
                        ? std::max(1, static_cast<int>(std::lround(crop.rows * kMarginShare / 4)))
                        : 0;
    // A long line squeezed to the recognizer's widest input keeps the margin the detector's box gives it.
    if (static_cast<double>(crop.cols + 2 * side) * kRecHeight / (crop.rows + 2 * top) > kRecMaxWidth) return crop;
    cv::Mat out;
    cv::copyMakeBorder(crop, out, top, top, side, side, cv::BORDER_CONSTANT, EdgeColour(crop));
    return out;
}

cv::Mat RecognizerInput(const cv::Mat& bgr) {
    return cv::dnn::blobFromImage(bgr, 1 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5));
}

DecodedLine ReadLine(const RecognizerNetwork& net, const cv::Mat& crop, const std::vector<std::u32string>& keys) {
    int width = static_cast<int>(std::ceil(static_cast<double>(crop.cols) * kRecHeight / crop.rows));
    width = std::clamp(width, kRecMinWidth, kRecMaxWidth);
    cv::Mat resized;
    cv::resize(crop, resized, cv::Size(width, kRecHeight), 0, 0, cv::INTER_LINEAR);
    const InkColumns ink = BlankColumns(resized);
    const cv::Mat scores = net(RecognizerInput(resized));
    if (scores.dims != 2 || scores.cols != static_cast<int>(keys.size()) + 2 || scores.rows < 1)
        throw std::runtime_error("its output has " + std::to_string(scores.dims == 2 ? scores.cols : 0) +
                                 " classes per time step, not the " + std::to_string(keys.size() + 2) +
                                 " of the keys, the blank and the space");
    return DecodeLine(scores, keys, ink);
}

}  // namespace ql::localsvc
