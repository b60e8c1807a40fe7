#include "web/charset.h"

#include <iconv.h>
#include <cerrno>

#include <optional>
#include <string>
#include <string_view>

namespace ql {

namespace {

// A text's bytes in the named character set as UTF-8; nullopt when iconv does not know the name. An
// invalid sequence becomes U+FFFD, one per skipped byte.
std::optional<std::string> ToUtf8(std::string_view input, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.reserve(input.size() * 3 / 2 + 16);
    char buffer[4096];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut off by the end): replace one byte and go on.
        AppendUtf8(out, kReplacementCharacter);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    iconv_close(cd);
    return out;
}

// UTF-16 code units as UTF-8, up to the first zero unit: a surrogate pair is one character, a lone
// surrogate U+FFFD.
std::string Utf8OfUnits(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 3);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        AppendUtf8(out, u);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

// A text's characters as UTF-16 code units (each byte that is not UTF-8 as U+FFFD).
std::u16string UnitsOfText(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 1;
        const char32_t cp = Utf8CodePointAt(utf8, i, &length);
        i += length;
        if (cp < 0x10000) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

// --- The single-quoted script string and unescape -----------------------------------------------------

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}

bool IsOctal(char16_t c) { return c >= u'0' && c <= u'7'; }

// The value of the contents of a single-quoted string literal; nullopt where the literal is not one
// (a line feed or CR inside it, or a backslash that would escape the closing quote).
std::optional<std::u16string> EvaluateStringLiteral(const std::u16string& src) {
    std::u16string value;
    value.reserve(src.size());
    const size_t n = src.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c == u'\n' || c == u'\r') return std::nullopt;
        if (c != u'\\') {
            value.push_back(c);
            continue;
        }
        if (i + 1 >= n) return std::nullopt;  // it would escape the closing quote
        const char16_t e = src[++i];
        switch (e) {
            case u'\n':
            case u'\r': return std::nullopt;
            case u'b': value.push_back(u'\b'); break;
            case u't': value.push_back(u'\t'); break;
            case u'n': value.push_back(u'\n'); break;
            case u'v': value.push_back(u'\v'); break;
            case u'f': value.push_back(u'\f'); break;
            case u'r': value.push_back(u'\r'); break;
            case u'x':
                if (i + 2 < n && IsHex(src[i + 1]) && IsHex(src[i + 2])) {
                    value.push_back(static_cast<char16_t>(HexValue(src[i + 1]) * 16 + HexValue(src[i + 2])));
                    i += 2;
                } else {
                    value.push_back(u'x');
                }
                break;
            default:
                if (IsOctal(e)) {
                    // Up to three digits from 0..3, up to two from 4..7: the value stays below 256.
                    int v = e - u'0';
                    const size_t maxDigits = e <= u'3' ? 3 : 2;
                    size_t digits = 1;
                    while (digits < maxDigits && i + 1 < n && IsOctal(src[i + 1])) {
                        v = v * 8 + (src[++i] - u'0');
                        ++digits;
                    }
                    value.push_back(static_cast<char16_t>(v));
                } else {
                    value.push_back(e);  // \" \' \\ and every other character stand for themselves
                }
        }
    }
    return value;
}

