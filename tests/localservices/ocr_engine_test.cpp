// The OCR engines in-process, through their one interface: each line's text with its box where the ink
// is in the picture, PP-OCR's pieces inside their line, a confidence, and the typed failures.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "localservices/ocr/ocr.h"
#include "localservices/ocr/onnx_runtime.h"
#include "localservices/ocr/ppocr/engine.h"
#include "tests/localservices/bmp_fixture.h"

namespace ql::localsvc {
namespace {

// One line of the test page: its text and the y of its baseline; Render draws it at x = 24 and
// then searches for its ink from 40 rows above that baseline to 13 rows below it.
struct DrawnLine {
    std::string text;
    int baseline;
};
// With baselines 80 px apart, the ink search windows are rows 10 to 63 and 90 to 143, so they
// never overlap. The recognised lines are expected in this order, top first.
const DrawnLine kDrawn[] = {{"今天天气很好，我们去公园散步。", 50}, {"Text recognition and translation 2026", 130}};

// Copies the image row by row into three bytes per pixel, in blue, green, red order, so bgr holds
// width × height × 3 bytes (720 × 180 gives 388800).
Picture ToPicture(const QImage& img) {
    Picture picture{img.width(), img.height(), {}};
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            picture.bgr.insert(picture.bgr.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
        }
    }
    return picture;
}

// The rendered page and, per line, the box of its ink (dark pixels between its neighbours).
struct Page {
    Picture picture;
    std::vector<OcrBox> ink;
};

// A 720 × 180 white page with every kDrawn line in 32 px black text, plus the measured ink box of
// each line, in the same order as kDrawn.
Page Render() {
    QImage img(720, 180, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(32);
        p.setFont(font);
        p.setPen(Qt::black);
        for (const DrawnLine& line : kDrawn) p.drawText(24, line.baseline, QString::fromStdString(line.text));
    }
    Page page;
    page.picture = ToPicture(img);
    for (const DrawnLine& line : kDrawn) {
        // The box starts inverted, so the first dark pixel sets all four edges. A line with no
        // dark pixel would give a width of -1 - 720 + 1 = -720.
        int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
        for (int y = line.baseline - 40; y < line.baseline + 14; ++y) {
            for (int x = 0; x < img.width(); ++x) {
                // Only pixels with a grey level below 128 count as ink, so pale antialiased edges
                // stay outside the box.
                if (qGray(img.pixel(x, y)) >= 128) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
        // The edges are inclusive, so the size is last minus first plus one: columns 24 to 500
        // give a width of 477.
        page.ink.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
    return page;
}

// Each edge of the found box within a few pixels of the ink's.
void ExpectNear(const OcrBox& found, const OcrBox& ink) {
    // The right and bottom edges are compared as well as x and y, so a box that is shifted or
    // resized by more than 8 px on any side fails.
    constexpr int kSlack = 8;
    EXPECT_NEAR(found.x, ink.x, kSlack);
    EXPECT_NEAR(found.y, ink.y, kSlack);
    EXPECT_NEAR(found.x + found.width, ink.x + ink.width, kSlack);
    EXPECT_NEAR(found.y + found.height, ink.y + ink.height, kSlack);
}

// Touching edges count as inside; every side of inner must lie within outer.
bool Inside(const OcrBox& inner, const OcrBox& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Only ASCII spaces are removed; other whitespace and full-width spaces stay.
std::string WithoutSpaces(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

class OcrEngines : public ::testing::Test {
protected:
    // The QGuiApplication is created once, because text is drawn with QPainter and QFont. argc and
    // argv are static because the application keeps using them after construction.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "localsvc_ocr_engine_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
        page_ = new Page(Render());
        // Default options give the engine the first test names "ppocr"; maxEngines is 1 for both
        // engines.
        OcrOptions options;
        options.maxEngines = 1;
        // Both engines are released into raw pointers shared by every test in the suite and
        // deleted in TearDownTestSuite; the second reuses the options with only the engine
        // switched.
        ppocr_ = StartOcrEngine(options).release();
        options.engine = OcrOptions::Engine::Tesseract;
        tesseract_ = StartOcrEngine(options).release();
    }
    static void TearDownTestSuite() {
        delete ppocr_;
        delete tesseract_;
        delete page_;
    }
    static inline QGuiApplication* app_ = nullptr;
    static inline Page* page_ = nullptr;
    static inline OcrEngine* ppocr_ = nullptr;
    static inline OcrEngine* tesseract_ = nullptr;
};

TEST_F(OcrEngines, LinesComeWithTheirBoxesInThePicture) {
    // If the models are missing, the default engine is not "ppocr", and the message says where
    // they should be.
    ASSERT_EQ(ppocr_->Name(), "ppocr") << "scripts/models.sh prepares the models in " << DefaultModelFolder();
    ASSERT_EQ(tesseract_->Name(), "tesseract");
    for (OcrEngine* engine : {ppocr_, tesseract_}) {
        SCOPED_TRACE(std::string(engine->Name()));
        // Both engines read the same rendered page, and both are held to the same text and box
        // checks.
        const OcrResult result = engine->Recognize(page_->picture);
        ASSERT_TRUE(result.ok()) << result.failure->message;
        // Exactly two lines are expected, so a split or merged line fails here before the texts
        // are compared index by index.
        ASSERT_EQ(result.lines.size(), std::size(kDrawn));
        for (size_t i = 0; i < result.lines.size(); ++i) {
            const OcrLine& line = result.lines[i];
            SCOPED_TRACE(line.text);
            EXPECT_EQ(line.text, kDrawn[i].text);
            ExpectNear(line.box, page_->ink[i]);
            // The confidence is optional, but both engines must set one, within (0.5, 1].
            ASSERT_TRUE(line.confidence);
            EXPECT_GT(*line.confidence, 0.5f);
            EXPECT_LE(*line.confidence, 1.f);
            // Tesseract lines carry no pieces; the checks on pieces apply to PP-OCR only.
            if (engine == tesseract_) {
                EXPECT_TRUE(line.pieces.empty());
                continue;
            }
            // PP-OCR's detected boxes: inside the line, left to right, their texts making the line's.
            ASSERT_FALSE(line.pieces.empty());
            std::string joined;
            for (size_t k = 0; k < line.pieces.size(); ++k) {
                EXPECT_TRUE(Inside(line.pieces[k].box, line.box)) << line.pieces[k].text;
                if (k > 0) {
                    // Each piece starts at or to the right of the piece before it; equal x is
                    // allowed.
                    EXPECT_GE(line.pieces[k].box.x, line.pieces[k - 1].box.x);
                }
                joined += line.pieces[k].text;
            }
            // Spaces are dropped from both sides, because joining the piece texts puts nothing
            // between them while the line text may keep spaces.
            EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(line.text));
        }
    }
}

TEST_F(OcrEngines, FailuresAreTyped) {
    using Kind = OcrFailure::Kind;
    // A 2 × 2, 32-bit BMP with two white and two black pixels, used both to make a truncated copy
    // and as a valid blank picture.
    const std::string bmp = testing::MakeBmp(2, 2, {0xFFFFFF, 0, 0, 0xFFFFFF}, 32);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } files[] = {
        {"not a picture", "plain text", "unknown picture format: only JPEG, PNG, BMP and GIF pictures are read"},
        {"empty", "", "unknown picture format: only JPEG, PNG, BMP and GIF pictures are read"},
        {"truncated BMP", bmp.substr(0, bmp.size() - 1), "truncated BMP pixels"},
    };
    for (const auto& f : files) {
        // RecognizeFile decodes the bytes before an engine runs. Each bad file must fail as
        // BadPicture with this exact message and no lines.
        const OcrResult result = RecognizeFile(*tesseract_, f.bytes);
        ASSERT_TRUE(result.failure) << f.what;
        EXPECT_EQ(result.failure->kind, Kind::BadPicture) << f.what;
        EXPECT_EQ(result.failure->message, f.message) << f.what;
        EXPECT_TRUE(result.lines.empty()) << f.what;
    }
    // The intact BMP decodes, and having no text is a success with zero lines, not a failure.
    const OcrResult blank = RecognizeFile(*tesseract_, bmp);
    EXPECT_TRUE(blank.ok());
    EXPECT_TRUE(blank.lines.empty());

    // Pixels that do not match the size never reach an engine.
    for (const Picture& wrong : {Picture{}, Picture{2, 2, std::vector<uint8_t>(11)}, Picture{-1, -4, {1, 2, 3, 4}}}) {
        // Three mismatched pictures: an empty one, 2 × 2 with 11 bytes where 12 are needed, and a
        // negative size. Both engines must refuse each one as BadPicture.
        for (OcrEngine* engine : {ppocr_, tesseract_}) {
            const OcrResult result = engine->Recognize(wrong);
            ASSERT_TRUE(result.failure);
            EXPECT_EQ(result.failure->kind, Kind::BadPicture);
        }
    }
}

// A line drawn in the font at the size, cut to its ink's rows (touching the top and bottom edges) with
// `margin` pixels left and right.
Picture TightLine(const char* text, const char* family, int pixelSize, int margin) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QString line = QString::fromUtf8(text);
    // The canvas is the text's advance plus both margins plus 8 px wide, and 3 × pixelSize high,
    // with the baseline at 2 × pixelSize, so ascenders and descenders fit.
    QImage img(QFontMetrics(font).horizontalAdvance(line) + 2 * margin + 8, pixelSize * 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        p.drawText(margin, pixelSize * 2, line);
    }
    int top = img.height(), bottom = -1, left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // The threshold is 160 here, not 128, because the pen is grey (30, 30, 30).
            if (qGray(img.pixel(x, y)) >= 160) continue;
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    }
    Picture picture;
    // Ink columns 5 to 104 with margin 3 give a width of 100 + 6 = 106.
    picture.width = right - left + 1 + 2 * margin;
    picture.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left - margin; x <= right + margin; ++x) {
            // When left is less than margin, the margin columns fall before the canvas, so they
            // are filled with white.
            const QRgb c = x >= 0 && x < img.width() ? img.pixel(x, y) : qRgb(255, 255, 255);
            picture.bgr.insert(picture.bgr.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
        }
    }
    return picture;
}

