// The DB text detector of PP-OCR: a probability map of where text lies, its regions as rotated boxes.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <vector>

namespace ql::localsvc {

struct DetectedBox {
    cv::Point2f corners[4];  // top-left, top-right, bottom-right, bottom-left in the picture
};

// DB post-processing of the probability map: the boxes in picture coordinates, the map's pixels scaled by
// scaleX, scaleY and clipped to width x height.
std::vector<DetectedBox> BoxesFromMap(const cv::Mat& map, float scaleX, float scaleY, int width, int height);

class Detector {
public:
    // The network from its graph's bytes (kept for a fresh network after a large picture); throws
    // cv::Exception when they cannot be read. The picture is scaled down to at most maxSide pixels on its
    // long side and maxPixels in all.
    Detector(std::vector<uchar> graph, int64_t maxPixels, int maxSide);

    // The probability map of a picture (3-byte pixels, blue, green, red) at the network's input size.
    cv::Mat Map(const cv::Mat& bgr);
    // The text boxes of a picture. Gives back the network's buffers after a large picture.
    std::vector<DetectedBox> Detect(const cv::Mat& bgr);

private:
    std::vector<uchar> graph_;
    cv::dnn::Net net_;
    int64_t maxPixels_;
    int maxSide_;
};

}  // namespace ql::localsvc
