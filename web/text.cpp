// The text model and its helpers. Every routine is pure: values in, new values out.
#include "web/text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ql {

namespace {

// A continuation byte has the bit pattern 10xxxxxx; every other UTF-8 byte is ASCII or a lead
// byte.
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
inline unsigned char FoldAscii(unsigned char c) {
    // Only the 26 bytes A-Z change; adding 32 gives their lower-case forms, and bytes of 0x80 or
    // more pass through untouched.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Keeps the bytes before the first zero byte, or all of them when there is none; this keeps every
// Text free of zero bytes.
std::string UpToZero(std::string_view s) {
    const size_t z = s.find('\0');
    return std::string(z == std::string_view::npos ? s : s.substr(0, z));
}

// Is byte position `p` of `t` (n bytes) a character start (or the end)? Only a continuation byte can be
// inside a character, and only when the valid sequence of the lead byte at most three bytes before it
// reaches over it; a stray continuation byte is a character of its own.
bool IsBoundary(const unsigned char* t, size_t n, size_t p) {
    // Position 0, the end and any non-continuation byte are starts by definition, so only a
    // continuation byte needs the backward scan below.
    if (p == 0 || p >= n || !IsContinuation(t[p])) return true;
    size_t q = p;
    while (q > 0 && p - q < 3 && IsContinuation(t[q - 1])) --q;
    // Either continuation bytes run back to the start of the text, or the three steps ran out on
    // yet another continuation byte; in both cases `p` belongs to no lead byte and counts as its
    // own character.
    if (q == 0 || IsContinuation(t[q - 1])) return true;
    --q;
    size_t length = 1;
    Utf8CodePointAt(std::string_view(reinterpret_cast<const char*>(t), n), q, &length);
    // Example with the three bytes E4 B8 AD at 0..2 and p = 2: q stops at 1, steps back to the
    // lead at 0, the decoder reports length 3, and 0 + 3 <= 2 is false, so 2 is inside. After a
    // lone "A" followed by 80, the lead is 'A' of length 1 and 80 is a boundary.
    return q + length <= p;
}

// Byte-exact search of s (m >= 1 bytes) in t from p: memchr for the first byte, then a compare.
inline size_t FindBytes(const unsigned char* t, size_t n, size_t p, const unsigned char* s, size_t m) {
    const unsigned char first = s[0];
    while (p + m <= n) {
        // The scanned span ends at n - m, so any hit leaves room for all m bytes and the memcmp
        // never reads past the end.
        const void* hit = std::memchr(t + p, first, n - p - m + 1);
        if (!hit) return std::string::npos;
        const size_t c = static_cast<size_t>(static_cast<const unsigned char*>(hit) - t);
        // The first byte is already known to match, so only the remaining m - 1 bytes are
        // compared.
        if (m == 1 || std::memcmp(t + c + 1, s + 1, m - 1) == 0) return c;
        p = c + 1;
    }
    return std::string::npos;
}

// Does `sought` match at `pos`, ASCII letters compared without case? Bytes of other characters are all
// 0x80 or more in UTF-8, so they compare exactly.
bool MatchFolded(const unsigned char* t, size_t pos, const unsigned char* s, size_t m) {
    // The caller ensures pos + m <= n.
    for (size_t i = 0; i < m; ++i)
        if (FoldAscii(t[pos + i]) != FoldAscii(s[i])) return false;
    return true;
}

// 0-based search from `from`; returns npos when absent. A match counts only where it starts and ends
// at character boundaries.
size_t Find(const std::string& text, const std::string& sought, size_t from, bool caseInsensitive) {
    const size_t n = text.size();
    const size_t m = sought.size();
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* s = reinterpret_cast<const unsigned char*>(sought.data());
    // A start at or past the end finds nothing, even for an empty `sought`.
    if (from >= n) return std::string::npos;
    if (m == 0) return 0;  // callers turn this into position 1
    // Safe from underflow because `from < n` was checked just above.
    if (m > n - from) return std::string::npos;
    // Both ends are checked, so a match can neither start inside a character nor end with a
    // partial one.
    const auto whole = [&](size_t c) { return IsBoundary(t, n, c) && IsBoundary(t, n, c + m); };

    bool hasLetter = false;
    // An upper-case letter is any byte that FoldAscii changes. Without any ASCII letter, folding
    // changes nothing, so the exact search below gives the same answer faster.
    for (size_t i = 0; i < m && !hasLetter; ++i) hasLetter = FoldAscii(s[i]) != s[i] || (s[i] >= 'a' && s[i] <= 'z');
    if (caseInsensitive && hasLetter) {
        // Candidates: the first byte in either case (each found by memchr, kept until passed).
        const unsigned char lower = FoldAscii(s[0]);
        // For "ab" the two candidate bytes are 'a' and 'A'. For a first byte that is no letter,
        // such as "1a", both are '1' and only one memchr stream is used.
        const unsigned char upper = (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - 32) : lower;
        const size_t last = n - m;  // the last position a match can start at
        auto next = [&](unsigned char b, size_t at) -> size_t {
            // Past `last`, no match fits, so the stream is finished; npos is larger than any
            // position, so std::min then picks the other stream.
            if (at > last) return std::string::npos;
            const void* hit = std::memchr(t + at, b, last - at + 1);
            return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - t) : std::string::npos;
        };
        size_t nextLower = next(lower, from);
        size_t nextUpper = upper == lower ? std::string::npos : next(upper, from);
        for (;;) {
            // The smaller of the two pending candidates is tried first, so matches are reported in
            // position order.
            const size_t c = std::min(nextLower, nextUpper);
            if (c == std::string::npos) return std::string::npos;
            if (MatchFolded(t, c, s, m) && whole(c)) return c;
            // Only the stream that produced `c` moves on; the other still holds a later candidate.
            if (c == nextLower) nextLower = next(lower, c + 1);
            if (c == nextUpper) nextUpper = next(upper, c + 1);
        }
    }
    for (size_t p = from; p + m <= n;) {
        const size_t c = FindBytes(t, n, p, s, m);
        if (c == std::string::npos) return std::string::npos;
        if (whole(c)) return c;
        // A byte match that fails the boundary test is skipped by one byte, so a later, aligned
        // match is still found.
        p = c + 1;
    }
    return std::string::npos;
}

// ---- iconv plumbing (GBK) ------------------------------------------------------------------------

// One cached descriptor per thread and direction; closed when the thread ends.
class Converter {
public:
    // iconv_open returns (iconv_t)-1 on failure; ok() tests for that value, and the destructor
    // closes only a descriptor that opened.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        // Calling iconv with null input and output resets the shift state left over from an
        // earlier, possibly failed, conversion that reused this thread's descriptor.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& FromGbk() {
    // Each function-local thread_local is opened on the thread's first call and closed when that
    // thread exits.
    thread_local Converter c("UTF-8", "CP936");
    return c;
}

Converter& ToGbk() {
    thread_local Converter c("CP936", "UTF-8");
    return c;
}

// Converts all of `in` with `conv` into `out`; false on any failure.
bool ConvertWhole(Converter& conv, std::string_view in, char* out, size_t room, size_t* written) {
    if (!conv.ok()) return false;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out;
    // Converting only part of the input counts as failure as well, so either all of `in` converts
    // or nothing is reported.
    if (iconv(conv.get(), &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return false;
    *written = static_cast<size_t>(dst - out);
    return true;
}

// One character (valid UTF-8, `utf8`) in GBK at the end of `out`; false when GBK has no place for it, or
// only one that reads back as another character (two characters sharing one GBK form).
bool AppendGbk(std::string& out, std::string_view utf8) {
    // The callers pass one whole character, so a single byte is ASCII, which GBK keeps as the same
    // byte.
    if (utf8.size() == 1) {
        out.push_back(utf8[0]);
        return true;
    }
    char gbk[8], back[8];
    size_t gbkSize = 0, backSize = 0;
    // Up to eight bytes suffice for one character either way. The round trip back to UTF-8 must
    // reproduce the input exactly, so a lossy mapping is rejected.
    if (!ConvertWhole(ToGbk(), utf8, gbk, sizeof gbk, &gbkSize) ||
        !ConvertWhole(FromGbk(), std::string_view(gbk, gbkSize), back, sizeof back, &backSize) ||
        std::string_view(back, backSize) != utf8)
        return false;
    out.append(gbk, gbkSize);
    return true;
}

void AppendHexEscape(std::string& out, char kind, unsigned value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[value & 15]);
        value >>= 4;
    } while (value != 0);
    out += '\\';
    out += kind;
    out += '{';
    out += digits;
    out += '}';
}

}  // namespace

