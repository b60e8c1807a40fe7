#include "localservices/ocr/codes.h"

// zxing-cpp 1.4 gives a result's text as UTF-8 with this (std::wstring without it).
#define ZX_USE_UTF8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace ql::localsvc {

namespace {

struct FormatName {
    ZXing::BarcodeFormat format;
    const char* name;
    bool weak;  // no check digit that a misread must match: its bars must show themselves as bars
};
constexpr FormatName kFormats[] = {
    {ZXing::BarcodeFormat::QRCode, "QRCode", false},
    {ZXing::BarcodeFormat::MicroQRCode, "MicroQRCode", false},
    {ZXing::BarcodeFormat::DataMatrix, "DataMatrix", false},
    {ZXing::BarcodeFormat::Aztec, "Aztec", false},
    {ZXing::BarcodeFormat::PDF417, "PDF417", false},
    {ZXing::BarcodeFormat::EAN8, "EAN-8", false},
    {ZXing::BarcodeFormat::EAN13, "EAN-13", false},
    {ZXing::BarcodeFormat::UPCA, "UPC-A", false},
    {ZXing::BarcodeFormat::UPCE, "UPC-E", false},
    {ZXing::BarcodeFormat::Code39, "Code39", true},
    {ZXing::BarcodeFormat::Code93, "Code93", true},
    {ZXing::BarcodeFormat::Code128, "Code128", false},
    {ZXing::BarcodeFormat::ITF, "ITF", true},
    {ZXing::BarcodeFormat::Codabar, "Codabar", true},
};

const FormatName* FindFormat(ZXing::BarcodeFormat f) {
    for (const FormatName& n : kFormats)
        if (n.format == f) return &n;
    return nullptr;
}

bool IsLinear(ZXing::BarcodeFormat f) { return (ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes)).testFlag(f); }

