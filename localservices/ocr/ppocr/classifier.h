// PP-OCR's text direction classifier: whether a line's crop stands upright or upside down.
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace ql::localsvc {

// The network behind the classifier: N x 3 x 48 x 192 in, N x 2 out (the probabilities of upright and
// of upside down, each row).
using ClassifierNetwork = std::function<cv::Mat(const cv::Mat& input)>;

// The classifier's input for crops (3-byte pixels, blue, green, red): each scaled to the network's height
// keeping its shape, up to its width, (v / 255 - 0.5) / 0.5, the rest of its row left 0.
cv::Mat ClassifierInput(const std::vector<cv::Mat>& crops);

// The probability that each crop is upside down. Throws std::runtime_error when the network does not
// answer with two probabilities a crop.
std::vector<float> UpsideDown(const ClassifierNetwork& net, const std::vector<cv::Mat>& crops);

}  // namespace ql::localsvc
