#include "graphics/translated_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include "graphics/fonts.h"

namespace ql {

namespace {

constexpr int kMinPixelSize = 6;
// Neighbouring pixels this far apart (largest channel difference) are an edge of the text's ink; a
// gradient changes far more slowly.
constexpr int kEdge = 14;
// A ring pixel within this distance (largest channel difference) of a fill counts as its background.
constexpr int kFlatTolerance = 8;
// Share of the ring that must agree with a fill for it to be taken; a flat fill needs nearly all of the
// ring within kSameColour of it.
constexpr double kAgreeing = 0.75;
constexpr int kSameColour = 2;
constexpr double kMostlyOneColour = 0.9;
// Ink must stand this far (largest channel difference) from the background to count as the text's.
constexpr int kMinInkDistance = 24;
// Below this contrast with the fill, the ink colour gives way to dark or light.
constexpr double kMinContrast = 2.5;
// A translation that would come out smaller than this share of the original's size takes room beside
// its block, where the background there is plain.
constexpr double kRoomBelow = 0.9;
const QColor kDark(24, 24, 24);
const QColor kLight(255, 255, 255);

int Distance(const int a[3], const int b[3]) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

void Channels(QRgb p, int c[3]) { c[0] = qRed(p), c[1] = qGreen(p), c[2] = qBlue(p); }

QRgb Pixel(const QImage& image, int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; }

bool Touches(const std::vector<QRect>& rects, const QRect& r) {
    return std::any_of(rects.begin(), rects.end(), [&](const QRect& o) { return o.intersects(r); });
}

// Whether the row y, between x0 and x1, shows an edge of ink (the picture's bounds are the caller's).
bool RowHasInk(const QImage& image, int y, int x0, int x1) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = std::max(x0, 0) + 2; x <= std::min(x1, image.width() - 1); ++x)
        if (Distance(row[x], row[x - 2]) > kEdge) return true;
    return false;
}

bool ColumnHasInk(const QImage& image, int x, int y0, int y1) {
    for (int y = std::max(y0, 0) + 2; y <= std::min(y1, image.height() - 1); ++y)
        if (Distance(Pixel(image, x, y), Pixel(image, x, y - 2)) > kEdge) return true;
    return false;
}

// A recognised line's box grown to take in the ink of its text that the box cuts or leaves outside (a
// detector's boxes are often tighter than the strokes): each side moves out while the row or column
// beyond it holds ink, up to a share of the line's height, never into another area's lines.
QRect InkExtent(const QImage& image, const QRect& line, const std::vector<QRect>& others) {
    QRect r = line & image.rect();
    if (r.isEmpty()) return r;
    const int h = r.height();
    const int maxY = std::max(1, (h * 3 + 9) / 10), maxX = std::max(1, (h * 4 + 9) / 10);
    std::vector<QRect> near;
    const QRect reach = r.adjusted(-maxX - 2, -maxY - 2, maxX + 2, maxY + 2);
    for (const QRect& o : others)
        if (o.intersects(reach)) near.push_back(o);
    const auto free = [&](const QRect& strip) {
        return image.rect().contains(strip) && !Touches(near, strip.adjusted(-1, -1, 1, 1));
    };
    for (int i = 0; i < maxY; ++i) {
        const QRect strip(r.left(), r.top() - 1, r.width(), 1);
        if (!free(strip) || !RowHasInk(image, strip.top(), r.left() - 1, r.right() + 1)) break;
        r.setTop(r.top() - 1);
    }
    for (int i = 0; i < maxY; ++i) {
        const QRect strip(r.left(), r.bottom() + 1, r.width(), 1);
        if (!free(strip) || !RowHasInk(image, strip.top(), r.left() - 1, r.right() + 1)) break;
        r.setBottom(r.bottom() + 1);
    }
    for (int i = 0; i < maxX; ++i) {
        const QRect strip(r.left() - 1, r.top(), 1, r.height());
        if (!free(strip) || !ColumnHasInk(image, strip.left(), r.top() - 1, r.bottom() + 1)) break;
        r.setLeft(r.left() - 1);
    }
    for (int i = 0; i < maxX; ++i) {
        const QRect strip(r.right() + 1, r.top(), 1, r.height());
        if (!free(strip) || !ColumnHasInk(image, strip.left(), r.top() - 1, r.bottom() + 1)) break;
        r.setRight(r.right() + 1);
    }
    return r;
}

