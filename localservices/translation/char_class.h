// Classes of characters the translator tells apart. Kept in this one header so that it can give way to a
// shared definition without touching the translator's code.
#pragma once

namespace ql::localsvc {

inline bool IsHanChar(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F) || c == 0x3007;  // 〇 counts as a Han numeral
}
inline bool IsLatinLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool IsFullWidthDigit(char32_t c) { return c >= 0xFF10 && c <= 0xFF19; }
inline bool IsWhiteSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0x3000 || c == 0xA0;
}

}  // namespace ql::localsvc
