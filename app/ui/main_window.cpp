#include "app/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/qt_dialogs.h"
#include "app/ui/fonts.h"
#include "resources/resources.h"
#include "services/main_controls.h"

namespace ql {

QString TextToControl(const Text& text) {
    QString s = ToQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

Text TextFromControl(const QString& s) {
    QString t = s;
    t.replace(QChar(0x2029), QChar('\n'));  // paragraph separators of a selection
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\n'), QStringLiteral("\r\n"));
    return FromQString(t);
}

// The window's controls as showing a recognition's or a translation's value uses them, on the window
// thread. They may outlive their MainWindow: calls made after the window went away do nothing (reads give
// the empty text).
class WindowControls : public MainControls {
public:
    void Attach(MainWindow* w) { window_ = w; }
    void Detach(MainWindow* w) {
        if (window_ == w) window_ = nullptr;
    }

    Text ResultText() override { return window_ ? window_->ResultText() : Text(); }
    void SetResultText(const Text& t) override {
        if (window_) window_->SetResultText(t);
    }
    void AppendResultText(const Text& t) override {
        if (window_) window_->AppendResultText(t);
    }
    void SetBusyLabelText(const Text& t) override {
        if (window_) window_->SetBusyLabelText(t);
    }
    void SetBusyPictureVisible(bool v) override {
        if (window_) window_->SetBusyPictureVisible(v);
    }
    void SetBusyLabelVisible(bool v) override {
        if (window_) window_->SetBusyLabelVisible(v);
    }
    void SetResultNote(const std::string& utf8) override {
        if (window_) window_->SetResultNote(QString::fromStdString(utf8));
    }
    void ShowTranslation(const Text& source, const std::vector<Text>& pieces) override {
        if (window_) window_->ShowTranslation(source, pieces);
    }

private:
    MainWindow* window_ = nullptr;
};

namespace {

// Plays the busy animation exactly while its picture box shows, however it is shown or hidden.
class MovieWhileShown : public QObject {
public:
    MovieWhileShown(QMovie* movie, QObject* parent) : QObject(parent), movie_(movie) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            movie_->start();
        else if (event->type() == QEvent::Hide)
            movie_->stop();
        return QObject::eventFilter(watched, event);
    }

private:
    QMovie* movie_;
};

// The result box, with room at its top for the note: the viewport (and so the text) starts below it.
class ResultBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    void SetTopMargin(int height) { setViewportMargins(0, height, 0, 0); }
};

QPalette WhiteBackground(QPalette p, const QColor& text) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::Text, text);
    }
    return p;
}

}  // namespace

