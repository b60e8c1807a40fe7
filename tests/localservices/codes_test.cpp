// QR codes and barcodes beside the text, in-process (codes.h): every format made by zint read back with
// its content, several in a picture in reading order, turned and inverted ones; no code in a table of
// numbers; a code's symbol painted over and nothing else; where each code goes among the text's blocks.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "localservices/ocr/codes.h"
#include "tests/support/code_pictures.h"

namespace ql::localsvc {
namespace {

class Codes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "localsvc_codes_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static inline QGuiApplication* app_ = nullptr;
};

Picture ToPicture(const QImage& img) {
    Picture picture{img.width(), img.height(), {}};
    picture.bgr.reserve(static_cast<size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            picture.bgr.insert(picture.bgr.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
        }
    }
    return picture;
}

QImage MakeCode(const std::vector<std::string>& args) {
    std::string error;
    QImage img = qltest::Zint(args, &error);
    EXPECT_FALSE(img.isNull()) << error;
    return img;
}

QFont Font(int px) {
    QFont f("WenQuanYi Micro Hei");
    f.setPixelSize(px);
    return f;
}

// A page of `size` with a line of text above where the codes go and one below, and the codes at their
// places.
QImage Page(QSize size, const std::vector<std::pair<QImage, QPoint>>& codes, QColor background = Qt::white,
            QColor ink = Qt::black) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(background);
    QPainter p(&page);
    p.setFont(Font(18));
    p.setPen(ink);
    p.drawText(20, 28, QString::fromUtf8("扫码关注 Scan to follow 2026-03-18"));
    p.drawText(20, size.height() - 16, QString::fromUtf8("价格 ¥128.00 订单号 4512 8890 1234"));
    for (const auto& [code, at] : codes) p.drawImage(at, code);
    return page;
}

std::string Describe(const std::vector<OcrCode>& codes) {
    std::string s;
    for (const OcrCode& c : codes)
        s += c.format + " [" + c.text + "] at " + std::to_string(c.box.x) + "," + std::to_string(c.box.y) + " " +
             std::to_string(c.box.width) + "x" + std::to_string(c.box.height) + "; ";
    return s;
}

