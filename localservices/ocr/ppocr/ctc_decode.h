// CTC decoding of PP-OCR's recognizer: its scores per time step to a line's text, with the word spaces the
// model leaves out put back.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ql::localsvc {

// Input columns of the recognizer per output time step.
inline constexpr int kTimeStep = 8;

struct DecodedLine {
    std::string text;      // UTF-8, spaces between CJK characters removed, trimmed; empty when unsure
    float confidence = 0;  // the characters' mean probability
    int characters = 0;    // characters read (its confidence's weight)
};

// Where a recognizer's input has ink: per column whether it holds none (or is ink nearly all the way
// down, a cell border), and the height of the ink, rows, about the text's size.
struct InkColumns {
    std::vector<uint8_t> blank;
    int height = 0;
};

// The keys file: one character a line, the recognizer's classes 1 to N.
std::vector<std::u32string> ReadKeys(const std::filesystem::path& path);

// Greedy CTC over the recognizer's output, scores (time steps x classes, probabilities): class 0 is the
// blank, classes 1..keys the key lines, the next one a space. The model leaves out about half of the
// spaces between Latin words; one is put back between two characters where a space may stand, from the
// model's space class and the blank columns (per input column of the line's picture, whether it holds no
// ink), measured against the line's character pitch (the typical step between neighbouring Latin
// characters). Between two Han characters the model's spaces are dropped and a blank of about half the
// ink's height puts one (items set apart: "文件 编辑 视图"). Empty text when the characters' mean
// probability is too low.
DecodedLine DecodeLine(const cv::Mat& scores, const std::vector<std::u32string>& keys, const InkColumns& ink);

}  // namespace ql::localsvc
