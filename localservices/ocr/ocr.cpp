/*
 * Chooses and starts the recognition engine, and runs one picture file through it. StartOcrEngine
 * tries PP-OCR when asked, reports on stderr which runtime it got, and otherwise builds a
 * Tesseract engine from the same options. RecognizeFile decodes the bytes, reads and paints over
 * the codes, then hands the picture to whichever engine was started.
 */
#include "localservices/ocr/ocr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "localservices/ocr/codes.h"
#include "localservices/ocr/picture.h"
#include "localservices/ocr/ppocr/engine.h"
#include "localservices/ocr/tesseract_engine.h"

namespace ql::localsvc {

void LimitOcrThreads(char** argv) {
    // The variable being set is what ends the loop: the re-executed program finds it and returns
    // here, so the exec happens at most once.
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    // On success execv does not return; the new image starts with the same arguments.
    execv("/proc/self/exe", argv);
}

std::unique_ptr<OcrEngine> StartOcrEngine(const OcrOptions& options, std::string* fallback) {
    if (fallback) fallback->clear();
    if (options.engine == OcrOptions::Engine::PpOcr) {
        PpocrOptions po;
        po.models = options.models.empty() ? DefaultModelFolder() : options.models;
        po.threads = options.threads;
        std::string error;
        if (std::unique_ptr<PpocrEngine> ppocr = PpocrEngine::Load(po, &error)) {
            // Three messages: both ONNX Runtime and the classifier loaded, only the classifier is
            // missing, or ONNX Runtime itself is not in use (whatever the classifier's state).
            if (ppocr->WhyNotOnnxRuntime().empty() && ppocr->WhyNoClassifier().empty())
                std::fprintf(stderr, "qinglan-local-services: PP-OCR runs on %s\n", ppocr->Runtime().c_str());
            else if (ppocr->WhyNotOnnxRuntime().empty())
                std::fprintf(stderr,
                             "qinglan-local-services: PP-OCR runs on %s without its direction classifier (%s): "
                             "lines upside down are read as they stand\n",
                             ppocr->Runtime().c_str(), ppocr->WhyNoClassifier().c_str());
            else
                std::fprintf(stderr, "qinglan-local-services: PP-OCR runs on %s (ONNX Runtime does not: %s)\n",
                             ppocr->Runtime().c_str(), ppocr->WhyNotOnnxRuntime().c_str());
            return ppocr;
        }
        std::fprintf(stderr,
                     "qinglan-local-services: PP-OCR unavailable (%s); serving OCR with Tesseract "
                     "(scripts/models.sh prepares the models)\n",
                     error.c_str());
        if (fallback)
            *fallback = "Tesseract, as PP-OCR is unavailable (" + error +
                        "); scripts/models.sh prepares its models, an installed package carries them";
    }
    // Reached both when Tesseract is asked for and when PP-OCR failed to load; only the Tesseract
    // fields of the options are used.
    TesseractOptions to;
    to.tessdata = options.tessdata;
    to.languages = options.languages;
    to.maxEngines = options.maxEngines;
    to.pageSegMode = options.pageSegMode;
    return std::make_unique<TesseractEngine>(std::move(to));
}

OcrResult RecognizeFile(OcrEngine& engine, std::string_view pictureBytes, const CodeReading& readCodes) {
    OcrFailure failure;
    std::optional<Picture> picture = DecodePicture(pictureBytes, &failure);
    if (!picture) return OcrResult{{}, std::move(failure), {}};
    // The codes first, then the text of the whole picture as ever, with only the codes' symbols painted over.
    std::vector<OcrCode> codes;
    if (readCodes) codes = readCodes(*picture);
    PaintOverCodes(*picture, codes);
    OcrResult result = engine.Recognize(*picture);
    // Codes are attached only to a successful result, so a failed recognition returns none even
    // when some were read.
    if (result.ok()) result.codes = std::move(codes);
    return result;
}

}  // namespace ql::localsvc
