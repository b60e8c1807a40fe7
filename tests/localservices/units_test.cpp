// The widget-free pieces of the local services: form and multipart parsing, JSON strings, the OCR line
// clean-up, the room around a crop and reading order, BMP decoding and the dictionary translator.
#include <gtest/gtest.h>

#include "localservices/http/form.h"
#include "localservices/http/json.h"
#include "localservices/http/multipart.h"
#include "localservices/ocr/bmp.h"
#include "localservices/ocr/line_text.h"
#include "localservices/ocr/ppocr/ctc_decode.h"
#include "localservices/ocr/ppocr/detector.h"
#include "localservices/ocr/ppocr/reading_order.h"
#include "localservices/services.h"
#include "localservices/text/utf8.h"
#include "localservices/translation/dictionary.h"
#include "tests/localservices/bmp_fixture.h"
#include "tests/localservices/http_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace ql::localsvc {
namespace {

TEST(Form, FieldsAreSplitAndPercentDecoded) {
    const struct {
        std::string body;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"&&a=&b&", {{"a", ""}, {"b", ""}}},
        {"q=%E4%BD%A0+%26x%3d", {{"q", "\xE4\xBD\xA0 &x="}}},
        {"bad=%zz%4", {{"bad", "%zz%4"}}},
        {"url=http://127.0.0.1:17650/photo/1.png", {{"url", "http://127.0.0.1:17650/photo/1.png"}}},
        {"k=a=b", {{"k", "a=b"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const FormField& f : ParseForm(c.body)) got.emplace_back(f.name, f.value);
        EXPECT_EQ(got, c.fields) << c.body;
        // The handlers' lookup, which keeps no field, finds what the parsed fields hold.
        for (const auto& [name, value] : c.fields) EXPECT_EQ(FindFormValue(c.body, name), value) << c.body;
    }
    EXPECT_EQ(FormValue(ParseForm("a=1&a=2"), "a"), "1");
    EXPECT_EQ(FormValue(ParseForm("a=1"), "b"), std::nullopt);
    const struct {
        const char* form;
        const char* name;
        std::optional<std::string> value;
    } lookups[] = {
        {"a=1&a=2", "a", "1"},
        {"a=1", "b", std::nullopt},
        {"%61=x", "a", "x"},
        {"+b=y&b=z", " b", "y"},
        {"ab=1&a=2", "a", "2"},
        {"a&a&a&q=v", "q", "v"},
        {"a&a", "a", ""},
        {"a%=1&a%25=2", "a%", "1"},
        {"sign%3d=1&sign=2", "sign", "2"},
        {"", "a", std::nullopt},
        {"q=%E4%BD%A0", "q", "\xE4\xBD\xA0"},
    };
    for (const auto& l : lookups) EXPECT_EQ(FindFormValue(l.form, l.name), l.value) << l.form << " " << l.name;
}

TEST(Multipart, BoundaryComesFromTheContentType) {
    const struct {
        const char* type;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/form-data; boundary=----WebKitFormBoundary4C4GSVIylEQB11fE",
         "----WebKitFormBoundary4C4GSVIylEQB11fE"},
        {"Multipart/Form-Data;BOUNDARY=\"a b;c\"", "a b;c"},
        {"multipart/form-data; charset=utf-8; boundary=xyz", "xyz"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/mixed; boundary=xyz", std::nullopt},
        {"text/plain", std::nullopt},
        {"multipart/form-data; boundary=\"unterminated", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MultipartBoundary(c.type), c.boundary) << c.type;
}

TEST(Multipart, PartsKeepTheirBytesAndParameters) {
    const std::string body =
        "preamble\r\n--B\r\n"
        "Content-Disposition: form-data; name=\"text\"\r\n\r\n"
        "line one\r\nline two\r\n"
        "--B\r\n"
        "content-disposition: form-data; name=\"myfile\"; filename=\"12\\\"3\"\r\n"
        "Content-Type: image/png\r\n\r\n"
        "\r\n--\r\n-B\r\n"
        "--B--\r\nepilogue";
    const MultipartResult r = ParseMultipart(body, "B");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "text");
    EXPECT_FALSE(r.parts[0].filename);
    EXPECT_EQ(r.parts[0].data, "line one\r\nline two");
    EXPECT_EQ(r.parts[1].name, "myfile");
    EXPECT_EQ(r.parts[1].filename, "12\"3");
    EXPECT_EQ(r.parts[1].contentType, "image/png");
    EXPECT_EQ(r.parts[1].data, "\r\n--\r\n-B");
}

TEST(Multipart, MalformedBodiesAreRefused) {
    for (const char* body : {
             "",
             "no delimiter at all",
             "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ndata",  // truncated data
             "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n",          // truncated headers
             "--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--",              // no disposition
             "--B\r\nno colon here\r\n\r\nx\r\n--B--",
             "--B\r\nContent-Disposition: attachment\r\n\r\nx\r\n--B--",
             "--Bjunk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--B--",
         }) {
        EXPECT_FALSE(ParseMultipart(body, "B").ok) << body;
    }
    const MultipartResult none = ParseMultipart("--B--", "B");
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.parts.empty());
}

TEST(Json, StringsAreEscapedForEitherService) {
    const struct {
        std::string in;
        bool ascii;
        std::string out;
    } cases[] = {
        {"a\"b\\c/d", true, R"("a\"b\\c/d")"},
        {"\n\r\t\b\f\x01\x7f", true, R"("\n\r\t\b\f\u0001\u007f")"},
        {"你好", true, R"("\u4f60\u597d")"},
        {"你好", false, "\"你好\""},
        {"\xF0\x9F\x98\x80", true, R"("\ud83d\ude00")"},
        {"\xFF"
         "a",
         false,
         "\"\xEF\xBF\xBD"
         "a\""},
        {"\xE4\xBD", true, R"("\ufffd\ufffd")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in, c.ascii), c.out) << c.in;
}

TEST(OcrLines, SpacesBetweenChineseCharactersGo) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"今 天 天 气 很 好", "今天天气很好"},      {"你 好 ， 世 界 。", "你好，世界。"},
        {"  Hello World  ", "Hello World"},         {"共 3 个", "共 3 个"},
        {"中文 English 中文", "中文 English 中文"}, {"“ 引 号 ”", "“引号”"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinCjkSpaces(c.in), c.out) << c.in;
}

// PP-OCR's detected boxes into lines: rows top to bottom, a row's boxes left to right, joined only across
// small gaps, each line with its pieces, the box around them and their confidence weighted by characters.
TEST(ReadingOrder, BoxesJoinIntoLinesRowByRow) {
    const auto box = [](int x, int y, int width, std::string text, float confidence = 0.9f, int characters = 4) {
        return TextBox{x, y, width, 20, std::move(text), confidence, characters};
    };
    struct Line {
        std::string text;
        OcrBox box;
        size_t pieces;
    };
    const struct {
        const char* what;
        std::vector<TextBox> boxes;
        std::vector<Line> lines;
    } cases[] = {
        {"Latin words across a small gap, a space between them",
         {box(60, 2, 50, "World"), box(0, 0, 52, "Hello")},
         {{"Hello World", {0, 0, 110, 22}, 2}}},
        {"Han across a small gap, no space",
         {box(0, 0, 40, "你好"), box(44, 0, 40, "世界")},
         {{"你好世界", {0, 0, 84, 20}, 2}}},
        {"Han items set apart keep a space; a box a pixel higher than its left neighbour joins its row",
         {box(48, 0, 40, "视图"), box(0, 1, 40, "文件"), box(96, 1, 30, "文件")},
         {{"文件 视图 文件", {0, 0, 126, 21}, 3}}},
        {"items a box's height apart, and a label's value after its colon, are lines of their own",
         {box(0, 0, 40, "文件"), box(60, 0, 40, "编辑"), box(0, 30, 50, "位置："), box(56, 30, 80, "C:\\temp")},
         {{"文件", {0, 0, 40, 20}, 1},
          {"编辑", {60, 0, 40, 20}, 1},
          {"位置：", {0, 30, 50, 20}, 1},
          {"C:\\temp", {56, 30, 80, 20}, 1}}},
        {"Han beside a Latin word: a space only where both sides are written with spaces",
         {box(0, 0, 40, "收件箱"), box(46, 0, 40, "Inbox"), box(92, 0, 30, "。"), box(126, 0, 30, "OK")},
         {{"收件箱Inbox。OK", {0, 0, 156, 20}, 4}}},
        {"a wide gap keeps columns apart; rows top to bottom, each left to right",
         {box(300, 1, 60, "right"), box(0, 40, 60, "second"), box(0, 0, 60, "left")},
         {{"left", {0, 0, 60, 20}, 1}, {"right", {300, 1, 60, 20}, 1}, {"second", {0, 40, 60, 20}, 1}}},
        {"a narrow gutter between two columns parts them, row by row",
         {box(0, 0, 100, "左一"), box(110, 0, 100, "右一"), box(0, 30, 100, "左二"), box(110, 30, 100, "右二"),
          box(0, 60, 96, "左三"), box(112, 60, 90, "右三")},
         {{"左一", {0, 0, 100, 20}, 1},
          {"右一", {110, 0, 100, 20}, 1},
          {"左二", {0, 30, 100, 20}, 1},
          {"右二", {110, 30, 100, 20}, 1},
          {"左三", {0, 60, 96, 20}, 1},
          {"右三", {112, 60, 90, 20}, 1}}},
        {"the same gap with nothing aligned around it joins",
         {box(0, 0, 100, "文件编辑"), box(110, 0, 100, "视图帮助"), box(130, 30, 60, "选项"), box(130, 60, 60, "退出")},
         {{"文件编辑 视图帮助", {0, 0, 210, 20}, 2}, {"选项", {130, 30, 60, 20}, 1}, {"退出", {130, 60, 60, 20}, 1}}},
        {"boxes without text are left out", {box(0, 0, 50, ""), box(0, 30, 50, "x")}, {{"x", {0, 30, 50, 20}, 1}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<OcrLine> got = GroupLines(c.boxes);
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.lines[i].text);
            EXPECT_EQ(got[i].box, c.lines[i].box)
                << got[i].box.x << "," << got[i].box.y << " " << got[i].box.width << "x" << got[i].box.height;
            EXPECT_EQ(got[i].pieces.size(), c.lines[i].pieces);
        }
    }
    const std::vector<OcrLine> weighted =
        GroupLines({box(0, 0, 90, "confident", 0.9f, 9), box(96, 0, 10, "?", 0.4f, 1)});
    ASSERT_EQ(weighted.size(), 1u);
    EXPECT_NEAR(weighted[0].confidence.value_or(0), 0.85f, 1e-5);
    EXPECT_EQ(weighted[0].pieces[1].text, "?");
    EXPECT_EQ(weighted[0].pieces[1].box, (OcrBox{96, 0, 10, 20}));
}

// A crop takes in its own text's ink just outside the detector's box (a trailing stop, a top stroke), and
// stops short of a border, of a solid shape beside the text and of half the way to another box.
TEST(CropRoom, TakesInTheTextsOwnInkOnly) {
    const auto box = [](float x0, float y0, float x1, float y1) {
        return DetectedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    };
    const struct {
        const char* what;
        std::vector<cv::Rect> ink;  // dark pieces on a white picture
        std::vector<DetectedBox> others;
        float left, right, top;  // the crop's edges expected, within a pixel
    } cases[] = {
        {"nothing around the box: as detected", {}, {}, 10, 60, 10},
        {"a stop after the last letter and a stroke above it", {{63, 26, 2, 2}, {20, 7, 20, 1}}, {}, 10, 65, 7},
        {"a cell border beside it and a rule above it", {{63, 0, 1, 40}, {0, 8, 100, 1}}, {}, 10, 60, 10},
        // An icon's edge alone in the crop reads as "I"; a letter's stem there is the text's own.
        {"an icon before it, within reach", {{0, 13, 8, 14}}, {}, 10, 60, 10},
        {"an icon whose edge alone is within reach", {{0, 13, 6, 14}}, {}, 10, 60, 10},
        {"a letter's stem before it", {{7, 14, 2, 12}}, {}, 7, 60, 10},
        {"an icon whose edge the box took in", {{0, 13, 11, 14}}, {}, 11, 60, 10},
        {"a box beside it: half the way at most",
         {{61, 26, 2, 2}, {64, 26, 1, 2}, {66, 12, 10, 16}},
         {box(66, 10, 90, 30)},
         10,
         63,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat grey(40, 100, CV_8U, cv::Scalar(255));
        for (const cv::Rect& r : c.ink) grey(r).setTo(30);
        std::vector<DetectedBox> boxes = {box(10, 10, 60, 30)};
        boxes.insert(boxes.end(), c.others.begin(), c.others.end());
        const DetectedBox grown = RoomForCrops(boxes, grey, 0.4f, 0.15f)[0];
        EXPECT_NEAR(grown.corners[0].x, c.left, 1);
        EXPECT_NEAR(grown.corners[1].x, c.right, 1);
        EXPECT_NEAR(grown.corners[0].y, c.top, 1);
        EXPECT_NEAR(grown.corners[3].y, 30, 1);  // nothing below
    }
}

// The recognizer's scores decoded where it hesitates: a reading is changed only where the neighbours ask
// for another and the recognizer's own score leaves room for it.
TEST(CtcDecode, NeighboursSettleWhatTheRecognizerHesitatesOver) {
    const std::u32string alphabet = U"CoUNTO0+trlxX.id1BIGHzSs5文件编辑fteam|]丨\"gp,（）=bcd[K2 ";
    std::vector<std::u32string> keys;
    for (const char32_t c : alphabet) {
        if (c != U' ') keys.push_back(std::u32string(1, c));
    }
    const auto classOf = [&](char32_t c) {
        if (c == U' ') return static_cast<int>(keys.size()) + 1;
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k][0] == c) return static_cast<int>(k) + 1;
        }
        return 0;
    };
    // Each character two time steps and a blank step after it; `alternatives` gives a character a second
    // reading at the given share of its probability. A '_' is one more blank step, its columns blank; a
    // '^' makes the next character's columns ink all the way down (a border); a '*' makes the next one's
    // ink a quarter of its columns in their middle (a monospaced font's glyphs, each on its own); a '~' gives the
    // blank step before it the model's space class at 5% (where it hesitates).
    struct Read {
        std::u32string text;
        std::vector<std::pair<size_t, std::pair<char32_t, float>>> alternatives;
    };
    const auto decode = [&](const Read& r) {
        std::vector<std::vector<float>> rows;
        std::vector<uint8_t> blank;
        const int classes = static_cast<int>(keys.size()) + 2;
        bool border = false, narrow = false;
        for (size_t i = 0; i < r.text.size(); ++i) {
            std::vector<float> row(static_cast<size_t>(classes), 0.f), gap(static_cast<size_t>(classes), 0.f);
            gap[0] = 1.f;
            if (r.text[i] == U'^') {
                border = true;
                continue;
            }
            if (r.text[i] == U'*') {
                narrow = true;
                continue;
            }
            if (r.text[i] == U'~') {
                rows.back()[static_cast<size_t>(classes - 1)] = 0.05f;
                continue;
            }
            if (r.text[i] == U'_') {
                rows.push_back(gap);
                blank.insert(blank.end(), kTimeStep, 1);
                continue;
            }
            row[static_cast<size_t>(classOf(r.text[i]))] = 0.9f;
            for (const auto& [at, alternative] : r.alternatives) {
                if (at == i) row[static_cast<size_t>(classOf(alternative.first))] = 0.9f * alternative.second;
            }
            rows.insert(rows.end(), {row, row, gap});
            // A border's ink runs all the way down: its columns count as blank.
            if (narrow) {
                blank.insert(blank.end(), {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
            } else {
                blank.insert(blank.end(), 2 * kTimeStep, border ? 1 : 0);
            }
            blank.insert(blank.end(), kTimeStep, 0);
            border = narrow = false;
        }
        cv::Mat scores(static_cast<int>(rows.size()), classes, CV_32F);
        for (size_t t = 0; t < rows.size(); ++t) {
            for (int c = 0; c < classes; ++c)
                scores.at<float>(static_cast<int>(t), c) = rows[t][static_cast<size_t>(c)];
        }
        return DecodeLine(scores, keys, InkColumns{blank, 30}).text;
    };
    const struct {
        const char* what;
        Read read;
        const char* text;
    } cases[] = {
        {"a capital's small form inside a word of capitals, the capital seen",
         {U"CoUNT", {{1, {U'O', 0.05f}}}},
         "COUNT"},
        {"the same where the recognizer is sure", {U"CoUNT", {{1, {U'O', 0.001f}}}}, "CoUNT"},
        {"the key after a modifier in capitals", {U"Ctrl+x", {}}, "Ctrl+X"},
        {"a letter after a modifier rather than a digit", {U"Ctrl+0", {{5, {U'O', 0.05f}}}}, "Ctrl+O"},
        {"but a 1 stays", {U"Ctrl+1", {{5, {U'I', 0.05f}}}}, "Ctrl+1"},
        {"a name before a member's", {U"0.id", {{0, {U'o', 0.05f}}}}, "o.id"},
        {"a digit before a unit", {U"1TB", {{0, {U'I', 0.05f}}}}, "1TB"},
        {"a digit at a word's start", {U"0ffset", {{0, {U'O', 0.05f}}}}, "Offset"},
        {"an index in brackets", {U"x[o]", {{2, {U'0', 0.05f}}}}, "x[0]"},
        {"a word of two capitals", {U"200 0K", {{4, {U'O', 0.05f}}}}, "200 OK"},
        {"but not a hexadecimal number's start", {U"0x", {{0, {U'O', 0.05f}}}}, "0x"},
        {"Han items set apart keep a space", {U"文件___编辑", {}}, "文件 编辑"},
        {"Han characters side by side do not", {U"文件编辑", {}}, "文件编辑"},
        {"the recognizer's space between Han characters goes", {U"文件 编辑", {}}, "文件编辑"},
        {"a terminal's Han characters, each as far from the next, keep none", {U"文__件__编__辑", {}}, "文件编辑"},
        {"but a wider blank among them is a space", {U"文__件_____编__辑", {}}, "文件 编辑"},
        {"a border at the crop's edges read as bars goes", {U"^|Name^]", {}}, "Name"},
        {"a letter at the edge stays", {U"Il", {}}, "Il"},
        {"the Han stroke among Latin text is the bar", {U"Name___丨___grep", {}}, "Name | grep"},
        {"and after a quote", {U"\"a\"丨grep", {}}, "\"a\"|grep"},
        {"but between Han characters it stays", {U"文丨件", {}}, "文丨件"},
        {"a narrow mark's blank in a monospaced line is no word space",
         {U"*S*e*a*t*.~*r*a*i*l*.~*r*i*d*e", {}},
         "Seat.rail.ride"},
        {"brackets read full-width side by side in code are no CJK text", {U"a_b_c_,___（___）___=_d", {}}, "abc,()=d"},
        {"a step of two cells there is one", {U"*S*e*a*t*.*r*a*i*l___*r*i*d*e", {}}, "Seat.rail ride"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.read), c.text) << c.what;
}

// A box the detector drew across the gutter between two columns is cut in two at the gutter; the same
// box with nothing aligned above and below it stays whole.
TEST(GutterSplit, ABoxAcrossTwoColumnsIsCutAtTheGutter) {
    const auto box = [](float x0, float y0, float x1, float y1) {
        return DetectedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    };
    cv::Mat grey(200, 460, CV_8U, cv::Scalar(255));
    // Rows of two columns, 10 to 200 and 230 to 420; the middle row's two lines run close together.
    std::vector<DetectedBox> columns;
    for (const int y : {20, 50, 80, 110, 140}) {
        grey(cv::Rect(10, y + 4, 190, 12)).setTo(20);
        grey(cv::Rect(230, y + 4, 190, 12)).setTo(20);
        if (y != 80) columns.insert(columns.end(), {box(10, y, 200, y + 20), box(230, y, 420, y + 20)});
    }
    columns.push_back(box(10, 80, 420, 100));
    const std::vector<DetectedBox> split = SplitAtGutters(columns, grey);
    ASSERT_EQ(split.size(), columns.size() + 1);
    const DetectedBox& left = split[split.size() - 2];
    const DetectedBox& right = split.back();
    EXPECT_NEAR(left.corners[0].x, 10, 0.5);
    EXPECT_NEAR(left.corners[1].x, 200, 0.5);
    EXPECT_NEAR(right.corners[0].x, 230, 0.5);
    EXPECT_NEAR(right.corners[1].x, 420, 0.5);
    // Alone (a menu bar, a title): whole.
    EXPECT_EQ(SplitAtGutters({box(10, 80, 420, 100)}, grey).size(), 1u);
}

// A mark the detector barely saw (a lone "}" line) gets a box from the ink around it, when it stands
// free and is of a character's size; not a rule, not a part of a larger drawing, not inside a box.
TEST(FaintMarks, ALoneMarkGetsABoxOfItsOwn) {
    const auto box = [](float x0, float y0, float x1, float y1) {
        return DetectedBox{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    };
    cv::Mat grey(200, 300, CV_8U, cv::Scalar(255));
    const std::vector<DetectedBox> lines = {box(20, 20, 200, 44), box(20, 50, 200, 74)};
    grey(cv::Rect(24, 26, 170, 12)).setTo(20);
    grey(cv::Rect(24, 56, 170, 12)).setTo(20);
    grey(cv::Rect(30, 84, 6, 18)).setTo(20);    // a brace's size, below the lines
    grey(cv::Rect(20, 130, 260, 2)).setTo(20);  // a rule
    grey(cv::Rect(0, 150, 300, 50)).setTo(20);  // a dark panel's edge
    const std::vector<DetectedBox> found =
        FaintMarks(lines, {{33, 92}, {33, 93}, {150, 131}, {150, 151}, {100, 32}}, grey);
    ASSERT_EQ(found.size(), 1u);  // one box for the brace, seen twice
    EXPECT_LT(found[0].corners[0].x, 30);
    EXPECT_GT(found[0].corners[1].x, 36);
    EXPECT_LT(found[0].corners[0].y, 84);
    EXPECT_GT(found[0].corners[3].y, 102);
    EXPECT_TRUE(FaintMarks({}, {{33, 92}}, grey).empty());  // no text to measure by
}

TEST(Bmp, TheProgramsLayoutsDecode) {
    const std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    const std::vector<uint8_t> rgb = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    for (int bpp : {24, 32}) {
        for (bool topDown : {false, true}) {
            const std::optional<RgbImage> img = DecodeBmp(testing::MakeBmp(3, 2, px, bpp, topDown));
            ASSERT_TRUE(img) << bpp << topDown;
            EXPECT_EQ(img->width, 3);
            EXPECT_EQ(img->height, 2);
            EXPECT_EQ(img->rgb, rgb) << bpp << " bits, top-down " << topDown;
        }
    }
    const std::string good = testing::MakeBmp(3, 2, px, 32);
    std::string error;
    EXPECT_FALSE(DecodeBmp(good.substr(0, good.size() - 1), &error));
    EXPECT_EQ(error, "truncated BMP pixels");
    std::string compressed = good;
    compressed[30] = 1;  // BI_RLE8
    EXPECT_FALSE(DecodeBmp(compressed));
    std::string huge = good;
    huge[21] = 0x7F;  // width 2^31 - ...
    EXPECT_FALSE(DecodeBmp(huge));
}

TEST(Md5, SignsAreLowerCaseHex) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Dictionary, TranslatesWordByWordAndPassesUnknownsThrough) {
    const Dictionary& d = Dictionary::Builtin();
    const struct {
        const char* zh;
        const char* en;
    } zhToEn[] = {
        {"你好吗？", "How are you?"},  // the longest entry wins over 你好 + 吗
        {"今天天气很好，我们去公园。", "Today weather very good, we go park."},
        {"青岚识文 2.0", "青岚识文 2.0"},
        {"我的电脑", "My computer"},
    };
    for (const auto& c : zhToEn) EXPECT_EQ(d.ZhToEn(c.zh), c.en) << c.zh;
    const struct {
        const char* en;
        const char* zh;
    } enToZh[] = {
        {"Good morning, my friends.", "早上好，我的朋友。"},
        {"The cat walked to the park", "猫走到公园"},
        {"hello Qinglan", "你好 Qinglan"},
        {"3.14 apples", "3.14 苹果"},
    };
    for (const auto& c : enToZh) EXPECT_EQ(d.EnToZh(c.en), c.zh) << c.en;
}

// The store keeps the newest pictures within a count and a size; a picture uploaded again is new again.
TEST(PhotoStore, OldestPicturesGoPastTheBounds) {
    namespace fs = std::filesystem;
    const fs::path store = fs::temp_directory_path() / ("qinglan-store-test-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(std::random_device{}()));
    fs::create_directories(store);
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto upload = [](LocalServices& svc, const std::string& id, size_t bytes) {
        return svc
            .Upload("multipart/form-data; boundary=" + testing::kBoundary,
                    testing::UploadBody(id, std::string(bytes, 'p')))
            .status;
    };
    const struct {
        const char* id;
        size_t bytes;
        std::vector<std::string> kept;
    } steps[] = {
        {"1", 10, {"1.png"}},
        {"2", 10, {"1.png", "2.png"}},
        {"3", 10, {"1.png", "2.png", "3.png"}},
        {"4", 10, {"2.png", "3.png", "4.png"}},  // past the count
        {"2", 10, {"2.png", "3.png", "4.png"}},  // 2 is the newest now
        {"5", 10, {"2.png", "4.png", "5.png"}},
        {"6", 90, {"5.png", "6.png"}},  // past the count, then past the size
        {"7", 200, {"7.png"}},          // larger than the bound alone: kept, the others go
    };
    {
        ServiceConfig config;
        config.store = store;
        config.storeMaxPictures = 3;
        config.storeMaxBytes = 100;
        config.storeKeepSeconds = 0;  // replaced at once here (the refusal has a test of its own)
        LocalServices svc(config);
        for (const auto& step : steps) {
            EXPECT_EQ(upload(svc, step.id, step.bytes), 200) << step.id;
            EXPECT_EQ(files(), step.kept) << "after " << step.id;
        }
    }
    // A store given again counts the pictures it already holds.
    ServiceConfig config;
    config.store = store;
    config.storeMaxPictures = 2;
    LocalServices svc(config);
    EXPECT_EQ(upload(svc, "8", 1), 200);
    EXPECT_EQ(files(), (std::vector<std::string>{"7.png", "8.png"}));
    EXPECT_EQ(upload(svc, "9", 1), 200);
    EXPECT_EQ(files(), (std::vector<std::string>{"8.png", "9.png"}));
    EXPECT_EQ(svc.Photo("9").body, "p");
    fs::remove_all(store);
}

}  // namespace
}  // namespace ql::localsvc
