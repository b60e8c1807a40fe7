// Text recognition for the OCR service: the engine chosen once at start, PP-OCR (ppocr/engine.h) by
// default, Tesseract (Simplified Chinese + English) over a bounded pool of engines as the light fallback.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localservices/ocr/engine.h"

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

// Tesseract's OpenMP threads spin against each other and against the other engines of the pool: on a
// busy two-core machine a 1920 x 1080 picture took 24 s with them and 5 s without. libgomp reads its
// limit only when it is loaded, so this re-executes the program once with OMP_THREAD_LIMIT=1 unless the
// variable is already set. Call it first thing in main; it returns only when nothing had to be done (or
// the re-execution failed).
void LimitOcrThreads(char** argv);

// The engine the options name, loaded and warmed. When PP-OCR's models are missing or broken, says so in
// one line on stderr and gives Tesseract instead; `fallback`, when given, then says which engine serves,
// why and how to mend it (for the answers), and is emptied otherwise.
std::unique_ptr<OcrEngine> StartOcrEngine(const OcrOptions& options, std::string* fallback = nullptr);

// How a picture's codes are read: ReadCodes in this process, or a CodeReader (code_reader.h).
using CodeReading = std::function<std::vector<OcrCode>(const Picture&)>;

// The lines of a picture given as the bytes of its file, and with `readCodes` its codes, whose symbols are
// painted over before the engine reads the whole picture; a BadPicture failure when the bytes are not a
// picture.
OcrResult RecognizeFile(OcrEngine& engine, std::string_view pictureBytes, const CodeReading& readCodes = {});

}  // namespace ql::localsvc
