// A translated picture read back by our own OCR, through the real local services: pictures drawn with
// known blocks on different backgrounds (a white panel, a grey page, a gradient, a blue button with white
// text, a table) are recognised, translated block by block and drawn over; the drawn picture is recognised
// again. Each block's area must read as its translation, none of the source language may be left
// readable, and every pixel outside the areas drawn must be as it was. Both directions.
#include "app/ui/picture_translation_ui.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

#include "app/qt_dialogs.h"
#include "graphics/fonts.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "state/random.h"
#include "tests/support/local_services.h"
#include "tests/support/qt_app.h"
#include "web/char_classes.h"

namespace ql {
namespace {

Bytes Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.toStdString());
}

class Drawing {
public:
    explicit Drawing(QSize size) : image(size, QImage::Format_RGB32) {
        image.fill(QColor(236, 236, 236));  // a grey page
    }
    void Fill(const QRect& r, const QBrush& brush) { QPainter(&image).fillRect(r, brush); }
    void Write(const QString& text, int x, int top, int pixels, const QColor& colour) {
        QPainter p(&image);
        QFont font(YaheiFamily());
        font.setPixelSize(pixels);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(x, top + QFontMetrics(font).ascent(), text);
    }
    // A table of rows x columns cells with grey borders, each cell's text at its left.
    void Table(int x, int y, int cellWidth, int cellHeight, const std::vector<std::vector<QString>>& rows) {
        QPainter p(&image);
        p.fillRect(x, y, cellWidth * int(rows[0].size()), cellHeight * int(rows.size()), Qt::white);
        p.setPen(QColor(150, 150, 150));
        for (size_t r = 0; r <= rows.size(); ++r)
            p.drawLine(x, y + int(r) * cellHeight, x + cellWidth * int(rows[0].size()), y + int(r) * cellHeight);
        for (size_t c = 0; c <= rows[0].size(); ++c)
            p.drawLine(x + int(c) * cellWidth, y, x + int(c) * cellWidth, y + cellHeight * int(rows.size()));
        p.end();
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                Write(rows[r][c], x + int(c) * cellWidth + 12, y + int(r) * cellHeight + 10, 20, Qt::black);
    }
    QImage image;
};

// Lowercase letters, digits and Han characters; everything else (spaces, punctuation) left out.
std::u32string Letters(const QString& s) {
    std::u32string out;
    for (const char32_t c : s.toLower().toUcs4())
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || IsHan(c)) out += c;
    return out;
}

size_t EditDistance(const std::u32string& a, const std::u32string& b) {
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

class PictureTranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qltest::TestApp();
        InstallFontSubstitutions();
        services_ = new qltest::LocalServices();
    }
    static void TearDownTestSuite() {
        delete services_;
        services_ = nullptr;
    }

    static ServiceConfig Config() {
        ServiceConfig c = ServiceConfigFromEnvironment();
        c.OcrServiceBase = c.ImageHostBase = c.TranslateServiceBase = Text(services_->base());
        c.TranslateEngine = Text();
        return c;
    }

    static Recognition Read(const QImage& image) {
        const ServiceConfig config = Config();
        const ServiceResult<Text> token = FetchAccessToken(config);
        EXPECT_TRUE(token.ok());
        if (!token.ok()) return {};
        const ServiceResult<Recognition> r =
            Recognize(config, token.value(), Picture::FromBytes(Png(image)), NewUploadId());
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : DescribeFailure(r.failure()));
        return r.ok() ? r.value() : Recognition{};
    }

    // The whole round: recognised, translated, drawn, read again; the checks of every picture.
    void RoundTrip(const QImage& picture, TranslateDirection expected, size_t expectedAreas) {
        const Recognition first = Read(picture);
        ASSERT_FALSE(first.lines.empty());
        const ServiceResult<PictureTranslation> translation = TranslatePicture(Config(), first);
        ASSERT_TRUE(translation.ok()) << DescribeFailure(translation.failure());
        const PictureTranslation& t = translation.value();
        EXPECT_EQ(t.direction, expected);
        EXPECT_EQ(t.areas.size(), expectedAreas);
        const PictureTranslationResult drawn = DrawPictureTranslation(picture, translation);
        ASSERT_FALSE(drawn.translated.isNull());
        ASSERT_EQ(drawn.translated.size(), picture.size());
        ASSERT_EQ(drawn.areas.size(), t.areas.size());

        // Outside the areas drawn, every pixel is the original's.
        const QImage before = picture.convertToFormat(QImage::Format_RGB32);
        int changedOutside = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                if (std::any_of(drawn.areas.begin(), drawn.areas.end(),
                                [&](const DrawnArea& a) { return a.rect.contains(x, y); }))
                    continue;
                changedOutside += before.pixel(x, y) != drawn.translated.pixel(x, y);
            }
        EXPECT_EQ(changedOutside, 0);

        // Read again: no line of the source language is left, and each area reads as its translation.
        const Recognition second = Read(drawn.translated);
        ASSERT_FALSE(second.lines.empty());
        size_t wrongTotal = 0, lengthTotal = 0;
        for (const RecognizedLine& line : second.lines) {
            const QString text = ToQString(line.text);
            for (const char32_t c : text.toUcs4())
                EXPECT_FALSE(expected == ZhToEn && IsHan(c)) << "Chinese left: " << text.toStdString();
            if (expected == EnToZh) {
                // Latin letters may remain only inside what the translation itself left in Latin.
                bool latinInTranslations = false;
                for (const auto& tr : t.translations)
                    if (tr && ToQString(*tr).contains(text.trimmed(), Qt::CaseInsensitive)) latinInTranslations = true;
                int letters = 0;
                for (const QChar c : text) letters += c.isLetter() && c.unicode() < 0x80;
                EXPECT_TRUE(letters < 3 || latinInTranslations) << "English left: " << text.toStdString();
            }
        }
        for (size_t i = 0; i < t.areas.size(); ++i) {
            if (!t.translations[i]) continue;
            const QRect area = drawn.areas[i].rect;
            QString read;
            for (const RecognizedLine& line : second.lines) {
                if (!line.box) continue;
                const QPoint centre(line.box->left + line.box->width / 2, line.box->top + line.box->height / 2);
                if (area.adjusted(-2, -2, 2, 2).contains(centre)) read += ToQString(line.text) + QLatin1Char(' ');
            }
            const std::u32string want = Letters(ToQString(*t.translations[i])), got = Letters(read);
            const size_t wrong = EditDistance(want, got);
            wrongTotal += wrong;
            lengthTotal += want.size();
            std::printf("area %zu: %s -> \"%s\" read \"%s\" (%zu of %zu wrong, size %d)\n", i,
                        ToQString(t.areas[i].source).toStdString().c_str(),
                        ToQString(*t.translations[i]).toStdString().c_str(), read.trimmed().toStdString().c_str(),
                        wrong, want.size(), drawn.areas[i].pixelSize);
            EXPECT_LE(wrong * 10, want.size() * 3) << "area " << i << " reads too far from its translation";
        }
        std::printf("characters read wrong: %zu of %zu\n", wrongTotal, lengthTotal);
        EXPECT_LE(wrongTotal * 10, lengthTotal * 2);
    }

    static qltest::LocalServices* services_;
};

