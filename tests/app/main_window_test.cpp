// The real MainWindow on the offscreen platform: controls, texts, fonts, colours, the busy animation,
// the controls' cross-thread interface and the start-up order.
#include "app/ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "app/startup.h"
#include "app/ui/fonts.h"
#include "resources/resources.h"
#include "services/main_controls.h"
#include "state/app_state.h"
#include "tests/app/shell_gui_util.h"

using namespace ql;

namespace {

// RunProgram receives this argument count and vector in the start-up test. The count of 1 covers
// only the program name, and the vector ends with a null pointer as C argv does. The name is a
// mutable char array rather than a literal so it can sit in a char* array without casting away
// const.
int g_argc = 1;
char g_arg0[] = "main_window_test";
char* g_argv[] = {g_arg0, nullptr};

using test::SpinUntil;
using test::TheApp;

// Visits every pixel row by row and counts those the predicate accepts. For example, a 64 x 64
// frame that is fully opaque gives 4096, and an empty image gives 0. It is a plain function
// pointer, so only capture-free lambdas can be passed, as every caller here does.
int CountPixels(const QImage& img, bool (*pred)(QRgb)) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(img.pixel(x, y))) ++n;
    return n;
}

}  // namespace

// SetUp runs before each test so that the shared application object exists before any widget is
// built, since Qt widgets need one.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { TheApp(); }
};