std::u16string Unescape(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t k = 0; k < n; ++k) {
        const char16_t c = s[k];
        if (c == u'%') {
            if (k + 6 <= n && s[k + 1] == u'u' && IsHex(s[k + 2]) && IsHex(s[k + 3]) && IsHex(s[k + 4]) &&
                IsHex(s[k + 5])) {
                out.push_back(static_cast<char16_t>((HexValue(s[k + 2]) << 12) | (HexValue(s[k + 3]) << 8) |
                                                    (HexValue(s[k + 4]) << 4) | HexValue(s[k + 5])));
                k += 5;
                continue;
            }
            if (k + 3 <= n && IsHex(s[k + 1]) && IsHex(s[k + 2])) {
                out.push_back(static_cast<char16_t>((HexValue(s[k + 1]) << 4) | HexValue(s[k + 2])));
                k += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::u16string UnitsOf(std::string_view utf16le) {
    std::u16string units(utf16le.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                         (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return units;
}

}  // namespace

std::optional<Text> DecodeCharset(const Bytes& bytes, const Text& charsetName) {
    std::string name = AsciiLower(charsetName.str());
    if (name.empty()) return std::nullopt;
    std::string decoded;
    if (name == "unicode" || name == "utf-16le") {
        decoded = Utf8OfUnits(UnitsOf(bytes.data()));  // half a code unit at the end carries no character
    } else if (name == "utf-8" || name == "utf8") {
        decoded = ValidUtf8(bytes.data());
    } else {
        // Pages that say GB2312 are written in GBK in practice; its stricter table would lose characters.
        if (name == "gb2312") name = "CP936";
        std::optional<std::string> converted = ToUtf8(bytes.data(), name);
        if (!converted) return std::nullopt;
        decoded = std::move(*converted);
    }
    // A byte-order mark opens the stream; it is not part of the text.
    if (decoded.compare(0, 3, "\xEF\xBB\xBF") == 0) decoded.erase(0, 3);
    return Text(std::move(decoded));
}

Text DecodeUnicodeEscapes(const Text& text) {
    static const Text kLineBreak = "\r\n";
    static const Text kLinePlaceholder = "{$}";
    static const Text kQuotePlaceholder = "\xE2\x80\x99";  // ’, U+2019
    Text prepared = ReplaceText(text, kLineBreak, kLinePlaceholder);
    if (!prepared.empty() && prepared.byte(0) == 0x0D) prepared = TakeRight(prepared, prepared.size() - 1);
    if (SearchText(prepared, "\\u") > 0) prepared = ReplaceText(prepared, "\\u", "%u");
    prepared = ReplaceText(prepared, "'", kQuotePlaceholder);

    Text decoded;
    if (!prepared.empty()) {
        const std::optional<std::u16string> literal = EvaluateStringLiteral(UnitsOfText(prepared.str()));
        if (literal) decoded = Text(Utf8OfUnits(Unescape(*literal)));
    }
    // A text that is no string literal (a lone line break in it) comes back as it was rather than become
    // something else entirely.
    if (decoded.empty()) return text;

    decoded = ReplaceText(decoded, kQuotePlaceholder, "'");
    return ReplaceText(decoded, kLinePlaceholder, kLineBreak);
}

Text DecodeJsonEscapes(const Text& text) {
    const std::string& in = text.str();
    const size_t n = in.size();
    if (in.find('\\') == std::string::npos) return text;
    std::string out;
    out.reserve(n);
    std::u16string units;  // a run of \u escapes, converted together so that surrogate pairs meet
    auto flush = [&] {
        if (units.empty()) return;
        out += Utf8OfUnits(units);
        units.clear();
    };
    auto hexUnit = [&](size_t at, char16_t* unit) {
        if (at + 6 > n || in[at] != '\\' || in[at + 1] != 'u') return false;
        int v = 0;
        for (size_t k = at + 2; k < at + 6; ++k) {
            const char16_t c = static_cast<unsigned char>(in[k]);
            if (!IsHex(c)) return false;
            v = v * 16 + HexValue(c);
        }
        *unit = static_cast<char16_t>(v);
        return true;
    };
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char16_t unit = 0;
        if (c == '\\' && hexUnit(i, &unit)) {
            // A zero unit would end the text; a lone surrogate comes out as U+FFFD.
            if (unit != 0) units.push_back(unit);
            i += 6;
            continue;
        }
        flush();
        if (c != '\\' || i + 1 >= n) {  // the bytes of other characters are never a backslash in UTF-8
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const char e = in[i + 1];
        const char* simple = nullptr;
        switch (e) {
            case '"': simple = "\""; break;
            case '\\': simple = "\\"; break;
            case '/': simple = "/"; break;
            case 'b': simple = "\b"; break;
            case 'f': simple = "\f"; break;
            case 'n': simple = "\n"; break;
            case 'r': simple = "\r"; break;
            case 't': simple = "\t"; break;
            default: break;
        }
        if (simple) {
            out += simple;
            i += 2;
        } else {
            out.push_back('\\');  // not an escape: the backslash stays, the next character is read as usual
            ++i;
        }
    }
    flush();
    return Text(std::move(out));
}

}  // namespace ql