// Joins the line texts with newlines and puts none before the first; a result without lines gives
// an empty string.
std::string Text(const OcrResult& result) {
    std::string text;
    for (const OcrLine& line : result.lines) text += (text.empty() ? "" : "\n") + line.text;
    return text;
}

// Each runtime the machine has, loaded on its own.
std::vector<std::pair<const char*, std::unique_ptr<PpocrEngine>>> Runtimes() {
    std::vector<std::pair<const char*, std::unique_ptr<PpocrEngine>>> engines;
    for (const auto& [name, runtime] :
         {std::pair{"ONNX Runtime", PpocrRuntime::OnnxRuntime}, {"OpenCV", PpocrRuntime::OpenCv}}) {
        PpocrOptions options;
        options.models = DefaultModelFolder();
        options.runtime = runtime;
        std::string error;
        std::unique_ptr<PpocrEngine> engine = PpocrEngine::Load(options, &error);
        if (!engine) {
            std::fprintf(stderr, "PP-OCR on %s skipped: %s\n", name, error.c_str());
            continue;
        }
        engines.emplace_back(name, std::move(engine));
    }
    return engines;
}

TEST_F(OcrEngines, TightCapturesAndLoneSymbolsAreReadWhole) {
    const struct {
        const char* what;
        Picture picture;
        const char* text;
    } cases[] = {
        // About 30 px high, its ink touching the top and bottom edges: the detector needs room around it.
        {"tight line",
         TightLine("下载地址：https://mirrors.example.org/release/v3.1.4/setup-x64.msi", "WenQuanYi Micro Hei", 26, 3),
         "下载地址：https://mirrors.example.org/release/v3.1.4/setup-x64.msi"},
        {"tight English line", TightLine("Download the latest release", "DejaVu Sans", 24, 0),
         "Download the latest release"},
        // Letters and digits that look alike, inside words and numbers.
        {"look-alikes", TightLine("DayOfYear = 1 + Offset[Month - 1]; total = 5050; v1.0", "DejaVu Sans Mono", 18, 2),
         "DayOfYear = 1 + Offset[Month - 1]; total = 5050; v1.0"},
        // A brace alone on its line, as code shows it: tall and narrow, read upright and whole.
        {"lone brace", TightLine("}", "DejaVu Sans Mono", 20, 40), "}"},
        // A menu: items set apart keep a space, an ellipsis after Chinese its Chinese form, a key capitals.
        {"menu bar", TightLine("文件　编辑　视图　帮助", "WenQuanYi Micro Hei", 20, 4), "文件 编辑 视图 帮助"},
        {"menu item", TightLine("选项…", "Noto Sans CJK SC", 18, 4), "选项…"},
        {"shortcut", TightLine("Ctrl+Shift+X", "DejaVu Sans", 16, 4), "Ctrl+Shift+X"},
    };
    // The test passes if at least one runtime loaded; each loaded runtime must read every case
    // exactly.
    const auto engines = Runtimes();
    ASSERT_FALSE(engines.empty()) << "scripts/models.sh prepares the models in " << DefaultModelFolder();
    for (const auto& [name, engine] : engines) {
        for (const auto& c : cases) {
            const OcrResult result = engine->Recognize(c.picture);
            ASSERT_TRUE(result.ok()) << name << ", " << c.what;
            EXPECT_EQ(Text(result), c.text)
                << name << ", " << c.what << " (" << c.picture.width << " x " << c.picture.height << ")";
        }
    }
}

