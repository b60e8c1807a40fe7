// The DB text detector of PP-OCR: a probability map of where text lies, its regions as rotated boxes.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace ql::localsvc {

// Rows above and below a gap, in text heights, looked at to tell a gutter between columns.
inline constexpr int kGutterRows = 6;

struct DetectedBox {
    cv::Point2f corners[4];  // top-left, top-right, bottom-right, bottom-left in the picture
};

// DB post-processing of the probability map: the boxes in picture coordinates, the map's pixels scaled by
// scaleX, scaleY and clipped to width x height. Where given, `faint` gets the middle of each region of
// the map too small or too unsure for a box (the detector barely sees a lone "}" or ";").
std::vector<DetectedBox> BoxesFromMap(const cv::Mat& map, float scaleX, float scaleY, int width, int height,
                                      std::vector<cv::Point2f>* faint = nullptr);

// Boxes for marks the detector barely saw: around each faint point outside the boxes, and under the
// start of each box (where a lone "}" stands at the line's indentation or a level or two less), the ink
// of the picture (grey, one byte a pixel) near it, when it is as tall as text about (0.4 to 1.6 times the boxes'
// middle height), at most three heights wide and stands free: it touches no box (a tight box's first
// stroke) and is not just before a box of its row (a checkbox, a bullet). A lone "}" line of code, a
// ";". None when there are no boxes to measure text by.
std::vector<DetectedBox> FaintMarks(const std::vector<DetectedBox>& boxes, const std::vector<cv::Point2f>& faint,
                                    const cv::Mat& grey);

// Each box grown for cutting its line from the picture (grey, one byte a pixel) over the ink of its own
// text that lies just outside it: a box of DB ends at the strokes it is sure of, and a trailing "." or
// "。", the top stroke of "下", the hook of an "f" can lie outside. A side grows by at most `side` of the
// box's height left and right and `above` of it up and down, along the box's own axes, up to the last
// pixels there that differ from the box's background; never past half the way to a box beside it (or
// above or below it), nor over a line across its whole side (a cell's border, the edge of a highlight),
// whose edge the recognizer would read as "|" or "[", nor into a solid shape beside the text (an icon, a
// colour swatch), whose edge it reads as "I" or "|"; a box that took in such a shape's edge gives it up.
std::vector<DetectedBox> RoomForCrops(const std::vector<DetectedBox>& boxes, const cv::Mat& grey, float side,
                                      float above);

// Boxes that run across a gutter between two columns of text cut in two at it: where the boxes above and
// below (within a few rows) end on the gutter's left and start on its right, at least two of each, none
// runs across it, and the box's own pixels (grey, one byte a pixel) are blank there. The detector joins
// a line of each column into one box where the columns stand about a character apart. Boxes at more
// than a slight angle, and short ones, stay whole.
std::vector<DetectedBox> SplitAtGutters(const std::vector<DetectedBox>& boxes, const cv::Mat& grey);

// Boxes that may be one column of CJK characters written top to bottom, which the detector parts at the
// blank rows between its characters: each column's boxes, top to bottom (indexes into `boxes`). Boxes
// stack into a column where they are about square or taller (a character each, not a word of two: a
// side menu's items stay items), straight, of about one width, overlap across most of it,
// stand under each other with a gap under half a width, and nothing beside them in their row is as
// close as the box under them; a column of at least three boxes, or one that holds a box much taller
// than wide. A column of line numbers looks the same: what it holds decides (the engine).
std::vector<std::vector<size_t>> StackedBoxes(const std::vector<DetectedBox>& boxes);

// The upright rectangle around the given boxes, as a box.
DetectedBox BoxAround(const std::vector<DetectedBox>& boxes, const std::vector<size_t>& which);

// The network behind the detector, whichever runtime runs it: a 1 x 3 x H x W input in, its output out
// (4-D, as the graph gives it). `done` is called after each picture, so that a runtime can give back the
// buffers of a large input.
struct DetectorNetwork {
    std::function<cv::Mat(const cv::Mat& input)> run;
    std::function<void(int64_t inputPixels)> done;
};

class Detector {
public:
    // The picture is scaled down to at most maxSide pixels on its long side and maxPixels in all.
    Detector(DetectorNetwork network, int64_t maxPixels, int maxSide);

    // The probability map of a picture (3-byte pixels, blue, green, red) at the network's input size.
    // Throws std::runtime_error when the network's output is not one map of its input's size (another
    // network in the detector's file).
    cv::Mat Map(const cv::Mat& bgr, double enlarge = 1.0);
    // The text boxes of a picture; where given, `faint` gets the regions too faint for a box. `enlarge`
    // scales the picture up before the limits above apply.
    std::vector<DetectedBox> Detect(const cv::Mat& bgr, std::vector<cv::Point2f>* faint = nullptr,
                                    double enlarge = 1.0);

private:
    DetectorNetwork network_;
    int64_t maxPixels_;
    int maxSide_;
};

}  // namespace ql::localsvc
