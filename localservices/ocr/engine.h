// The OCR engines' one interface and its result, a value: the recognised lines in reading order, each with
// its text and its box in the picture, or a typed failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::localsvc {

// A picture as the engines take it: rows top to bottom of 3-byte pixels in blue, green, red order
// (OpenCV's), without padding (picture.h decodes one from a file's bytes).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;
};

// An upright rectangle in the picture's pixels: x, y of its top-left corner, its width and height.
struct OcrBox {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const OcrBox&, const OcrBox&) = default;
};

// A piece of a line as the engine found it before joining it into the line (PP-OCR: one detected box).
struct OcrPiece {
    OcrBox box;
    std::string text;  // UTF-8
};

struct OcrLine {
    std::string text;  // UTF-8, trimmed, never empty
    OcrBox box;        // holds every piece
    // Left to right, where the engine joined the line from pieces; empty where it reads whole lines.
    std::vector<OcrPiece> pieces;
    std::optional<float> confidence;  // 0 to 1, where the engine gives one
    bool vertical = false;            // a column of characters read top to bottom (CJK vertical text)
};

struct OcrFailure {
    enum class Kind {
        BadPicture,    // the bytes are not a picture the services read, or it is too large
        EngineFailed,  // the engine could not read a good picture (out of memory, its own failure)
    };
    Kind kind = Kind::EngineFailed;
    std::string message;  // one line, for the service's error message
};

struct OcrResult {
    // Reading order: rows top to bottom, the lines of a row left to right (vertical columns right to
    // left). On a page that is slanted or upside down, the boxes are where the lines stand on the page
    // turned straight about its middle.
    std::vector<OcrLine> lines;
    std::optional<OcrFailure> failure;

    bool ok() const { return !failure; }
    static OcrResult Failed(OcrFailure::Kind kind, std::string message) {
        return OcrResult{{}, OcrFailure{kind, std::move(message)}};
    }
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;

    // "ppocr" or "tesseract".
    virtual std::string_view Name() const = 0;

    // The picture's lines. A picture whose pixels do not match its size is a BadPicture. Safe to call
    // from many threads.
    OcrResult Recognize(const Picture& picture);

protected:
    // A picture of at least one pixel, its pixels matching its size.
    virtual OcrResult Read(const Picture& picture) = 0;
};

}  // namespace ql::localsvc
