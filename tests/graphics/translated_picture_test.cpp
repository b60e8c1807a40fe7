#include "graphics/translated_picture.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "graphics/fonts.h"
#include "tests/support/qt_app.h"

namespace ql {
namespace {

// A line of text drawn at (x, y) in the UI font; its box as an OCR service gives it (a little room
// around the ink).
QRect DrawLine(QImage& image, const QString& text, int x, int y, int pixels, const QColor& ink) {
    QFont f(YaheiFamily());
    f.setPixelSize(pixels);
    QPainter p(&image);
    p.setFont(f);
    p.setPen(ink);
    const QFontMetrics m(f);
    p.drawText(x, y + m.ascent(), text);
    return QRect(x - 2, y - 1, m.horizontalAdvance(text) + 4, m.height() + 2);
}

// Every pixel outside the rects is the original's.
int ChangedOutside(const QImage& before, const QImage& after, const std::vector<QRect>& rects) {
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            bool inside = false;
            for (const QRect& r : rects) inside = inside || r.contains(x, y);
            if (!inside && before.pixel(x, y) != after.pixel(x, y)) ++changed;
        }
    return changed;
}

// Pixels of the rect within `tolerance` (largest channel difference) of the colour.
int PixelsNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                 std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

class TranslatedPictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qltest::TestApp();
        InstallFontSubstitutions();
    }
};

// One block on each kind of background: the fill is the background's own, the text takes the block's
// ink, and nothing outside the blocks changes.
TEST_F(TranslatedPictureTest, EachBlockTakesItsBackgroundAndInk) {
    struct Case {
        const char* name;
        QColor background;
        QColor ink;
        QColor expectedInk;  // the ink drawn, or the contrasting one where the ink does not stand out
    };
    const Case cases[] = {
        {"white panel, black text", QColor(255, 255, 255), QColor(0, 0, 0), QColor(0, 0, 0)},
        {"grey page, dark red text", QColor(236, 236, 236), QColor(150, 20, 20), QColor(150, 20, 20)},
        {"blue button, white text", QColor(22, 119, 255), QColor(255, 255, 255), QColor(255, 255, 255)},
        {"faint grey on grey", QColor(200, 200, 200), QColor(180, 180, 180), QColor(24, 24, 24)},
        {"dark theme, light grey text", QColor(30, 30, 30), QColor(200, 200, 200), QColor(200, 200, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(400, 160, QImage::Format_RGB32);
        image.fill(QColor(250, 240, 200));  // the window around the panel
        QPainter(&image).fillRect(QRect(40, 30, 320, 100), c.background);
        const QRect line = DrawLine(image, QStringLiteral("确认删除这个文件吗"), 70, 60, 24, c.ink);
        const TranslatedPicture t = DrawTranslatedPicture(image, {{{line}, QStringLiteral("Delete this file?")}});
        ASSERT_EQ(t.areas.size(), 1u);
        const DrawnArea& d = t.areas[0];
        EXPECT_TRUE(d.rect.contains(line) && QRect(40, 30, 320, 100).contains(d.rect));
        EXPECT_FALSE(d.smooth);
        EXPECT_EQ(d.background, c.background);
        EXPECT_LE(std::abs(d.ink.red() - c.expectedInk.red()) + std::abs(d.ink.green() - c.expectedInk.green()) +
                      std::abs(d.ink.blue() - c.expectedInk.blue()),
                  12)
            << d.ink.name().toStdString();
        EXPECT_TRUE(d.fits);
        EXPECT_EQ(ChangedOutside(image, t.image, {d.rect}), 0);
        // The area is now the background and the new text: the background fills most of it, and the text
        // is there in its colour.
        const int area = d.rect.width() * d.rect.height();
        EXPECT_GT(PixelsNear(t.image, d.rect, c.background, 0), area / 2);
        EXPECT_GT(PixelsNear(t.image, d.rect, d.ink, 40), 30);
    }
}

// A gradient behind a block is continued across it, not covered with one flat colour.
TEST_F(TranslatedPictureTest, GradientBackgroundGetsASmoothFill) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "top to bottom" : "left to right");
        QImage image(500, 200, QImage::Format_RGB32);
        QLinearGradient g(0, 0, vertical ? 0 : 500, vertical ? 200 : 0);
        g.setColorAt(0, QColor(40, 90, 200));
        g.setColorAt(1, QColor(200, 230, 255));
        QPainter(&image).fillRect(image.rect(), g);
        const QRect line = DrawLine(image, QStringLiteral("欢迎使用本软件"), 100, 80, 28, Qt::black);
        const TranslatedPicture t = DrawTranslatedPicture(image, {{{line}, QStringLiteral("Welcome")}});
        const DrawnArea& d = t.areas[0];
        EXPECT_TRUE(d.smooth);
        EXPECT_EQ(ChangedOutside(image, t.image, {d.rect}), 0);
        // Along the fill's edges it meets the gradient just outside: no visible seam.
        int worst = 0;
        for (int x = d.rect.left(); x <= d.rect.right(); ++x)
            for (const auto& [inY, outY] :
                 {std::pair{d.rect.top(), d.rect.top() - 1}, std::pair{d.rect.bottom(), d.rect.bottom() + 1}}) {
                const QColor a = t.image.pixelColor(x, inY), b = image.pixelColor(x, outY);
                // Where the new text's ink touches the edge it is not the fill.
                if (a.red() < 100 && a.green() < 100) continue;
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 8);
    }
}