// The height of the rows of the rect that hold ink (a box is often looser than its text).
int InkHeight(const QImage& image, const QRect& r) {
    int top = r.top(), bottom = r.bottom();
    while (top < bottom && !RowHasInk(image, top, r.left(), r.right())) ++top;
    while (bottom > top && !RowHasInk(image, bottom, r.left(), r.right())) --bottom;
    // Ink too faint to find: the box is all there is to go by.
    return bottom - top + 1 >= r.height() / 3 ? bottom - top + 1 : r.height();
}

// How high a line's ink is for its font's pixel size: a line of Chinese 0.85 to 1 (more with Latin
// letters reaching below its baseline); Latin text from the top of its capitals and tall letters (or of
// its small letters) down to its descenders (or its baseline). Unknown text counts as Chinese.
double InkShare(const QString& text) {
    bool han = text.isEmpty(), tall = false, descending = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x2E80) han = true;
        if (c.isUpper() || c.isDigit() || QStringLiteral("bdfhklt").contains(c)) tall = true;
        if (QStringLiteral("gjpqy").contains(c)) descending = true;
    }
    if (han) return descending ? 1.05 : 0.93;
    return (tall ? 0.73 : 0.53) + (descending ? 0.21 : 0.0);
}

struct Sample {
    int x, y;
    int c[3];
};

// The background of an area: one colour, or a bilinear surface a + b u + c v + d u v per channel over the
// rect (u, v from 0 to 1).
struct Background {
    QRect rect;
    bool smooth = false;
    int flat[3] = {255, 255, 255};
    double coef[3][4] = {};

    void At(int x, int y, int out[3]) const {
        if (!smooth) {
            out[0] = flat[0], out[1] = flat[1], out[2] = flat[2];
            return;
        }
        const double u = rect.width() > 1 ? double(x - rect.left()) / (rect.width() - 1) : 0.0;
        const double v = rect.height() > 1 ? double(y - rect.top()) / (rect.height() - 1) : 0.0;
        for (int k = 0; k < 3; ++k) {
            const double value = coef[k][0] + coef[k][1] * u + coef[k][2] * v + coef[k][3] * u * v;
            out[k] = static_cast<int>(std::clamp(value, 0.0, 255.0) + 0.5);
        }
    }
    QColor Centre() const {
        int c[3];
        At(rect.center().x(), rect.center().y(), c);
        return QColor(c[0], c[1], c[2]);
    }
};

// Per-channel median of the samples.
void MedianOf(const std::vector<Sample>& samples, int out[3]) {
    std::array<std::array<int, 256>, 3> histogram{};
    for (const Sample& s : samples)
        for (int k = 0; k < 3; ++k) ++histogram[k][s.c[k]];
    const size_t half = samples.size() / 2;
    for (int k = 0; k < 3; ++k) {
        size_t seen = 0;
        int v = 0;
        for (; v < 255; ++v) {
            seen += histogram[k][v];
            if (seen > half) break;
        }
        out[k] = v;
    }
}

