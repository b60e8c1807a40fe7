/*
 * Turns a source text into a query of one line per block or table cell, sends it to the configured
 * engine, and maps the answer back onto the source's layout for the result box.
 * SplitForTranslation records the tabs and line breaks that stood before each query line.
 * Translate attaches them to the engine's segments, and ResultBoxPieces puts them back when the
 * counts match. DirectionForText and DirectionFor choose the direction before any request is made.
 */
#include "services/translation.h"

#include <utility>

#include "services/chat_translation.h"
#include "web/char_classes.h"

namespace ql {

// Traced on "a\tb\r\nc": the pieces are a, b and c, with separators "", "\t" and "\r\n", and the
// query is "a\nb\nc". A CR adds nothing by itself, so CR LF and a bare LF give the same separator.
TranslationQuery SplitForTranslation(const Text& text) {
    TranslationQuery q;
    const std::string& s = text.str();
    std::string query, pending;
    size_t i = 0;
    while (i < s.size()) {
        // One piece: up to a tab or a line break.
        size_t end = i;
        // Tabs and line breaks are never part of another character's bytes in UTF-8.
        while (end < s.size() && s[end] != '\t' && s[end] != '\n' && s[end] != '\r') ++end;
        const Text piece = TrimSpaces(Text(s.substr(i, end - i)));
        // A blank piece sends nothing, but pending keeps what came before it. So "a\n\nb" gives b
        // the separator "\r\n\r\n", and the empty line survives in the result.
        if (!piece.empty()) {
            if (!q.separators.empty()) query += '\n';
            query += piece.str();
            q.separators.push_back(Text(pending));
            pending.clear();
        }
        if (end >= s.size()) break;
        if (s[end] == '\t') {
            pending += '\t';
        } else if (s[end] == '\n') {
            // Tabs before a line break belong to the line that ends: the next line starts afresh.
            while (!pending.empty() && pending.back() == '\t') pending.pop_back();
            // Breaks before the first kept piece are not recorded, so leading blank lines never
            // reach the result box.
            if (!q.separators.empty()) pending += "\r\n";
        }
        i = end + 1;
    }
    // Tabs and breaks after the last kept piece stay in pending and are dropped.
    q.query = Text(query);
    return q;
}

std::vector<Text> ResultBoxPieces(const Translation& translation) {
    std::vector<Text> pieces;
    pieces.reserve(translation.segments.size());
    // When the counts differ, the source layout cannot be matched segment for segment, so the
    // segments simply go one per line.
    const bool perLine = translation.separators.size() == translation.segments.size();
    for (size_t i = 0; i < translation.segments.size(); ++i) {
        Text formatted = FormatTranslatedSegment(translation.direction, translation.segments[i]);
        const Text before = perLine ? translation.separators[i] : Text(i ? "\r\n" : "");
        // A non-empty separator replaces the trailing CR LF of the previous piece: "A\r\n"
        // followed by a segment whose separator is "\t" becomes "A" and "\tB".
        if (!pieces.empty() && !before.empty() && TakeRight(pieces.back(), 2) == Text("\r\n"))
            pieces.back() = TakeLeft(pieces.back(), pieces.back().size() - 2);
        pieces.push_back(before + formatted);
    }
    return pieces;
}

Text TranslationAddress(const ServiceConfig& config) {
    switch (TranslateEngineOf(config)) {
        case TranslationEngine::Service: return TranslateUrl(config);
        case TranslationEngine::Chat: return ChatCompletionsAddress(config);
        case TranslationEngine::Unknown: break;
    }
    return Text();
}

ServiceResult<Translation> Translate(const ServiceConfig& config, TranslateDirection dir, const Text& source) {
    const TranslationQuery query = SplitForTranslation(source);
    switch (TranslateEngineOf(config)) {
        case TranslationEngine::Service: break;
        case TranslationEngine::Chat: {
            // The chat engine gets the same LF-joined query. On success the split's separators are
            // attached; a failure passes through unchanged.
            ServiceResult<Translation> r = TranslateByChat(config, dir, query.query);
            if (r.ok()) {
                Translation t = r.value();
                t.separators = query.separators;
                return t;
            }
            return r;
        }
        // Reported as a setup failure before any request is made, with an empty address because
        // there is no endpoint to name.
        case TranslationEngine::Unknown: {
            RequestOutcome unknown;
            unknown.failure = RequestFailure::Setup;
            unknown.detail = "no such translation engine: \"" + config.TranslateEngine.str() +
                             "\"; QINGLAN_TRANSLATE_ENGINE takes service or chat";
            return ServiceFailure{ServiceStep::Translation, Text(), ServiceFailure::RequestFailed, unknown, Text()};
        }
    }
    const ServiceReply reply = RequestTranslation(config, BuildTranslateBody(config, dir, query.query));
    Translation t;
    t.direction = dir;
    t.answer = reply.answer;
    t.segments = ParseTranslation(t.answer);
    t.separators = query.separators;
    // Segments count whatever the status they came with, as long as they come to some text.
    for (const Text& piece : ResultBoxPieces(t))
        if (!piece.empty()) return t;
    // Reached only when no piece formats to any text. A 2xx answer counts as unusable, and any
    // other outcome as a failed request; the raw answer goes along for the excerpt.
    const ServiceFailure::Kind kind =
        reply.outcome.success() ? ServiceFailure::UnusableAnswer : ServiceFailure::RequestFailed;
    return ServiceFailure{ServiceStep::Translation, TranslateUrl(config), kind, reply.outcome, t.answer};
}

// A failure takes precedence. A success gets a note only when FallbackOf finds a reason in the
// answer.
std::string TranslationNote(const ServiceResult<Translation>& result) {
    if (!result.ok()) return "翻译失败：" + DescribeFailure(result.failure());
    const std::string fallback = FallbackOf(result.value().answer);
    return fallback.empty() ? std::string() : "本地翻译以较弱的引擎运行：" + fallback;
}

void ShowTranslationResult(MainControls& controls, const Text& source, const ServiceResult<Translation>& result,
                           bool under) {
    // A failed request or an error answer leaves the user's text in place, and says why.
    if (result.ok()) {
        std::vector<Text> pieces = ResultBoxPieces(result.value());
        // With under, the source and an empty line come first, so the translation appears beneath
        // the original.
        if (under) pieces.insert(pieces.begin(), {source, "\r\n\r\n"_t});
        controls.ShowTranslation(source, pieces);
    }
    // A note of the recognition before stays unless the translation has one of its own.
    if (const std::string note = TranslationNote(result); !note.empty()) controls.SetResultNote(note);
    // The busy indicator is hidden on success and on failure alike.
    controls.SetBusyPictureVisible(false);
    controls.SetBusyLabelVisible(false);
}

TranslateDirection DirectionForText(const Text& text) {
    // Han characters against Latin words, counted on the text's code points.
    const std::string& utf8 = text.str();
    size_t han = 0, words = 0;
    bool inWord = false;
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 1;
        const char32_t c = Utf8CodePointAt(utf8, i, &length);
        i += length;
        if (IsHan(c)) ++han;
        const bool letter = IsAsciiLetter(c);
        // A word is a run of ASCII letters, counted at its first letter. For example, "你好 world"
        // has 2 Han characters and 1 word, which gives ZhToEn.
        if (letter && !inWord) ++words;
        inWord = letter;
    }
    // Text without any Han character, including empty text, goes English to Chinese. A tie with at
    // least one Han character goes Chinese to English.
    return han > 0 && han >= words ? ZhToEn : EnToZh;
}

TranslateDirection DirectionFor(ThenTranslate then, const Text& text) {
    // An explicit direction wins; only the remaining choice falls back to judging the text.
    if (then == ThenTranslate::ZhToEn) return ZhToEn;
    if (then == ThenTranslate::EnToZh) return EnToZh;
    return DirectionForText(text);
}

}  // namespace ql