struct Luminance {
    int width = 0, height = 0;
    const std::vector<uint8_t>& values;
    uint8_t at(int x, int y) const { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Where the bars of a barcode stand: rows from..to (inclusive) across the bars, in a view where the bars
// run from top to bottom.
struct Extent {
    int from = 0, to = 0;
};

// A barcode's bars stand straight across its height, each the same all the way down; digits or letters
// that the 1-D readers take for bars (a row of a table) change from one pixel row to the next. From the
// middle row of the rows the decoder read (first..last, bars from left to right), the rows that repeat its
// pattern, as long as they do. nullopt when they are not tall enough for bars: under 8 pixels, or under
// five times the narrowest bar or space.
template <typename At>
std::optional<Extent> BarsExtent(const At& at, int rows, int left, int right, int first, int last) {
    if (right <= left || last < first) return std::nullopt;
    const int middle = (first + last) / 2;
    int lo = 255, hi = 0;
    for (int x = left; x <= right; ++x) {
        lo = std::min(lo, static_cast<int>(at(x, middle)));
        hi = std::max(hi, static_cast<int>(at(x, middle)));
    }
    const int threshold = (lo + hi) / 2;
    std::vector<bool> dark;
    int narrowest = right - left + 1, run = 0;
    for (int x = left; x <= right; ++x) {
        dark.push_back(at(x, middle) < threshold);
        if (x > left && dark.back() != dark[dark.size() - 2]) {
            narrowest = std::min(narrowest, run);
            run = 0;
        }
        ++run;
    }
    const auto repeats = [&](int y) {
        int same = 0;
        for (int x = left; x <= right; ++x) same += (at(x, y) < threshold) == dark[x - left];
        return same * 10 >= (right - left + 1) * 9;
    };
    Extent e{middle, middle};
    while (e.from > 0 && repeats(e.from - 1)) --e.from;
    while (e.to + 1 < rows && repeats(e.to + 1)) ++e.to;
    const int height = e.to - e.from + 1;
    if (height < 8 || height < 5 * std::max(1, narrowest)) return std::nullopt;
    return e;
}

struct Found {
    OcrCode code;
    ZXing::BarcodeFormat format;
};

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// One result of the decoder as a code in the picture's pixels; nullopt for one that is no code here.
// `offset`: where the image the decoder was given lies in `lum`.
std::optional<OcrCode> CodeOf(const ZXing::Result& r, const Luminance& lum, int scale, ZXing::PointI offset = {}) {
    if (!r.isValid()) return std::nullopt;
    const FormatName* name = FindFormat(r.format());
    if (!name) return std::nullopt;
    OcrCode code;
    code.format = name->name;
    code.text = r.text();
    if (CodeLine(code.text).empty()) return std::nullopt;

    ZXing::Position q = r.position();
    for (ZXing::PointI& p : q) p += offset;
    int left = lum.width, top = lum.height, right = 0, bottom = 0;
    for (const ZXing::PointI& p : q) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    left = Clamp(left, 0, lum.width - 1);
    right = Clamp(right, 0, lum.width - 1);
    top = Clamp(top, 0, lum.height - 1);
    bottom = Clamp(bottom, 0, lum.height - 1);
    if (right < left || bottom < top) return std::nullopt;

    if (IsLinear(r.format())) {
        // Bars across the reading direction: standing when it reads along the rows.
        const double angle = std::fmod(std::fabs(static_cast<double>(r.orientation())), 180.0);
        const bool alongRows = angle < 45 || angle > 135;
        const auto value = [&](int x, int y) { return lum.at(x, y); };
        std::optional<Extent> bars;
        if (alongRows) {
            bars = BarsExtent(value, lum.height, left, right, top, bottom);
        } else {
            bars = BarsExtent([&](int x, int y) { return value(y, x); }, lum.width, top, bottom, left, right);
        }
        if (!bars && name->weak) return std::nullopt;
        if (bars && alongRows) {
            top = std::min(top, bars->from);
            bottom = std::max(bottom, bars->to);
        } else if (bars) {
            left = std::min(left, bars->from);
            right = std::max(right, bars->to);
        }
        code.corners = {OcrPoint{left, top}, OcrPoint{right, top}, OcrPoint{right, bottom}, OcrPoint{left, bottom}};
    } else {
        for (size_t i = 0; i < 4; ++i) code.corners[i] = OcrPoint{q[i].x, q[i].y};
    }
    for (OcrPoint& p : code.corners) p = OcrPoint{p.x * scale, p.y * scale};
    code.box = OcrBox{left * scale, top * scale, (right - left + 1) * scale, (bottom - top + 1) * scale};
    return code;
}

bool Overlap(const OcrBox& a, const OcrBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Where a Data Matrix or an Aztec code may be. zxing-cpp 1.4 looks for these only from the middle of the
// image it is given (a Data Matrix on lines through its centre), one at most; so the squares of dense ink
// that stand apart are handed to it one by one, each cut out with a margin. Dark ink in `values`; cells of
// 4 x 4 pixels, joined across gaps of a cell.
struct Square {
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<Square> InkSquares(const Luminance& lum) {
    constexpr int kCell = 4, kMaxSquares = 32;
    const int cw = lum.width / kCell, ch = lum.height / kCell;
    if (cw < 3 || ch < 3) return {};
    std::vector<uint8_t> ink(static_cast<size_t>(cw) * ch, 0);
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            uint8_t darkest = 255;
            for (int y = cy * kCell; y < (cy + 1) * kCell; ++y)
                for (int x = cx * kCell; x < (cx + 1) * kCell; ++x) darkest = std::min(darkest, lum.at(x, y));
            ink[static_cast<size_t>(cy) * cw + cx] = darkest < 100;
        }
    // Components of ink cells, neighbours up to two cells apart (a gap of one cell) belonging together.
    std::vector<int> seen(ink.size(), 0);
    std::vector<int> stack;
    std::vector<std::pair<Square, double>> found;  // the square and how well it fills its box
    for (size_t start = 0; start < ink.size(); ++start) {
        if (!ink[start] || seen[start]) continue;
        int x0 = cw, y0 = ch, x1 = -1, y1 = -1, cells = 0;
        stack.assign(1, static_cast<int>(start));
        seen[start] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int cx = i % cw, cy = i / cw;
            x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
            ++cells;
            for (int ny = std::max(0, cy - 2); ny <= std::min(ch - 1, cy + 2); ++ny)
                for (int nx = std::max(0, cx - 2); nx <= std::min(cw - 1, cx + 2); ++nx) {
                    const size_t n = static_cast<size_t>(ny) * cw + nx;
                    if (ink[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(static_cast<int>(n));
                    }
                }
        }
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        // At least 20 pixels a side (ten modules of two pixels), a rectangular Data Matrix 1 : 4 at most.
        if (std::min(w, h) * kCell < 20 || std::max(w, h) > 5 * std::min(w, h)) continue;
        const double fill = static_cast<double>(cells) / (static_cast<double>(w) * h);
        if (fill < 0.6) continue;
        found.push_back({Square{x0 * kCell, y0 * kCell, w * kCell, h * kCell}, fill});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Square> squares;
    for (size_t i = 0; i < found.size() && i < kMaxSquares; ++i) squares.push_back(found[i].first);
    return squares;
}

// Rows of codes top to bottom (a code shares the row of the row's first code when their heights overlap by
// half the smaller one), each left to right.
void SortReadingOrder(std::vector<OcrCode>& codes) {
    std::stable_sort(codes.begin(), codes.end(), [](const OcrCode& a, const OcrCode& b) { return a.box.y < b.box.y; });
    for (size_t first = 0; first < codes.size();) {
        const OcrBox& anchor = codes[first].box;
        size_t end = first + 1;
        while (end < codes.size()) {
            const OcrBox& b = codes[end].box;
            const int overlap = std::min(anchor.y + anchor.height, b.y + b.height) - std::max(anchor.y, b.y);
            if (2 * overlap < std::min(anchor.height, b.height)) break;
            ++end;
        }
        std::stable_sort(codes.begin() + static_cast<std::ptrdiff_t>(first),
                         codes.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const OcrCode& a, const OcrCode& b) { return a.box.x < b.box.x; });
        first = end;
    }
}

}  // namespace

std::optional<CodeImage> CodeImageOf(const Picture& picture) {
    if (picture.width < kMinCodeSide || picture.height < kMinCodeSide ||
        picture.bgr.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3)
        return std::nullopt;
    CodeImage image;
    while (static_cast<int64_t>(picture.width / image.scale) * (picture.height / image.scale) > kMaxCodePixels)
        ++image.scale;
    const int scale = image.scale;
    image.width = picture.width / scale;
    image.height = picture.height / scale;
    if (image.width > kMaxCodeSide || image.height > kMaxCodeSide || image.width < kMinCodeSide ||
        image.height < kMinCodeSide)
        return std::nullopt;
    image.luminance.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    uint8_t* out = image.luminance.data();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = picture.bgr.data() + static_cast<size_t>(y) * scale * picture.width * 3;
        for (int x = 0; x < image.width; ++x, ++out) {
            const uint8_t* px = row + static_cast<size_t>(x) * scale * 3;
            *out = ZXing::RGBToLum(px[2], px[1], px[0]);
        }
    }
    return image;
}

std::vector<OcrCode> ReadCodes(const Picture& picture) {
    const std::optional<CodeImage> image = CodeImageOf(picture);
    return image ? DecodeCodes(*image) : std::vector<OcrCode>{};
}

const std::vector<std::string>& CodeFormatNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const FormatName& f : kFormats) n.push_back(f.name);
        return n;
    }();
    return names;
}