qltest::LocalServices* PictureTranslationTest::services_ = nullptr;

TEST_F(PictureTranslationTest, ChineseBlocksReadBackInEnglish) {
    ASSERT_TRUE(services_->running());
    Drawing d(QSize(900, 480));
    d.Fill(QRect(30, 20, 420, 150), Qt::white);  // a white panel: a title and a paragraph
    d.Write(QStringLiteral("系统设置"), 50, 36, 24, Qt::black);
    d.Write(QStringLiteral("请选择您需要的语言和主题，保存后"), 50, 84, 20, QColor(60, 60, 60));
    d.Write(QStringLiteral("立即生效。"), 50, 112, 20, QColor(60, 60, 60));
    d.Write(QStringLiteral("网络连接已断开"), 50, 200, 22, QColor(30, 30, 30));  // on the grey page
    d.Fill(QRect(520, 30, 220, 50), QColor(22, 119, 255));                       // a blue button
    d.Write(QStringLiteral("保存设置"), 586, 42, 22, Qt::white);                 // in the middle
    QLinearGradient g(500, 0, 880, 0);                                           // a gradient banner
    g.setColorAt(0, QColor(190, 220, 250));
    g.setColorAt(1, QColor(250, 250, 255));
    d.Fill(QRect(500, 120, 380, 90), g);
    d.Write(QStringLiteral("欢迎使用本软件"), 530, 150, 24, QColor(20, 40, 90));
    d.Table(30, 270, 200, 50,
            {{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("价格")},
             {QStringLiteral("苹果"), QStringLiteral("香蕉"), QStringLiteral("橙子")},
             {QStringLiteral("文件"), QStringLiteral("编辑"), QStringLiteral("帮助")}});
    // The title, the paragraph, the page's line, the button, the banner, nine cells.
    RoundTrip(d.image, ZhToEn, 14);
}

TEST_F(PictureTranslationTest, EnglishBlocksReadBackInChinese) {
    ASSERT_TRUE(services_->running());
    Drawing d(QSize(900, 480));
    d.Fill(QRect(30, 20, 420, 150), Qt::white);
    d.Write(QStringLiteral("Settings"), 50, 36, 24, Qt::black);
    d.Write(QStringLiteral("Please choose your language and"), 50, 84, 20, QColor(60, 60, 60));
    d.Write(QStringLiteral("theme."), 50, 112, 20, QColor(60, 60, 60));
    d.Write(QStringLiteral("The network is down"), 50, 200, 22, QColor(30, 30, 30));
    d.Fill(QRect(520, 30, 220, 50), QColor(22, 119, 255));
    d.Write(QStringLiteral("Save"), 607, 42, 22, Qt::white);
    QLinearGradient g(500, 0, 880, 0);
    g.setColorAt(0, QColor(190, 220, 250));
    g.setColorAt(1, QColor(250, 250, 255));
    d.Fill(QRect(500, 120, 380, 90), g);
    d.Write(QStringLiteral("Welcome"), 530, 150, 24, QColor(20, 40, 90));
    d.Table(30, 270, 200, 50,
            {{QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("Price")},
             {QStringLiteral("Apple"), QStringLiteral("Banana"), QStringLiteral("Orange")},
             {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Help")}});
    RoundTrip(d.image, EnToZh, 14);
}

}  // namespace
}  // namespace ql
