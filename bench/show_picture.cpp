// A picture shown at the screen's top left, frameless, at its own size (one device pixel per pixel), for
// the capture benchmark to capture from; shows until killed.
//   show_picture FILE
#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: show_picture FILE\n");
        return 2;
    }
    const QPixmap picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "show_picture: cannot read %s\n", argv[1]);
        return 1;
    }
    QLabel label;
    label.setWindowFlags(Qt::FramelessWindowHint);
    label.setWindowTitle(QStringLiteral("show-picture"));
    label.setPixmap(picture);
    label.setGeometry(0, 0, picture.width(), picture.height());
    label.show();
    return app.exec();
}
