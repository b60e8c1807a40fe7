#include "services/sentences.h"

#include <array>
#include <string>
#include <string_view>

namespace ql {
namespace {

// Closing quotes and brackets that may stand between a sentence's full stop and what follows.
bool IsAsciiCloser(unsigned char c) { return c == '"' || c == '\'' || c == ')' || c == ']' || c == '}'; }
bool IsWideCloser(const std::string& gbk, size_t at) {
    static const std::array<std::string, 8> closers = {
        "”"_gbk.str(),  "’"_gbk.str(),  "）"_gbk.str(), "】"_gbk.str(),
        "」"_gbk.str(), "』"_gbk.str(), "》"_gbk.str(), "〕"_gbk.str(),
    };
    for (const std::string& c : closers)
        if (gbk.compare(at, c.size(), c) == 0) return true;
    return false;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the word that ends just before `dot` (letters and inner dots) is an abbreviation.
bool AfterAbbreviation(const std::string& s, size_t dot) {
    size_t b = dot;
    while (b > 0 && (IsAsciiLetter(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '.')) --b;
    // A trail byte of a two-byte character may look like a letter: the word must start the text or follow
    // an ASCII character that is not part of a two-byte one.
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
        if (c >= 0x80) {  // a two-byte character, copied whole
            out.append(s, i, i + 1 < s.size() ? 2 : 1);
            i += 2;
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
            else if (next + 1 < s.size() && static_cast<unsigned char>(s[next]) >= 0x80 && IsWideCloser(s, next))
                next += 2;
            else
                break;
        }
        bool ends = false;
        if (next >= s.size()) {
            ends = true;
        } else {
            const auto f = static_cast<unsigned char>(s[next]);
            const bool space = f == ' ' || f == '\t' || f == '\r' || f == '\n';
            // After a dot, a letter, digit or another mark belongs to the same word: a number, a version,
            // an address, an ellipsis. A character of two bytes (Chinese) starts the next sentence.
            ends = (space || f >= 0x80) && !AfterAbbreviation(s, i);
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
