// Helpers of the window's end-to-end test, on the test's X server:
//   e2e_window_helper counter FILE X Y   a focusable window "key-counter" at X,Y that appends a line "F7" to
//                                         FILE for every F7 press it receives (shows until killed)
//   e2e_window_helper render OUT TEXT     a picture of TEXT (black on white, 40 px) saved as PNG
//   e2e_window_helper size FILE           a picture's width and height ("W H"), whatever its format
//   e2e_window_helper pixel FILE X Y      a pixel's colour ("#rrggbb")
//   e2e_window_helper close WINDOW        asks the window to close, as a window manager's close button
//                                         does (WM_DELETE_WINDOW), where no window manager runs
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class KeyCounter : public QWidget {
public:
    explicit KeyCounter(QString file) : file_(std::move(file)) {
        setWindowTitle(QStringLiteral("key-counter"));
        setFocusPolicy(Qt::StrongFocus);
        // Written at once, empty: the test reads it for the presses that came.
        QFile(file_).open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_F7) return;
        QFile f(file_);
        if (f.open(QIODevice::Append)) f.write("F7\n");
    }

private:
    QString file_;
};

int Render(const char* out, const char* text) {
    const QString s = QString::fromUtf8(text);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(40);
    const int width = QFontMetrics(font).horizontalAdvance(s) + 80;
    QImage image(width, 110, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(40, 70, s);
    p.end();
    return image.save(QString::fromLocal8Bit(out), "PNG") ? 0 : 1;
}

QImage Load(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    QImage image;
    if (f.open(QIODevice::ReadOnly)) image.loadFromData(f.readAll());
    return image;
}

}  // namespace

// The close request of the window manager's protocol, sent to the window itself.
int AskToClose(const char* windowId) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "e2e_window_helper: no X display\n");
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::strtoul(windowId, nullptr, 0));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return AskToClose(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "size") == 0) {
        const QImage image = Load(argv[2]);
        if (image.isNull()) return 1;
        std::printf("%d %d\n", image.width(), image.height());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "pixel") == 0) {
        const QImage image = Load(argv[2]);
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        if (!image.valid(x, y)) return 1;
        std::printf("%s\n", QColor(image.pixel(x, y)).name().toLatin1().constData());
        return 0;
    }
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "render") == 0) return Render(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "counter") == 0) {
        KeyCounter w(QString::fromLocal8Bit(argv[2]));
        w.setGeometry(std::atoi(argv[3]), std::atoi(argv[4]), 300, 200);
        w.show();
        return app.exec();
    }
    return 2;
}