// A block the engine left untranslated stays as it was; the margin of a block never reaches into a
// neighbour's lines; a table's cells each keep to their own.
TEST_F(TranslatedPictureTest, AreasKeepToThemselves) {
    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setPen(QColor(120, 120, 120));
        for (int x : {20, 200, 400, 580}) p.drawLine(x, 20, x, 180);
        for (int y : {20, 70, 120, 180}) p.drawLine(20, y, 580, y);
    }
    const QRect a = DrawLine(image, QStringLiteral("名称"), 30, 32, 22, Qt::black);
    const QRect b = DrawLine(image, QStringLiteral("数量"), 210, 32, 22, Qt::black);
    const QRect c = DrawLine(image, QStringLiteral("单价"), 410, 32, 22, Qt::black);
    const QRect d = DrawLine(image, QStringLiteral("苹果"), 30, 82, 22, Qt::black);
    const std::vector<TranslatedArea> areas = {
        {{a}, QStringLiteral("Name")},
        {{b}, QStringLiteral("Quantity")},
        {{c}, QStringLiteral(" ")},  // blank: as none
        {{d}, QStringLiteral("Apples, red and green, from the orchard on the hill")},
    };
    const TranslatedPicture t = DrawTranslatedPicture(image, areas);
    ASSERT_EQ(t.areas.size(), 4u);
    EXPECT_TRUE(t.areas[2].rect.isEmpty());
    std::vector<QRect> rects;
    for (const DrawnArea& drawn : t.areas) rects.push_back(drawn.rect);
    EXPECT_EQ(ChangedOutside(image, t.image, rects), 0);
    // The cell borders stay: each area keeps inside its cell, also one that takes room to its right.
    const QRect cells[] = {QRect(QPoint(21, 21), QPoint(199, 69)), QRect(QPoint(201, 21), QPoint(399, 69)), QRect(),
                           QRect(QPoint(21, 71), QPoint(199, 119))};
    for (int i : {0, 1, 3}) EXPECT_TRUE(cells[i].contains(t.areas[i].rect)) << i;
    EXPECT_GT(t.areas[3].rect.width(), d.width());
    // The long text shrinks below the size of the short ones to stay inside its cell.
    EXPECT_LT(t.areas[3].pixelSize, t.areas[0].pixelSize);
    EXPECT_GE(t.areas[3].pixelSize, 6);
}