// Least squares of value = a + b u + c v + d u v over the samples that `use` keeps; a small ridge keeps
// the directions the samples do not span (a ring with one side only) at zero.
bool FitBilinear(const std::vector<Sample>& samples, const std::vector<char>& use, const QRect& rect,
                 double coef[3][4]) {
    double m[4][4] = {}, rhs[3][4] = {};
    size_t n = 0;
    const double w = std::max(1, rect.width() - 1), h = std::max(1, rect.height() - 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!use[i]) continue;
        const double u = (samples[i].x - rect.left()) / w, v = (samples[i].y - rect.top()) / h;
        const double basis[4] = {1.0, u, v, u * v};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[r][c] += basis[r] * basis[c];
            for (int k = 0; k < 3; ++k) rhs[k][r] += basis[r] * samples[i].c[k];
        }
        ++n;
    }
    if (n < 8) return false;
    for (int r = 1; r < 4; ++r) m[r][r] += 1e-6 * static_cast<double>(n);
    // Gaussian elimination with partial pivoting, the three channels at once.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12) return false;
        if (pivot != col) {
            for (int c = 0; c < 4; ++c) std::swap(m[pivot][c], m[col][c]);
            for (int k = 0; k < 3; ++k) std::swap(rhs[k][pivot], rhs[k][col]);
        }
        for (int r = col + 1; r < 4; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 4; ++c) m[r][c] -= f * m[col][c];
            for (int k = 0; k < 3; ++k) rhs[k][r] -= f * rhs[k][col];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int r = 3; r >= 0; --r) {
            double s = rhs[k][r];
            for (int c = r + 1; c < 4; ++c) s -= m[r][c] * coef[k][c];
            coef[k][r] = s / m[r][r];
        }
    return true;
}

// The ring of pixels just outside the rect, less those on other areas.
std::vector<Sample> RingSamples(const QImage& image, const QRect& rect, const std::vector<QRect>& others) {
    const int width = std::clamp(rect.height() / 8, 2, 4);
    const QRect outer = rect.adjusted(-width, -width, width, width) & image.rect();
    std::vector<QRect> near;
    for (const QRect& o : others)
        if (o.intersects(outer)) near.push_back(o);
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>(2 * (outer.width() + outer.height()) * width));
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const bool inside = y >= rect.top() && y <= rect.bottom();
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inside && x == rect.left()) x = rect.right() + 1;  // the rect itself is not the ring
            if (x > outer.right()) break;
            if (std::any_of(near.begin(), near.end(), [&](const QRect& o) { return o.contains(x, y); })) continue;
            Sample s{x, y, {}};
            Channels(row[x], s.c);
            samples.push_back(s);
        }
    }
    return samples;
}

// The pixels of the rect itself, every step-th in each direction: where no ring is to be had (the area
// fills the picture), most of an area of text is its background.
std::vector<Sample> InsideSamples(const QImage& image, const QRect& rect) {
    std::vector<Sample> samples;
    const int step = std::max(1, static_cast<int>(std::sqrt(double(rect.width()) * rect.height() / 4096.0)));
    for (int y = rect.top(); y <= rect.bottom(); y += step) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = rect.left(); x <= rect.right(); x += step) {
            Sample s{x, y, {}};
            Channels(row[x], s.c);
            samples.push_back(s);
        }
    }
    return samples;
}

