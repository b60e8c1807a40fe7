// Where a translated text's lines break: after a sentence's full stop, and nowhere else.
#pragma once

#include "web/text.h"

namespace ql {

// The text with a line break after each sentence: every "." that ends a sentence becomes `stop` and CR LF
// (spaces after it give way to the break; a line break already there is kept and none added). A "." ends a
// sentence when, after any closing quotes or brackets, the text ends, or a space, a line break or a
// character of a script written without spaces follows, and the word before it is no abbreviation
// ("e.g.", "i.e.", "Mr.", "Dr.", "vs." ...; at the text's end it still ends it). Inside numbers ("2.4"),
// versions ("v3.1.4"), addresses ("example.org") and ellipses nothing breaks; such dots stay ".".
Text BreakAfterSentences(const Text& text, const Text& stop);

}  // namespace ql
