#include "services/picture_translation.h"

#include <string>
#include <utility>

#include "services/translation.h"

namespace ql {

namespace {

// An area's text on one line: a tab or line break inside it would cut it into two query lines.
Text OneLine(const Text& text) {
    return TrimSpaces(ReplaceText(ReplaceText(ReplaceText(text, "\r\n", " "), "\n", " "), "\t", " "));
}

std::vector<LineBox> BoxesOf(const Recognition& r, const std::vector<int>& indexes) {
    std::vector<LineBox> boxes;
    for (int i : indexes)
        if (i >= 0 && static_cast<size_t>(i) < r.lines.size() && r.lines[static_cast<size_t>(i)].box)
            boxes.push_back(*r.lines[static_cast<size_t>(i)].box);
    return boxes;
}

// Each area of the recognition with its text, blocks in reading order, a table row's cells in turn;
// `cellsOf` tells which pieces stand in a table row (they go between tabs).
template <class Visit>
void ForEachPiece(const Recognition& r, Visit visit) {
    for (const TextBlock& block : ShownBlocks(r)) {
        // A QR code or barcode is left as it is, to be scanned from the translated picture as well.
        if (block.kind == TextBlock::Code) continue;
        if (block.kind == TextBlock::TableRow && !block.cells.empty()) {
            for (size_t c = 0; c < block.cells.size(); ++c)
                visit(block.cells[c], OneLine(BlockText(r.lines, ParagraphOf(block.cells[c]))), c == 0, true);
        } else {
            visit(block.lines, OneLine(BlockText(r.lines, block)), true, false);
        }
    }
}

// A segment as one paragraph: the line breaks FormatTranslatedSegment puts after sentences become a
// space (or nothing after a Chinese full stop).
Text AsParagraph(TranslateDirection dir, const Text& segment) {
    Text t = FormatTranslatedSegment(dir, segment);
    t = ReplaceText(t, "\r\n", dir == EnToZh ? Text() : Text(" "));
    t = ReplaceText(t, "\n", dir == EnToZh ? Text() : Text(" "));
    return TrimSpaces(ReplaceText(t, "  ", " "));
}

}  // namespace

std::vector<PictureArea> PictureAreas(const Recognition& recognition) {
    std::vector<PictureArea> areas;
    ForEachPiece(recognition, [&](const std::vector<int>& lines, const Text& text, bool, bool) {
        if (!text.empty()) areas.push_back(PictureArea{BoxesOf(recognition, lines), text});
    });
    return areas;
}

Text PictureTranslationSource(const Recognition& recognition) {
    Text source;
    bool first = true;
    ForEachPiece(recognition, [&](const std::vector<int>&, const Text& text, bool startsBlock, bool) {
        if (!first) source += startsBlock ? Text("\r\n") : Text("\t");
        first = false;
        source += text;
    });
    return source;
}

ServiceResult<PictureTranslation> TranslatePicture(const ServiceConfig& config, const Recognition& recognition,
                                                   std::optional<TranslateDirection> direction) {
    PictureTranslation p;
    p.areas = PictureAreas(recognition);
    if (direction) {
        p.direction = *direction;
    } else {
        Text shown;
        for (const Text& piece : ResultBoxPieces(recognition)) shown += piece;
        p.direction = DirectionForText(shown);
    }
    if (p.areas.empty()) return p;
    const ServiceResult<Translation> result = Translate(config, p.direction, PictureTranslationSource(recognition));
    if (!result.ok()) return result.failure();
    p.answer = result.value();
    const Translation& t = p.answer;
    for (const Text& piece : ResultBoxPieces(t)) p.text += piece;
    while (TakeRight(p.text, 2) == Text("\r\n")) p.text = TakeLeft(p.text, p.text.size() - 2);
    if (t.segments.size() != p.areas.size()) {
        RequestOutcome answered;
        answered.httpStatus = 200;
        return ServiceFailure{ServiceStep::Translation,
                              TranslationAddress(config),
                              ServiceFailure::UnusableAnswer,
                              answered,
                              t.answer,
                              "the answer has " + std::to_string(t.segments.size()) +
                                  (t.segments.size() == 1 ? " line" : " lines") + " for " +
                                  std::to_string(p.areas.size()) + " blocks: they cannot be told apart"};
    }
    p.translations.reserve(p.areas.size());
    for (size_t i = 0; i < p.areas.size(); ++i) {
        const Text translated = AsParagraph(p.direction, t.segments[i]);
        if (translated.empty() || translated == p.areas[i].source)
            p.translations.emplace_back();
        else
            p.translations.emplace_back(translated);
    }
    return p;
}

}  // namespace ql
