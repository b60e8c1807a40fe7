// Tesseract (its C++ API, LSTM models) behind the OCR interface, over a bounded pool of engines: each
// request takes an idle engine, or starts one while fewer than maxEngines live, or waits for one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

struct TesseractOptions {
    std::string tessdata;  // empty: Tesseract's own default folder (or TESSDATA_PREFIX)
    std::string languages = "chi_sim+eng";
    int maxEngines = 2;
    int pageSegMode = 4;
};

class TesseractEngine : public OcrEngine {
public:
    explicit TesseractEngine(TesseractOptions options);
    ~TesseractEngine() override;

    std::string_view Name() const override { return "tesseract"; }

protected:
    // Lines with Tesseract's line boxes and confidences, no pieces.
    OcrResult Read(const Picture& picture) override;

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace ql::localsvc
