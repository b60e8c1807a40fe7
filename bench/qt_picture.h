// Pictures drawn with Qt for the benches that read text they draw themselves: as the OCR engines take
// them (3-byte pixels, blue, green, red) or as a PNG file's bytes, and the lines of their screens.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <string>

#include "localservices/ocr/ocr.h"

namespace ql::bench {

inline localsvc::Picture ToPicture(const QImage& img) {
    localsvc::Picture p{img.width(), img.height(), {}};
    p.bgr.reserve(static_cast<size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            p.bgr.insert(p.bgr.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
        }
    }
    return p;
}

inline QFont Font(const char* family, int px) {
    QFont f(family);
    f.setPixelSize(px);
    return f;
}

inline std::string Png(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The lines of the benches' screens: Chinese, English, mixed, numbers, code and an address.
inline const char* const kScreenLines[] = {
    "识别结果已经复制到剪贴板，请粘贴使用。",
    "点击按钮选择图片，或者把文件拖到这里。",
    "The quick brown fox jumps over the lazy dog.",
    "Please select a picture file (JPG, PNG or BMP).",
    "今天天气很好，我们去公园散步。",
    "中文和English混合的一行文字123",
    "Version 1.0.3, released on 12/11/2026 at 09:30",
    "上传图片以后，程序会把识别出的文字写进结果框。",
    "if (IsLeapYear(y)) { days = 366; } else { days = 365; }",
    "下载地址：https://mirrors.example.org/release/v3.1.4/setup-x64.msi",
};

// A 1920 x 1080 desktop with a window and its title bar, the title written: the benches draw their text
// inside (the window's client area runs from 160, 130 to 1760, 990).
inline QImage DesktopWindow() {
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(QColor(0x2d, 0x5f, 0x8a));
    QPainter p(&img);
    p.fillRect(160, 90, 1600, 900, QColor(0xf4, 0xf4, 0xf4));
    p.fillRect(160, 90, 1600, 40, QColor(0x30, 0x30, 0x38));
    p.setPen(Qt::white);
    p.setFont(Font("WenQuanYi Micro Hei", 20));
    p.drawText(180, 118, QString::fromUtf8("青岚识文 - 文字识别与翻译"));
    return img;
}

// Two columns of 40 numbered lines each at 15 px, a quarter of them in a monospaced font: a dense editor or
// document view.
inline QImage DensePage() {
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(0x20, 0x20, 0x20));
    for (int column = 0; column < 2; ++column) {
        for (int i = 0; i < 40; ++i) {
            p.setFont(Font((i / 10) % 2 ? "DejaVu Sans Mono" : "WenQuanYi Micro Hei", 15));
            const std::string line = std::to_string(column * 40 + i + 1) + ". " + kScreenLines[(i + column * 3) % 10];
            p.drawText(40 + column * 950, 30 + i * 26, QString::fromStdString(line));
        }
    }
    return img;
}

}  // namespace ql::bench
