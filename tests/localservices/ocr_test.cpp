// OCR through the real server: pictures rendered with Qt in the CJK font, uploaded as the program uploads
// them (PNG, JPEG, GIF, and the 32-bit bottom-up BI_BITFIELDS BMP of its capture files), recognised line by
// line.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <future>

#include "localservices/text/utf8.h"
#include "tests/localservices/bmp_fixture.h"
#include "tests/localservices/http_helpers.h"
#include "tests/localservices/picture_fixtures.h"
#include "tests/support/code_pictures.h"
#include "tests/support/local_services.h"
#include "web/json.h"

namespace ql::localsvc::testing {
namespace {

const std::vector<std::string> kLines = {
    "青岚识文把图片中的文字变成文本",
    "今天天气很好，我们去公园散步。",
    "Text recognition and translation 2026",
};

// transparent: black text on a fully transparent page (its colour values are black too).
QImage Render(const std::vector<std::string>& lines, int width, int height, bool transparent = false) {
    QImage img(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparent ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&img);
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(32);
    p.setFont(font);
    p.setPen(Qt::black);
    int y = 50;
    for (const std::string& line : lines) {
        p.drawText(20, y, QString::fromStdString(line));
        y += 56;
    }
    return img;
}

// A GIF of the picture in 256 greys; a second frame, of other text, that must not be read.
std::string GreyGif(const QImage& img, const QImage& second) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    const auto frame = [](const QImage& from) {
        GifFrame f{0, 0, from.width(), from.height(), {}};
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) f.indexes.push_back(static_cast<uint8_t>(qGray(from.pixel(x, y))));
        return f;
    };
    return MakeGif(img.width(), img.height(), palette, {frame(img), frame(second)});
}

std::string Encode(const QImage& img, const char* format) {
    if (std::string(format) == "BMP32") {
        std::vector<uint32_t> px;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) px.push_back(img.pixel(x, y) & 0xFFFFFF);
        return MakeBmp(img.width(), img.height(), px, 32);
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, 95);
    return bytes.toStdString();
}

// Levenshtein distance over code points.
size_t EditDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Share of the expected characters recognised right: 1 - distance / length (spaces ignored).
double Accuracy(const std::string& expected, const std::string& got) {
    auto cps = [](const std::string& s) {
        std::vector<char32_t> v = DecodeUtf8(s);
        v.erase(std::remove(v.begin(), v.end(), U' '), v.end());
        return v;
    };
    const auto e = cps(expected), g = cps(got);
    return 1.0 - static_cast<double>(EditDistance(e, g)) / static_cast<double>(e.size());
}

class LocalServicesOcr : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "localsvc_ocr_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static inline QGuiApplication* app_ = nullptr;
};

