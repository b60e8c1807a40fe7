// Compares two pictures (BMP, PNG, PPM; by content, whatever the name says) pixel for pixel, colour only:
//   capture_e2e_compare A B                      whole pictures, sizes equal
//   capture_e2e_compare A B AX AY BX BY W H      A's W x H rectangle at AX,AY against B's at BX,BY
// Prints the size and "equal", or where they first differ; exit status 0 when equal.
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

namespace {

QImage Load(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) return QImage();
    QImage img;
    img.loadFromData(f.readAll());
    return img.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 9) {
        std::fprintf(stderr, "usage: capture_e2e_compare A B [AX AY BX BY W H]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QImage a = Load(argv[1]);
    const QImage b = Load(argv[2]);
    if (a.isNull() || b.isNull()) {
        std::printf("cannot read %s\n", a.isNull() ? argv[1] : argv[2]);
        return 1;
    }
    int ax = 0, ay = 0, bx = 0, by = 0, w = a.width(), h = a.height();
    if (argc == 9) {
        ax = std::atoi(argv[3]);
        ay = std::atoi(argv[4]);
        bx = std::atoi(argv[5]);
        by = std::atoi(argv[6]);
        w = std::atoi(argv[7]);
        h = std::atoi(argv[8]);
    } else if (a.size() != b.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(), b.height());
        return 1;
    }
    if (!a.rect().contains(QRect(ax, ay, w, h)) || !b.rect().contains(QRect(bx, by, w, h))) {
        std::printf("the rectangle %dx%d is not inside both pictures (%dx%d, %dx%d)\n", w, h, a.width(), a.height(),
                    b.width(), b.height());
        return 1;
    }
    int differ = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((a.pixel(ax + x, ay + y) & 0xFFFFFFu) != (b.pixel(bx + x, by + y) & 0xFFFFFFu)) {
                if (differ++ == 0) {
                    fx = x;
                    fy = y;
                }
            }
    if (differ == 0) {
        std::printf("%dx%d equal\n", w, h);
        return 0;
    }
    std::printf("%dx%d: %d pixels differ, the first at %d,%d (%06x against %06x)\n", w, h, differ, fx, fy,
                a.pixel(ax + fx, ay + fy) & 0xFFFFFFu, b.pixel(bx + fx, by + fy) & 0xFFFFFFu);
    return 1;
}
