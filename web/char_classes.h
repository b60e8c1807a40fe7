// Classes of characters by code point, defined once for the program and the local services: Han,
// CJK punctuation, full-width forms, the characters written without spaces between them, and those of
// text written with spaces. Plain constexpr functions with no includes, so that the local services,
// which depend on nothing of the program, include it as well.
#pragma once

namespace ql {

// Han ideographs: the unified ideographs with extension A and extensions B to G, and the compatibility
// ideographs. Not the Yijing hexagram symbols between extension A and the unified block (U+4DC0..4DFF).
constexpr bool IsHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// CJK symbols and punctuation: the ideographic space, 、。〈〉《》「」【】 and the like (U+3000..303F).
constexpr bool IsCjkPunctuation(char32_t c) { return c >= 0x3000 && c <= 0x303F; }

// The full-width and half-width forms block: ，！？：；（）, full-width letters and digits (U+FF00..FFEF).
constexpr bool IsFullWidthForm(char32_t c) { return c >= 0xFF00 && c <= 0xFFEF; }

// Chinese text: Han, CJK punctuation, full-width forms, and the curly quotes, the ellipsis and the em dash
// that Chinese sets from the general punctuation block. These are written without spaces between them.
constexpr bool IsCjk(char32_t c) {
    return IsHan(c) || IsCjkPunctuation(c) || IsFullWidthForm(c) || c == 0x2018 || c == 0x2019 || c == 0x201C ||
           c == 0x201D || c == 0x2026 || c == 0x2014;
}

// Text written with spaces between its words: any character below the CJK radicals (U+2E80) that is
// neither a space nor Chinese text: Latin, Greek and Cyrillic letters, digits, ASCII and most general
// punctuation.
constexpr bool IsWrittenWithSpaces(char32_t c) { return c != U' ' && c < 0x2E80 && !IsCjk(c); }

constexpr bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool IsAsciiAlnum(char32_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Full-width digits ０..９ (U+FF10..FF19).
constexpr bool IsFullWidthDigit(char32_t c) { return c >= 0xFF10 && c <= 0xFF19; }

}  // namespace ql