Text MainWindow::ImageFileDialogFilter() { return "图片文件（*.jpg;*.jpeg;*.png;*.bmp）|*.jpg;*.jpeg;*.png;*.bmp"_t; }

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    InitResources();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("青岚识文"));
    // Opens at the classic size; larger, the result box takes the room (a translated table's rows).
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    resize(kClientWidth, kClientHeight);
    setFont(PixelFont(YaheiFamily(), 12));

    workAreaGroup_ = new QGroupBox(QStringLiteral("操作区"), this);
    workAreaGroup_->setObjectName(QStringLiteral("WorkAreaGroup"));

    imagePathEdit_ = new QLineEdit(QStringLiteral("<------请选择图片------>"), workAreaGroup_);
    imagePathEdit_->setObjectName(QStringLiteral("ImagePathEdit"));
    imagePathEdit_->setReadOnly(true);
    imagePathEdit_->setFont(PixelFont(Gb2312Family(), 16));
    imagePathEdit_->setPalette(WhiteBackground(imagePathEdit_->palette(), Qt::black));
    imagePathEdit_->setCursorPosition(0);

    selectImageButton_ = new QPushButton(QStringLiteral("选择图片"), workAreaGroup_);
    selectImageButton_->setObjectName(QStringLiteral("SelectImageButton"));

    resultEdit_ = new ResultBox(workAreaGroup_);
    resultEdit_->setObjectName(QStringLiteral("ResultEdit"));
    resultEdit_->setReadOnly(true);
    // read-only, yet the caret can be placed and text selected and copied
    resultEdit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    resultEdit_->setFrameShape(QFrame::Box);
    resultEdit_->setLineWidth(1);
    resultEdit_->setFont(PixelFont(YaheiFamily(), 19));
    resultEdit_->setPalette(WhiteBackground(resultEdit_->palette(), QColor(255, 0, 0)));

    resultNote_ = new QLabel(resultEdit_);
    resultNote_->setObjectName(QStringLiteral("ResultNote"));
    resultNote_->setTextFormat(Qt::PlainText);
    resultNote_->setWordWrap(true);
    resultNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultNote_->setFont(PixelFont(YaheiFamily(), 12));
    resultNote_->setStyleSheet(QStringLiteral(
        "QLabel { color: #7a2418; background: #fdf0ed; border-bottom: 1px solid #e8c4bc; padding: 3px 4px; }"));
    resultNote_->hide();

    busyMovie_ = new QMovie(QString::fromLatin1(kBusyAnimationPath), QByteArray(), this);
    busyMovie_->setCacheMode(QMovie::CacheAll);
    busyPicture_ = new QLabel(workAreaGroup_);
    busyPicture_->setObjectName(QStringLiteral("BusyPicture"));
    busyPicture_->setAttribute(Qt::WA_TranslucentBackground);
    busyPicture_->setMovie(busyMovie_);
    busyPicture_->hide();
    busyPicture_->installEventFilter(new MovieWhileShown(busyMovie_, busyPicture_));

    busyLabel_ = new QLabel(QStringLiteral("正在进行识别……"), workAreaGroup_);
    busyLabel_->setObjectName(QStringLiteral("BusyLabel"));
    busyLabel_->setAttribute(Qt::WA_TranslucentBackground);
    busyLabel_->setAutoFillBackground(false);
    busyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    busyLabel_->hide();
    // above the result box they cover
    busyPicture_->raise();
    busyLabel_->raise();

    // The row below the work area belongs to the window itself.
    hotkeyCheck_ = new QCheckBox(QStringLiteral("启用快捷键截图"), this);
    hotkeyCheck_->setObjectName(QStringLiteral("HotkeyCheck"));
    hotkeyCheck_->setChecked(false);
    // seven characters and the box must fit into 104 pixels
    hotkeyCheck_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));

    saveResultButton_ = new QPushButton(QStringLiteral("保存结果"), this);
    saveResultButton_->setObjectName(QStringLiteral("SaveResultButton"));

    aboutButton_ = new QPushButton(QStringLiteral("关于软件"), this);
    aboutButton_->setObjectName(QStringLiteral("AboutButton"));

    checkUpdateButton_ = new QPushButton(QStringLiteral("检查新版本"), this);
    checkUpdateButton_->setObjectName(QStringLiteral("CheckUpdateButton"));

    hotkeyTimer_ = new QTimer(this);
    hotkeyTimer_->setObjectName(QStringLiteral("HotkeyTimer"));
    hotkeyTimer_->setTimerType(Qt::CoarseTimer);
    hotkeyTimer_->setInterval(kHotkeyPeriodMs);
    hotkeyTimer_->start();

    advancedMenu_ = new QMenu(QStringLiteral("高级菜单"), this);
    advancedMenu_->setObjectName(QStringLiteral("AdvancedMenu"));
    // Shown only when the menu is opened on a web address; what it opens is its tool tip.
    openLinkItem_ = advancedMenu_->addAction(QStringLiteral("打开链接"));
    openLinkItem_->setVisible(false);
    advancedMenu_->setToolTipsVisible(true);
    chineseToEnglishItem_ = advancedMenu_->addAction(QStringLiteral("汉-->英"));
    englishToChineseItem_ = advancedMenu_->addAction(QStringLiteral("英-->汉"));
    copyAllItem_ = advancedMenu_->addAction(QStringLiteral("复制全文"));
    showOriginalItem_ = advancedMenu_->addAction(QStringLiteral("显示原文"));
    showOriginalItem_->setEnabled(false);
    translatePictureItem_ = advancedMenu_->addAction(QStringLiteral("译图"));
    translatePictureItem_->setEnabled(false);

    controls_ = std::make_shared<WindowControls>();
    controls_->Attach(this);
    LayOut(size());
}