TEST_F(Codes, EveryFormatIsReadWithItsContent) {
    struct Case {
        std::vector<std::string> zint;
        std::string format, text;
    };
    const Case cases[] = {
        {{"-b", "QRCODE", "-d", "https://example.org/pay?id=42&n=扫码"},
         "QRCode",
         "https://example.org/pay?id=42&n=扫码"},
        {{"-b", "MICROQR", "-d", "12345"}, "MicroQRCode", "12345"},
        {{"-b", "DATAMATRIX", "-d", "DataMatrix 42"}, "DataMatrix", "DataMatrix 42"},
        {{"-b", "AZTEC", "-d", "Aztec code"}, "Aztec", "Aztec code"},
        {{"-b", "PDF417", "-d", "PDF417 sample"}, "PDF417", "PDF417 sample"},
        // The check digits that the symbols carry are part of what they say.
        {{"-b", "EANX", "-d", "1234567"}, "EAN-8", "12345670"},
        {{"-b", "EANX", "-d", "690123456789"}, "EAN-13", "6901234567892"},
        {{"-b", "UPCA", "-d", "01234567890"}, "UPC-A", "012345678905"},
        {{"-b", "UPCE", "-d", "0123456"}, "UPC-E", "01234565"},
        {{"-b", "CODE39", "-d", "CODE-39"}, "Code39", "CODE-39"},
        {{"-b", "CODE93", "-d", "Code 93"}, "Code93", "Code 93"},
        {{"-b", "CODE128", "-d", "Code128-xyz"}, "Code128", "Code128-xyz"},
        {{"-b", "C25INTER", "-d", "12345678"}, "ITF", "12345678"},
        // Codabar's start and stop characters are not part of its content.
        {{"-b", "CODABAR", "-d", "A40156B"}, "Codabar", "40156"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.zint;
        args.push_back("--scale=2");
        const QImage code = MakeCode(args);
        if (code.isNull()) continue;
        const std::vector<OcrCode> codes = ReadCodes(ToPicture(Page(QSize(1000, 380), {{code, QPoint(200, 70)}})));
        ASSERT_EQ(codes.size(), 1u) << c.format << ": " << Describe(codes);
        EXPECT_EQ(codes[0].format, c.format);
        EXPECT_EQ(codes[0].text, c.text) << c.format;
        // Its box holds the symbol (not the human-readable digits zint prints under a barcode) and
        // nothing of the lines of text above and below.
        const OcrBox& b = codes[0].box;
        EXPECT_GE(b.x, 196) << c.format;
        EXPECT_GE(b.y, 66) << c.format;
        EXPECT_LE(b.x + b.width, 200 + code.width() + 4) << c.format;
        EXPECT_LE(b.y + b.height, 70 + code.height() + 4) << c.format;
        EXPECT_GE(b.width * b.height, code.width() * code.height() / 4) << c.format << ": " << Describe(codes);
    }
}

TEST_F(Codes, SeveralCodesComeInReadingOrder) {
    const QImage a = MakeCode({"-b", "QRCODE", "-d", "first", "--scale=3"});
    const QImage b = MakeCode({"-b", "QRCODE", "-d", "second", "--scale=3"});
    const QImage c = MakeCode({"-b", "CODE128", "-d", "third", "--scale=2", "--height=30"});
    // The second drawn first, to the right; the first slightly lower on the same row; the third below.
    const std::vector<OcrCode> codes =
        ReadCodes(ToPicture(Page(QSize(800, 520), {{b, QPoint(420, 64)}, {a, QPoint(80, 80)}, {c, QPoint(120, 330)}})));
    ASSERT_EQ(codes.size(), 3u) << Describe(codes);
    EXPECT_EQ(codes[0].text, "first");
    EXPECT_EQ(codes[1].text, "second");
    EXPECT_EQ(codes[2].text, "third");
    EXPECT_EQ(codes[2].format, "Code128");
}

// The decoder looks for these from the middle of what it is given; they are found anywhere all the same.
TEST_F(Codes, DataMatrixAndAztecCodesAwayFromTheMiddle) {
    const std::vector<OcrCode> codes = ReadCodes(ToPicture(
        Page(QSize(1280, 720),
             {{MakeCode({"-b", "DATAMATRIX", "-d", "top left", "--scale=1"}), QPoint(30, 60)},
              {MakeCode({"-b", "AZTEC", "-d", "top right", "--scale=3"}), QPoint(1100, 60)},
              {MakeCode({"-b", "DATAMATRIX", "-d", "bottom right", "--scale=3", "--square"}), QPoint(1100, 560)},
              {MakeCode({"-b", "AZTEC", "-d", "bottom left", "--scale=1"}), QPoint(30, 560)}})));
    std::vector<std::string> texts;
    for (const OcrCode& c : codes) texts.push_back(c.format + " " + c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"DataMatrix top left", "Aztec top right", "Aztec bottom left",
                                               "DataMatrix bottom right"}))
        << Describe(codes);
}

TEST_F(Codes, TurnedAndInvertedCodesAreRead) {
    const QColor dark(0x20, 0x21, 0x24), light(0xe8, 0xea, 0xed);
    struct Case {
        std::string what;
        QImage page;
        std::vector<std::string> texts;
    };
    const QImage qr = MakeCode({"-b", "QRCODE", "-d", "turned 30 degrees", "--scale=4"});
    const QImage bar = MakeCode({"-b", "CODE128", "-d", "sideways", "--scale=2", "--height=40"});
    QImage inverted = MakeCode({"-b", "QRCODE", "-d", "light on dark", "--scale=4"});
    inverted.invertPixels();
    const Case cases[] = {
        {"a QR code turned 30 degrees and a barcode read upwards",
         Page(QSize(900, 560), {{qltest::Turned(qr, 30, Qt::white), QPoint(60, 60)},
                                {qltest::Turned(bar, -90, Qt::white), QPoint(560, 60)}}),
         {"turned 30 degrees", "sideways"}},
        {"a light QR code on a dark page, upside down",
         Page(QSize(600, 400), {{qltest::Turned(inverted, 180, Qt::black), QPoint(200, 60)}}, dark, light),
         {"light on dark"}},
        {"a dark QR code on a white card on a dark page",
         Page(QSize(600, 400),
              {{MakeCode({"-b", "QRCODE", "-d", "card", "--scale=4", "--quietzones"}), QPoint(200, 60)}}, dark, light),
         {"card"}},
    };
    for (const Case& c : cases) {
        const std::vector<OcrCode> codes = ReadCodes(ToPicture(c.page));
        std::vector<std::string> texts;
        for (const OcrCode& code : codes) texts.push_back(code.text);
        EXPECT_EQ(texts, c.texts) << c.what << ": " << Describe(codes);
    }
}