// The client size is compared with the window's own constants, while the outer size constants are
// pinned to literal numbers.
TEST_F(MainWindowTest, EveryControlOfTheLayout) {
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("青岚识文"));
    EXPECT_EQ(w.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    EXPECT_EQ(MainWindow::kOuterWidth, 317);
    EXPECT_EQ(MainWindow::kOuterHeight, 537);

    QGroupBox* group = w.WorkAreaGroup();
    // One expected control. isKind is computed when the table is built, so a control of the wrong
    // class fails under its own name instead of crashing the loop. The geometry is relative to the
    // given parent.
    struct Row {
        const char* name;
        QWidget* widget;
        bool isKind;
        QWidget* parent;
        QRect geometry;
        QString text;
    };
    // Picks the caption by trying casts in turn: line edit, any button (QCheckBox and QPushButton
    // both pass as QAbstractButton), label, group title, plain text. Any other kind reads as an
    // empty string.
    auto text = [](QWidget* wd) -> QString {
        if (auto* e = qobject_cast<QLineEdit*>(wd)) return e->text();
        if (auto* b = qobject_cast<QAbstractButton*>(wd)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(wd)) return l->text();
        if (auto* g = qobject_cast<QGroupBox*>(wd)) return g->title();
        if (auto* p = qobject_cast<QPlainTextEdit*>(wd)) return p->toPlainText();
        return {};
    };
    const std::vector<Row> rows = {
        {"WorkAreaGroup", group, qobject_cast<QGroupBox*>(group) != nullptr, &w, {1, 1, 309, 475}, "操作区"},
        {"ImagePathEdit",
         w.ImagePathEdit(),
         qobject_cast<QLineEdit*>(w.ImagePathEdit()) != nullptr,
         group,
         {6, 21, 220, 24},
         "<------请选择图片------>"},
        {"SelectImageButton",
         w.SelectImageButton(),
         qobject_cast<QPushButton*>(w.SelectImageButton()) != nullptr,
         group,
         {231, 21, 72, 24},
         "选择图片"},
        {"ResultEdit",
         w.ResultEdit(),
         qobject_cast<QPlainTextEdit*>(w.ResultEdit()) != nullptr,
         group,
         {6, 49, 297, 419},
         ""},
        {"BusyPicture",
         w.BusyPicture(),
         qobject_cast<QLabel*>(w.BusyPicture()) != nullptr,
         group,
         {7, 239, 64, 64},
         ""},
        {"BusyLabel",
         w.BusyLabel(),
         qobject_cast<QLabel*>(w.BusyLabel()) != nullptr,
         group,
         {68, 239, 232, 64},
         "正在进行识别……"},
        {"HotkeyCheck",
         w.HotkeyCheck(),
         qobject_cast<QCheckBox*>(w.HotkeyCheck()) != nullptr,
         &w,
         {0, 482, 104, 24},
         "启用快捷键截图"},
        {"SaveResultButton",
         w.SaveResultButton(),
         qobject_cast<QPushButton*>(w.SaveResultButton()) != nullptr,
         &w,
         {104, 482, 65, 24},
         "保存结果"},
        {"AboutButton",
         w.AboutButton(),
         qobject_cast<QPushButton*>(w.AboutButton()) != nullptr,
         &w,
         {168, 482, 65, 24},
         "关于软件"},
        {"CheckUpdateButton",
         w.CheckUpdateButton(),
         qobject_cast<QPushButton*>(w.CheckUpdateButton()) != nullptr,
         &w,
         {232, 482, 78, 24},
         "检查新版本"},
    };
    // The ASSERT ends the test at the first missing control, before it is dereferenced. The
    // EXPECTs after it collect every other mismatch, each tagged with the control's name.
    for (const auto& r : rows) {
        ASSERT_NE(r.widget, nullptr) << r.name;
        EXPECT_TRUE(r.isKind) << r.name;
        EXPECT_EQ(r.widget->objectName(), QString::fromLatin1(r.name));
        EXPECT_EQ(r.widget->parentWidget(), r.parent) << r.name;
        EXPECT_EQ(r.widget->geometry(), r.geometry) << r.name;
        EXPECT_EQ(text(r.widget), r.text) << r.name;
        // every control lies inside its parent
        EXPECT_TRUE(r.parent->rect().contains(r.widget->geometry())) << r.name;
    }

    // At construction the busy pair is hidden and the hotkey box unchecked, yet the hotkey timer
    // is already running at 100 ms.
    EXPECT_TRUE(w.BusyPicture()->isHidden());
    EXPECT_TRUE(w.BusyLabel()->isHidden());
    EXPECT_FALSE(w.HotkeyCheck()->isChecked());
    EXPECT_TRUE(w.HotkeyTimer()->isActive());
    EXPECT_EQ(w.HotkeyTimer()->interval(), 100);

    EXPECT_EQ(w.AdvancedMenu()->title(), QStringLiteral("高级菜单"));
    const QList<QAction*> items = w.AdvancedMenu()->actions();
    // Asserted rather than expected, so a shorter menu stops the test before items[0] to items[5]
    // are indexed.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), QStringLiteral("打开链接"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("汉-->英"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("英-->汉"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("复制全文"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("显示原文"));
    EXPECT_EQ(items[5]->text(), QStringLiteral("译图"));
    EXPECT_EQ(items[0], w.OpenLinkItem());
    EXPECT_FALSE(w.OpenLinkItem()->isVisible()) << "only on a web address";
    EXPECT_EQ(items[1], w.ChineseToEnglishItem());
    EXPECT_EQ(items[2], w.EnglishToChineseItem());
    EXPECT_EQ(items[3], w.CopyAllItem());
    EXPECT_EQ(items[4], w.ShowOriginalItem());
    EXPECT_EQ(items[5], w.TranslatePictureItem());
    EXPECT_FALSE(w.ShowOriginalItem()->isEnabled()) << "no translation to undo yet";
    EXPECT_FALSE(w.TranslatePictureItem()->isEnabled()) << "no recognised picture yet";
    EXPECT_TRUE(w.ResultNoteLabel()->isHidden());

    // The filter has the form "description|patterns", with the same pattern list inside the
    // brackets and after the bar. It is compared as the Text's byte string.
    EXPECT_EQ(MainWindow::ImageFileDialogFilter().str(),
              "图片文件（*.jpg;*.jpeg;*.png;*.bmp）|*.jpg;*.jpeg;*.png;*.bmp");
}

