// Pictures drawn with Qt for the benches that read text they draw themselves: as the OCR engines take
// them (3-byte pixels, blue, green, red) or as a PNG file's bytes, and the lines of their screens.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>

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

}  // namespace ql::bench
