// The picture view's commands on real widgets (offscreen): the keys' actions, the title, the saved
// PNG files, the clipboard and the zoom. The keys as a user presses them are in the end-to-end test.
#include "app/ui/picture_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "tests/support/qt_app.h"

namespace ql {
namespace {

QImage Filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

PictureView::Contents SomeContents(const QString& folder, QSize size = QSize(300, 200)) {
    PictureView::Contents c;
    c.original = Filled(size, Qt::red);
    c.translated = Filled(size, Qt::blue);
    c.text = QStringLiteral("Delete this file?\nYes\tNo");
    c.saveFolder = folder;
    c.saveStem = QStringLiteral("123456");
    return c;
}

// The window's action bound to the key.
QAction* ActionFor(QWidget& w, const QKeySequence& key) {
    for (QAction* a : w.actions())
        if (a->shortcuts().contains(key)) return a;
    return nullptr;
}

class PictureViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        qltest::TestApp();
        ASSERT_TRUE(dir_.isValid());
    }
    QTemporaryDir dir_;
};

TEST_F(PictureViewTest, SpaceTogglesBetweenTranslationAndOriginal) {
    PictureView view(SomeContents(dir_.path()));
    EXPECT_TRUE(view.ShowingTranslation());
    EXPECT_EQ(view.ShownImage().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(view.Title().startsWith(QString::fromUtf8(kPictureViewTitle)));
    EXPECT_TRUE(view.Title().contains(QStringLiteral("译文")));
    QAction* space = ActionFor(view, QKeySequence(Qt::Key_Space));
    ASSERT_NE(space, nullptr);
    space->trigger();
    EXPECT_FALSE(view.ShowingTranslation());
    EXPECT_EQ(view.ShownImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(view.Title().contains(QStringLiteral("原图")));
    space->trigger();
    EXPECT_TRUE(view.ShowingTranslation());
}

// Ctrl+S writes the translated picture beside earlier ones, never over them, whichever is shown.
TEST_F(PictureViewTest, SaveWritesNewPngFiles) {
    const QString folder = dir_.path() + QStringLiteral("/Desktop");  // made when missing
    PictureView view(SomeContents(folder));
    QAction* save = ActionFor(view, QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_NE(save, nullptr);
    save->trigger();
    view.ToggleOriginal();  // the original shown: the translation is still what is saved
    const NewFile second = view.SavePicture();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(second.path)), folder + QStringLiteral("/123456 (2).png"));
    EXPECT_TRUE(view.Title().contains(QStringLiteral("已保存到 ") + folder + QStringLiteral("/123456 (2).png")));
    for (const QString& name : {QStringLiteral("123456.png"), QStringLiteral("123456 (2).png")}) {
        const QImage back(folder + QLatin1Char('/') + name);
        ASSERT_FALSE(back.isNull()) << name.toStdString();
        EXPECT_EQ(back.size(), QSize(300, 200));
        EXPECT_EQ(back.pixelColor(10, 10), QColor(Qt::blue));
    }
}

TEST_F(PictureViewTest, SaveFailureIsSaidInTheTitle) {
    // A folder that cannot be made: a file stands where its parent should be.
    const QString file = dir_.path() + QStringLiteral("/not-a-folder");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    PictureView view(SomeContents(file + QStringLiteral("/Desktop")));
    const NewFile saved = view.SavePicture();
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(view.Title().contains(QStringLiteral("保存失败"))) << view.Title().toStdString();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"not-a-folder"});
}

TEST_F(PictureViewTest, CopiesThePictureAndTheText) {
    PictureView view(SomeContents(dir_.path()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    QAction* copyText = ActionFor(view, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QAction* copyPicture = ActionFor(view, QKeySequence(Qt::CTRL | Qt::Key_C));
    ASSERT_NE(copyText, nullptr);
    ASSERT_NE(copyPicture, nullptr);
    ASSERT_NE(copyText, copyPicture);
    copyText->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Delete this file?\nYes\tNo"));
    copyPicture->trigger();
    const QImage copied = clipboard->image();
    EXPECT_EQ(copied.size(), QSize(300, 200));
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(Qt::blue));
}

// Without a translation the original is shown and copied, and the title says why.
TEST_F(PictureViewTest, FailureShowsTheOriginalAndSaysWhy) {
    PictureView::Contents c = SomeContents(dir_.path());
    c.translated = QImage();
    c.text.clear();
    c.failure = QStringLiteral("translation service at http://127.0.0.1:1/api/trans/vip/translate: cannot reach it");
    PictureView view(c);
    EXPECT_FALSE(view.ShowingTranslation());
    EXPECT_TRUE(view.Title().contains(QStringLiteral("翻译失败：translation service at http://127.0.0.1:1")));
    view.ToggleOriginal();
    EXPECT_FALSE(view.ShowingTranslation());
    EXPECT_EQ(view.ShownImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(view.CopyText());
    EXPECT_TRUE(view.Title().contains(QStringLiteral("没有译文可复制")));
}

// A picture larger than the screen opens fitted; 1 shows it at 100 %, F fits it again, + and - zoom.
TEST_F(PictureViewTest, ZoomFitsAndShowsActualSize) {
    PictureView view(SomeContents(dir_.path(), QSize(4000, 3000)));
    view.show();
    EXPECT_TRUE(view.Fitted());
    EXPECT_LT(view.Zoom(), 1.0);
    EXPECT_GT(view.Zoom(), 0.05);
    ActionFor(view, QKeySequence(Qt::Key_1))->trigger();
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.0);
    EXPECT_TRUE(view.Title().contains(QStringLiteral("100%")));
    // 100 %: a pixel of the picture on a pixel of the screen, whatever the desktop's scale.
    const QWidget* canvas = view.findChild<QWidget*>(QStringLiteral("PictureCanvas"));
    ASSERT_NE(canvas, nullptr);
    const QSizeF shown = QSizeF(canvas->size()) * canvas->devicePixelRatioF();
    EXPECT_NEAR(shown.width(), 4000, 1.0);
    EXPECT_NEAR(shown.height(), 3000, 1.0);
    ActionFor(view, QKeySequence(Qt::Key_Plus))->trigger();
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.25);
    ActionFor(view, QKeySequence(Qt::Key_Minus))->trigger();
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.0);
    ActionFor(view, QKeySequence(Qt::Key_F))->trigger();
    EXPECT_TRUE(view.Fitted());
    EXPECT_LT(view.Zoom(), 1.0);

    PictureView small(SomeContents(dir_.path(), QSize(200, 100)));
    small.show();
    EXPECT_FALSE(small.Fitted());
    EXPECT_DOUBLE_EQ(small.Zoom(), 1.0);
}

}  // namespace
}  // namespace ql