void MainWindow::LayOut(const QSize& client) {
    // What the window has beyond (or below) its opening size: the path box and the result box take the
    // width, the result box the height; the button beside the path box stays at the right, the row of
    // buttons at the bottom (its buttons at the right, the check box at the left), the busy indicator in
    // the middle of the result box.
    const int dw = client.width() - kClientWidth;
    const int dh = client.height() - kClientHeight;  // below 0 down to the least height
    workAreaGroup_->setGeometry(1, 1, 309 + dw, 475 + dh);
    imagePathEdit_->setGeometry(6, 21, 220 + dw, 24);
    selectImageButton_->setGeometry(231 + dw, 21, 72, 24);
    resultEdit_->setGeometry(6, 49, 297 + dw, 419 + dh);
    busyPicture_->setGeometry(7, 239 + dh / 2, 64, 64);
    busyLabel_->setGeometry(68, 239 + dh / 2, 232 + dw, 64);
    hotkeyCheck_->setGeometry(0, 482 + dh, 104, 24);
    saveResultButton_->setGeometry(104 + dw, 482 + dh, 65, 24);
    aboutButton_->setGeometry(168 + dw, 482 + dh, 65, 24);
    checkUpdateButton_->setGeometry(232 + dw, 482 + dh, 78, 24);
    PlaceResultNote();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut(event->size());
}

MainWindow::~MainWindow() { controls_->Detach(this); }

std::shared_ptr<MainControls> MainWindow::Controls() const { return controls_; }

Text MainWindow::ImagePathText() const { return TextFromControl(imagePathEdit_->text()); }

void MainWindow::SetImagePathText(const Text& text) {
    imagePathEdit_->setText(TextToControl(text));
    imagePathEdit_->setCursorPosition(0);
}

std::filesystem::path MainWindow::ImageFilePath() const {
    const QString shown = imagePathEdit_->text();
    if (!shownPath_.empty() && shown == shownPathText_) return shownPath_;
    const QByteArray bytes = QFile::encodeName(shown);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void MainWindow::SetImageFilePath(const std::filesystem::path& path) {
    shownPath_ = path;
    shownPathText_ = QFile::decodeName(QByteArray::fromStdString(path.native()));
    imagePathEdit_->setText(shownPathText_);
    shownPathText_ = imagePathEdit_->text();  // as the box keeps it
}

Text MainWindow::ResultText() const { return TextFromControl(resultEdit_->toPlainText()); }

namespace {

void AppendTo(QPlainTextEdit* edit, const Text& text) {
    QTextCursor c(edit->document());
    c.movePosition(QTextCursor::End);
    c.insertText(TextToControl(text));
}

}  // namespace

void MainWindow::SetResultText(const Text& text) {
    ForgetOriginal();
    resultEdit_->setPlainText(TextToControl(text));
}

void MainWindow::AppendResultText(const Text& text) {
    ForgetOriginal();
    AppendTo(resultEdit_, text);
}

void MainWindow::ShowTranslation(const Text& source, const std::vector<Text>& pieces) {
    if (!hasOriginal_) originalText_ = source;
    hasOriginal_ = true;
    showOriginalItem_->setEnabled(true);
    resultEdit_->setPlainText(QString());
    for (const Text& piece : pieces) AppendTo(resultEdit_, piece);
}

void MainWindow::ShowOriginalText() {
    if (!hasOriginal_) return;
    const Text original = originalText_;
    SetResultText(original);
}

void MainWindow::ForgetOriginal() {
    hasOriginal_ = false;
    originalText_ = Text();
    showOriginalItem_->setEnabled(false);
}

void MainWindow::SetResultNote(const QString& note) {
    // Also on standard error, for a program started from a terminal.
    if (!note.isEmpty()) std::fprintf(stderr, "qinglan: %s\n", note.toUtf8().constData());
    resultNote_->setText(note);
    resultNote_->setToolTip(note);
    PlaceResultNote();
}

QString MainWindow::ResultNote() const { return resultNote_->text(); }

void MainWindow::PlaceResultNote() {
    auto* box = static_cast<ResultBox*>(resultEdit_);
    if (resultNote_->text().isEmpty()) {
        resultNote_->hide();
        box->SetTopMargin(0);
        return;
    }
    // Across the text area, left of the scroll bar; as high as its lines need, at most half the box.
    const int frame = box->frameWidth();
    const int bar = box->verticalScrollBar()->sizeHint().width();
    const int width = std::max(1, box->width() - 2 * frame - bar);
    const int height = std::min(resultNote_->heightForWidth(width), box->height() / 2);
    resultNote_->setGeometry(frame, frame, width, height);
    box->SetTopMargin(height);
    resultNote_->show();
    resultNote_->raise();
}

void MainWindow::SetBusyLabelText(const Text& text) { busyLabel_->setText(TextToControl(text)); }

void MainWindow::SetBusyPictureVisible(bool visible) { busyPicture_->setVisible(visible); }

void MainWindow::SetBusyLabelVisible(bool visible) { busyLabel_->setVisible(visible); }

}  // namespace ql