std::vector<OcrCode> DecodeCodes(const CodeImage& image) {
    if (image.width < kMinCodeSide || image.height < kMinCodeSide || image.width > kMaxCodeSide ||
        image.height > kMaxCodeSide || static_cast<int64_t>(image.width) * image.height > kMaxCodePixels ||
        image.scale < 1 || image.luminance.size() != static_cast<size_t>(image.width) * image.height)
        return {};
    const int scale = image.scale;

    ZXing::BarcodeFormats formats;
    for (const FormatName& f : kFormats) formats |= f.format;
    ZXing::DecodeHints hints;
    // No downscaled pass: 1.4 compares a barcode found at two scales with an assertion that fails for it
    // (Result::operator== of a result read on several lines); codes on screens are sharp at full scale.
    hints.setFormats(formats).setTryHarder(true).setTryRotate(true).setTryDownscale(false);
    // Text and human-readable digits make a poor add-on; the main symbol is what is asked for.
    hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore);

    std::vector<OcrCode> codes;
    try {
        std::vector<uint8_t> values = image.luminance;
        // The codes are checked in the image as it was read (inverted on the second pass).
        const Luminance lum{image.width, image.height, values};
        const auto add = [&](std::optional<OcrCode> code) {
            if (!code) return;
            const bool again = std::any_of(codes.begin(), codes.end(), [&](const OcrCode& c) {
                return c.format == code->format && c.text == code->text && Overlap(c.box, code->box);
            });
            if (!again) codes.push_back(std::move(*code));
        };
        // Dark on light, then light on dark (a dark page's codes, a code printed inverted): the decoder
        // reads dark modules only.
        for (const bool inverted : {false, true}) {
            if (inverted)
                for (uint8_t& v : values) v = static_cast<uint8_t>(255 - v);
            const ZXing::Results results = ZXing::ReadBarcodes(
                ZXing::ImageView(values.data(), lum.width, lum.height, ZXing::ImageFormat::Lum), hints);
            for (const ZXing::Result& r : results) add(CodeOf(r, lum, scale));
            // The Data Matrix and Aztec codes away from the middle.
            ZXing::DecodeHints squares = hints;
            squares.setFormats(ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::Aztec);
            const ZXing::ImageView whole(values.data(), lum.width, lum.height, ZXing::ImageFormat::Lum);
            for (const Square& q : InkSquares(lum)) {
                const OcrBox at{q.x * scale, q.y * scale, q.width * scale, q.height * scale};
                if (std::any_of(codes.begin(), codes.end(), [&](const OcrCode& c) { return Overlap(c.box, at); }))
                    continue;
                const int margin = std::max(8, std::max(q.width, q.height) / 4);
                const int x = std::max(0, q.x - margin), y = std::max(0, q.y - margin);
                const int w = std::min(lum.width, q.x + q.width + margin) - x;
                const int h = std::min(lum.height, q.y + q.height + margin) - y;
                for (const ZXing::Result& r : ZXing::ReadBarcodes(whole.cropped(x, y, w, h), squares))
                    add(CodeOf(r, lum, scale, ZXing::PointI{x, y}));
            }
        }
    } catch (...) {
        // Out of memory or a picture the decoder refuses: the text is read all the same.
        return {};
    }
    SortReadingOrder(codes);
    return codes;
}

