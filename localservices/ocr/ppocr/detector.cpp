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

}  // namespace

std::vector<DetectedBox> BoxesFromMap(const cv::Mat& map, float scaleX, float scaleY, int width, int height) {
    cv::Mat binary = map > kMapThreshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::vector<DetectedBox> boxes;
    const size_t count = std::min(contours.size(), static_cast<size_t>(kMaxCandidates));
    for (size_t i = 0; i < count; ++i) {
        if (contours[i].size() < 4) continue;
        cv::RotatedRect rect = cv::minAreaRect(contours[i]);
        if (std::min(rect.size.width, rect.size.height) < kMinBoxSide) continue;
        cv::Point2f pts[4];
        OrderCorners(rect, pts);
        if (BoxScore(map, pts) < kBoxThreshold) continue;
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

Detector::Detector(DetectorNetwork network, int64_t maxPixels, int maxSide)
    : network_(std::move(network)), maxPixels_(maxPixels), maxSide_(maxSide) {}

cv::Mat Detector::Map(const cv::Mat& bgr) {
    double ratio = 1.0;
    const int longSide = std::max(bgr.cols, bgr.rows);
    if (longSide > maxSide_) ratio = static_cast<double>(maxSide_) / longSide;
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

std::vector<DetectedBox> Detector::Detect(const cv::Mat& bgr) {
    std::vector<DetectedBox> boxes;
    int64_t mapPixels = 0;
    {
        const cv::Mat map = Map(bgr);
        boxes = BoxesFromMap(map, static_cast<float>(bgr.cols) / map.cols, static_cast<float>(bgr.rows) / map.rows,
                             bgr.cols, bgr.rows);
        mapPixels = static_cast<int64_t>(map.cols) * map.rows;
    }
    if (network_.done) network_.done(mapPixels);
    return boxes;
}

}  // namespace ql::localsvc
