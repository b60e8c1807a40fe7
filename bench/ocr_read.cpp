// PP-OCR in-process on picture files, as the services decode and read them: each picture's lines with
// their boxes, confidence and pieces, and its time. For looking at what the engine does with a picture.
//   build/bench-bin/ocr_read [--quiet] FILE...      (--quiet: the lines' text only)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "localservices/ocr/ocr.h"
#include "localservices/ocr/picture.h"
#include "localservices/ocr/ppocr/engine.h"

using namespace ql::localsvc;

int main(int argc, char** argv) {
    PpocrOptions options;
    options.models = DefaultModelFolder();
    std::string error;
    const auto engine = PpocrEngine::Load(options, &error);
    if (!engine) {
        std::fprintf(stderr, "ocr_read: %s\n", error.c_str());
        return 1;
    }
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quiet") {
            quiet = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        OcrFailure failure;
        const auto picture = DecodePicture(bytes.str(), &failure);
        if (!picture) {
            std::printf("== %s: %s\n", argv[i], failure.message.c_str());
            continue;
        }
        const auto t = std::chrono::steady_clock::now();
        const OcrResult result = engine->Recognize(*picture);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        std::printf("== %s %dx%d %.3f s\n", argv[i], picture->width, picture->height, seconds);
        for (const OcrLine& l : result.lines) {
            std::printf("%s\n", l.text.c_str());
            if (quiet) continue;
            std::printf("  line [%d,%d %dx%d] %.2f%s\n", l.box.x, l.box.y, l.box.width, l.box.height,
                        l.confidence.value_or(0), l.vertical ? " vertical" : "");
            for (const OcrPiece& p : l.pieces)
                std::printf("    piece [%d,%d %dx%d] %s\n", p.box.x, p.box.y, p.box.width, p.box.height,
                            p.text.c_str());
        }
    }
    return 0;
}
