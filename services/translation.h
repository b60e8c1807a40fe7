// Translation: a text sent to the translation service, as a value (Translate), and the window's
// pipeline: the translate command on the window thread and its worker thread.
#pragma once

#include <functional>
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

// On the window thread (the controls answer reads there directly): an exactly empty ResultEdit gives
// the information box "待翻译的内容是空白的！(╯▔皿▔)╯" titled "提示！" through showInformation; otherwise
// shows the busy indicator with "正在进行翻译……", takes away the last note and starts TranslateWorker on a
// detached thread.
void TranslateCommand(const PipelineContext& context, TranslateDirection dir,
                      const std::function<void(const Text& text, const Text& title)>& showInformation);

// Translates ResultEdit's text as it is now. When the translation came, it replaces ResultEdit's text
// (ShowTranslation, which keeps the text it was made from), or with `under` goes below that text after
// an empty line; otherwise ResultEdit keeps its text and the note beside it says "翻译失败：" and the
// failure's line (DescribeFailure). Hides the busy indicator.
void TranslateWorker(const PipelineContext& context, TranslateDirection dir, bool under = false);

// After a recognition that showed text, when the context asks for it: the busy indicator with
// "正在进行翻译……" and TranslateWorker with the translation under the recognised text, in the direction
// asked for or the text's (DirectionForText). Runs on a worker thread.
void TranslateAfterRecognition(const PipelineContext& context);

}  // namespace ql