// Code as an editor shows it, light on dark, line numbers in a gutter; the last line a lone brace, which
// the detector barely sees.
TEST_F(OcrEngines, ALoneBraceUnderCodeIsRead) {
    // Four editor rows of gutter number and code; the last row holds only a closing brace.
    const char* code[][2] = {{"105", "const url = base + path;"},
                             {"106", "if (!response.ok) {"},
                             {"107", "  throw new Error(status);"},
                             {"108", "}"}};
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(18);
    QImage img(520, 150, QImage::Format_RGB32);
    // The background is dark (30, 30, 30), the gutter numbers are mid-grey 133 and the code is
    // light grey 212.
    img.fill(QColor(30, 30, 30));
    {
        QPainter p(&img);
        p.setFont(font);
        // Baselines are at 30, 60, 90 and 120; the numbers are drawn at x = 20 and the code at x =
        // 100.
        for (int k = 0; k < 4; ++k) {
            p.setPen(QColor(133, 133, 133));
            p.drawText(20, 30 + 30 * k, code[k][0]);
            p.setPen(QColor(212, 212, 212));
            p.drawText(100, 30 + 30 * k, code[k][1]);
        }
    }
    const OcrResult result = ppocr_->Recognize(ToPicture(img));
    ASSERT_TRUE(result.ok());
    std::vector<std::string> lines;
    for (const OcrLine& line : result.lines) lines.push_back(line.text);
    // Only the presence of a line that reads exactly "}" is checked; the other lines may read
    // anything.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "}"), lines.end()) << Text(result);
}

