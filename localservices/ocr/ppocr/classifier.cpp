/*
 * Builds one batched tensor from the crops, all of them scaled to 48 rows and put in planes at
 * fixed places, then runs the network once and takes each row's second column as that crop's
 * upside-down probability.
 */
#include "localservices/ocr/ppocr/classifier.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ql::localsvc {

namespace {

constexpr int kHeight = 48;
constexpr int kWidth = 192;

}  // namespace

cv::Mat ClassifierInput(const std::vector<cv::Mat>& crops) {
    const int sizes[] = {static_cast<int>(crops.size()), 3, kHeight, kWidth};
    cv::Mat input(4, sizes, CV_32F, cv::Scalar(0));
    for (size_t n = 0; n < crops.size(); ++n) {
        const cv::Mat& crop = crops[n];
        // An empty crop keeps its slot all zeros, so the output rows still line up with `crops`.
        if (crop.empty()) continue;
        // For example, a 100 x 20 crop gives ceil(240) = 240, clamped to 192 (squeezed), and a 30
        // x 40 crop gives 36 columns.
        const int width =
            std::clamp(static_cast<int>(std::ceil(static_cast<double>(crop.cols) * kHeight / crop.rows)), 1, kWidth);
        cv::Mat resized;
        cv::resize(crop, resized, cv::Size(width, kHeight), 0, 0, cv::INTER_LINEAR);
        for (int c = 0; c < 3; ++c) {
            float* plane = input.ptr<float>(static_cast<int>(n), c);
            for (int y = 0; y < kHeight; ++y) {
                const uint8_t* row = resized.ptr<uint8_t>(y);
                // Maps 0 to -1 and 255 to 1; columns past `width` stay 0.
                for (int x = 0; x < width; ++x) plane[y * kWidth + x] = row[x * 3 + c] / 127.5f - 1.f;
            }
        }
    }
    return input;
}

std::vector<float> UpsideDown(const ClassifierNetwork& net, const std::vector<cv::Mat>& crops) {
    if (crops.empty()) return {};
    const cv::Mat out = net(ClassifierInput(crops));
    if (out.dims != 2 || out.rows != static_cast<int>(crops.size()) || out.cols != 2)
        throw std::runtime_error("its output is not two probabilities for each of " + std::to_string(crops.size()) +
                                 " lines");
    std::vector<float> p;
    for (int n = 0; n < out.rows; ++n) p.push_back(out.at<float>(n, 1));
    return p;
}

}  // namespace ql::localsvc