TEST_F(MainWindowTest, EditBoxesAreReadOnlyButSelectable) {
    MainWindow w;
    EXPECT_TRUE(w.ImagePathEdit()->isReadOnly());
    EXPECT_TRUE(w.ResultEdit()->isReadOnly());
    EXPECT_TRUE(w.ResultEdit()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(w.ResultEdit()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Read-only is not enough on its own: editing must be off while mouse and keyboard selection
    // stay on.
    EXPECT_FALSE(w.ResultEdit()->textInteractionFlags() & Qt::TextEditable);
    EXPECT_EQ(w.ResultEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MainWindowTest, FontsAndColours) {
    MainWindow w;
    const QFont pathFont = w.ImagePathEdit()->font();
    EXPECT_EQ(pathFont.pixelSize(), 16);
    // The path font family is compared with whatever Gb2312Family() returns, not with a fixed
    // name.
    EXPECT_EQ(pathFont.family(), Gb2312Family());
    const QFont resultFont = w.ResultEdit()->font();
    EXPECT_EQ(resultFont.family(), QStringLiteral("微软雅黑"));  // asked for by name
    EXPECT_EQ(resultFont.pixelSize(), 19);
    EXPECT_EQ(w.ResultEdit()->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(w.ResultEdit()->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.ImagePathEdit()->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(w.ImagePathEdit()->palette().color(QPalette::Base), QColor(Qt::white));

    // The substitution puts an installed CJK font behind both names: every caption has its glyphs.
    const QString captions = QStringLiteral(
        "青岚识文操作区请选择图片正在进行识别启用快捷键截图保存结果关于软件检查新版本高级菜单汉英复制全文");
    // inFont is checked per character for the result font, the path font and the button font. A
    // failure names the family actually resolved, via QFontInfo, and the code point in hex.
    for (const QFont& f : {resultFont, pathFont, w.SelectImageButton()->font()}) {
        const QFontMetrics m(f);
        for (QChar c : captions)
            EXPECT_TRUE(m.inFont(c)) << QFontInfo(f).family().toStdString() << " lacks U+" << std::hex
                                     << static_cast<int>(c.unicode());
    }
}

TEST_F(MainWindowTest, ResultTextIsDrawnRedAndCaptionsAsGlyphs) {
    MainWindow w;
    // The _t suffix builds a Text, and the \r\n break must appear as a line break in the control.
    w.SetResultText("识别结果\r\n第二行"_t);
    w.show();
    const QImage img = w.ResultEdit()->grab().toImage();
    // Only strongly red pixels count (red above 200, green and blue below 80), so anti-aliased
    // edges blended toward the white base are left out. More than 50 means the text really was
    // drawn in red.
    EXPECT_GT(CountPixels(img, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; }), 50);

    // A caption drawn in its font differs from the same number of missing-glyph boxes: compare the
    // button with its real caption against one whose caption is private-use characters (boxes).
    QPushButton real(QStringLiteral("选择图片"));
    // Four copies of the first private-use code point, the same length as the four-character
    // caption. Both buttons get the same font and the 72 x 24 size of the real control, so only
    // the glyphs can make the grabs differ.
    QPushButton boxes(QString(4, QChar(0xE000)));
    for (QPushButton* b : {&real, &boxes}) {
        b->setFont(w.SelectImageButton()->font());
        b->resize(72, 24);
    }
    const QImage a = real.grab().toImage();
    const QImage b = boxes.grab().toImage();
    EXPECT_NE(a, b);
    auto dark = [](QRgb p) { return qGray(p) < 100; };
    // Dark means a grey level below 100 on the light button face.
    EXPECT_GT(CountPixels(a, dark), 20);  // something was drawn
}

TEST_F(MainWindowTest, BusyAnimationIsOurs) {
    MainWindow w;
    QMovie* m = w.BusyMovie();
    // Asserted first, because frameCount and the frame images mean nothing for an invalid movie.
    ASSERT_TRUE(m->isValid());
    EXPECT_EQ(m->frameCount(), 20);
    ASSERT_TRUE(m->jumpToFrame(0));
    EXPECT_EQ(m->currentImage().size(), QSize(64, 64));
    // the file itself: 20 frames of 64 x 64, each shown 90 ms
    QImageReader reader(QString::fromLatin1(kBusyAnimationPath));
    EXPECT_EQ(reader.imageCount(), 20);
    EXPECT_EQ(reader.loopCount(), -1);  // for ever
    std::vector<QImage> frames;
    // Reads exactly 20 frames, checking each one's size and the delay the reader reports after it.
    // The error string is printed if a read fails.
    for (int i = 0; i < 20; ++i) {
        QImage f = reader.read();
        ASSERT_FALSE(f.isNull()) << i << " " << reader.errorString().toStdString();
        EXPECT_EQ(f.size(), QSize(64, 64)) << i;
        EXPECT_EQ(reader.nextImageDelay(), 90) << i;
        // Converting every frame to ARGB32 makes the equality and alpha checks below independent
        // of how the file stores its frames.
        frames.push_back(f.convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_NE(frames[0], frames[5]);  // it moves
    // transparent corners, opaque dots
    EXPECT_EQ(qAlpha(frames[0].pixel(0, 0)), 0);
    // More than 200 fully opaque pixels out of 4096.
    EXPECT_GT(CountPixels(frames[0], [](QRgb p) { return qAlpha(p) == 255; }), 200);

    w.show();
    // The window is shown but the picture is still hidden, so the movie must not run.
    EXPECT_NE(m->state(), QMovie::Running);  // hidden at start: not playing
    w.SetBusyPictureVisible(true);
    w.SetBusyLabelVisible(true);
    EXPECT_FALSE(w.BusyPicture()->isHidden());
    EXPECT_FALSE(w.BusyLabel()->isHidden());
    EXPECT_EQ(m->state(), QMovie::Running);
    w.SetBusyPictureVisible(false);
    EXPECT_NE(m->state(), QMovie::Running);
    // Showing the label directly, without the setter, also starts the movie. Playback must
    // therefore follow the label's own visibility, not only calls to SetBusyPictureVisible.
    w.BusyPicture()->show();  // shown through the accessor: it plays too
    EXPECT_EQ(m->state(), QMovie::Running);
}

TEST_F(MainWindowTest, TextsCrossTheControlEdgeWhole) {
    MainWindow w;
    w.SetResultText("甲\r\n乙"_t);
    // The control holds \n where the Text has \r\n. ResultText converts back, so "甲\r\n乙"
    // round-trips unchanged.
    EXPECT_EQ(w.ResultEdit()->toPlainText(), QStringLiteral("甲\n乙"));
    EXPECT_EQ(w.ResultText(), "甲\r\n乙"_t);
    w.AppendResultText("丙\r\n"_t);
    // A full selection must not make the next append replace the text.
    w.ResultEdit()->selectAll();  // the append goes to the end whatever is selected
    w.AppendResultText("丁"_t);
    // Appends join with no separator: "甲\r\n乙" + "丙\r\n" + "丁".
    EXPECT_EQ(w.ResultText(), "甲\r\n乙丙\r\n丁"_t);
    w.SetImagePathText("/tmp/图片.png"_t);
    EXPECT_EQ(w.ImagePathText(), "/tmp/图片.png"_t);
    EXPECT_EQ(w.ImagePathEdit()->text(), QStringLiteral("/tmp/图片.png"));
    // Every character, also those GBK has no place for, both ways.
    w.SetResultText("Straße ½ 한 😀 𠀀 e\xCC\x81\r\n"_t);
    // This covers code points outside the BMP and a combining accent kept as a separate code point
    // after "e".
    EXPECT_EQ(w.ResultEdit()->toPlainText(), QString::fromUtf8("Straße ½ 한 😀 𠀀 e\xCC\x81\n"));
    EXPECT_EQ(w.ResultText(), "Straße ½ 한 😀 𠀀 e\xCC\x81\r\n"_t);
}

// The controls as showing a value uses them, on the window thread: every call lands, in order.
TEST_F(MainWindowTest, TheControlsShowWhatTheyAreGiven) {
    MainWindow w;
    // The window hands out a shared pointer. The raw pointer below is only used while this one
    // keeps the object alive.
    const std::shared_ptr<MainControls> controls = w.Controls();
    ASSERT_NE(controls, nullptr);
    MainControls* c = controls.get();
    c->SetBusyPictureVisible(true);
    c->SetBusyLabelVisible(true);
    // Starts from an empty Text, then 50 appends build "0,1,…,49,", which must read back in order
    // through the same interface.
    c->SetResultText(Text());
    for (int i = 0; i < 50; ++i) c->AppendResultText(Text(std::to_string(i) + ","));
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(c->ResultText().str(), expected);
    // The window is never shown, so visibility is judged relative to the window rather than with
    // isVisible().
    EXPECT_TRUE(w.BusyPicture()->isVisibleTo(&w));
    c->SetBusyLabelText("完成"_t);
    c->SetBusyPictureVisible(false);
    c->SetBusyLabelVisible(false);
    EXPECT_EQ(w.ResultText().str(), expected);
    EXPECT_EQ(w.BusyLabel()->text(), QStringLiteral("完成"));
    EXPECT_TRUE(w.BusyPicture()->isHidden());
    EXPECT_TRUE(w.BusyLabel()->isHidden());
}

TEST_F(MainWindowTest, TheNoteIsBesideTheTextNeverInIt) {
    MainWindow w;
    w.show();
    w.SetResultText("第一行\r\n第二行"_t);
    // The viewport geometry before any note is recorded, to compare with it while the note is
    // shown and after it is removed.
    const QRect textArea = w.ResultEdit()->viewport()->geometry();
    const QString failure = QString::fromUtf8(
        "识别失败：image host at http://127.0.0.1:1/uploadheadimg.php: the upload failed: cannot reach it "
        "(Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server) \U0001F600");
    w.SetResultNote(failure);
    QLabel* note = w.ResultNoteLabel();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(w.ResultNote(), failure);
    EXPECT_EQ(w.ResultText(), "第一行\r\n第二行"_t);
    const QRect below = w.ResultEdit()->viewport()->geometry();
    EXPECT_GE(below.top(), note->geometry().bottom()) << "the text starts below the note";
    // The note takes room only from the top: the text area keeps its bottom edge.
    EXPECT_EQ(below.bottom(), textArea.bottom());
    EXPECT_GT(note->height(), note->fontMetrics().height()) << "a long line wraps";
    EXPECT_TRUE(w.ResultEdit()->geometry().contains(note->mapTo(&w, QPoint(0, 0))));
    // An empty note hides the label and gives the viewport back its full original geometry.
    w.SetResultNote(QString());
    EXPECT_TRUE(note->isHidden());
    EXPECT_EQ(w.ResultEdit()->viewport()->geometry(), textArea);
}

// The window opens at its classic size and can be made larger (not below a least size): the result box
// and the path box take the room, the button beside the path box stays at the right edge, the row of
// buttons at the bottom (the check box at the left, the buttons at the right), the busy indicator in
// the middle of the result box, the note across the result box.
TEST_F(MainWindowTest, ResizedTheResultBoxGrowsAndTheControlsKeepToTheirEdges) {
    MainWindow w;
    w.show();
    // show() may take effect later on the platform, so the test waits until the window reports
    // itself visible.
    ASSERT_TRUE(SpinUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(w.size(), QSize(311, 508));
    EXPECT_EQ(w.minimumSize(), QSize(MainWindow::kMinClientWidth, MainWindow::kMinClientHeight));
    // Together with the maximum checks, this confirms the window is resizable both below and above
    // its opening size.
    EXPECT_LT(w.minimumHeight(), 508);
    EXPECT_GT(w.maximumWidth(), 1920);
    EXPECT_GT(w.maximumHeight(), 1080);
    w.SetResultNote(QStringLiteral("识别失败：a note across the box"));
    struct Case {
        QSize asked, got;
    };
    // Each case pairs the size asked for with the size expected. Asking 200 x 100 is expected to
    // end at 311 x 300, the least size. The last case returns to the opening size to check the
    // layout comes back exactly.
    const Case cases[] = {
        {{311, 508}, {311, 508}}, {{900, 508}, {900, 508}}, {{311, 800}, {311, 800}}, {{1200, 900}, {1200, 900}},
        {{311, 300}, {311, 300}}, {{200, 100}, {311, 300}}, {{311, 508}, {311, 508}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.width()) + "x" + std::to_string(c.asked.height()));
        w.resize(c.asked);
        // The test waits until both the window and the result box have taken the new size. The box
        // width is the window width minus 14 (311 − 297).
        ASSERT_TRUE(SpinUntil([&] { return w.size() == c.got && w.ResultEdit()->width() == c.got.width() - 14; }));
        // The growth over the opening size. For example, 900 x 508 gives dw = 589 and dh = 0, so
        // the path box becomes 809 wide and the button moves to x = 820.
        const int dw = c.got.width() - 311, dh = c.got.height() - 508;
        const QPoint group = w.WorkAreaGroup()->pos();
        EXPECT_EQ(w.WorkAreaGroup()->geometry(), QRect(1, 1, 309 + dw, 475 + dh));
        EXPECT_EQ(w.ImagePathEdit()->geometry(), QRect(6, 21, 220 + dw, 24));
        EXPECT_EQ(w.SelectImageButton()->geometry(), QRect(231 + dw, 21, 72, 24));
        EXPECT_EQ(w.ResultEdit()->geometry(), QRect(6, 49, 297 + dw, 419 + dh));
        // The result box's rectangle, moved from group coordinates into window coordinates by
        // adding the group's position.
        const QRect result = w.ResultEdit()->geometry().translated(group);
        // At 311 x 508 the button spans x 232..309, which is 311 − 2. Its bottom is 482 + 24 − 1 =
        // 505, which is 508 − 3.
        EXPECT_EQ(w.CheckUpdateButton()->geometry().right(), w.width() - 2) << "the buttons at the right";
        EXPECT_EQ(w.CheckUpdateButton()->geometry().bottom(), w.height() - 3) << "the row at the bottom";
        EXPECT_EQ(w.HotkeyCheck()->geometry(), QRect(0, w.height() - 26, 104, 24));
        // At the opening width these offsets give x = 104 and x = 168, the same places as in the
        // layout test.
        EXPECT_EQ(w.SaveResultButton()->geometry(), QRect(w.width() - 207, w.height() - 26, 65, 24));
        EXPECT_EQ(w.AboutButton()->geometry(), QRect(w.width() - 143, w.height() - 26, 65, 24));
        EXPECT_GT(w.HotkeyCheck()->geometry().top(), result.bottom());
        // the busy indicator inside the result box, at the middle of its height
        const QRect busy = w.BusyPicture()->geometry().translated(group);
        EXPECT_TRUE(result.contains(busy));
        // The picture's vertical centre may be at most 14 pixels from the result box's centre.
        EXPECT_LE(std::abs(busy.center().y() - result.center().y()), 14);
        EXPECT_TRUE(result.contains(w.BusyLabel()->geometry().translated(group)));
        // the note across the text area
        EXPECT_EQ(w.ResultNoteLabel()->width(), w.ResultEdit()->viewport()->width());
    }
}

// A translation keeps the text it was made from until another result comes; "显示原文" brings it back.
TEST_F(MainWindowTest, TheTextATranslationReplacedCanBeShownAgain) {
    MainWindow w;
    w.SetResultText("你好。"_t);
    EXPECT_FALSE(w.ShowOriginalItem()->isEnabled());
    // The translation is given in pieces that are joined into the shown text. The source passed in
    // is kept as the text to return to.
    w.ShowTranslation("你好。"_t, {"Hello.\r\n"_t});
    EXPECT_EQ(w.ResultText(), "Hello.\r\n"_t);
    EXPECT_TRUE(w.ShowOriginalItem()->isEnabled());
    // Translated again (the translation's translation): the first text stays the original.
    w.ShowTranslation("Hello.\r\n"_t, {"你好"_t, "。"_t});
    EXPECT_EQ(w.ResultText(), "你好。"_t);
    w.ShowOriginalText();
    EXPECT_EQ(w.ResultText(), "你好。"_t);
    // Going back to the original uses up the kept text, so the item is disabled again.
    EXPECT_FALSE(w.ShowOriginalItem()->isEnabled());
    // A recognition's result replaces the translation: nothing to go back to.
    w.ShowTranslation("甲"_t, {"A"_t});
    // Setting a new result discards the kept original, so ShowOriginalText afterwards leaves "乙"
    // in place.
    w.SetResultText(Text());
    w.AppendResultText("乙"_t);
    EXPECT_FALSE(w.ShowOriginalItem()->isEnabled());
    w.ShowOriginalText();
    EXPECT_EQ(w.ResultText(), "乙"_t);
}

TEST_F(MainWindowTest, CallsAfterTheWindowIsGoneDoNothing) {
    std::shared_ptr<MainControls> c;
    {
        MainWindow w;
        // The controls object outlives the window that made it.
        c = w.Controls();
    }
    ASSERT_NE(c, nullptr);
    c->SetResultText("x");
    // After the window is destroyed, a set is ignored and a read gives an empty Text.
    EXPECT_TRUE(c->ResultText().empty());
}

TEST_F(MainWindowTest, StartUpRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    // Records the drawing-layer token as the program state holds it when the window is created.
    uintptr_t tokenAtCreation = 0;
    // Declared before RunProgram so it is still alive while the event loop runs.
    QWidget other;
    bool guardFired = false;
    StartupHooks hooks;
    hooks.CreateOverlayObjects = [&] { steps.push_back("overlay"); };
    hooks.LocateSkinLibrary = [&] {
        steps.push_back("skin");
        App().SkinLibraryPath.set("/x/VELTO.dll");
    };
    hooks.StartDrawingLayer = [&] {
        steps.push_back("drawing");
        // The token returned here must be stored in the state before the window is created, as the
        // later check for 7 shows.
        return uintptr_t{7};
    };
    hooks.MainWindowCreated = [&](MainWindow& w) {
        steps.push_back("created");
        tokenAtCreation = App().GdiplusToken.get();
        EXPECT_FALSE(w.isVisible());  // before the window shows and the loop runs
    };
    hooks.BeforeEventLoop = [&](MainWindow& w) {
        steps.push_back("loop");
        // Another top-level window stays open: closing MainWindow still ends the loop.
        other.show();
        // A zero-delay timer closes the window as soon as the event loop starts.
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        // bound against a loop that would not end (not a timing check)
        QTimer::singleShot(20000, &w, [&] {
            guardFired = true;
            QCoreApplication::exit(0);
        });
    };
    // Resetting the token to 0 makes the first run start the drawing layer.
    App().GdiplusToken.set(0);
    EXPECT_EQ(RunProgram(g_argc, g_argv, hooks), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"overlay", "skin", "drawing", "created", "loop"}));
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(tokenAtCreation, 7u);
    EXPECT_FALSE(RunDirectory().empty());

    // The drawing layer starts once: a second run keeps the token.
    steps.clear();
    EXPECT_EQ(RunProgram(g_argc, g_argv, hooks), 0);
    // The second run keeps the stored token 7, so the drawing step is skipped while every other
    // step runs in the same order.
    EXPECT_EQ(steps, (std::vector<std::string>{"overlay", "skin", "created", "loop"}));
}
