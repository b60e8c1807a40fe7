// The translator's view of the shared classes of characters (web/char_classes.h).
#pragma once

#include "web/char_classes.h"

namespace ql::localsvc {

// 〇 is read as a Han numeral beside the ideographs.
constexpr bool IsHanChar(char32_t c) { return IsHan(c) || c == 0x3007; }
constexpr bool IsLatinLetter(char32_t c) { return IsAsciiLetter(c); }
// The spaces a source text separates its words with, the ideographic and the no-break space included.
constexpr bool IsWhiteSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0x3000 || c == 0xA0;
}

}  // namespace ql::localsvc