Background SampleBackground(const QImage& image, const QRect& rect, const std::vector<QRect>& others) {
    Background bg;
    bg.rect = rect;
    std::vector<Sample> samples = RingSamples(image, rect, others);
    if (samples.size() < 8) samples = InsideSamples(image, rect);
    if (samples.empty()) return bg;
    MedianOf(samples, bg.flat);
    // One colour where nearly all of the ring is that colour (a gentle gradient is not: one colour over
    // it would show its edges).
    size_t agree = 0;
    for (const Sample& s : samples) agree += Distance(s.c, bg.flat) <= kSameColour;
    if (agree >= kMostlyOneColour * samples.size()) return bg;
    // Otherwise a gradient when a bilinear surface explains most of the ring (what it does not explain,
    // the marks of neighbours, is left out of the next fit).
    std::vector<char> use(samples.size(), 1);
    for (int round = 0; round < 3; ++round) {
        Background trial = bg;
        trial.smooth = true;
        if (!FitBilinear(samples, use, rect, trial.coef)) return bg;
        agree = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            int expected[3];
            trial.At(samples[i].x, samples[i].y, expected);
            use[i] = Distance(samples[i].c, expected) <= kFlatTolerance;
            agree += use[i];
        }
        if (round == 2 && agree >= kAgreeing * samples.size()) {
            // A surface that hardly changes over the rect (one colour whose ring also caught an edge
            // beside it) is that one colour.
            int corners[4][3], centre[3];
            trial.At(rect.left(), rect.top(), corners[0]);
            trial.At(rect.right(), rect.top(), corners[1]);
            trial.At(rect.left(), rect.bottom(), corners[2]);
            trial.At(rect.right(), rect.bottom(), corners[3]);
            trial.At(rect.center().x(), rect.center().y(), centre);
            int spread = 0;
            for (const auto& corner : corners) spread = std::max(spread, Distance(corner, centre));
            if (spread > 1) return trial;
            std::copy(centre, centre + 3, bg.flat);
            return bg;
        }
    }
    // Neither: the ring crosses the edge of what the text stands on (a bar hardly taller than its text),
    // or the background is busy (a photograph). Most of a text's own area is its background: its median.
    MedianOf(InsideSamples(image, rect), bg.flat);
    return bg;
}

// The colour of the text's strokes: the median of the pixels of the area, in thin strokes, that stand
// out most from the background. Invalid where nothing stands out.
QColor EstimateInk(const QImage& image, const QRect& rect, const Background& bg, int pixelSize) {
    // Further than half the widest stroke of the text's size.
    const int reach = std::clamp(pixelSize / 10, 2, 5);
    std::array<int, 256> histogram{};
    struct Ink {
        int d;
        QRgb p;
    };
    std::vector<Ink> pixels;
    const int step = std::max(1, static_cast<int>(std::sqrt(double(rect.width()) * rect.height() / 20000.0)));
    pixels.reserve(static_cast<size_t>((rect.width() / step + 1) * (rect.height() / step + 1)));
    for (int y = rect.top(); y <= rect.bottom(); y += step) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = rect.left(); x <= rect.right(); x += step) {
            // Strokes are thin: a pixel of one differs from the pixels a little way off on both sides, across
            // or along the line. The inside and the rim of a large patch (a highlight behind one item of a
            // menu bar) do not, and are not ink however much they stand out.
            const auto differs = [&](int dx, int dy) {
                const int px = x + dx, py = y + dy;
                return px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                       Distance(row[x], Pixel(image, px, py)) > kEdge;
            };
            const bool thin = (differs(-reach, 0) && differs(reach, 0)) || (differs(0, -reach) && differs(0, reach));
            if (!thin) continue;
            int c[3], b[3];
            Channels(row[x], c);
            bg.At(x, y, b);
            const int d = Distance(c, b);
            ++histogram[d];
            pixels.push_back({d, row[x]});
        }
    }
    if (pixels.empty()) return QColor();
    // The strongest 1% of the pixels stand for the strokes' cores; the ink is what comes near them.
    size_t seen = 0;
    int top = 255;
    for (; top > 0; --top) {
        seen += histogram[top];
        if (seen * 100 >= pixels.size()) break;
    }
    if (top < kMinInkDistance) return QColor();
    const int threshold = std::max(kMinInkDistance, top * 3 / 4);
    std::vector<Sample> ink;
    for (const Ink& p : pixels)
        if (p.d >= threshold) {
            Sample s{0, 0, {}};
            Channels(p.p, s.c);
            ink.push_back(s);
        }
    int c[3];
    MedianOf(ink, c);
    return QColor(c[0], c[1], c[2]);
}

double Luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor InkFor(const QColor& estimated, const QColor& fill) {
    if (estimated.isValid() && ContrastRatio(estimated, fill) >= kMinContrast) return estimated;
    return ContrastRatio(kDark, fill) >= ContrastRatio(kLight, fill) ? kDark : kLight;
}