TEST_F(LocalServicesOcr, RenderedLinesAreRecognisedInEveryFormat) {
    qltest::LocalServices server;
    ASSERT_TRUE(server.running());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_read_timeout(120, 0);
    const std::string token = FetchToken(cli);
    ASSERT_FALSE(token.empty());

    const QImage img = Render(kLines, 720, 190);
    std::vector<std::pair<std::string, std::string>> pictures = {
        {"PNG", Encode(img, "PNG")},
        {"BMP32", Encode(img, "BMP32")},
        {"transparent PNG", Encode(Render(kLines, 720, 190, true), "PNG")},
        {"GIF", GreyGif(img, Render({"第二帧不应被读取", "the second frame", "is never read"}, 720, 190))},
    };
    if (QImageWriter::supportedImageFormats().contains("jpeg")) pictures.emplace_back("JPEG", Encode(img, "JPEG"));
    int id = 31000;
    std::vector<std::pair<std::string, std::future<httplib::Result>>> pending;
    for (const auto& [format, bytes] : pictures) {
        const std::string name = std::to_string(++id);
        ASSERT_EQ(Upload(cli, UploadBody(name, bytes))->status, 200) << format;
        // The formats are recognised at the same time, each on its own connection.
        pending.emplace_back(format, std::async(std::launch::async, [&server, token, name] {
                                 httplib::Client c("127.0.0.1", server.port());
                                 c.set_read_timeout(120, 0);
                                 return Recognize(
                                     c, token,
                                     "http://127.0.0.1:" + std::to_string(server.port()) + "/photo/" + name + ".png");
                             }));
    }
    for (auto& [format, future] : pending) {
        httplib::Result res = future.get();
        ASSERT_TRUE(res) << format;
        const std::string& answer = res->body;
        EXPECT_EQ(answer.rfind("{\"log_id\": ", 0), 0u) << answer;
        EXPECT_NE(answer.find(", \"words_result_num\": 3, \"words_result\": [{\"words\": \""), std::string::npos)
            << answer;
        const std::vector<std::string> words = Words(answer);
        ASSERT_EQ(words.size(), kLines.size()) << format << ": " << answer;
        for (size_t i = 0; i < kLines.size(); ++i) {
            // Clean 32-pixel text: at least 90% of the characters right, by edit distance.
            EXPECT_GE(Accuracy(kLines[i], words[i]), 0.9) << format << ": " << kLines[i] << " -> " << words[i];
            std::printf("%s line %zu: %.3f  %s\n", format.c_str(), i + 1, Accuracy(kLines[i], words[i]),
                        words[i].c_str());
        }
    }
}

TEST_F(LocalServicesOcr, AnEmptyPictureHasNoLines) {
    qltest::LocalServices server;
    ASSERT_TRUE(server.running());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_read_timeout(120, 0);
    const std::string token = FetchToken(cli);
    ASSERT_EQ(Upload(cli, UploadBody("5", Encode(Render({}, 300, 100), "PNG")))->status, 200);
    auto res = Recognize(cli, token, "http://127.0.0.1:" + std::to_string(server.port()) + "/photo/5.png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.substr(res->body.find(',')), ", \"words_result_num\": 0, \"words_result\": []}");
}

// An answer with paragraphs and locations, read as JSON: its lines' words and its blocks.
struct Answer {
    struct Block {
        std::string kind, format, text;
        std::vector<int> lines;
    };
    std::string body;
    std::vector<std::string> words;
    std::vector<Block> blocks;
    // The words of the lines of the text's blocks (not the codes'), in order.
    std::vector<std::string> TextLines() const {
        std::vector<std::string> out;
        for (const Block& b : blocks)
            if (b.kind != "code")
                for (int i : b.lines) out.push_back(words[i]);
        return out;
    }
};

Answer ReadAnswer(const std::string& body) {
    Answer a;
    a.body = body;
    const std::optional<JsonValue> doc = ParseJson(body);
    EXPECT_TRUE(doc) << body;
    if (!doc) return a;
    if (const JsonValue* words = doc->Find("words_result"))
        for (const JsonValue& w : words->items()) a.words.push_back(w.StringMember("words").value_or(""));
    if (const JsonValue* blocks = doc->Find("paragraphs_result")) {
        for (const JsonValue& b : blocks->items()) {
            Answer::Block block{b.StringMember("kind").value_or(""),
                                b.StringMember("format").value_or(""),
                                b.StringMember("text").value_or(""),
                                {}};
            if (const JsonValue* idx = b.Find("words_result_idx"))
                for (const JsonValue& i : idx->items()) block.lines.push_back(static_cast<int>(i.number()));
            a.blocks.push_back(std::move(block));
        }
    }
    return a;
}

