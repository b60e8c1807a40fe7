// PP-OCR: the DB text detector finds line boxes (detector.h), the SVTR recognizer reads each upright crop
// (recognizer.h, CTC over the keys file in ctc_decode.h), and the boxes are joined into lines in reading
// order (reading_order.h). The networks run on ONNX Runtime (onnx_runtime.h, the graphs rewritten for it)
// where its library and graphs are there and answer as the networks must, else on OpenCV's dnn module
// (the graphs rewritten for it, with layers of our own, layers.h).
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

// Which runtime runs the networks: ONNX Runtime where it can, else OpenCV; or only the one named.
enum class PpocrRuntime { Automatic, OnnxRuntime, OpenCv };

struct PpocrOptions {
    std::filesystem::path models;
    PpocrRuntime runtime = PpocrRuntime::Automatic;
    std::filesystem::path onnxRuntime;      // the library; empty: DefaultOnnxRuntimeLibrary()
    int threads = 2;                        // lines recognised at once, one network each
    int64_t maxDetectorPixels = 3'000'000;  // OpenCV 4.6 crashes in the detector above about 3.6 Mpx
    int maxDetectorSide = 1280;             // keeps a 1920 x 1080 screenshot under 400 MB
};

class PpocrEngine : public OcrEngine {
public:
    // Loads, checks and warms the networks; nullptr and *error (one line) when the models are missing,
    // broken, or not the networks they must be (the detector gives one map of its input's size, the
    // recognizer a probability per key, the blank and the space for each time step).
    static std::unique_ptr<PpocrEngine> Load(const PpocrOptions& options, std::string* error);
    ~PpocrEngine() override;
    PpocrEngine(const PpocrEngine&) = delete;
    PpocrEngine& operator=(const PpocrEngine&) = delete;

    std::string_view Name() const override { return "ppocr"; }
    // "ONNX Runtime 1.31.1" or "OpenCV 4.6.0".
    const std::string& Runtime() const;
    // Why ONNX Runtime does not run the networks (one line), where it does not; else empty.
    const std::string& WhyNotOnnxRuntime() const;
    // Why ONNX Runtime runs without the direction classifier (lines upside down read as they stand), where
    // it does; else empty.
    const std::string& WhyNoClassifier() const;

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
