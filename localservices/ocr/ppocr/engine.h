// PP-OCR through OpenCV's dnn module: the DB text detector finds line boxes (detector.h), the SVTR
// recognizer reads each upright crop (recognizer.h, CTC over the keys file in ctc_decode.h), and the boxes
// are joined into lines in reading order (reading_order.h). The graphs hold layers of our own (layers.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "localservices/ocr/engine.h"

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

class PpocrEngine : public OcrEngine {
public:
    // Loads and warms the networks; nullptr and *error (one line) when the models are missing or broken.
    static std::unique_ptr<PpocrEngine> Load(const PpocrOptions& options, std::string* error);
    ~PpocrEngine() override;
    PpocrEngine(const PpocrEngine&) = delete;
    PpocrEngine& operator=(const PpocrEngine&) = delete;

    std::string_view Name() const override { return "ppocr"; }

protected:
    // Lines with their boxes, the detected boxes they were joined from, and the recognizer's confidence.
    // Requests take turns: each uses every thread.
    OcrResult Read(const Picture& picture) override;

private:
    PpocrEngine();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
