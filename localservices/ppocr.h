// PP-OCR through OpenCV's dnn module: the DB text detector finds line boxes, the SVTR recognizer reads
// each upright crop (CTC over the keys file), and the boxes are joined into lines in reading order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ql::localsvc {

// The folder the model step fills (scripts/models.sh): $XDG_CACHE_HOME/qinglan/models, else
// $HOME/.cache/qinglan/models; where that holds no models, the ones an installation carries
// (share/qinglan/models beside the executable's bin/) when there are.
std::filesystem::path DefaultModelFolder();

// The files the engine reads from the model folder.
inline constexpr const char* kDetectorFile = "det.onnx";
inline constexpr const char* kRecognizerFile = "rec.onnx";
inline constexpr const char* kKeysFile = "keys.txt";

struct PpocrOptions {
    std::filesystem::path models;
    int threads = 2;                        // lines recognised at once, one network each
    int64_t maxDetectorPixels = 3'000'000;  // OpenCV 4.6 crashes in the detector above about 3.6 Mpx
    int maxDetectorSide = 1280;             // keeps a 1920 x 1080 screenshot under 400 MB
};

// One recognised text box: its upright bounding rectangle in the picture and its text.
struct TextBox {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    bool startsLatin = false, endsLatin = false;  // for joining boxes of one line
};

// Boxes to lines in reading order: rows top to bottom, boxes of a row left to right. Boxes of one row
// are joined only when the gap between them is small against the text height, so that separate
// columns of a row stay separate lines.
std::vector<std::string> GroupLines(std::vector<TextBox> boxes);

class PpocrEngine {
public:
    // Loads and warms the networks; nullptr and *error (one line) when the models are missing or broken.
    static std::unique_ptr<PpocrEngine> Load(const PpocrOptions& options, std::string* error);
    ~PpocrEngine();
    PpocrEngine(const PpocrEngine&) = delete;
    PpocrEngine& operator=(const PpocrEngine&) = delete;

    // Lines of a picture given as rows of 3-byte pixels in blue, green, red order. Requests take turns:
    // each uses every thread.
    std::vector<std::string> Recognize(const uint8_t* bgr, int width, int height, size_t stride);

private:
    PpocrEngine();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