QFont FontOf(const QString& family, int pixels) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The translation laid out at one size inside a box: whether it fits, and the height of its lines.
// Lines fit when their em boxes do: the leading above the first line and below the last may fall
// outside the box, as the original's did.
struct Layout {
    bool fits = false;
    double height = 0;  // of all its lines
    double leading = 0;
};

Layout LayOut(QTextLayout& layout, const QString& family, int pixels, QTextOption::WrapMode wrap, const QSizeF& box,
              Qt::Alignment alignment = Qt::AlignLeft) {
    layout.setFont(FontOf(family, pixels));
    QTextOption option(alignment);
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    Layout result;
    result.fits = true;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, result.height));
        result.height += line.height();
        result.leading = std::max(0.0, line.height() - pixels);
        // A word wider than the box, or more lines than it holds: too large (the rest need not be laid out).
        if (line.naturalTextWidth() > box.width() + 0.5 || result.height - result.leading > box.height() + 0.5) {
            result.fits = false;
            break;
        }
    }
    layout.endLayout();
    return result;
}

// The text cut where a line may break, each piece measured once at 100 px: sizes are then tried by
// arithmetic, and only the size found is laid out for real.
struct Pieces {
    std::vector<double> advance;  // the piece's advance
    std::vector<double> trimmed;  // without the spaces that end it (they hang at a line's end)
    std::vector<char> forced;     // a line break follows it

    Pieces(const QString& text, const QFontMetricsF& at100) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        qsizetype from = 0;
        while (finder.toNextBoundary() > 0) {
            const qsizetype to = finder.position();
            QString piece = text.mid(from, to - from);
            const bool forcedBreak = piece.endsWith(QChar::LineSeparator);
            if (forcedBreak) piece.chop(1);
            advance.push_back(at100.horizontalAdvance(piece));
            qsizetype end = piece.size();
            while (end > 0 && piece.at(end - 1).isSpace()) --end;
            trimmed.push_back(end == piece.size() ? advance.back() : at100.horizontalAdvance(piece.left(end)));
            forced.push_back(forcedBreak);
            from = to;
        }
    }

    // How many lines the text takes at `pixels` in lines of `width`; 0 when a piece is wider than the
    // line and may not be broken.
    int Lines(double pixels, double width, bool anywhere) const {
        const double scale = pixels / 100.0;
        int lines = 1;
        double used = 0;
        for (size_t i = 0; i < advance.size(); ++i) {
            const double w = trimmed[i] * scale;
            if (used > 0 && used + w > width) {
                ++lines;
                used = 0;
            }
            if (w > width) {
                if (!anywhere) return 0;
                lines += static_cast<int>(w / width);
                used = std::fmod(w, width);
            } else {
                used += advance[i] * scale;
            }
            if (forced[i] && i + 1 < advance.size()) {
                ++lines;
                used = 0;
            }
        }
        return lines;
    }
};

struct Fitted {
    int pixelSize = kMinPixelSize;
    bool fits = false;
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
};

// The largest pixel size from kMinPixelSize to maxSize at which the text fits the box: whole words first;
// words broken anywhere only where no size keeps them whole. Found by arithmetic on the measured pieces,
// then laid out for real, one size smaller at a time where the estimate was a little large.
Fitted FitText(QTextLayout& layout, const QString& family, const Pieces& pieces, double spacing, const QSizeF& box,
               int maxSize) {
    for (const QTextOption::WrapMode wrap : {QTextOption::WordWrap, QTextOption::WrapAtWordBoundaryOrAnywhere}) {
        const bool anywhere = wrap != QTextOption::WordWrap;
        const auto fits = [&](int p) {
            const int n = pieces.Lines(p, box.width(), anywhere);
            return n > 0 && (n - 1) * spacing * p + p <= box.height() + 0.5;
        };
        int lo = kMinPixelSize, hi = std::max(kMinPixelSize, maxSize), found = 0;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (fits(mid)) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        for (int p = found; p >= kMinPixelSize; --p)
            if (LayOut(layout, family, p, wrap, box).fits) return Fitted{p, true, wrap};
    }
    return Fitted{};
}

