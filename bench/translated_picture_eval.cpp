// How well a translated picture reads, measured with our own OCR through the local services, on a corpus
// of rendered screens (bench/ocr_corpus/generate.py): each picture recognised, translated block by block
// (the direction its text suggests) and drawn over twice, by DrawTranslatedPicture and by the obvious way
// (bench/naive_translated_picture.h); each drawing recognised again. Per drawing: the characters of the
// translations read back wrong (edit distance over letters, digits and Han characters, the lines read
// inside each area's rect against its translation), the source language left readable (Han characters
// read back after Chinese -> English, Latin letters after English -> Chinese, against those of the
// source), and the pixels changed outside the areas' rects.
//   translated_picture_eval CORPUS_DIR [--limit N] [--save DIR]
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/qt_dialogs.h"
#include "app/ui/picture_translation_ui.h"
#include "bench/naive_translated_picture.h"
#include "graphics/fonts.h"
#include "services/picture_translation.h"
#include "services/recognition.h"
#include "state/random.h"
#include "tests/support/local_services.h"
#include "web/char_classes.h"

using namespace ql;

namespace {

// Encodes the image as PNG into an in-memory buffer; Read sends these bytes to recognition.
Bytes Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.toStdString());
}

// Lowercases the text and keeps only ASCII letters, digits and Han characters, so spacing,
// punctuation and line breaks placed differently by OCR never count as errors; "OK, Cancel!"
// becomes "okcancel".
std::u32string Letters(const QString& s) {
    std::u32string out;
    for (const char32_t c : s.toLower().toUcs4())
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || IsHan(c)) out += c;
    return out;
}

// Levenshtein distance kept in one row: after pass i, row[j] is the distance between the first i
// characters of a and the first j of b. For example, "ok" against "o" gives 1.
size_t EditDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's row[0] before it is overwritten, since it is the diagonal for j
        // = 1.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The previous row's value at j, which becomes the diagonal for j + 1.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Counts characters of the source script: Han characters for ZhToEn, and ASCII letters for any
// other direction. The c < 0x80 test keeps the argument of std::isalpha in range.
size_t SourceLetters(const QString& s, TranslateDirection dir) {
    size_t n = 0;
    for (const char32_t c : s.toUcs4()) n += dir == ZhToEn ? IsHan(c) : (c < 0x80 && std::isalpha(int(c)));
    return n;
}

// Counters summed over pictures: wrong / length is the read-back error rate, leftover / source the
// share of the source still readable.
struct Tally {
    size_t wrong = 0, length = 0, leftover = 0, source = 0, changedOutside = 0, pictures = 0;
    void Add(const Tally& t) {
        wrong += t.wrong, length += t.length, leftover += t.leftover, source += t.source;
        changedOutside += t.changedOutside, pictures += t.pictures;
    }
};

// Points the OCR, image host and translation bases at one local base and fetches the access token
// once. If that fetch fails, token_ stays empty and Read still sends it.
class Reader {
public:
    explicit Reader(const std::string& base) {
        config_ = ServiceConfigFromEnvironment();
        config_.OcrServiceBase = config_.ImageHostBase = config_.TranslateServiceBase = Text(base);
        config_.TranslateEngine = Text();
        const ServiceResult<Text> token = FetchAccessToken(config_);
        if (token.ok()) token_ = token.value();
    }
    const ServiceConfig& config() const { return config_; }
    // Each call gets a new upload id. A failure is printed to stderr and gives nullopt.
    std::optional<Recognition> Read(const QImage& image) const {
        const ServiceResult<Recognition> r = Recognize(config_, token_, Picture::FromBytes(Png(image)), NewUploadId());
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", DescribeFailure(r.failure()).c_str());
            return std::nullopt;
        }
        return r.value();
    }

private:
    ServiceConfig config_;
    Text token_;
};

// rects, t.areas and t.translations are indexed together, so rects needs an entry for each area.
// The after image is read at the before image's coordinates, so it must be at least as large.
Tally Measure(const Reader& reader, const QImage& before, const QImage& after, const std::vector<QRect>& rects,
              const PictureTranslation& t) {
    Tally tally;
    tally.pictures = 1;
    // Both images are converted to one format, so a difference in format alone never counts as a
    // change.
    const QImage a = before.convertToFormat(QImage::Format_RGB32), b = after.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) &&
                std::none_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); }))
                ++tally.changedOutside;
    const std::optional<Recognition> read = reader.Read(after);
    // When recognition fails, only the pixel count and the picture count reach the totals.
    if (!read) return tally;
    for (const RecognizedLine& line : read->lines) tally.leftover += SourceLetters(ToQString(line.text), t.direction);
    for (const PictureArea& area : t.areas) tally.source += SourceLetters(ToQString(area.source), t.direction);
    for (size_t i = 0; i < t.areas.size(); ++i) {
        // Areas without a translation, or with an empty rect, add nothing to wrong or length.
        if (!t.translations[i] || rects[i].isEmpty()) continue;
        QString got;
        for (const RecognizedLine& line : read->lines) {
            if (!line.box) continue;
            // A line belongs to an area by its box centre; a box at left 100, width 50 has its
            // centre at x = 125. The rect is grown by 2 pixels on each side.
            const QPoint centre(line.box->left + line.box->width / 2, line.box->top + line.box->height / 2);
            if (rects[i].adjusted(-2, -2, 2, 2).contains(centre)) got += ToQString(line.text) + QLatin1Char(' ');
        }
        const std::u32string want = Letters(ToQString(*t.translations[i]));
        // The error is capped at the translation's length, so extra text read inside a rect cannot
        // push an area's error rate above 100%.
        tally.wrong += std::min(EditDistance(want, Letters(got)), want.size());
        tally.length += want.size();
    }
    return tally;
}

