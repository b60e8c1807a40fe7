// A window with known Chinese and English text at a fixed place, for the capture end-to-end test.
//   e2e_text_window [X Y]   (shows until killed; at 60,60 unless told)
#include <QApplication>
#include <QFont>
#include <QLabel>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowFlags(Qt::FramelessWindowHint);
    label.setWindowTitle(QStringLiteral("capture-e2e-text"));
    label.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; }"));
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(40);
    label.setFont(font);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label.setContentsMargins(30, 0, 0, 0);
    label.setText(QString::fromUtf8("你好世界\nHello World"));
    const int x = argc >= 3 ? std::atoi(argv[1]) : 60;
    const int y = argc >= 3 ? std::atoi(argv[2]) : 60;
    label.setGeometry(x, y, 700, 220);
    label.show();
    return app.exec();
}