int MedianOf(std::vector<int> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

enum class Side { Left, Right, Top, Bottom };

// Room beside the rect over plain background: the columns to its left or right (or the rows above or
// below it) whose pixels, along the rect's side and one pixel past each end, all match the background (a
// gradient's continued), up to `most` of them, short of other areas; `keep` pixels are left before
// whatever ends the room (the picture's edge ends it without a gap). `bounded` tells whether the edge of
// something drawn ended it (not another area, `most` or the picture's edge).
int PlainRoom(const QImage& image, const QRect& rect, const Background& bg, Side side, int most, int keep,
              const std::vector<QRect>& others, bool* bounded = nullptr) {
    const bool across = side == Side::Left || side == Side::Right;  // columns, not rows
    const int a0 = across ? std::max(0, rect.top() - 1) : std::max(0, rect.left() - 1);
    const int a1 =
        across ? std::min(image.height() - 1, rect.bottom() + 1) : std::min(image.width() - 1, rect.right() + 1);
    const int step = side == Side::Top || side == Side::Left ? -1 : 1;
    const int first = side == Side::Left    ? rect.left() - 1
                      : side == Side::Right ? rect.right() + 1
                      : side == Side::Top   ? rect.top() - 1
                                            : rect.bottom() + 1;
    const int limit = across ? image.width() : image.height();
    const auto strip = [&](int at) { return across ? QRect(at, a0, 1, a1 - a0 + 1) : QRect(a0, at, a1 - a0 + 1, 1); };
    const QRect reach = strip(first) | strip(first + step * (most + keep + 1));
    std::vector<QRect> near;
    for (const QRect& o : others)
        if (o.intersects(reach.adjusted(-2, -2, 2, 2))) near.push_back(o);
    int room = 0;
    bool ended = false, byEdge = false;
    for (int at = first; at >= 0 && at < limit && room < most + keep; at += step, ++room) {
        if (Touches(near, strip(at).adjusted(-1, -1, 1, 1))) {
            ended = true;
            break;
        }
        bool plain = true;
        for (int i = a0; plain && i <= a1; ++i) {
            const int x = across ? at : i, y = across ? i : at;
            int c[3], expected[3];
            Channels(Pixel(image, x, y), c);
            bg.At(x, y, expected);
            plain = Distance(c, expected) <= kFlatTolerance;
        }
        if (!plain) {
            ended = byEdge = true;
            break;
        }
    }
    if (bounded) *bounded = byEdge;
    if (ended || room >= most + keep) room -= keep;
    return std::clamp(room, 0, most);
}

struct Plan {
    QRect lines;           // the lines' boxes together
    QRect covered;         // what the area changes
    bool centred = false;  // its text stood in the middle of what it stands on (a button's label)
    int originalSize = 0;
    Background background;
    Fitted fitted;
};

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TranslatedPicture DrawTranslatedPicture(const QImage& picture, const std::vector<TranslatedArea>& areas,
                                        const QString& familyAsked) {
    TranslatedPicture result;
    result.areas.resize(areas.size());
    if (picture.isNull()) return result;
    const QImage::Format format = picture.format() == QImage::Format_ARGB32 ||
                                          picture.format() == QImage::Format_ARGB32_Premultiplied ||
                                          picture.format() == QImage::Format_RGB32
                                      ? picture.format()
                                  : picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32;
    const QImage source = picture.convertToFormat(format);
    const QString family = familyAsked.isEmpty() ? YaheiFamily() : familyAsked;
    const QFontMetricsF reference(FontOf(family, 100));
    const double spacing = std::max(1.0, reference.height() / 100.0);

    // Where each area's lines are; an area reaches into no other's.
    std::vector<Plan> plans(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        for (const QRect& r : areas[i].lines) plans[i].lines |= r.normalized() & source.rect();
    const auto othersOf = [&](size_t i, bool covered) {
        std::vector<QRect> others;
        for (size_t j = 0; j < plans.size(); ++j) {
            if (j == i) continue;
            if (!plans[j].lines.isEmpty()) others.push_back(plans[j].lines);
            if (covered && !plans[j].covered.isEmpty()) others.push_back(plans[j].covered);
        }
        return others;
    };
    for (size_t i = 0; i < areas.size(); ++i) {
        Plan& plan = plans[i];
        // Nothing to put there (no translation, or a blank one): the area is left as it was, never blanked.
        if (plan.lines.isEmpty() || !areas[i].translation || areas[i].translation->trimmed().isEmpty()) continue;
        const std::vector<QRect> others = othersOf(i, false);
        std::vector<int> heights;
        for (const QRect& line : areas[i].lines) {
            const QRect grown = InkExtent(source, line.normalized(), others);
            if (grown.isEmpty()) continue;
            plan.covered |= grown;
            heights.push_back(InkHeight(source, grown));
        }
        plan.originalSize = static_cast<int>(std::lround(MedianOf(heights) / InkShare(areas[i].source)));
    }

    // Everything is read from the picture as it was, before any area is changed.
    QTextLayout layout;
    for (size_t i = 0; i < areas.size(); ++i) {
        Plan& plan = plans[i];
        if (plan.covered.isEmpty()) continue;
        const std::vector<QRect> others = othersOf(i, true);
        plan.background = SampleBackground(source, plan.covered, others);
        DrawnArea& d = result.areas[i];
        d.background = plan.background.Centre();
        d.smooth = plan.background.smooth;
        d.ink = InkFor(EstimateInk(source, plan.covered, plan.background, plan.originalSize), d.background);

        QString text = *areas[i].translation;
        text.remove(QLatin1Char('\r'));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(text);
        const Pieces pieces(text, reference);
        // Not above the original's own size: a short translation does not swell to fill a paragraph.
        const int maxSize = std::max(kMinPixelSize, plan.originalSize);
        plan.fitted = FitText(layout, family, pieces, spacing, plan.covered.size(), maxSize);
        // A label in the middle of what it stands on (a button's): plain room on both sides, each ended by
        // something (the button's edge), about as wide. Its translation is centred there.
        const QRect c = plan.covered;
        bool leftBounded = false, rightBounded = false;
        const int look = std::max(c.width(), 4 * c.height()) + 8;
        const int leftRoom = PlainRoom(source, c, plan.background, Side::Left, look, 0, others, &leftBounded);
        const int rightRoom =
            leftBounded ? PlainRoom(source, c, plan.background, Side::Right, look, 0, others, &rightBounded) : 0;
        plan.centred = leftBounded && rightBounded && std::abs(leftRoom - rightRoom) <= std::max(3, c.width() / 10);
        // Too small to read well: the area takes room beside it where the background is plain (nothing is
        // drawn there): to its right (on both sides when centred), up to twice its own width, and above and
        // below, up to a line each, ending short of whatever comes next (a letter's width to the side: the
        // next cell of a table stays apart). Whichever way gives the largest size, the least room for the
        // same.
        if (!plan.fitted.fits || plan.fitted.pixelSize < kRoomBelow * maxSize) {
            const int keep = std::max(2, maxSize);
            QRect wider;
            if (plan.centred) {
                // Up to a third of a letter from the edges of a button.
                const int grow = std::clamp(std::min(leftRoom, rightRoom) - std::max(2, maxSize / 3), 0, c.width());
                wider = c.adjusted(-grow, 0, grow, 0);
            } else {
                wider = c.adjusted(0, 0,
                                   PlainRoom(source, c, plan.background, Side::Right, 2 * c.width(), keep, others), 0);
            }
            const auto taller = [&](const QRect& r) {
                const int gap = std::max(2, maxSize / 4);
                return r.adjusted(0, -PlainRoom(source, r, plan.background, Side::Top, maxSize, gap, others), 0,
                                  PlainRoom(source, r, plan.background, Side::Bottom, maxSize, gap, others));
            };
            QRect best = c;
            for (const QRect& candidate : {wider, taller(c), taller(wider)}) {
                if (candidate == c) continue;
                const Fitted f = FitText(layout, family, pieces, spacing, candidate.size(), maxSize);
                const bool larger = f.fits && (!plan.fitted.fits || f.pixelSize > plan.fitted.pixelSize);
                if (larger) {
                    plan.fitted = f;
                    best = candidate;
                }
            }
            if (best != c) {
                // Only as wide as the text needs (around the middle when centred), never less than the
                // original's ink.
                LayOut(layout, family, plan.fitted.pixelSize, plan.fitted.wrap, best.size());
                double used = 0;
                for (int l = 0; l < layout.lineCount(); ++l) used = std::max(used, layout.lineAt(l).naturalTextWidth());
                const int width = std::min(best.width(), int(std::ceil(used)) + 1);
                QRect needed(best.left(), best.top(), width, best.height());
                if (plan.centred) needed.moveLeft(best.left() + (best.width() - width) / 2);
                plan.covered = (needed | QRect(c.left(), best.top(), c.width(), best.height())) & best;
            }
        }
        d.rect = plan.covered;
        d.pixelSize = plan.fitted.pixelSize;
        d.fits = plan.fitted.fits;
    }

    QImage out = source.copy();
    for (const Plan& plan : plans) {
        const QRect& r = plan.covered;
        if (r.isEmpty()) continue;
        const Background& bg = plan.background;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            if (!bg.smooth) {
                std::fill(row + r.left(), row + r.right() + 1, qRgb(bg.flat[0], bg.flat[1], bg.flat[2]));
                continue;
            }
            // Along a row the surface is linear in u: a start and a step per channel (u and v measured on
            // the rect the surface was fitted on, which the area's may have outgrown).
            const QRect& f = bg.rect;
            const double v = f.height() > 1 ? double(y - f.top()) / (f.height() - 1) : 0.0;
            const double du = f.width() > 1 ? 1.0 / (f.width() - 1) : 0.0;
            const double u0 = (r.left() - f.left()) * du;
            double value[3], step[3];
            for (int k = 0; k < 3; ++k) {
                const double slope = bg.coef[k][1] + bg.coef[k][3] * v;
                value[k] = bg.coef[k][0] + bg.coef[k][2] * v + slope * u0 + 0.5;
                step[k] = slope * du;
            }
            for (int x = r.left(); x <= r.right(); ++x) {
                row[x] = qRgb(std::clamp(static_cast<int>(std::floor(value[0])), 0, 255),
                              std::clamp(static_cast<int>(std::floor(value[1])), 0, 255),
                              std::clamp(static_cast<int>(std::floor(value[2])), 0, 255));
                for (int k = 0; k < 3; ++k) value[k] += step[k];
            }
        }
    }

    // The texts, each inside its own rect, centred on it vertically (and across where the label was).
    QPainter painter(&out);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (size_t i = 0; i < areas.size(); ++i) {
        const Plan& plan = plans[i];
        if (plan.covered.isEmpty()) continue;
        QString text = *areas[i].translation;
        text.remove(QLatin1Char('\r'));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(text);
        const QSizeF box(plan.covered.width(), 1e9);
        const Layout laid = LayOut(layout, family, plan.fitted.pixelSize, plan.fitted.wrap, box,
                                   plan.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        const double top = plan.covered.top() + (plan.covered.height() - laid.height) / 2;
        painter.setClipRect(plan.covered);
        painter.setPen(result.areas[i].ink);
        layout.draw(&painter, QPointF(plan.covered.left(), top));
    }
    painter.end();
    result.image = out;
    return result;
}

}  // namespace ql
