// UTF-8: the one decoder and encoder of code points, for the program and the local services alike
// (header-only, with nothing of the program's own included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ql {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point of the UTF-8 sequence that starts at s[i], and its length in bytes. A byte that starts
// no valid sequence (a continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a
// sequence cut off) is U+FFFD of length 1.
inline char32_t Utf8CodePointAt(std::string_view s, size_t i, size_t* length) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    *length = 1;
    if (c < 0x80) return c;
    size_t n = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07, least = 0x10000;
    } else {
        return kReplacementCharacter;
    }
    if (i + n > s.size()) return kReplacementCharacter;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return kReplacementCharacter;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementCharacter;
    *length = n;
    return cp;
}

// A code point at the end of `out`; a surrogate or a value past U+10FFFF as U+FFFD.
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether the bytes are UTF-8 throughout.
inline bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t length = 1;
        if (Utf8CodePointAt(bytes, i, &length) == kReplacementCharacter && length == 1 &&
            static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
        i += length;
    }
    return true;
}

// The bytes as UTF-8: each byte that starts no valid sequence becomes U+FFFD. Valid input comes back as it is.
inline std::string ValidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size();) {
        size_t length = 1;
        const char32_t cp = Utf8CodePointAt(bytes, i, &length);
        if (length == 1)
            AppendUtf8(out, cp);
        else
            out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace ql