TEST_F(Codes, AQrCodeOfDigitsAloneIsAQrCode) {
    const QImage code = MakeCode({"-b", "QRCODE", "-d", "6901234567892", "--scale=3"});
    const std::vector<OcrCode> codes = ReadCodes(ToPicture(Page(QSize(500, 300), {{code, QPoint(160, 60)}})));
    ASSERT_EQ(codes.size(), 1u) << Describe(codes);
    EXPECT_EQ(codes[0].format, "QRCode");
    EXPECT_EQ(codes[0].text, "6901234567892");
}

// Tables of numbers, as spreadsheets and reports show them, light and dark, in fonts the 1-D readers might
// take for bars: no code.
TEST_F(Codes, ATableOfNumbersHasNoCode) {
    const char* families[] = {"DejaVu Sans Mono", "Liberation Sans", "WenQuanYi Micro Hei", "Nimbus Sans Narrow"};
    std::mt19937 random(35);
    for (int round = 0; round < 8; ++round) {
        const bool darkPage = round % 2 == 1;
        const int px = 11 + round * 3;
        QImage page(1280, 720, QImage::Format_RGB32);
        page.fill(darkPage ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
        {
            QPainter p(&page);
            QFont f(families[round % 4]);
            f.setPixelSize(px);
            f.setBold(round % 3 == 0);
            p.setFont(f);
            const int rowHeight = px + 10, columnWidth = 150;
            for (int row = 0; 16 + (row + 1) * rowHeight < page.height(); ++row) {
                for (int column = 0; 10 + (column + 1) * columnWidth < page.width(); ++column) {
                    const QRect cell(10 + column * columnWidth, 16 + row * rowHeight, columnWidth, rowHeight);
                    p.setPen(darkPage ? QColor(0x44, 0x44, 0x44) : QColor(0xc8, 0xc8, 0xc8));
                    p.drawRect(cell);
                    std::string number;
                    const int digits = 4 + static_cast<int>(random() % 12);
                    for (int d = 0; d < digits; ++d) number += static_cast<char>('0' + random() % 10);
                    if (random() % 3 == 0) number.insert(number.size() - 2, ".");
                    p.setPen(darkPage ? QColor(0xd4, 0xd4, 0xd4) : QColor(Qt::black));
                    p.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                               QString::fromStdString(number));
                }
            }
        }
        const std::vector<OcrCode> codes = ReadCodes(ToPicture(page));
        EXPECT_TRUE(codes.empty()) << families[round % 4] << " " << px << " px: " << Describe(codes);
    }
}

// What the 1-D readers take from the rows of a line of digits: each row alone reads, but the rows are not
// the same bars all the way down. An ITF barcode whose pixel rows are shifted to and fro is such a thing:
// upright it is read, shifted it is not.
TEST_F(Codes, BarsThatDoNotStandAreNoCode) {
    const QImage itf = MakeCode({"-b", "C25INTER", "-d", "40123456", "--scale=3", "--height=30", "--notext"});
    QImage shifted = itf.copy();
    for (int y = 0; y < shifted.height(); ++y) {
        const int by = (y / 2) % 3 - 1;  // -1, 0, 1 pixel in turn, every second row
        for (int x = 0; x < shifted.width(); ++x)
            shifted.setPixel(x, y, itf.pixel(std::clamp(x + by * 4, 0, itf.width() - 1), y));
    }
    const std::vector<OcrCode> upright = ReadCodes(ToPicture(Page(QSize(700, 300), {{itf, QPoint(120, 60)}})));
    ASSERT_EQ(upright.size(), 1u) << Describe(upright);
    EXPECT_EQ(upright[0].format, "ITF");
    const QImage page = Page(QSize(700, 300), {{shifted, QPoint(120, 60)}});
    EXPECT_EQ(ReadCodes(ToPicture(page)).size(), 0u);
    // The decoder alone reads it: the check is what keeps it out.
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::Results raw = ZXing::ReadBarcodes(
        ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, grey.bytesPerLine()),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::ITF));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].text(), "40123456");
}

