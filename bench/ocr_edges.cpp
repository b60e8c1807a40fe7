// PP-OCR on text near a picture's edges: three lines drawn with Qt, cut at a distance above their ink
// (and as much below it), in several fonts and sizes, read in-process; per distance the character error
// rate, the pictures whose first line was not read right, and the lines missing. This is where a capture
// cut close above its text loses or garbles the first line.
//   build/bench-bin/ocr_edges [--show] [--opencv]
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_picture.h"
#include "localservices/ocr/ocr.h"
#include "localservices/ocr/ppocr/engine.h"

namespace {

using ql::bench::ToPicture;

using ql::localsvc::OcrResult;

// The text goes from UTF-8 through QString to UTF-32, dropping spaces and newlines. Comparisons
// therefore ignore how the engine splits words and lines but count every other character,
// punctuation included. For example, "a b\nc" becomes "abc".
std::u32string Chars(const std::string& s) {
    const QString q = QString::fromStdString(s);
    std::u32string out;
    for (const char32_t c : q.toStdU32String()) {
        if (c != U' ' && c != U'\n') out += c;
    }
    return out;
}

// Edit distance is kept in one rolling row. After pass i, row[j] is the distance between a's first
// i characters and b's first j. diag holds the previous pass's row[j-1] before it is overwritten.
// For example, "ab" against "b" gives 1.
size_t Distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            // The minimum is taken over deleting from a, inserting into a, and substituting (free
            // when the characters match).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// There are three texts of three lines each: Chinese, English, and mixed Chinese, Latin and digits
// with URL and clock punctuation.
const char* kTexts[][3] = {
    {"识别结果已经复制到剪贴板，请粘贴使用。", "点击按钮选择图片，或者把文件拖到这里。", "上传图片以后会写进结果框。"},
    {"The quick brown fox jumps over the lazy dog.", "Please select a picture file (JPG or PNG).",
     "Version 1.0.3, released on 12/11/2026"},
    {"下载地址：https://example.org/v3.1.4/setup.msi", "中文和English混合的一行文字123",
     "会议于 9:30 开始，11:00 结束。"},
};
const char* kFonts[] = {"WenQuanYi Micro Hei", "DejaVu Sans", "Noto Sans CJK SC"};
const int kSizes[] = {12, 14, 16, 20, 24};
// Each distance is the number of blank rows kept above the topmost ink and below the bottom ink.
// Zero cuts right at the ink.
const int kDistances[] = {0, 2, 4, 6, 8, 12, 16, 20, 24, 32, 40};

}  // namespace

int main(int argc, char** argv) {
    bool show = false, opencv = false;
    // Both flags may appear anywhere; any other argument is ignored.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--show")) show = true;
        if (!std::strcmp(argv[i], "--opencv")) opencv = true;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ql::localsvc::PpocrOptions options;
    options.models = ql::localsvc::DefaultModelFolder();
    if (opencv) options.runtime = ql::localsvc::PpocrRuntime::OpenCv;
    std::string error;
    // If loading fails, the engine's error is printed and the program exits with status 1 before
    // any picture is drawn.
    const std::unique_ptr<ql::localsvc::PpocrEngine> engine = ql::localsvc::PpocrEngine::Load(options, &error);
    if (!engine) {
        std::fprintf(stderr, "ocr_edges: %s\n", error.c_str());
        return 1;
    }
    std::printf("PP-OCR on %s; %zu fonts x %zu sizes x %zu texts per distance\n\n", engine->Runtime().c_str(),
                std::size(kFonts), std::size(kSizes), std::size(kTexts));
    std::printf("distance   CER   first line wrong   lines missing\n");
    for (const int distance : kDistances) {
        // The counters restart for each distance, so a printed row sums 3 fonts x 5 sizes x 3
        // texts = 45 pictures.
        size_t edits = 0, chars = 0, firstWrong = 0, missing = 0, pictures = 0;
        for (const char* family : kFonts) {
            for (const int px : kSizes) {
                QFont font(family);
                font.setPixelSize(px);
                const QFontMetrics m(font);
                for (const auto& text : kTexts) {
                    int width = 0;
                    // The canvas is as wide as the widest of the three lines.
                    for (const char* line : text) width = std::max(width, m.horizontalAdvance(QString::fromUtf8(line)));
                    // Drawn with room, then cut `distance` pixels above the ink's top and below its bottom.
                    const int step = px * 3 / 2;
                    // The canvas gets a margin of px on each side and 2 px above the first line's
                    // ascent. At 16 px the height is 3 * 24 + 64 = 136.
                    QImage canvas(width + 2 * px, 3 * step + 4 * px, QImage::Format_RGB32);
                    canvas.fill(Qt::white);
                    {
                        QPainter p(&canvas);
                        p.setFont(font);
                        p.setPen(QColor(30, 30, 30));
                        for (int k = 0; k < 3; ++k)
                            p.drawText(px, 2 * px + m.ascent() + k * step, QString::fromUtf8(text[k]));
                    }
                    // Any pixel darker than grey 160 counts as ink. Scanning every pixel gives the
                    // first and last rows holding ink.
                    int top = canvas.height(), bottom = -1;
                    for (int y = 0; y < canvas.height(); ++y) {
                        for (int x = 0; x < canvas.width(); ++x) {
                            if (qGray(canvas.pixel(x, y)) < 160) top = std::min(top, y), bottom = std::max(bottom, y);
                        }
                    }
                    // The cut is clamped to the canvas, so large distances at small sizes keep
                    // less than asked. At 12 px there are only about 24 px plus the ascent's blank
                    // part above the ink, so 32 and 40 both reach row 0.
                    const int from = std::max(0, top - distance), to = std::min(canvas.height() - 1, bottom + distance);
                    // The whole width is kept; rows from..to are inclusive.
                    const QImage img = canvas.copy(0, from, canvas.width(), to - from + 1);
                    const OcrResult out = engine->Recognize(ToPicture(img));
                    std::vector<std::string> got;
                    for (const auto& l : out.lines) got.push_back(l.text);
                    std::string all, truth;
                    for (const std::string& g : got) all += g;
                    for (const char* line : text) truth += line;
                    const std::u32string t = Chars(truth);
                    // The error rate pools edits and characters over all pictures at this
                    // distance, rather than averaging per-picture rates.
                    edits += Distance(t, Chars(all));
                    chars += t.size();
                    // The first line counts as right only if the engine's first line, without
                    // spaces, equals the first drawn line exactly. This relies on the engine's
                    // line order, and an empty result counts as wrong.
                    const bool firstOk = !got.empty() && Chars(got[0]) == Chars(text[0]);
                    firstWrong += !firstOk;
                    // Merged lines count as missing. Extra lines never offset missing ones.
                    missing += got.size() < 3 ? 3 - got.size() : 0;
                    ++pictures;
                    // With --show, each miss is printed with its distance, family, size and what
                    // was read.
                    if (show && !firstOk)
                        std::printf("  %2d px %-20s %dpx: \"%s\"\n", distance, family, px,
                                    got.empty() ? "" : got[0].c_str());
                }
            }
        }
        // Divided by chars and scaled by 100.0, the error rate prints as a percentage.
        std::printf("%5d px  %5.1f%%  %7zu of %zu  %9zu\n", distance, 100.0 * edits / chars, firstWrong, pictures,
                    missing);
    }
    return 0;
}
