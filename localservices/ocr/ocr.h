// Text recognition: PP-OCR (ppocr.h) by default, Tesseract (Simplified Chinese + English) over a bounded
// pool of engines as the light fallback.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql::localsvc {

struct OcrOptions {
    enum class Engine { PpOcr, Tesseract };
    Engine engine = Engine::PpOcr;
    std::filesystem::path models;  // PP-OCR model folder; empty: DefaultModelFolder()
    int threads = 2;               // PP-OCR: lines recognised at once
    std::string tessdata;          // empty: Tesseract's own default folder (or TESSDATA_PREFIX)
    std::string languages = "chi_sim+eng";
    int maxEngines = 2;   // engines alive at once; more requests wait for a free one
    int pageSegMode = 4;  // Tesseract's PSM: 4 a column of lines of any size
};

struct OcrOutcome {
    enum class Status { Ok, BadPicture, EngineFailed };
    Status status = Status::Ok;
    std::string error;
    std::vector<std::string> lines;  // UTF-8, one per recognised text line, trimmed, none empty
};

// Tesseract's OpenMP threads spin against each other and against the other engines of the pool: on a
// busy two-core machine a 1920 x 1080 picture took 24 s with them and 5 s without. libgomp reads its
// limit only when it is loaded, so this re-executes the program once with OMP_THREAD_LIMIT=1 unless the
// variable is already set. Call it first thing in main; it returns only when nothing had to be done (or
// the re-execution failed).
void LimitOcrThreads(char** argv);

class OcrEngines {
public:
    // Loads and warms PP-OCR when chosen; when its models are missing or broken, says so in one line on
    // stderr and serves with Tesseract.
    explicit OcrEngines(OcrOptions options);
    ~OcrEngines();
    OcrEngines(const OcrEngines&) = delete;
    OcrEngines& operator=(const OcrEngines&) = delete;

    // Decodes the picture (BMP, PNG, JPEG and whatever else Leptonica reads) and recognises its lines.
    // Safe to call from many threads.
    OcrOutcome Recognize(std::string_view pictureBytes);

    // The engine that serves: "ppocr" or "tesseract".
    const char* EngineName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
