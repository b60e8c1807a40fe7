// The obvious way of drawing a translation over a picture, which the benches compare with
// DrawTranslatedPicture: each area's lines' box filled with the median of a ring around it read pixel by
// pixel (QImage::pixel), the size found by stepping down one pixel at a time from the box's height with
// QFontMetrics::boundingRect(TextWordWrap), black or white text drawn with QPainter::drawText.
#pragma once

#include <algorithm>
#include <vector>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "graphics/fonts.h"
#include "graphics/translated_picture.h"

namespace qlbench {

inline QImage DrawNaive(const QImage& picture, const std::vector<ql::TranslatedArea>& areas) {
    QImage out = picture.copy();
    QPainter p(&out);
    for (const ql::TranslatedArea& a : areas) {
        QRect box;
        for (const QRect& r : a.lines) box |= r;
        box &= picture.rect();
        if (box.isEmpty() || !a.translation) continue;
        std::vector<int> red, green, blue;
        const QRect ring = box.adjusted(-3, -3, 3, 3) & picture.rect();
        for (int y = ring.top(); y <= ring.bottom(); ++y)
            for (int x = ring.left(); x <= ring.right(); ++x) {
                if (box.contains(x, y)) continue;
                const QRgb c = picture.pixel(x, y);
                red.push_back(qRed(c)), green.push_back(qGreen(c)), blue.push_back(qBlue(c));
            }
        if (red.empty()) red = green = blue = {255};
        for (auto* v : {&red, &green, &blue}) std::nth_element(v->begin(), v->begin() + v->size() / 2, v->end());
        const QColor fill(red[red.size() / 2], green[green.size() / 2], blue[blue.size() / 2]);
        p.fillRect(box, fill);
        QFont f(ql::YaheiFamily());
        int size = box.height();
        for (; size > 6; --size) {
            f.setPixelSize(size);
            if (QFontMetrics(f).boundingRect(box, Qt::TextWordWrap, *a.translation).height() <= box.height()) break;
        }
        f.setPixelSize(size);
        p.setFont(f);
        p.setPen(qGray(fill.rgb()) > 128 ? Qt::black : Qt::white);
        p.drawText(box, Qt::TextWordWrap, *a.translation);
    }
    return out;
}

}  // namespace qlbench