std::string CodeLine(std::string_view content) {
    std::string line;
    bool space = false;
    for (const char c : content) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ' ') {
            space = true;
            continue;
        }
        if (space && !line.empty()) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

void PaintOverCodes(Picture& picture, const std::vector<OcrCode>& codes) {
    for (const OcrCode& code : codes) {
        // The symbol's corners moved out from its centre by about a module of a small code (at least two
        // pixels), so that its edge does not stay behind as a thin line.
        double cx = 0, cy = 0;
        for (const OcrPoint& p : code.corners) {
            cx += p.x / 4.0;
            cy += p.y / 4.0;
        }
        const double margin = std::max(2.0, std::min(code.box.width, code.box.height) / 20.0);
        std::array<std::pair<double, double>, 4> quad;
        for (size_t i = 0; i < 4; ++i) {
            const double dx = code.corners[i].x - cx, dy = code.corners[i].y - cy;
            const double length = std::max(1.0, std::hypot(dx, dy));
            // A corner moved out along its diagonal by margin * sqrt(2) moves each side out by the margin.
            const double out = margin * std::sqrt(2.0) / length;
            quad[i] = {code.corners[i].x + dx * out, code.corners[i].y + dy * out};
        }
        double minX = quad[0].first, maxX = minX, minY = quad[0].second, maxY = minY;
        for (const auto& [x, y] : quad) {
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        const int x0 = Clamp(static_cast<int>(std::floor(minX)), 0, picture.width - 1);
        const int x1 = Clamp(static_cast<int>(std::ceil(maxX)), 0, picture.width - 1);
        const int y0 = Clamp(static_cast<int>(std::floor(minY)), 0, picture.height - 1);
        const int y1 = Clamp(static_cast<int>(std::ceil(maxY)), 0, picture.height - 1);
        const auto pixel = [&](int x, int y) {
            return picture.bgr.data() + (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + x) * 3;
        };
        // The colour around it: the median of each channel on the rectangle two pixels outside.
        std::array<std::vector<uint8_t>, 3> around;
        const auto take = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
            const uint8_t* p = pixel(x, y);
            for (int c = 0; c < 3; ++c) around[c].push_back(p[c]);
        };
        for (int x = x0 - 2; x <= x1 + 2; ++x) take(x, y0 - 2), take(x, y1 + 2);
        for (int y = y0 - 1; y <= y1 + 1; ++y) take(x0 - 2, y), take(x1 + 2, y);
        if (around[0].empty()) {
            for (int x = x0; x <= x1; ++x) take(x, y0), take(x, y1);
        }
        uint8_t colour[3];
        for (int c = 0; c < 3; ++c) {
            std::vector<uint8_t>& v = around[c];
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            colour[c] = v[v.size() / 2];
        }
        // Inside the quadrilateral: on the same side of each of its edges (its corners go round it one way).
        const auto inside = [&](double x, double y) {
            int sign = 0;
            for (size_t i = 0; i < 4; ++i) {
                const auto& [ax, ay] = quad[i];
                const auto& [bx, by] = quad[(i + 1) % 4];
                const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
                const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
                if (s == 0) continue;
                if (sign == 0) sign = s;
                if (s != sign) return false;
            }
            return true;
        };
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (inside(x + 0.5, y + 0.5)) std::copy(colour, colour + 3, pixel(x, y));
    }
}

