// Pictures as people bring them, through the real services with PP-OCR: a one-line strip 40 px high,
// white text on transparency, photos whose EXIF orientation says how to turn them, a line upside down, a
// slanted block, vertical columns, and the pixel formats a file may hold (grey with alpha, 1-bit,
// palette, 16-bit, CMYK JPEG). Every picture is drawn here with Qt; each case names the lines the
// answer must hold, in order.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "localservices/ocr/picture.h"
#include "tests/localservices/http_helpers.h"
#include "tests/support/local_services.h"

namespace ql::localsvc::testing {
namespace {

// The font used for all text drawn in these pictures.
const char* kFont = "WenQuanYi Micro Hei";

// Sets the size in pixels, so px is the drawn height whatever the screen.
QFont Font(int px) {
    QFont f(kFont);
    f.setPixelSize(px);
    return f;
}

// Lines of text drawn on a page of the given colour, `px` high, one under the other.
QImage Page(const std::vector<QString>& lines, int width, int height, int px, QColor ink = Qt::black,
            QColor paper = Qt::white, QImage::Format format = QImage::Format_ARGB32) {
    // Lines are spaced px × 7/4 apart and centred as a block. For 2 lines, height 160 and px 28:
    // the pitch is 49, the first baseline is (160 - 98)/2 + 28 = 59, the next is 108, and x = 14.
    QImage img(width, height, format);
    img.fill(paper);
    QPainter p(&img);
    p.setFont(Font(px));
    p.setPen(ink);
    int y = (height - static_cast<int>(lines.size()) * px * 7 / 4) / 2 + px;
    for (const QString& line : lines) {
        p.drawText(px / 2, y, line);
        y += px * 7 / 4;
    }
    return img;
}

// Encodes with Qt's writer for the named format at the given quality; the result holds whatever
// the buffer received.
std::string Encode(const QImage& img, const char* format, int quality = 95) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return bytes.toStdString();
}

// Writes the value most significant byte first, as PNG and big-endian TIFF need: 8 becomes 00 00
// 00 08.
std::string Be32(uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A PNG written byte by byte: Qt writes no grey-with-alpha PNG. `channels` bytes a pixel, colour type as
// the PNG standard numbers them (4: grey and alpha).
std::string Png(int width, int height, int colourType, int channels, const std::vector<uint8_t>& pixels) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        out += Be32(static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        out += Be32(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string raw;
    const size_t row = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        // Each row starts with filter byte 0 (no filter), followed by width × channels raw bytes.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(pixels.data()) + y * row, row);
    }
    // compressBound sizes the buffer for the worst case; compress2 then replaces size with the
    // real length, so the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    // IHDR holds width, height, bit depth 8, the colour type, and zero compression, filter and
    // interlace bytes.
    chunk(png, "IHDR",
          Be32(static_cast<uint32_t>(width)) + Be32(static_cast<uint32_t>(height)) + static_cast<char>(8) +
              static_cast<char>(colourType) + std::string(3, '\0'));
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// Dark text on transparency as grey and alpha: the grey of the ink, the alpha of its coverage.
std::string GreyAlphaPng(const QImage& coverage) {
    // Every pixel gets grey 40, and its alpha is taken from the alpha of the drawn page, so only
    // the ink shows.
    std::vector<uint8_t> px;
    for (int y = 0; y < coverage.height(); ++y) {
        for (int x = 0; x < coverage.width(); ++x) {
            px.push_back(40);
            px.push_back(static_cast<uint8_t>(qAlpha(coverage.pixel(x, y))));
        }
    }
    return Png(coverage.width(), coverage.height(), 4, 2, px);
}

// A CMYK JPEG as image editors write it (Adobe's inverted values, which libjpeg marks as such).
std::string CmykJpeg(const QImage& img) {
    // jpeg_mem_dest allocates the output buffer itself; it is copied into a string and then freed.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(img.width());
    c.image_height = static_cast<JDIMENSION>(img.height());
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(img.width()) * 4);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, static_cast<int>(c.next_scanline));
            // K is 255 minus the brightest channel. For ink (16, 32, 96): K = 159, and cyan = (255
            // - 16 - 159) × 255 / 96 = 212.
            const int k = 255 - std::max({qRed(p), qGreen(p), qBlue(p)});
            // Pure black has K = 255; this guard gives it no colour ink instead of dividing by
            // zero.
            const auto ink = [&](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
            // Inverted: 255 is no ink.
            row[x * 4] = static_cast<uint8_t>(255 - ink(qRed(p)));
            row[x * 4 + 1] = static_cast<uint8_t>(255 - ink(qGreen(p)));
            row[x * 4 + 2] = static_cast<uint8_t>(255 - ink(qBlue(p)));
            // K is stored inverted, like the inks, so white paper is written as 255 in all four
            // channels.
            row[x * 4 + 3] = static_cast<uint8_t>(255 - k);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// A JPEG with an EXIF segment holding only the orientation tag, after its JFIF segment.
std::string WithOrientation(const std::string& jpeg, int orientation) {
    // A big-endian TIFF block of 26 bytes: its header, the first directory at offset 8, one entry
    // (tag 0x0112, type SHORT, count 1, value in its first two bytes), and a next-directory offset
    // of 0.
    const std::string tiff = std::string("MM\0*", 4) + Be32(8) + std::string("\0\x01", 2) +  // one entry
                             std::string("\x01\x12\0\x03", 4) + Be32(1) +                    // orientation, 1 short
                             static_cast<char>(0) + static_cast<char>(orientation) + std::string(2, '\0') + Be32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The JPEG segment length counts its own two bytes, so a 32-byte payload gives 34.
    const size_t length = payload.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
    // The segment goes after SOI, or after an APP0 that follows it; an APP0 of length 16 puts it
    // at offset 4 + 16 = 20.
    size_t at = 2;
    if (jpeg.compare(2, 2, "\xFF\xE0") == 0)
        at = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

const std::vector<QString> kTwoLines = {QString::fromUtf8("今天天气很好，我们去公园散步。"),
                                        QString::fromUtf8("Open the file menu and choose export")};
const std::vector<std::string> kTwoLinesText = {"今天天气很好，我们去公园散步。",
                                                "Open the file menu and choose export"};

// picture builds the file bytes when called; lines must equal the answer's lines exactly, in
// order.
struct Case {
    const char* name;
    std::function<std::string()> picture;
    std::vector<std::string> lines;  // the answer's lines, in order
};

std::vector<Case> Cases() {
    // The upright two-line page that the three EXIF cases turn before encoding; orientation 3 is
    // for 180°, 6 for -90° and 8 for 90°.
    const auto upright = [] { return Page(kTwoLines, 640, 160, 28); };
    return {
        {"a strip 40 px high",
         [] { return Encode(Page({QString::fromUtf8("青岚识文把图片中的文字变成文本")}, 440, 40, 26), "PNG"); },
         {"青岚识文把图片中的文字变成文本"}},
        {"white text on transparency",
         [] { return Encode(Page(kTwoLines, 640, 160, 28, Qt::white, Qt::transparent), "PNG"); }, kTwoLinesText},
        {"black text on transparency",
         [] { return Encode(Page(kTwoLines, 640, 160, 28, Qt::black, QColor(0, 0, 0, 0)), "PNG"); }, kTwoLinesText},
        {"EXIF orientation 3 (upside down)",
         [=] { return WithOrientation(Encode(upright().transformed(QTransform().rotate(180)), "JPEG"), 3); },
         kTwoLinesText},
        {"EXIF orientation 6 (to turn clockwise)",
         [=] { return WithOrientation(Encode(upright().transformed(QTransform().rotate(-90)), "JPEG"), 6); },
         kTwoLinesText},
        {"EXIF orientation 8 (to turn anticlockwise)",
         [=] { return WithOrientation(Encode(upright().transformed(QTransform().rotate(90)), "JPEG"), 8); },
         kTwoLinesText},
        {"a line upside down under an upright one",
         [] {
             QImage img(640, 170, QImage::Format_RGB32);
             img.fill(Qt::white);
             QPainter p(&img);
             p.setFont(Font(28));
             p.setPen(Qt::black);
             p.drawText(14, 50, kTwoLines[0]);
             // After moving to (626, 140) and turning 180°, text drawn at the origin runs
             // leftwards and upside down, ending near x = 14 like the upright line.
             p.translate(626, 140);
             p.rotate(180);
             p.drawText(0, 0, kTwoLines[1]);
             p.end();
             return Encode(img, "PNG");
         },
         kTwoLinesText},
        {"three lines slanted by 5 degrees",
         [] {
             QImage img(720, 300, QImage::Format_RGB32);
             img.fill(Qt::white);
             QPainter p(&img);
             p.setFont(Font(26));
             p.setPen(Qt::black);
             // The origin is moved to (40, 70) and turned 5° clockwise, since y points down; the
             // baselines are 48 px apart along the turned axis.
             p.translate(40, 70);
             p.rotate(5);
             p.drawText(0, 0, QString::fromUtf8("识别结果已经复制到剪贴板"));
             p.drawText(0, 48, QString::fromUtf8("The quick brown fox jumps over the lazy dog"));
             p.drawText(0, 96, QString::fromUtf8("点击按钮选择图片或者拖到这里"));
             p.end();
             return Encode(img, "PNG");
         },
         {"识别结果已经复制到剪贴板", "The quick brown fox jumps over the lazy dog", "点击按钮选择图片或者拖到这里"}},
        {"three vertical columns, read from the right",
         [] {
             const char* columns[] = {"春眠不觉晓", "处处闻啼鸟", "夜来风雨声"};
             QImage img(260, 260, QImage::Format_RGB32);
             img.fill(Qt::white);
             QPainter p(&img);
             p.setFont(Font(32));
             p.setPen(Qt::black);
             for (int c = 0; c < 3; ++c) {
                 const QString column = QString::fromUtf8(columns[c]);
                 // Column c is at x = 180 - 70c, so the first column is on the right; each
                 // character is drawn alone, 42 px below the one before it.
                 for (int k = 0; k < column.size(); ++k) p.drawText(180 - c * 70, 50 + k * 42, column.mid(k, 1));
             }
             p.end();
             return Encode(img, "PNG");
         },
         {"春眠不觉晓", "处处闻啼鸟", "夜来风雨声"}},
        {"grey and alpha", [] { return GreyAlphaPng(Page(kTwoLines, 640, 160, 28, Qt::black, Qt::transparent)); },
         kTwoLinesText},
        {"1-bit",
         [] {
             // Threshold dithering makes every pixel plain black or white before the PNG is
             // written.
             return Encode(Page(kTwoLines, 640, 160, 28).convertToFormat(QImage::Format_Mono, Qt::ThresholdDither),
                           "PNG");
         },
         kTwoLinesText},
        {"palette",
         [] {
             // Blue ink on cream paper, reduced to an 8-bit palette.
             return Encode(Page(kTwoLines, 640, 160, 28, QColor(0x20, 0x30, 0x90), QColor(0xf0, 0xe8, 0xd0))
                               .convertToFormat(QImage::Format_Indexed8),
                           "PNG");
         },
         kTwoLinesText},
        {"16-bit grey",
         [] { return Encode(Page(kTwoLines, 640, 160, 28).convertToFormat(QImage::Format_Grayscale16), "PNG"); },
         kTwoLinesText},
        {"CMYK JPEG", [] { return CmykJpeg(Page(kTwoLines, 640, 160, 28, QColor(0x10, 0x20, 0x60))); }, kTwoLinesText},
    };
}

class OcrPictures : public ::testing::Test {
protected:
    // The QGuiApplication is created once for the suite, because every picture is drawn with
    // QPainter and QFont.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "localsvc_ocr_pictures_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
    static inline QGuiApplication* app_ = nullptr;
};

TEST_F(OcrPictures, EachPictureIsReadRight) {
    qltest::LocalServices server;
    ASSERT_TRUE(server.running());
    httplib::Client cli("127.0.0.1", server.port());
    cli.set_read_timeout(120, 0);
    const std::string token = FetchToken(cli);
    ASSERT_FALSE(token.empty());
    // Cases get ids 52001 upwards. The URL always ends in .png, even for JPEG bytes, so the answer
    // cannot depend on the suffix.
    int id = 52000;
    for (const Case& c : Cases()) {
        const std::string name = std::to_string(++id);
        ASSERT_EQ(Upload(cli, UploadBody(name, c.picture()))->status, 200) << c.name;
        const httplib::Result res =
            Recognize(cli, token, "http://127.0.0.1:" + std::to_string(server.port()) + "/photo/" + name + ".png");
        ASSERT_TRUE(res) << c.name;
        // Words must match the case's lines exactly and in order, so a missed, extra or reordered
        // line fails.
        EXPECT_EQ(Words(res->body), c.lines) << c.name << ": " << res->body;
    }
}

// The orientation tag read from where each format keeps it; none, or one out of range, is upright.
TEST(PictureOrientation, ReadFromJpegAndPng) {
    // A 20-byte JPEG made of SOI and a 16-byte JFIF APP0, then EOI, with no image data; this is
    // enough to find an orientation tag.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) + "\xFF\xD9";
    for (int o = 1; o <= 8; ++o) EXPECT_EQ(PictureOrientation(WithOrientation(jpeg, o)), o) << o;
    EXPECT_EQ(PictureOrientation(jpeg), 1);
    // Values 9 and 0 are out of range, and like a missing tag they read as 1.
    EXPECT_EQ(PictureOrientation(WithOrientation(jpeg, 9)), 1);
    EXPECT_EQ(PictureOrientation(WithOrientation(jpeg, 0)), 1);
    // After SOI (2), APP0 (18), the APP1 marker and length (4) and "Exif\0\0" (6), the TIFF block
    // starts at byte 30 and is 26 bytes long.
    const std::string exif = WithOrientation(jpeg, 6).substr(30, 26);  // the TIFF block
    std::string png = Png(1, 1, 0, 1, {0});
    // An eXIf chunk holding the same TIFF block, with its CRC field left as zero bytes.
    const std::string chunk = Be32(static_cast<uint32_t>(exif.size())) + "eXIf" + exif + Be32(0);
    // The PNG signature is 8 bytes, and IHDR takes 4 + 4 + 13 + 4 = 25 more, so the chunk goes
    // right after IHDR.
    png.insert(8 + 25, chunk);  // after IHDR
    EXPECT_EQ(PictureOrientation(png), 6);
    EXPECT_EQ(PictureOrientation(Png(1, 1, 0, 1, {0})), 1);
    // A bare SOI and an empty string both read as upright.
    EXPECT_EQ(PictureOrientation("\xFF\xD8"), 1);
    EXPECT_EQ(PictureOrientation(""), 1);
}

}  // namespace
}  // namespace ql::localsvc::testing
