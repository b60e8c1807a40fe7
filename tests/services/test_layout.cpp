// The structure of a picture's text through the real local services and their default OCR engine:
// pictures drawn with Qt as screens show them (a chat, two columns, a table, wrapped Chinese and English
// paragraphs, code) come out one block a line, wrapped lines joined, table cells separated by tabs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "services/recognition.h"
#include "services/requests.h"
#include "test_support.h"

using namespace ql;

namespace {

// A white page; text is drawn with its top at y.
class Drawing {
public:
    Drawing(int width, int height) : image_(width, height, QImage::Format_RGB32) {
        image_.fill(Qt::white);
        painter_.begin(&image_);
    }
    // One line of text; its width.
    int Write(const QString& text, int x, int top, int pixels, QColor colour = Qt::black,
              const char* family = "WenQuanYi Micro Hei") {
        QFont font(family);
        font.setPixelSize(pixels);
        painter_.setFont(font);
        painter_.setPen(colour);
        const QFontMetrics m(font);
        painter_.drawText(x, top + m.ascent(), text);
        return m.horizontalAdvance(text);
    }
    // A paragraph wrapped into `width` pixels the way a browser wraps it: Chinese anywhere, other text at
    // spaces; lines `step` apart. Returns the y below it.
    int Paragraph(const QString& text, int x, int top, int width, int pixels, int step) {
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(pixels);
        const QFontMetrics m(font);
        int start = 0;
        while (start < text.size()) {
            int fit = start, end = start;
            while (end < text.size() && m.horizontalAdvance(text.mid(start, end - start + 1)) <= width) {
                ++end;
                if (text[end - 1].unicode() >= 0x2E80 || end == text.size() || text[end] == ' ') fit = end;
            }
            if (fit == start) fit = std::max(end, start + 1);
            // Closing punctuation never starts a line: it stays at the end of the line before.
            while (fit < text.size() && QString("，。、；：！？）》」”").contains(text[fit])) ++fit;
            Write(text.mid(start, fit - start).trimmed(), x, top, pixels);
            top += step;
            start = fit;
            while (start < text.size() && text[start] == ' ') ++start;
        }
        return top;
    }
    void Box(int x, int y, int w, int h, QColor colour) { painter_.fillRect(x, y, w, h, colour); }

    Bytes Png() {
        painter_.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image_.save(&buffer, "PNG");
        return Bytes(bytes.toStdString());
    }

private:
    QImage image_;
    QPainter painter_;
};

std::vector<std::u32string> SplitLines(const std::string& utf8) {
    std::vector<std::u32string> lines(1);
    const QString all = QString::fromStdString(utf8);
    for (const char32_t c : all.toUcs4()) {
        if (c == U'\r') continue;
        if (c == U'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// What the layout is not about left out: spaces, and the full-width forms of ASCII punctuation that the
// engine may read for it.
std::u32string Plain(const std::u32string& s) {
    std::u32string out;
    for (char32_t c : s) {
        if (c == U' ') continue;
        out += c >= 0xFF01 && c <= 0xFF5E && !(c >= 0xFF10 && c <= 0xFF19) ? c - 0xFEE0 : c;
    }
    return out;
}

size_t Distance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string Utf8(const std::u32string& s) {
    return QString::fromUcs4(s.data(), static_cast<int>(s.size())).toStdString();
}

// An upload id of its own for each picture: the services keep a picture under its id for minutes.
int32_t NextUploadId() {
    static std::atomic<int32_t> next{616161};
    return next++;
}

class Layout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services_ = new qltest::LocalServices; }
    static void TearDownTestSuite() {
        delete services_;
        services_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(services_->running()) << "local services did not start"; }

    // The result box's text of the picture, as UTF-8.
    static std::string Recognised(Drawing& d) {
        const ServiceConfig config = qltest::ServicesAt(services_->base());
        const Text token = FetchAccessToken(config).value_or(Text());
        const ServiceResult<Recognition> r = Recognize(config, token, Picture::FromBytes(d.Png()), NextUploadId());
        if (!r.ok()) return "failed: " + DescribeFailure(r.failure());
        Text all;
        for (const Text& piece : ResultBoxPieces(r.value())) all += piece;
        return all.str();
    }

    // The text has the expected lines (CR LF between them), each read with at most one character in ten
    // wrong (spaces and full-width punctuation aside), and each with the expected tabs exactly.
    static void ExpectLines(const std::string& got, const std::vector<std::string>& expected) {
        const std::vector<std::u32string> lines = SplitLines(got);
        ASSERT_EQ(lines.size(), expected.size()) << got;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::u32string want = QString::fromStdString(expected[i]).toStdU32String();
            EXPECT_LE(Distance(Plain(lines[i]), Plain(want)) * 10, std::max<size_t>(want.size(), 10))
                << "line " << i << ": " << Utf8(lines[i]) << " for " << expected[i];
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), U'\t'), std::count(want.begin(), want.end(), U'\t'))
                << "line " << i << ": " << Utf8(lines[i]);
        }
    }

    static qltest::LocalServices* services_;
};
qltest::LocalServices* Layout::services_ = nullptr;