// A paragraph's lines are one area: its translation is wrapped inside the lines' box, at a size no
// larger than the original's even when it is short.
TEST_F(TranslatedPictureTest, ParagraphWrapsInsideItsBox) {
    QImage image(700, 200, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    const QRect l1 = DrawLine(image, QStringLiteral("今天天气很好，我们一起去公园散步，然后"), 40, 40, 20, Qt::black);
    const QRect l2 = DrawLine(image, QStringLiteral("在湖边的咖啡馆喝一杯咖啡。"), 40, 70, 20, Qt::black);
    const QString longer = QStringLiteral(
        "The weather is very good today, we go to the park together for a walk, and then drink a cup of coffee "
        "in the cafe by the lake.");
    const TranslatedPicture wrapped = DrawTranslatedPicture(image, {{{l1, l2}, longer}});
    const DrawnArea& w = wrapped.areas[0];
    EXPECT_TRUE(w.fits);
    EXPECT_EQ(ChangedOutside(image, wrapped.image, {w.rect}), 0);
    // Ink on both lines' rows: one paragraph wrapped over them.
    const QRect box = l1 | l2;
    EXPECT_GT(PixelsNear(wrapped.image, QRect(box.left(), l1.top(), box.width(), l1.height()), Qt::black, 60), 20);
    EXPECT_GT(PixelsNear(wrapped.image, QRect(box.left(), l2.top(), box.width(), l2.height()), Qt::black, 60), 20);

    const TranslatedPicture shortOne = DrawTranslatedPicture(image, {{{l1, l2}, QStringLiteral("Good weather.")}});
    // The original's size is estimated from its ink: within a tenth or so.
    EXPECT_LE(shortOne.areas[0].pixelSize, 23);
    EXPECT_GE(shortOne.areas[0].pixelSize, w.pixelSize);
}

// Pictures of other formats are drawn on as 32-bit pictures of the same pixels; areas at the picture's
// edges (no ring on that side) and over the whole picture still get their background.
TEST_F(TranslatedPictureTest, EdgesAndFormats) {
    QImage image(300, 60, QImage::Format_RGB888);
    image.fill(QColor(10, 60, 30));
    const QRect whole = DrawLine(image, QStringLiteral("保存"), 0, 0, 40, Qt::white) | QRect(0, 0, 300, 60);
    const TranslatedPicture t = DrawTranslatedPicture(image, {{{whole}, QStringLiteral("Save")}});
    EXPECT_EQ(t.image.size(), image.size());
    EXPECT_EQ(t.areas[0].rect, image.rect());
    EXPECT_EQ(t.areas[0].background, QColor(10, 60, 30));
    EXPECT_EQ(t.areas[0].ink, QColor(255, 255, 255));

    // A label at the right edge whose translation takes room up to the picture's edge, and no further.
    QImage strip(300, 40, QImage::Format_RGB32);
    strip.fill(Qt::white);
    const QRect label = DrawLine(strip, QStringLiteral("设置"), 200, 8, 20, Qt::black);
    const TranslatedPicture edge =
        DrawTranslatedPicture(strip, {{{label}, QStringLiteral("Preferences and settings")}});
    EXPECT_GT(edge.areas[0].rect.width(), label.width());
    EXPECT_TRUE(strip.rect().contains(edge.areas[0].rect));
    EXPECT_EQ(ChangedOutside(strip, edge.image, {edge.areas[0].rect}), 0);

    EXPECT_TRUE(DrawTranslatedPicture(QImage(), {{{QRect(0, 0, 5, 5)}, QStringLiteral("x")}}).image.isNull());
    // No lines, lines outside the picture, no translation: nothing to draw.
    const TranslatedPicture none = DrawTranslatedPicture(
        image, {{{}, QStringLiteral("x")}, {{QRect(400, 400, 10, 10)}, QStringLiteral("y")}, {{whole}, std::nullopt}});
    for (const DrawnArea& a : none.areas) EXPECT_TRUE(a.rect.isEmpty());
    EXPECT_EQ(none.image.convertToFormat(QImage::Format_RGB888), image);
}

// The bounding box of the pixels of the rect that differ from the colour by more than a third.
QRect InkBox(const QImage& image, const QRect& rect, const QColor& background) {
    QRect box;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                          std::abs(c.blue() - background.blue())}) > 85)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// A button's label stays in the middle of the button; a long message in a tight chat bubble takes the
// bubble's room above and below its line, and never leaves the bubble.
TEST_F(TranslatedPictureTest, ButtonsAndBubbles) {
    QImage image(640, 200, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    const QRect button(40, 30, 200, 44), bubble(300, 40, 240, 44);
    {
        QPainter p(&image);
        p.fillRect(button, QColor(22, 119, 255));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(bubble, 8, 8);
    }
    QFont f(YaheiFamily());
    f.setPixelSize(20);
    const int labelWidth = QFontMetrics(f).horizontalAdvance(QStringLiteral("确定删除"));
    const QRect label =
        DrawLine(image, QStringLiteral("确定删除"), button.center().x() - labelWidth / 2, 41, 20, Qt::white);
    const QRect message = DrawLine(image, QStringLiteral("明天见"), 312, 52, 16, Qt::black);
    const TranslatedPicture t = DrawTranslatedPicture(
        image, {{{label}, QStringLiteral("OK")}, {{message}, QStringLiteral("See you tomorrow at the station exit")}});
    const QRect ok = InkBox(t.image, button, QColor(22, 119, 255));
    ASSERT_FALSE(ok.isEmpty());
    EXPECT_LE(std::abs(ok.center().x() - button.center().x()), 2);
    EXPECT_TRUE(button.contains(t.areas[0].rect));

    const DrawnArea& m = t.areas[1];
    EXPECT_GT(m.rect.height(), message.height());
    EXPECT_TRUE(bubble.adjusted(2, 2, -2, -2).contains(m.rect))
        << m.rect.x() << "," << m.rect.y() << " " << m.rect.width() << "x" << m.rect.height();
    EXPECT_GE(m.pixelSize, 10);
    std::vector<QRect> rects;
    for (const DrawnArea& a : t.areas) rects.push_back(a.rect);
    EXPECT_EQ(ChangedOutside(image, t.image, rects), 0);
}

TEST(ContrastRatio, KnownValues) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(22, 119, 255), Qt::white), ContrastRatio(Qt::white, QColor(22, 119, 255)), 1e-9);
}

}  // namespace
}  // namespace ql
