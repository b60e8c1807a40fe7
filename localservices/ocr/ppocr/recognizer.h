// The SVTR recognizer of PP-OCR: a detected box cut out upright, scaled to the network's height, read and
// decoded (ctc_decode.h).
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

#include "localservices/ocr/ppocr/ctc_decode.h"
#include "localservices/ocr/ppocr/detector.h"

namespace ql::localsvc {

// The box's pixels cut out straight; empty when the box is under 2 pixels across.
cv::Mat UprightCrop(const cv::Mat& picture, const DetectedBox& box);

// Whether a crop may hold a line turned by a quarter (much taller than wide). A lone "}" or "l" is as tall
// and narrow: such a crop is read both ways.
bool MayBeTurned(const cv::Mat& crop);

// A crop of a column of characters written top to bottom (CJK vertical text) laid out as a line: its
// characters cut apart where blank rows part them (pieces closer than a character's height together, a
// piece much taller than wide cut in even steps), put side by side, upright, left to right. Empty
// when it holds fewer than two characters.
cv::Mat StackedColumn(const cv::Mat& crop);

// The colour of most of a picture's outermost pixels (each channel's median): its background where text
// does not touch every edge.
cv::Scalar EdgeColour(const cv::Mat& bgr);

// A crop with a margin of its own background around it: the recognizer reads the first and last
// characters of a tight crop, and lone short symbols, only with blank space beside them.
cv::Mat WithMargin(const cv::Mat& crop);

// The network behind the recognizer, whichever runtime runs it: a 1 x 3 x 48 x W input in, its scores
// out as probabilities, time steps x classes. Safe to call from several threads at once.
using RecognizerNetwork = std::function<cv::Mat(const cv::Mat& input)>;

// A picture as the recognizer takes it: 1 x 3 x H x W, each value (v / 255 - 0.5) / 0.5.
cv::Mat RecognizerInput(const cv::Mat& bgr);

// The recognizer's logits as OpenCV's rewrite of the graph gives them, 1 x classes x 1 x T, as
// probabilities, T x classes (a softmax per time step).
cv::Mat Probabilities(const cv::Mat& logits);

// One line's picture read by a recognizer network. Throws std::runtime_error when the network's classes
// are not the keys' (another network, or the keys of another model).
DecodedLine ReadLine(const RecognizerNetwork& net, const cv::Mat& crop, const std::vector<std::u32string>& keys);

}  // namespace ql::localsvc
