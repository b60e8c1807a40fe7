// A picture drawn with Qt, as the OCR engines take it (3-byte pixels, blue, green, red), for the benches
// that read text they draw themselves.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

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

}  // namespace ql::bench
