// Character-set conversion of page bodies and decoding of \uXXXX escapes.
#pragma once

#include <optional>

#include "web/text.h"

namespace ql {

// Bytes in the named character set ("utf-8", "gbk", "big5", ...; "unicode" is UTF-16LE) as a text; what is
// not valid in that set becomes U+FFFD. No result for a name the converter does not know.
std::optional<Text> DecodeCharset(const Bytes& bytes, const Text& charsetName);

// Turns "\u4f60"-style escapes (and the other escapes of a single-quoted script string, and %XX / %uXXXX)
// into the characters they stand for (a surrogate pair as one, a lone surrogate as U+FFFD); CR LF and
// apostrophes survive unchanged. A text that is no single-quoted string (a lone line break or a final
// lone backslash in it) comes back as it was.
Text DecodeUnicodeEscapes(const Text& text);

// Decodes the escapes of a JSON string value in a text: \" \\ \/ \b \f \n \r \t and \uXXXX, a surrogate
// pair as one character, a lone surrogate as U+FFFD; \u0000 is dropped (a text holds no zero byte). A
// backslash before anything else, or a \u without four hex digits, stays as it stands.
Text DecodeJsonEscapes(const Text& text);

}  // namespace ql