// ---- Text ----------------------------------------------------------------------------------------

Text::Text(const char* s) : s_(s ? s : "") {}
Text::Text(std::string_view s) : s_(UpToZero(s)) {}
Text::Text(const std::string& s) : s_(UpToZero(s)) {}
// The moved-in bytes are cut at the first zero byte, matching the other constructors.
Text::Text(std::string&& s) : s_(std::move(s)) {
    const size_t z = s_.find('\0');
    if (z != std::string::npos) s_.resize(z);
}

// ---- primitives ----------------------------------------------------------------------------------

int SearchText(const Text& text, const Text& sought, int start, bool caseInsensitive) {
    if (start < 1) start = 1;
    // Because size() is 0 for an empty text, searching an empty text always gives -1, even for an
    // empty `sought`.
    if (start > text.size()) return -1;
    if (sought.empty()) return 1;
    // The 1-based start becomes a 0-based offset, and a found offset is turned back into a 1-based
    // position with + 1.
    const size_t p = Find(text.str(), sought.str(), static_cast<size_t>(start - 1), caseInsensitive);
    return p == std::string::npos ? -1 : static_cast<int>(p) + 1;
}

Text TakeLeft(const Text& text, int count) {
    if (count <= 0) return Text();
    // substr clamps, so a count past the end returns the whole text; the cut is by bytes and is
    // not moved to a character start.
    return Text(std::string_view(text.str()).substr(0, static_cast<size_t>(count)));
}