TEST_F(Layout, ChatKeepsNamesTimesAndMessagesApart) {
    Drawing d(640, 330);
    d.Write("上午 10:12", 270, 12, 14, QColor(150, 150, 150));
    d.Write("刘洋", 70, 44, 14, QColor(120, 120, 120));
    d.Box(64, 66, 470, 40, QColor(235, 235, 235));
    d.Write("明天早上七点半在地铁站B口集合，大家别迟到啊", 76, 76, 20);
    d.Write("陈佳", 70, 126, 14, QColor(120, 120, 120));
    d.Box(64, 148, 470, 68, QColor(235, 235, 235));
    d.Paragraph("天气预报说明天有雨，记得带伞，地铁站B口那边没有遮雨的地方", 76, 156, 446, 20, 28);
    d.Write("王磊", 70, 236, 14, QColor(120, 120, 120));
    d.Box(64, 258, 70, 40, QColor(235, 235, 235));
    d.Write("收到", 76, 268, 20);
    ExpectLines(Recognised(d), {"上午 10:12", "刘洋", "明天早上七点半在地铁站B口集合，大家别迟到啊", "陈佳",
                                "天气预报说明天有雨，记得带伞，地铁站B口那边没有遮雨的地方", "王磊", "收到"});
}

TEST_F(Layout, TwoColumnsAreReadOneAfterTheOther) {
    // Columns two characters apart or closer, and a line within about a line's height of the top, are
    // still read by the detector as one line or with a thin box; the layout is what is tested here.
    Drawing d(960, 300);
    const QString left1 = "本研究提出了一种新的文字识别方法，在屏幕截图上识别的错误率明显降低，并且速度更快。";
    const QString left2 = "实验使用了一千张截图，包括聊天记录、网页和表格。";
    const QString right =
        "第二栏从这里开始，它和左边的栏并排，读者读完左栏以后才读这一栏，顺序不能交错，最后一行比较短。";
    const int y = d.Paragraph(left1, 20, 40, 400, 20, 30);
    d.Paragraph(left2, 20, y + 14, 400, 20, 30);
    d.Paragraph(right, 500, 40, 400, 20, 30);
    ExpectLines(Recognised(d), {left1.toStdString(), left2.toStdString(), right.toStdString()});
}

TEST_F(Layout, TableRowsComeWithTabsBetweenTheirCells) {
    Drawing d(560, 220);
    const char* rows[][3] = {
        {"名称", "数量", "单价"}, {"苹果", "12", "3.50"}, {"香蕉", "", "18.00"}, {"Orange juice", "7", "4.20"}};
    int y = 20;
    for (const auto& row : rows) {
        d.Write(row[0], 20, y, 20);
        d.Write(row[1], 240, y, 20);
        d.Write(row[2], 400, y, 20);
        y += 44;
    }
    ExpectLines(Recognised(d), {"名称\t数量\t单价", "苹果\t12\t3.50", "香蕉\t\t18.00", "Orange juice\t7\t4.20"});
}

TEST_F(Layout, WrappedChineseParagraphsAreJoined) {
    Drawing d(560, 260);
    const QString first =
        "屏幕上的一段中文常常被窗口的宽度折成好几行，复制出来的时候，读者希望它仍然是一段话，而不是被切成几截。";
    const QString second = "第二段另起一行。";
    const int y = d.Paragraph(first, 20, 20, 500, 20, 30);
    d.Paragraph(second, 20, y + 16, 500, 20, 30);
    // The "。" inside a paragraph still breaks its line.
    ExpectLines(
        Recognised(d),
        {"屏幕上的一段中文常常被窗口的宽度折成好几行，复制出来的时候，读者希望它仍然是一段话，而不是被切成几截。",
         "第二段另起一行。"});
}

TEST_F(Layout, WrappedEnglishParagraphsJoinWithSpacesAndMendHyphenatedWords) {
    Drawing d(620, 270);
    // As a browser with hyphenation wraps it: "recog-" at the end of the second line.
    const char* lines[] = {"The local services read the text of a screenshot",
                           "with few errors, and the result box keeps its recog-",
                           "nition structure: wrapped lines of one paragraph", "are joined again."};
    int y = 40;
    for (const char* line : lines) {
        d.Write(line, 20, y, 20);
        y += 30;
    }
    d.Write("A new paragraph starts here.", 20, y + 16, 20);
    ExpectLines(Recognised(d), {"The local services read the text of a screenshot with few errors, and the result "
                                "box keeps its recognition structure: wrapped lines of one paragraph are joined again.",
                                "A new paragraph starts here."});
}

TEST_F(Layout, CodeKeepsOneLinePerLine) {
    Drawing d(700, 240);
    const std::pair<const char*, int> code[] = {
        {"int main(int argc, char** argv) {", 0},
        {"if (argc < 2) return Usage();", 1},
        {"for (int i = 1; i < argc; ++i)", 1},
        {"Print(argv[i], std::cout, Options::FromEnvironment());", 2},
        {"return 0;", 1},
    };
    std::vector<std::string> expected;
    int y = 20;
    for (const auto& [line, indent] : code) {
        d.Write(line, 20 + indent * 48, y, 18, Qt::black, "DejaVu Sans Mono");
        expected.push_back(line);
        y += 30;
    }
    ExpectLines(Recognised(d), expected);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // only for drawing the pictures
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
