// The codes' path in the OCR service (codes.h, code_reader.h) on pictures made of the input: a grid of
// modules (a QR code, a Data Matrix, a barcode's row of bars repeated down, or anything else), scaled,
// turned, inverted; or raw grey pixels. The pictures go to the services' own code reader process, as the
// services send them: whatever the decoder does with one (Debian's zxing-cpp keeps assertions that fail
// on some malformed symbols), this process goes on, the reader reads the next picture (a known QR code)
// again, each code found has a known format, a content that makes a line and a box inside the picture,
// and painting the codes over stays inside it. The input is also read as a reader's answer: nothing, or
// codes that satisfy the same.
// The seeds in fuzz/corpus/codes are real symbols in this layout (written with zxing-cpp's own encoder):
// QR, Micro QR, Data Matrix, Aztec, PDF417, Code 128, EAN-13, ITF, Codabar.
//   byte 0: bit 0 raw pixels, bit 1 inverted, bits 2-3 quarter turns
//   modules: byte 1 columns, byte 2 pixels per module (1 + b % 4), byte 3 times each row is repeated
//            (1 + b % 64), then the modules row by row, one bit each (1 dark), lowest bit first
//   raw:     byte 1 width (12 + b), then one grey byte per pixel
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "localservices/ocr/code_reader.h"
#include "localservices/ocr/codes.h"

namespace lsv = ql::localsvc;

namespace {

constexpr int kMaxSide = 1024;

// Light (255) or dark (0) pixels, row by row.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> v;
};

Grey FromModules(qlfuzz::Input& in) {
    const int columns = std::max<int>(1, in.Byte());
    const int scale = 1 + in.Byte() % 4;
    int repeat = 1 + in.Byte() % 64;
    const std::string bits = in.Rest();
    const int rows = std::max<int>(1, static_cast<int>((bits.size() * 8 + columns - 1) / columns));
    const int quiet = 4 * scale;
    const int width = std::min(kMaxSide, columns * scale + 2 * quiet);
    repeat = std::max(1, std::min(repeat, (kMaxSide - 2 * quiet) / std::max(1, rows * scale)));
    const int height = std::min(kMaxSide, rows * repeat * scale + 2 * quiet);
    Grey g{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    for (int y = quiet; y < height - quiet; ++y) {
        const int row = (y - quiet) / scale / repeat;
        for (int x = quiet; x < width - quiet; ++x) {
            const size_t bit = static_cast<size_t>(row) * columns + (x - quiet) / scale;
            if (bit / 8 < bits.size() && (static_cast<uint8_t>(bits[bit / 8]) >> (bit % 8) & 1))
                g.v[static_cast<size_t>(y) * width + x] = 0;
        }
    }
    return g;
}

Grey FromPixels(qlfuzz::Input& in) {
    const int width = 12 + in.Byte();
    const std::string px = in.Rest();
    const int height = std::min(kMaxSide, std::max(12, static_cast<int>(px.size() / width)));
    Grey g{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    std::copy_n(px.begin(), std::min(px.size(), g.v.size()), g.v.begin());
    return g;
}

void CheckCodes(const std::vector<lsv::OcrCode>& codes, const lsv::Picture& picture) {
    const std::vector<std::string>& formats = lsv::CodeFormatNames();
    for (const lsv::OcrCode& c : codes) {
        FUZZ_CHECK(std::find(formats.begin(), formats.end(), c.format) != formats.end());
        FUZZ_CHECK(!lsv::CodeLine(c.text).empty());
        FUZZ_CHECK(c.box.x >= 0 && c.box.y >= 0 && c.box.width > 0 && c.box.height > 0);
        FUZZ_CHECK(c.box.x + c.box.width <= picture.width && c.box.y + c.box.height <= picture.height);
    }
}

// A QR code the reader must read after whatever came before.
const lsv::Picture& KnownCode() {
    static const lsv::Picture picture = [] {
        // A version 1 QR code of "known" (21 x 21 modules), 4 pixels a module, a quiet zone of 4 modules.
        static const char* rows[] = {"#######..#.##.#######", "#.....#.##.#..#.....#", "#.###.#.##..#.#.###.#",
                                     "#.###.#..#.#..#.###.#", "#.###.#.#...#.#.###.#", "#.....#.#..##.#.....#",
                                     "#######.#.#.#.#######", "........#####........", "##.#..##.##...###.##.",
                                     ".##..#....#...#...###", ".######.#.#.##......#", ".#.#.#.#.###.....#...",
                                     "..##.##..#..#.#.#....", "........##.#...##.#.#", "#######.###..#.#...#.",
                                     "#.....#..#.###.##....", "#.###.#....#..####..#", "#.###.#.#..#...#.#.##",
                                     "#.###.#...#.#...##..#", "#.....#.##...###.....", "#######.#.###..#.#.#."};
        lsv::Picture p{116, 116, std::vector<uint8_t>(116 * 116 * 3, 255)};
        for (int y = 0; y < 21 * 4; ++y)
            for (int x = 0; x < 21 * 4; ++x)
                if (rows[y / 4][x / 4] == '#')
                    std::fill_n(p.bgr.begin() + (static_cast<size_t>(y + 16) * 116 + x + 16) * 3, 3, uint8_t{0});
        return p;
    }();
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a reader's answer, for a picture of 1000 x 800.
    if (const auto parsed =
            lsv::ParseCodeAnswer(std::string_view(reinterpret_cast<const char*>(data), size), 1000, 800))
        CheckCodes(*parsed, lsv::Picture{1000, 800, {}});

    qlfuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const Grey g = flags & 1 ? FromPixels(in) : FromModules(in);
    const bool inverted = flags & 2;
    const int turns = flags >> 2 & 3;
    const bool across = turns % 2 == 1;
    lsv::Picture picture{across ? g.height : g.width, across ? g.width : g.height, {}};
    picture.bgr.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The grey picture's pixel that lands here after the quarter turns.
            int gx = x, gy = y;
            if (turns == 1) gx = y, gy = g.height - 1 - x;
            if (turns == 2) gx = g.width - 1 - x, gy = g.height - 1 - y;
            if (turns == 3) gx = g.width - 1 - y, gy = x;
            uint8_t v = g.v[static_cast<size_t>(gy) * g.width + gx];
            if (inverted) v = static_cast<uint8_t>(255 - v);
            std::fill_n(picture.bgr.begin() + (static_cast<size_t>(y) * picture.width + x) * 3, 3, v);
        }
    }

    // Within libFuzzer's limit of 10 s an input.
    static lsv::CodeReader reader(QINGLAN_CODE_READER, std::chrono::seconds(4));
    const std::vector<lsv::OcrCode> codes = reader.Read(picture);
    CheckCodes(codes, picture);
    const std::vector<lsv::OcrCode> known = reader.Read(KnownCode());
    FUZZ_CHECK(known.size() == 1 && known[0].text == "known");
    lsv::Picture painted = picture;
    lsv::PaintOverCodes(painted, codes);
    FUZZ_CHECK(painted.width == picture.width && painted.height == picture.height);
    FUZZ_CHECK(painted.bgr.size() == picture.bgr.size());
    if (codes.empty()) FUZZ_CHECK(painted.bgr == picture.bgr);
    return 0;
}
