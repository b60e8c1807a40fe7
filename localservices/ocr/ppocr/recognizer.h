// The SVTR recognizer of PP-OCR: a detected box cut out upright, scaled to the network's height, read and
// decoded (ctc_decode.h).
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <string>
#include <vector>

#include "localservices/ocr/ppocr/ctc_decode.h"
#include "localservices/ocr/ppocr/detector.h"

namespace ql::localsvc {

// The box's pixels turned upright (a box much taller than wide is taken as turned by a quarter); empty
// when the box is under 2 pixels across.
cv::Mat UprightCrop(const cv::Mat& picture, const DetectedBox& box);

// A picture as the recognizer takes it: 1 x 3 x H x W, each value (v / 255 - 0.5) / 0.5.
cv::Mat RecognizerInput(const cv::Mat& bgr);

// One line's picture read by a recognizer network (one forward pass at a time per network).
DecodedLine ReadLine(cv::dnn::Net& net, const cv::Mat& crop, const std::vector<std::u32string>& keys);

}  // namespace ql::localsvc