void Print(const char* name, const Tally& t) {
    // A zero denominator prints 0% instead of dividing by zero.
    std::printf(
        "  %-9s %4zu pictures  read back wrong %5.1f%% (%zu of %zu)  source left %5.1f%% (%zu of %zu)  "
        "pixels changed outside %zu\n",
        name, t.pictures, t.length ? 100.0 * t.wrong / t.length : 0.0, t.wrong, t.length,
        t.source ? 100.0 * t.leftover / t.source : 0.0, t.leftover, t.source, t.changedOutside);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: translated_picture_eval CORPUS_DIR [--limit N] [--save DIR]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Effectively no limit unless --limit is given.
    int limit = 1 << 30;
    QString save;
    // Options are read in pairs after the corpus directory. Unknown ones are skipped, and a
    // trailing option without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--limit") == 0) limit = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--save") == 0) save = QString::fromLocal8Bit(argv[i + 1]);
    }
    QGuiApplication app(argc, argv);
    InstallFontSubstitutions();
    qltest::LocalServices services;
    if (!services.running()) {
        std::fprintf(stderr, "the local services did not start\n");
        return 1;
    }
    const Reader reader(services.base());
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    // Sorted by name, so repeated runs visit pictures in the same order.
    QStringList names = corpus.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    std::map<std::string, std::pair<Tally, Tally>> byCategory;
    int done = 0;
    for (const QString& name : names) {
        if (done >= limit) break;
        const QImage picture(corpus.filePath(name));
        if (picture.isNull()) continue;
        const std::optional<Recognition> first = reader.Read(picture);
        // Pictures that cannot be loaded, recognised or that yield no lines are skipped and do not
        // count toward the limit.
        if (!first || first->lines.empty()) continue;
        const ServiceResult<PictureTranslation> t = TranslatePicture(reader.config(), *first);
        if (!t.ok()) {
            std::fprintf(stderr, "%s: %s\n", name.toStdString().c_str(), DescribeFailure(t.failure()).c_str());
            continue;
        }
        // done counts only pictures that reached translation.
        ++done;
        const PictureTranslationResult ours = DrawPictureTranslation(picture, t);
        std::vector<QRect> oursRects, naiveRects;
        for (const DrawnArea& a : ours.areas) oursRects.push_back(a.rect);
        const std::vector<TranslatedArea> areas = AreasToDraw(t.value());
        // The naive drawing's rect for an area is the union of its line boxes clipped to the
        // picture. Areas without a translation get an empty rect so that Measure skips them.
        for (const TranslatedArea& a : areas) {
            QRect box;
            for (const QRect& r : a.lines) box |= r;
            naiveRects.push_back(a.translation ? box & picture.rect() : QRect());
        }
        const QImage naive = qlbench::DrawNaive(picture.convertToFormat(QImage::Format_RGB32), areas);
        const Tally o = Measure(reader, picture, ours.translated, oursRects, t.value());
        const Tally n = Measure(reader, picture, naive, naiveRects, t.value());
        // The category is the file name up to its first '-', so "menu-03.png" falls under "menu".
        // A name without a dash is its own category.
        const std::string category = name.section(QLatin1Char('-'), 0, 0).toStdString();
        byCategory[category].first.Add(o);
        byCategory[category].second.Add(n);
        if (!save.isEmpty()) {
            QDir().mkpath(save);
            ours.translated.save(save + QLatin1Char('/') + name);
            naive.save(save + QLatin1Char('/') + QStringLiteral("naive-") + name);
        }
        std::fprintf(stderr, "%d %s\n", done, name.toStdString().c_str());
    }
    Tally allOurs, allNaive;
    // std::map lists the categories in sorted order, and the overall totals are summed from them.
    for (const auto& [category, t] : byCategory) {
        std::printf("%s\n", category.c_str());
        Print("ours", t.first);
        Print("naive", t.second);
        allOurs.Add(t.first);
        allNaive.Add(t.second);
    }
    std::printf("all\n");
    Print("ours", allOurs);
    Print("naive", allNaive);
    return 0;
}