TEST_F(Codes, PaintingOverLeavesTheTextAround) {
    const QImage qr = qltest::Turned(MakeCode({"-b", "QRCODE", "-d", "painted over", "--scale=4"}), 20, Qt::white);
    const QImage bar = MakeCode({"-b", "EANX", "-d", "690123456789", "--scale=2"});
    const QImage page = Page(QSize(1000, 420), {{qr, QPoint(40, 50)}, {bar, QPoint(440, 60)}});
    Picture picture = ToPicture(page);
    const std::vector<OcrCode> codes = ReadCodes(picture);
    ASSERT_EQ(codes.size(), 2u) << Describe(codes);
    const Picture before = picture;
    PaintOverCodes(picture, codes);
    EXPECT_TRUE(ReadCodes(picture).empty());
    // The lines of text above and below are as they were, and so are the digits under the barcode; the
    // painted pixels took the page's white.
    const auto at = [](const Picture& p, int x, int y) { return p.bgr.data() + (size_t(y) * p.width + x) * 3; };
    int changed = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (std::equal(at(picture, x, y), at(picture, x, y) + 3, at(before, x, y))) continue;
            ++changed;
            EXPECT_TRUE(y >= 40 && y < 380) << x << "," << y;
            EXPECT_EQ(at(picture, x, y)[0], 255);
        }
    }
    EXPECT_GT(changed, 10000);
    const OcrBox& ean = codes[1].box;
    EXPECT_EQ(codes[1].format, "EAN-13");
    // zint prints the digits under the bars: the box stops above them.
    EXPECT_LT(ean.y + ean.height, 60 + bar.height() - 10);
}

TEST(CodeLine, ControlCharactersAndLineBreaksBecomeOneSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.org", "https://example.org"},
        {"BEGIN:VCARD\r\nFN:刘洋\r\nEND:VCARD\r\n", "BEGIN:VCARD FN:刘洋 END:VCARD"},
        {"\x1d"
         "0104012345012345\x1d"
         "10ABC",
         "0104012345012345 10ABC"},
        {"  a \t b  ", "a b"},
        {"\r\n\x1d ", ""},
    };
    for (const auto& [content, line] : cases) EXPECT_EQ(CodeLine(content), line);
}

TEST(CodePlaces, ACodeGoesWhereItStandsAmongTheBlocks) {
    // Two columns: left 0-400, right 500-900; blocks in reading order, the left column's first.
    const std::vector<OcrBox> blocks = {
        {0, 0, 400, 40},   {0, 100, 400, 40},   {0, 400, 400, 40},  // the left column
        {500, 0, 400, 40}, {500, 300, 400, 40},                     // the right column
    };
    const auto code = [](int x, int y, int size = 100) { return OcrCode{"QRCode", "x", OcrBox{x, y, size, size}, {}}; };
    const std::vector<OcrCode> codes = {
        code(100, 200),   // under the left column's second block
        code(600, 120),   // under the right column's first block
        code(100, -200),  // over everything in the left column
        code(600, -200),  // over the right column: before its first block
        code(100, 900),   // under the left column
        code(950, 290),   // right of the right column, beside its second block
        code(950, -20),   // right of both columns, beside their first blocks: after the nearer one
        code(-200, 380),  // left of the left column, beside its third block
        code(950, 160),   // right of everything, beside nothing: after the last block above its middle
    };
    EXPECT_EQ(CodePlaces(blocks, codes), (std::vector<size_t>{2, 4, 0, 3, 3, 5, 4, 2, 4}));
    EXPECT_EQ(CodePlaces({}, codes), (std::vector<size_t>(codes.size(), 0)));
}

TEST(ReadCodes, PicturesTooSmallOddOrLargeAreSafe) {
    EXPECT_TRUE(ReadCodes(Picture{}).empty());
    EXPECT_TRUE(ReadCodes(Picture{11, 40, std::vector<uint8_t>(11 * 40 * 3, 255)}).empty());
    EXPECT_TRUE(ReadCodes(Picture{40, 40, std::vector<uint8_t>(7)}).empty());
    // Wider than the decoder takes.
    EXPECT_TRUE(ReadCodes(Picture{70000, 20, std::vector<uint8_t>(70000 * 20 * 3, 255)}).empty());
}

TEST_F(Codes, APictureBeyond16MpxIsReadAtAReducedScale) {
    const QImage code = MakeCode({"-b", "QRCODE", "-d", "a large picture", "--scale=12"});
    QImage page(5200, 3600, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(2000, 1500, code);
    const std::vector<OcrCode> codes = ReadCodes(ToPicture(page));
    ASSERT_EQ(codes.size(), 1u) << Describe(codes);
    EXPECT_EQ(codes[0].text, "a large picture");
    // In the picture's own pixels.
    EXPECT_NEAR(codes[0].box.x, 2000, 16);
    EXPECT_NEAR(codes[0].box.width, code.width(), 16);
}

}  // namespace
}  // namespace ql::localsvc
