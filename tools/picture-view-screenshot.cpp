// Writes a picture of the picture view beside the original it translated: picture_view_screenshot OUT.png
// [PICTURE]. Without a picture it draws a settings dialog in Chinese. The picture is recognised and
// translated through the local services (bin/qinglan-local-services, started for the run), drawn over,
// shown in a real PictureView and taken from the X server (run by tools/screenshot-picture-view.sh under
// Xvfb).
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

#include "app/ui/fonts.h"
#include "app/ui/picture_translation_ui.h"
#include "app/ui/picture_view.h"
#include "services/picture_translation.h"
#include "services/recognition.h"
#include "state/random.h"
#include "tests/support/local_services.h"

namespace {

// Pumps events for 500 ms, at most 20 ms per pass, so the shown view has been laid out and painted
// before it is grabbed.
void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// top is the top of the text line; adding the font's ascent turns it into the baseline that
// drawText expects.
void Write(QPainter& p, const QString& text, int x, int top, int pixels, const QColor& colour) {
    QFont font(ql::YaheiFamily());
    font.setPixelSize(pixels);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(x, top + QFontMetrics(font).ascent(), text);
}

// A settings dialog: a title bar, labels, a text box, check boxes, a note on a tinted panel, two buttons.
QImage Dialog() {
    QImage image(560, 360, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient title(0, 0, 560, 0);
    title.setColorAt(0, QColor(36, 92, 196));
    title.setColorAt(1, QColor(92, 148, 232));
    p.fillRect(QRect(0, 0, 560, 40), title);
    Write(p, QStringLiteral("下载设置"), 16, 10, 18, Qt::white);
    Write(p, QStringLiteral("保存位置："), 24, 64, 15, QColor(40, 40, 40));
    p.setPen(QColor(190, 190, 190));
    p.setBrush(Qt::white);
    p.drawRect(QRect(110, 58, 420, 30));
    Write(p, QStringLiteral("/home/lan/下载"), 118, 64, 15, QColor(60, 60, 60));
    // Two check boxes sit 34 px apart, the first filled blue as ticked and the second empty; their
    // labels are at tops 108 and 142 beside them.
    for (int i = 0; i < 2; ++i) {
        p.setPen(QColor(120, 120, 120));
        p.setBrush(i == 0 ? QColor(22, 119, 255) : Qt::white);
        p.drawRoundedRect(QRect(26, 112 + i * 34, 14, 14), 3, 3);
    }
    Write(p, QStringLiteral("下载完成后自动打开文件"), 50, 108, 15, QColor(40, 40, 40));
    Write(p, QStringLiteral("同时下载的任务数不超过三个"), 50, 142, 15, QColor(40, 40, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 214));
    p.drawRoundedRect(QRect(24, 184, 512, 76), 6, 6);
    Write(p, QStringLiteral("提示：更改保存位置后，正在进行的下载任务"), 40, 196, 15, QColor(140, 90, 0));
    Write(p, QStringLiteral("仍会保存到原来的文件夹。"), 40, 224, 15, QColor(140, 90, 0));
    p.setBrush(QColor(22, 119, 255));
    p.drawRoundedRect(QRect(330, 300, 96, 36), 4, 4);
    p.setBrush(Qt::white);
    p.setPen(QColor(190, 190, 190));
    p.drawRoundedRect(QRect(440, 300, 96, 36), 4, 4);
    Write(p, QStringLiteral("确定"), 363, 308, 15, Qt::white);
    Write(p, QStringLiteral("取消"), 473, 308, 15, QColor(40, 40, 40));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes one or two arguments after the program name; anything else prints the usage and exits
    // 2.
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: picture_view_screenshot OUT.png [PICTURE]\n");
        return 2;
    }
    QApplication app(argc, argv);
    ql::InstallFontSubstitutions();
    // Without a picture argument the drawn dialog is used; a path that fails to load gives a null
    // image and exit 1.
    const QImage picture = argc == 3 ? QImage(QString::fromLocal8Bit(argv[2])) : Dialog();
    if (picture.isNull()) {
        std::fprintf(stderr, "picture_view_screenshot: cannot read %s\n", argv[2]);
        return 1;
    }
    qltest::LocalServices services;
    if (!services.running()) {
        std::fprintf(stderr, "picture_view_screenshot: the local services did not start\n");
        return 1;
    }
    ql::ServiceConfig config = ql::ServiceConfigFromEnvironment();
    // All three service bases point at the local services, so recognition, image hosting and
    // translation go there; the other settings come from the environment.
    config.OcrServiceBase = config.ImageHostBase = config.TranslateServiceBase = ql::Text(services.base());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded as PNG in memory; these bytes are what Recognize uploads.
    picture.save(&buffer, "PNG");
    // The steps depend on each other: the token is fetched first, recognition uses it, and
    // translation uses the recognition. Any failure prints its description and exits 1.
    const ql::ServiceResult<ql::Text> token = ql::FetchAccessToken(config);
    if (!token.ok()) {
        std::fprintf(stderr, "picture_view_screenshot: %s\n", ql::DescribeFailure(token.failure()).c_str());
        return 1;
    }
    const ql::ServiceResult<ql::Recognition> recognised =
        ql::Recognize(config, token.value(), ql::Picture::FromBytes(ql::Bytes(png.toStdString())), ql::NewUploadId());
    if (!recognised.ok()) {
        std::fprintf(stderr, "picture_view_screenshot: %s\n", ql::DescribeFailure(recognised.failure()).c_str());
        return 1;
    }
    const ql::PictureTranslationResult drawn =
        ql::DrawPictureTranslation(picture, ql::TranslatePicture(config, recognised.value()));
    // An empty failure text means translating and drawing succeeded.
    if (!drawn.failure.isEmpty()) {
        std::fprintf(stderr, "picture_view_screenshot: %s\n", qPrintable(drawn.failure));
        return 1;
    }
    ql::PictureView::Contents contents;
    contents.original = picture;
    contents.translated = drawn.translated;
    contents.text = drawn.text;
    // Saves made from the view go to the temporary folder under the stem "shot".
    contents.saveFolder = QDir::tempPath();
    contents.saveStem = QStringLiteral("shot");
    ql::PictureView view(contents);
    // The view lives on the stack, so it must not be deleted on close as well.
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    view.move(40, 40);
    view.show();
    Settle();
    QPixmap shot;
    // Grabbing from the screen records what the X server shows. When that grab is null or differs
    // from the view's size, the widget's own rendering is used instead.
    if (QScreen* screen = view.screen()) shot = screen->grabWindow(view.winId());
    if (shot.isNull() || shot.size() != view.size()) shot = view.grab();

    // The original on the left, the view on the right, on a light page.
    const int gap = 24;
    // Width is the picture plus the shot plus three gaps (left, between, right). Height is the
    // taller of the two plus two gaps and 24 px for the captions. For example, a 560x360 dialog
    // and a 700x500 shot give a 1332x572 page.
    QImage page(picture.width() + shot.width() + 3 * gap, std::max(picture.height(), shot.height()) + 2 * gap + 24,
                QImage::Format_RGB32);
    page.fill(QColor(255, 255, 255));
    QPainter p(&page);
    Write(p, QStringLiteral("原图"), gap, 8, 14, QColor(90, 90, 90));
    Write(p, QStringLiteral("译图（空格切换原图/译文）"), 2 * gap + picture.width(), 8, 14, QColor(90, 90, 90));
    // Both images start at gap + 14, below the captions written at top 8.
    p.drawImage(gap, gap + 14, picture);
    p.drawPixmap(2 * gap + picture.width(), gap + 14, shot);
    p.end();
    const bool ok = page.save(QString::fromLocal8Bit(argv[1]), "PNG");
    // Prints one result line with the page size whether or not the save worked; the exit code
    // carries the outcome.
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", argv[1], page.width(), page.height());
    return ok ? 0 : 1;
}
