// Translation: a text sent to the translation engine, as a value (Translate), and how a translation's
// value is shown in the window's controls (on the window thread).
#pragma once

#include <vector>

#include "services/config.h"
#include "services/main_controls.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "web/text.h"

namespace ql {

// What the translation engine answered: its segments in order (never none), as the translation service
// writes them (JSON string characters), and the answer as received.
struct Translation {
    TranslateDirection direction = ZhToEn;
    std::vector<Text> segments;
    Text answer;
    // What stood before each segment of the query in the source text (TranslationQuery): the text's
    // structure, given back to the segments when the engine answered one for each.
    std::vector<Text> separators;
};

// A text as the engines are asked to translate it: each block (a line of the text) and each cell of a
// table row (between tabs) one line of the query, so that the engines, which answer line by line, keep
// them apart; blank lines and cells are left out of the query. `separators` holds, for each line of the
// query, the line breaks (CR LF) and tabs that went before it in the text.
// What the window says beside a translation (UTF-8): after a failure "翻译失败：" and the failure's line;
// where the local translation works with its small built-in word table (FallbackOf the answer),
// "本地翻译以较弱的引擎运行：" and why; otherwise nothing.
std::string TranslationNote(const ServiceResult<Translation>& result);

struct TranslationQuery {
    Text query;  // lines joined with LF
    std::vector<Text> separators;
};
TranslationQuery SplitForTranslation(const Text& text);

// The segments formatted for the direction (FormatTranslatedSegment), in order: the result box's text,
// appended piece by piece. With a segment for each line of the query, each goes after the line breaks
// and tabs its source line had before it (a segment's own break at its end gives way to them), so that
// the translation keeps the blocks and the table rows' cells; otherwise one segment a line.
std::vector<Text> ResultBoxPieces(const Translation& translation);

// The text translated in the direction by the configuration's engine: the translation service (a new
// salt, the sign, the request) or a chat model (services/chat_translation.h). A failure when the answer
// holds no segment, or none that formats to any text: the request's (no 2xx answer) or the answer's (an
// error document of the service, or not its format). Blocks the calling thread.
ServiceResult<Translation> Translate(const ServiceConfig& config, TranslateDirection dir, const Text& source);

// The endpoint that the configuration's engine asks (empty when there is none).
Text TranslationAddress(const ServiceConfig& config);

// The direction for a text translated in the step that recognised it: mostly Chinese (at least as many Han
// characters as Latin words) to English, otherwise to Chinese.
TranslateDirection DirectionForText(const Text& text);

// The direction a recognition asked to be translated goes in: as asked, or the text's (DirectionForText).
TranslateDirection DirectionFor(ThenTranslate then, const Text& text);

// A translation shown, on the window thread: when it came, it replaces the result box's text
// (ShowTranslation, which keeps `source`, the text it was made from), or with `under` goes below that
// text after an empty line; otherwise the box keeps its text and the note beside it says "翻译失败："
// and the failure's line (DescribeFailure). The busy indicator hidden.
void ShowTranslationResult(MainControls& controls, const Text& source, const ServiceResult<Translation>& result,
                           bool under = false);

}  // namespace ql