// A screen with text, a QR code beside it and a barcode under that (the barcode's number printed under its
// bars as ordinary text, in the picture without the codes too).
QImage CodesScreen(bool codes) {
    QImage img(1100, 560, QImage::Format_RGB32);
    img.fill(QColor(0xf6, 0xf6, 0xf6));
    QPainter p(&img);
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(24);
    p.setFont(font);
    p.setPen(Qt::black);
    const char* lines[] = {"扫描右侧二维码完成支付", "订单号 2026031800451", "Scan the code to pay", "金额 ¥128.00",
                           "请在十五分钟内完成付款。"};
    int y = 60;
    for (const char* line : lines) {
        p.drawText(40, y, QString::fromUtf8(line));
        y += 48;
    }
    p.drawText(660, 470, QString::fromUtf8("SN-2026-000451"));
    if (codes) {
        p.drawImage(700, 40, qltest::Zint({"-b", "QRCODE", "-d", "https://example.org/pay?id=42", "--scale=5"}));
        p.drawImage(640, 330, qltest::Zint({"-b", "CODE128", "-d", "SN-2026-000451", "--height=50", "--notext"}));
    }
    return img;
}

TEST_F(LocalServicesOcr, CodesAreBlocksOfTheirOwnBesideTheSameText) {
    qltest::LocalServices server;
    ASSERT_TRUE(server.running());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_read_timeout(120, 0);
    const std::string token = FetchToken(cli);
    ASSERT_FALSE(token.empty());
    const auto recognize = [&](const QImage& img, const std::string& id) {
        EXPECT_EQ(Upload(cli, UploadBody(id, Encode(img, "PNG")))->status, 200);
        auto res = cli.Post("/rest/2.0/ocr/v1/general_basic?access_token=" + token,
                            "url=" + server.base() + "/photo/" + id + ".png&paragraph=true&location=true",
                            "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        return res ? ReadAnswer(res->body) : Answer{};
    };

    const Answer with = recognize(CodesScreen(true), "3501"), without = recognize(CodesScreen(false), "3502");
    std::vector<const Answer::Block*> codes;
    for (const Answer::Block& b : with.blocks)
        if (b.kind == "code") codes.push_back(&b);
    ASSERT_EQ(codes.size(), 2u) << with.body;
    EXPECT_EQ(codes[0]->format, "QRCode");
    EXPECT_EQ(codes[0]->text, "https://example.org/pay?id=42");
    EXPECT_EQ(codes[1]->format, "Code128");
    EXPECT_EQ(codes[1]->text, "SN-2026-000451");
    for (const Answer::Block* c : codes) {
        // A line of its own holding its content.
        ASSERT_EQ(c->lines.size(), 1u);
        EXPECT_EQ(with.words[c->lines[0]], c->text);
    }
    // The text's lines are those of the picture without the codes, and none of the codes' modules.
    EXPECT_FALSE(without.TextLines().empty());
    EXPECT_EQ(with.TextLines(), without.TextLines());
    // The barcode comes right before the number printed under it.
    const auto barcode = std::find_if(with.blocks.begin(), with.blocks.end(),
                                      [](const Answer::Block& b) { return b.format == "Code128"; });
    ASSERT_NE(barcode + 1, with.blocks.end());
    EXPECT_EQ(with.words[(barcode + 1)->lines[0]], "SN-2026-000451");
    // The QR code beside the text on its right comes after that text.
    EXPECT_EQ(with.blocks.front().kind, "paragraph");
    EXPECT_EQ(codes[0] + 1, &*barcode);

    // A picture of a QR code alone gives its content.
    QImage alone(300, 300, QImage::Format_RGB32);
    alone.fill(Qt::white);
    QPainter(&alone).drawImage(90, 90, qltest::Zint({"-b", "QRCODE", "-d", "0123456789", "--scale=4"}));
    const Answer only = recognize(alone, "3503");
    EXPECT_EQ(only.words, std::vector<std::string>{"0123456789"});
    ASSERT_EQ(only.blocks.size(), 1u);
    EXPECT_EQ(only.blocks[0].kind, "code");
    EXPECT_EQ(only.blocks[0].format, "QRCode");
}

}  // namespace
}  // namespace ql::localsvc::testing