std::vector<size_t> CodePlaces(const std::vector<OcrBox>& blocks, const std::vector<OcrCode>& codes) {
    std::vector<size_t> places;
    for (const OcrCode& code : codes) {
        const OcrBox& c = code.box;
        const double middle = c.y + c.height / 2.0;
        const auto sharesWidth = [&](const OcrBox& b) { return b.x < c.x + c.width && c.x < b.x + b.width; };
        const auto sharesHeight = [&](const OcrBox& b) { return b.y < c.y + c.height && c.y < b.y + b.height; };
        const bool inColumn = std::any_of(blocks.begin(), blocks.end(), sharesWidth);
        std::optional<size_t> lastAbove, firstInColumn, lastLeft, firstRight;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const OcrBox& b = blocks[i];
            if (b.y + b.height / 2.0 < middle && (!inColumn || sharesWidth(b))) lastAbove = i;
            if (inColumn && sharesWidth(b) && !firstInColumn) firstInColumn = i;
            // A code in a column of its own beside the text: after the nearest text on its left, before the
            // nearest on its right.
            if (!inColumn && sharesHeight(b)) {
                if (b.x + b.width <= c.x &&
                    (!lastLeft || b.x + b.width >= blocks[*lastLeft].x + blocks[*lastLeft].width))
                    lastLeft = i;
                if (b.x >= c.x + c.width && (!firstRight || b.x < blocks[*firstRight].x)) firstRight = i;
            }
        }
        if (lastLeft)
            places.push_back(*lastLeft + 1);
        else if (firstRight)
            places.push_back(*firstRight);
        else if (lastAbove)
            places.push_back(*lastAbove + 1);
        else
            places.push_back(firstInColumn.value_or(0));
    }
    return places;
}

}  // namespace ql::localsvc
