// The translation of a recognised picture block by block, for drawing each block's translation where the
// block is: one request holding every block (and every table cell) as a segment of its own, each
// translation paired with its block. No drawing here (graphics/translated_picture.h draws).
#pragma once

#include <optional>
#include <vector>

#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "web/text.h"

namespace ql {

// One area of the picture a translation replaces: a paragraph (its lines) or one cell of a table row.
struct PictureArea {
    std::vector<LineBox> lines;  // the boxes of its lines that have one
    Text source;                 // its text (BlockText), one line
};

// The areas of a recognition in reading order (ShownBlocks): a paragraph whole, a table row cell by cell
// (an empty cell is none); a code's block is none.
std::vector<PictureArea> PictureAreas(const Recognition& recognition);

struct PictureTranslation {
    TranslateDirection direction = ZhToEn;
    std::vector<PictureArea> areas;
    // One per area: its translation as one paragraph (no line breaks), or none where the engine gave
    // none or gave the text back unchanged (a number, a name): that area is left as it is.
    std::vector<std::optional<Text>> translations;
    // The translated text as the result box shows a translation (a block a line, a table row's cells
    // between tabs), without line breaks at its end.
    Text text;
    // The engine's answer to the request (its segments), as the one-step translation has it.
    Translation answer;
};

// The recognition's areas translated in one request, in the direction given or, without one, the one
// the recognised text suggests (DirectionForText of the result box's text). A failure when the request
// fails, or when the engine's answer cannot be paired with the areas (a chat model that merged or split
// lines): the drawing then has nothing to put anywhere.
ServiceResult<PictureTranslation> TranslatePicture(const ServiceConfig& config, const Recognition& recognition,
                                                   std::optional<TranslateDirection> direction = std::nullopt);

// The text the areas are sent as: each area's text a line (CR LF between blocks), a table row's cells
// between tabs, as SplitForTranslation cuts it back into one query line per area.
Text PictureTranslationSource(const Recognition& recognition);

}  // namespace ql
