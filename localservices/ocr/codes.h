// QR codes and barcodes read beside the text, with zxing-cpp: QR, Micro QR, Data Matrix, Aztec, PDF417,
// EAN-8/13, UPC-A/E, Code 39/93/128, ITF and Codabar, several in a picture, turned any way, dark on light
// and light on dark. The text engines still read the whole picture; only each code's own symbol is painted
// over first, so that its modules are not read as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localservices/ocr/engine.h"

namespace ql::localsvc {

// What the decoder reads: the picture's luminance, every scale-th pixel of every scale-th row (pictures
// beyond 16 Mpx are read at a reduced scale, the decoder's time and memory growing with the pixels).
struct CodeImage {
    int width = 0, height = 0, scale = 1;
    std::vector<uint8_t> luminance;  // rows top to bottom, one byte a pixel
};
inline constexpr int64_t kMaxCodePixels = 4096 * 4096;
inline constexpr int kMaxCodeSide = 65535;  // the decoder takes no longer side
inline constexpr int kMinCodeSide = 12;     // smaller than a Micro QR code with its quiet zone

// nullopt for a picture too small or too thin for any code.
std::optional<CodeImage> CodeImageOf(const Picture& picture);

// The codes in reading order (rows top to bottom, left to right within a row), each once, in the
// picture's pixels; nothing for an image that breaks the bounds above. zxing-cpp runs in this process:
// Debian's 1.4 keeps its assertions, and a few of them fail on malformed input, which ends the process.
// The services read through CodeReader (code_reader.h), which runs this in a process of its own.
std::vector<OcrCode> DecodeCodes(const CodeImage& image);

// DecodeCodes(CodeImageOf(picture)), in this process.
std::vector<OcrCode> ReadCodes(const Picture& picture);

// The formats read, by the names that OcrCode::format gives.
const std::vector<std::string>& CodeFormatNames();

// Paints each code's symbol (a little beyond its box, not its human-readable digits) in the colour around
// it.
void PaintOverCodes(Picture& picture, const std::vector<OcrCode>& codes);

// A code's content as a line of text: each run of line breaks and other control characters one space,
// trimmed. Empty for a content of nothing else.
std::string CodeLine(std::string_view content);

// Where each code goes among the text's blocks (their boxes, in reading order): the number of blocks
// before it. A code under or over text (sharing some width with a block) follows the last of those blocks
// above its middle, or comes before the first of them when none is. A code in a column of its own follows
// the text beside it on its left, or comes before the text beside it on its right; beside none, it follows
// the last block above its middle.
std::vector<size_t> CodePlaces(const std::vector<OcrBox>& blocks, const std::vector<OcrCode>& codes);

}  // namespace ql::localsvc