TEST(PpocrRuntime, OnnxRuntimeByDefaultOpenCvWithoutIt) {
    PpocrOptions options;
    options.models = DefaultModelFolder();
    std::string error;
    std::error_code ec;
    // The ONNX Runtime branch runs only when both the library and the detector graph exist;
    // otherwise a note is printed and only the fallback is tested.
    if (std::filesystem::exists(DefaultOnnxRuntimeLibrary(), ec) &&
        std::filesystem::exists(options.models / kOrtDetectorFile, ec)) {
        const std::unique_ptr<PpocrEngine> engine = PpocrEngine::Load(options, &error);
        ASSERT_TRUE(engine) << error;
        // When loaded, Runtime names ONNX Runtime with its version, and WhyNotOnnxRuntime is
        // empty.
        EXPECT_EQ(engine->Runtime(), std::string("ONNX Runtime ") + kOnnxRuntimeVersion);
        EXPECT_EQ(engine->WhyNotOnnxRuntime(), "");
    } else {
        std::fprintf(stderr, "no ONNX Runtime or its graphs (scripts/onnxruntime.sh, scripts/models.sh --ort)\n");
    }
    // Without the library: OpenCV, and why not ONNX Runtime in one line.
    options.onnxRuntime = std::filesystem::temp_directory_path() / "no-such-folder" / kOnnxRuntimeLibrary;
    const std::unique_ptr<PpocrEngine> engine = PpocrEngine::Load(options, &error);
    ASSERT_TRUE(engine) << error;
    // rfind with position 0 matches only at the start, so this checks that the name begins with
    // "OpenCV ".
    EXPECT_EQ(engine->Runtime().rfind("OpenCV ", 0), 0u) << engine->Runtime();
    EXPECT_NE(engine->WhyNotOnnxRuntime().find("no ONNX Runtime at"), std::string::npos) << engine->WhyNotOnnxRuntime();
    // The reason must be a single line, with no newline in it.
    EXPECT_EQ(engine->WhyNotOnnxRuntime().find('\n'), std::string::npos);
    // Only ONNX Runtime asked for, and it is not there: no engine.
    options.runtime = PpocrRuntime::OnnxRuntime;
    EXPECT_FALSE(PpocrEngine::Load(options, &error));
    EXPECT_NE(error.find("no ONNX Runtime at"), std::string::npos) << error;
}

}  // namespace
}  // namespace ql::localsvc