Text TakeRight(const Text& text, int count) {
    if (count <= 0) return Text();
    const size_t n = text.str().size();
    const size_t c = static_cast<size_t>(count);
    // A count covering the whole text returns a copy of the text itself.
    return c >= n ? text : Text(std::string_view(text.str()).substr(n - c));
}

Text TakeMiddle(const Text& text, int start, int count) {
    // A count that runs past the end is clamped by substr to the rest of the text.
    if (count <= 0 || start < 1 || start > text.size()) return Text();
    return Text(std::string_view(text.str()).substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

Text TrimSpaces(const Text& text) {
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000
    std::string_view s = text.str();
    for (;;) {
        // Spaces and U+3000 may alternate, so the loop keeps removing either kind from the front
        // until neither is there.
        if (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        else if (s.substr(0, 3) == kIdeographicSpace)
            s.remove_prefix(3);
        else
            break;
    }
    // E3 is a lead byte, so a trailing E3 80 80 is always a whole character.
    for (;;) {
        if (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        else if (s.size() >= 3 && s.substr(s.size() - 3) == kIdeographicSpace)
            s.remove_suffix(3);
        else
            break;
    }
    // The result is a view into `text`, copied here into a new Text.
    return Text(s);
}

std::vector<Text> SplitByText(const Text& text, const Text& separator) {
    std::vector<Text> pieces;
    // An empty text gives no pieces at all, not one empty piece.
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    const std::string& s = text.str();
    const size_t m = separator.str().size();
    size_t pos = 0;
    // Example: "a,,b" split at "," gives "a", "" and "b"; a leading separator gives an empty first
    // piece.
    while (pos < s.size()) {
        const size_t f = Find(s, separator.str(), pos, false);
        if (f == std::string::npos) break;
        pieces.emplace_back(std::string_view(s).substr(pos, f - pos));
        pos = f + m;
    }
    // A trailing separator leaves pos at the end, so "a," gives only "a" and no empty last piece.
    if (pos < s.size()) pieces.emplace_back(std::string_view(s).substr(pos));
    return pieces;
}

Text ReplaceText(const Text& text, const Text& sought, const Text& replacement, int start, int count,
                 bool caseSensitive) {
    if (start < 1) start = 1;
    // `start` is clamped to 1 first; a zero count, an empty `sought` or a start past the end
    // return the text unchanged.
    if (sought.empty() || count == 0 || start > text.size()) return text;
    const std::string& s = text.str();
    const size_t m = sought.str().size();
    // Bytes before `start` are copied as they are and never searched.
    std::string out(s, 0, static_cast<size_t>(start - 1));
    size_t pos = static_cast<size_t>(start - 1);
    int done = 0;
    while (count < 0 || done < count) {
        const size_t f = Find(s, sought.str(), pos, !caseSensitive);
        if (f == std::string::npos) break;
        out.append(s, pos, f - pos);
        out += replacement.str();
        // The search resumes after the replaced bytes, so matches never overlap, and a replacement
        // that contains `sought` is not searched again.
        pos = f + m;
        ++done;
    }
    out.append(s, pos, std::string::npos);
    return Text(out);
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    return out;
}

// Bytes from the first zero byte on are dropped, because Text stops at the first zero byte.
Text BytesToText(const Bytes& bytes) { return Text(std::string_view(bytes.data())); }

Bytes TextToBytes(const Text& text) { return Bytes(text.str()); }

// ---- helpers -------------------------------------------------------------------------------------

Text TextBetween(const Text& text, const Text& prefix, const Text& suffix, int start, bool caseInsensitive) {
    static const Text quoteMarker = "#引号"_t;
    // The marker text in prefix or suffix stands for a double quote and is replaced before
    // searching.
    const Text pre = ReplaceText(prefix, quoteMarker, Text("\""));
    const Text suf = ReplaceText(suffix, quoteMarker, Text("\""));
    const int p = SearchText(text, pre, start, caseInsensitive);
    if (p < 1) return Text();
    // The value begins right after the prefix. With an empty prefix, SearchText gives 1, so the
    // value starts at position 1.
    const int valueStart = p + pre.size();
    const int e = SearchText(text, suf, valueStart, caseInsensitive);
    if (e < 1) return Text();
    return TakeMiddle(text, valueStart, e - valueStart);  // an empty suffix finds 1: nothing
}

Text TextBefore(const Text& text, const Text& delimiter, int start, bool caseInsensitive) {
    const int p = SearchText(text, delimiter, start < 1 ? 1 : start, caseInsensitive);
    // For a delimiter found at position p, the p - 1 bytes before it are returned; an absent
    // delimiter gives an empty text.
    return p < 1 ? Text() : TakeLeft(text, p - 1);
}

Text Base64Encode(const Bytes& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* p = bytes.ptr();
    const size_t n = bytes.size();
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const unsigned b0 = p[i];
        const unsigned b1 = i + 1 < n ? p[i + 1] : 0;
        const unsigned b2 = i + 2 < n ? p[i + 2] : 0;
        // Three bytes, with missing ones taken as zero, make a 24-bit group that splits into four
        // 6-bit indices.
        const unsigned v = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
        // Example: the single byte 0x4D gives v = 0x4D0000, indices 19 and 16, so the output is
        // "TQ==".
        out.push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
    }
    return Text(out);
}

// ---- UTF-8 ---------------------------------------------------------------------------------------

size_t Utf8CharacterStartBefore(std::string_view s, size_t end) {
    const auto* t = reinterpret_cast<const unsigned char*>(s.data());
    // The header requires 0 < end; the scan walks back from the last byte until IsBoundary accepts
    // a position, or until position 0.
    size_t start = end - 1;
    while (start > 0 && !IsBoundary(t, s.size(), start)) --start;
    return start;
}

// ---- GBK -----------------------------------------------------------------------------------------

std::string GbkToUtf8Bytes(std::string_view gbk) {
    std::string out;
    // The capacity is an estimate only; the string grows past it if needed.
    out.reserve(gbk.size() * 3 / 2);
    Converter& conv = FromGbk();
    // If the code page cannot be opened, the input is treated as UTF-8 and only its invalid bytes
    // are replaced.
    if (!conv.ok()) return ValidUtf8(gbk);
    iconv_t cd = conv.get();
    std::array<char, 16384> buf{};
    char* src = const_cast<char*>(gbk.data());
    size_t left = gbk.size();
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
        // A result other than -1 means all input was consumed, so `left` is now 0 and the loop
        // ends.
        if (r != static_cast<size_t>(-1)) continue;
        // E2BIG means the buffer filled up; its contents were appended above, so converting simply
        // continues.
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL (a character cut off by the end): one byte replaced, and on.
        AppendUtf8(out, kReplacementCharacter);
        ++src;
        --left;
        // The state is reset so that the bytes after the replaced one start from the initial
        // state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

namespace {

// UTF-8 as GBK, character by character; `unmapped` writes what GBK has no place for.
template <class Unmapped>
std::string EncodeGbk(std::string_view utf8, Unmapped&& unmapped) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 1;
        const char32_t cp = Utf8CodePointAt(utf8, i, &length);
        // A one-byte U+FFFD result from a non-ASCII byte is a byte that starts no valid sequence;
        // a real U+FFFD in the input decodes with length 3 and counts as valid.
        const bool valid = length > 1 || cp != kReplacementCharacter || static_cast<unsigned char>(utf8[i]) < 0x80;
        // Each invalid byte is handled on its own, and i then moves past it by one byte.
        if (!valid || !AppendGbk(out, utf8.substr(i, length))) unmapped(out, valid, cp, utf8[i]);
        i += length;
    }
    return out;
}

}  // namespace

std::string Utf8ToGbkBytes(std::string_view utf8) {
    return EncodeGbk(utf8, [](std::string& out, bool, char32_t, char) { out += '?'; });
}

std::string Utf8ToGbkEscaped(std::string_view utf8) {
    std::string doubled;  // the escape's own backslash written twice first
    for (char c : utf8) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    return EncodeGbk(doubled, [](std::string& out, bool valid, char32_t cp, char byte) {
        if (valid)
            AppendHexEscape(out, 'u', static_cast<unsigned>(cp));
        else
            AppendHexEscape(out, 'x', static_cast<unsigned char>(byte));
    });
}

std::string UnescapeGbk(std::string_view gbk) {
    const std::string text = GbkToUtf8Bytes(gbk);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that is the last byte is copied as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char kind = text[i + 1];
        if (kind == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        const size_t close = text.find('}', i);
        unsigned long value = 0;
        // The digits lie between i + 3 and close. The limit close - i <= 11 allows one to eight
        // digits, so the value fits in an unsigned long of at least 32 bits.
        bool hex = (kind == 'u' || kind == 'x') && i + 2 < text.size() && text[i + 2] == '{' &&
                   close != std::string::npos && close > i + 3 && close - i <= 11;
        for (size_t k = i + 3; hex && k < close; ++k) {
            const char c = text[k];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
            hex = d >= 0;
            value = value * 16 + static_cast<unsigned long>(d < 0 ? 0 : d);
        }
        // If the escape is malformed or out of range, only the backslash is copied, and scanning
        // continues with the byte after it. A zero value, and \x above FF, are also kept as plain
        // text.
        if (!hex || (kind == 'x' && value > 0xFF) || value > 0x10FFFF || value == 0) {
            out += text[i];
            continue;
        }
        if (kind == 'x')
            out += static_cast<char>(value);
        else
            AppendUtf8(out, static_cast<char32_t>(value));
        // The loop's ++i then moves past the closing brace.
        i = close;
    }
    return out;
}

// `n` bytes are taken from the literal, and a zero byte inside it ends the text there.
Text operator""_t(const char* utf8, size_t n) { return Text(std::string_view(utf8, n)); }

}  // namespace ql
