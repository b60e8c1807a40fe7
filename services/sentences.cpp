#include "services/sentences.h"

#include <array>
#include <string>
#include <string_view>

#include "web/char_classes.h"

namespace ql {
namespace {

// Closing quotes and brackets that may stand between a sentence's full stop and what follows.
bool IsAsciiCloser(unsigned char c) { return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}'; }
// The length of the wide closer at `at`, 0 when there is none.
size_t WideCloserAt(const std::string& s, size_t at) {
    static constexpr std::array<std::string_view, 8> kClosers = {"”", "’", "）", "】", "」", "』", "》", "〕"};
    for (std::string_view c : kClosers)
        if (s.compare(at, c.size(), c) == 0) return c.size();
    return 0;
}

// Whether the word that ends just before `dot` (letters and inner dots) is an abbreviation.
bool AfterAbbreviation(const std::string& s, size_t dot) {
    size_t b = dot;
    while (b > 0 && (IsAsciiLetter(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '.')) --b;
    // The word must start the text or follow an ASCII character: one glued to other letters is none.
    if (b > 0 && static_cast<unsigned char>(s[b - 1]) >= 0x80) return false;
    std::string word = s.substr(b, dot - b);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 14> kAbbreviations = {
        "e.g", "i.e", "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "cf", "fig", "approx",
    };
    for (std::string_view a : kAbbreviations)
        if (word == a) return true;
    return false;
}

}  // namespace

Text BreakAfterSentences(const Text& text, const Text& stop) {
    const std::string& s = text.str();
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {  // another character, copied whole
            size_t length = 1;
            Utf8CodePointAt(s, i, &length);
            out.append(s, i, length);
            i += length;
            continue;
        }
        if (c != '.') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // What follows the dot, past any closers.
        size_t next = i + 1;
        for (;;) {
            if (next < s.size() && IsAsciiCloser(static_cast<unsigned char>(s[next])))
                ++next;
            else if (const size_t wide = next < s.size() ? WideCloserAt(s, next) : 0; wide > 0)
                next += wide;
            else
                break;
        }
        bool ends = false;
        if (next >= s.size()) {
            ends = true;
        } else {
            size_t length = 1;
            const char32_t f = Utf8CodePointAt(s, next, &length);
            const bool space = f == ' ' || f == '\t' || f == '\r' || f == '\n';
            // After a dot, a letter, digit or another mark belongs to the same word: a number, a version,
            // an address, an ellipsis. A character of a script written without spaces (Chinese) starts the
            // next sentence.
            ends = (space || (f >= 0x80 && !IsWrittenWithSpaces(f))) && !AfterAbbreviation(s, i);
        }
        if (!ends) {
            out.push_back('.');
            ++i;
            continue;
        }
        out += stop.str();
        out.append(s, i + 1, next - (i + 1));  // the closers stay with their sentence
        size_t after = next;
        while (after < s.size() && (s[after] == ' ' || s[after] == '\t')) ++after;
        const bool lineBreakFollows = after < s.size() && (s[after] == '\r' || s[after] == '\n');
        if (!lineBreakFollows) out += "\r\n";
        i = after;
    }
    return Text(out);
}

}  // namespace ql
