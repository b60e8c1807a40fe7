#include "localservices/ocr/punctuation.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "web/char_classes.h"

namespace ql::localsvc {

namespace {

enum class Side { None, Latin, Chinese };

constexpr bool IsDoubleQuote(char32_t c) { return c == U'"' || c == U'“' || c == U'”'; }
constexpr bool IsSingleQuote(char32_t c) { return c == U'\'' || c == U'‘' || c == U'’'; }

const PunctuationPair* PairOf(char32_t c) {
    for (const PunctuationPair& p : kPunctuationPairs) {
        if (c == p.ascii || c == p.full) return &p;
    }
    return nullptr;
}

bool IsMark(char32_t c) { return PairOf(c) || IsDoubleQuote(c) || IsSingleQuote(c); }

// The kind of the nearest text from `from` in steps of `step` (+1 or -1).
Side SideOf(const std::u32string& text, long from, long step) {
    for (long i = from; i >= 0 && i < static_cast<long>(text.size()); i += step) {
        const char32_t c = text[static_cast<size_t>(i)];
        if (c == U' ' || c == U'\t' || IsMark(c)) continue;
        if (IsCjk(c)) return Side::Chinese;
        if (IsWrittenWithSpaces(c)) return Side::Latin;
        return Side::None;
    }
    return Side::None;
}

// Whether a mark opens or closes what follows or precedes it; an ASCII quote by its turn among the quotes
// met so far.
bool IsOpening(char32_t c, int doubleQuotes, int singleQuotes) {
    return c == U'(' || c == U'（' || c == U'“' || c == U'‘' || (c == U'"' && doubleQuotes % 2 == 0) ||
           (c == U'\'' && singleQuotes % 2 == 0);
}
bool IsClosing(char32_t c, int doubleQuotes, int singleQuotes) {
    return c == U')' || c == U'）' || c == U'”' || c == U'’' || (c == U'"' && doubleQuotes % 2 == 1) ||
           (c == U'\'' && singleQuotes % 2 == 1);
}

// A line's Han characters and Latin words (runs of text written with spaces that hold a letter or digit;
// a URL is one).
struct Counts {
    long han = 0, words = 0;
};
Counts CountScripts(const std::u32string& text) {
    Counts n;
    bool inWord = false, counted = false;
    for (const char32_t c : text) {
        if (IsHan(c)) ++n.han;
        if (!IsWrittenWithSpaces(c)) {
            inWord = counted = false;
            continue;
        }
        if (!inWord) inWord = true, counted = false;
        if (!counted && IsAsciiAlnum(c)) ++n.words, counted = true;
    }
    return n;
}
// Whether the line reads as Chinese with Latin words in it rather than the other way round: at least as
// many Han characters as Latin words.
bool MostlyChinese(const std::u32string& text) {
    const Counts n = CountScripts(text);
    return n.han > 0 && n.han >= n.words;
}

// A line of code or a command: ASCII brackets, braces, an assignment, a path, a variable, an option.
bool LooksLikeCommand(const std::u32string& text) {
    if (text.find_first_of(U"{}[]=<>|$\\/") != std::u32string::npos) return true;
    for (size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == U' ' && text[i + 1] == U'-' && IsAsciiLetter(text[i + 2])) return true;
    return false;
}

}  // namespace

SeenWidth WidthOfCell(int room, double full) {
    if (room <= 0 || full <= 0) return SeenWidth::Unknown;
    if (room >= 0.8 * full) return SeenWidth::Full;
    if (room <= 0.6 * full) return SeenWidth::Narrow;
    return SeenWidth::Unknown;
}

bool HasTwoWidths(char32_t c) { return PairOf(c) || c == U'¥' || c == U'￥' || IsFullWidthDigit(c); }

void SetSeenWidths(std::u32string& text, const std::vector<SeenWidth>& seen) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t& c = text[i];
        const SeenWidth w = i < seen.size() ? seen[i] : SeenWidth::Unknown;
        if (IsFullWidthDigit(c) && w != SeenWidth::Full) c = U'0' + (c - U'０');
        if (w == SeenWidth::Unknown) continue;
        const bool full = w == SeenWidth::Full;
        if (const PunctuationPair* p = PairOf(c)) c = full ? p->full : p->ascii;
        if (c == U'¥' || c == U'￥') c = full ? U'￥' : U'¥';
    }
}

void SetPunctuationWidth(std::u32string& text, const std::vector<SeenWidth>* seen) {
    const auto seenAt = [&](size_t i) { return seen && i < seen->size() ? (*seen)[i] : SeenWidth::Unknown; };
    const bool command = LooksLikeCommand(text);
    const Side mixed = MostlyChinese(text) ? Side::Chinese : Side::Latin;
    int doubleQuotes = 0, singleQuotes = 0;  // quotes met so far: an even count opens the next
    const long n = static_cast<long>(text.size());
    for (long i = 0; i < n; ++i) {
        char32_t& c = text[static_cast<size_t>(i)];
        const bool isDouble = IsDoubleQuote(c);
        const PunctuationPair* pair = PairOf(c);
        if (!pair && !isDouble && !IsSingleQuote(c)) continue;
        if (pair && seenAt(static_cast<size_t>(i)) != SeenWidth::Unknown) continue;
        if (!pair && command && (c == U'"' || c == U'\'')) {
            if (isDouble)
                ++doubleQuotes;
            else
                ++singleQuotes;
            continue;
        }
        const Side left = SideOf(text, i - 1, -1), right = SideOf(text, i + 1, 1);
        Side side = Side::None;
        if (left == right || right == Side::None)
            side = left;
        else if (left == Side::None)
            side = right;
        else if (!pair)  // a quote between Chinese and Latin text: the line's language ("对“notes.txt”的")
            side = mixed;
        else if (IsOpening(c, doubleQuotes, singleQuotes))
            side = right;
        else if (IsClosing(c, doubleQuotes, singleQuotes) || (pair && pair->ascii == U':'))
            side = left;
        else
            side = mixed;
        // The full-width hyphen is rare in Chinese text itself, and never beside a Latin word.
        if (pair && pair->ascii == U'-' && !(left == Side::Chinese && right == Side::Chinese)) side = Side::Latin;
        if (side == Side::Latin) {
            c = pair ? pair->ascii : isDouble ? U'"' : U'\'';
        } else if (side == Side::Chinese) {
            if (pair) {
                c = pair->full;
            } else if (isDouble) {
                c = doubleQuotes % 2 == 0 ? U'“' : U'”';
            } else {
                c = singleQuotes % 2 == 0 ? U'‘' : U'’';
            }
        }
        if (isDouble) ++doubleQuotes;
        if (!pair && !isDouble) ++singleQuotes;
    }
    // Brackets: each closing one with its opening one, of one form.
    std::vector<size_t> open;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'(' || text[i] == U'（') {
            open.push_back(i);
        } else if ((text[i] == U')' || text[i] == U'）') && !open.empty()) {
            const size_t from = open.back();
            open.pop_back();
            if ((text[from] == U'(') == (text[i] == U')')) continue;
            // In code, brackets are ASCII, also around a Chinese string ("FastAPI(title=\"图书\")").
            bool full =
                !command && std::any_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(i),
                                        [](char32_t c) { return IsHan(c); });
            // The half whose width the pixels saw sets the pair's form.
            if (seenAt(from) != SeenWidth::Unknown)
                full = seenAt(from) == SeenWidth::Full;
            else if (seenAt(i) != SeenWidth::Unknown)
                full = seenAt(i) == SeenWidth::Full;
            text[from] = full ? U'（' : U'(';
            text[i] = full ? U'）' : U')';
        }
    }
}

void MendMarks(std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && (text[end] == U'.' || text[end] == U'…')) ++end;
        if (end == i) {
            out += text[i++];
            continue;
        }
        // Dots counted as the recognizer reads them: "…" as three.
        size_t dots = 0;
        for (size_t k = i; k < end; ++k) dots += text[k] == U'…' ? 3 : 1;
        const bool afterHan = i > 0 && IsHan(text[i - 1]);
        const bool closes = end == text.size() || !IsAsciiAlnum(text[end]);
        if (afterHan && closes && dots >= 2 && dots <= 3) {
            out += U'…';
        } else if (afterHan && closes && dots >= 5 && dots <= 6) {
            out += U"……";
        } else {
            out.append(text, i, end - i);
        }
        i = end;
    }
    // A line of Chinese text ends with its own full stop, also after a Latin word or a number ("两千多个
    // Star。"), which the recognizer then reads as "." at times.
    // (Twice as many Han characters as Latin words at least: a line of English with a Chinese word in it
    // keeps its stop.)
    if (out.size() >= 2 && out.back() == U'.' && IsAsciiAlnum(out[out.size() - 2])) {
        const Counts n = CountScripts(out);
        if (n.han >= 2 && n.han >= 2 * n.words) out.back() = U'。';
    }
    // A closing mark never starts a line of Chinese text, nor do dots: there they are a list's bullet.
    if (out.size() >= 2 && std::u32string_view(U"。，、：；").find(out[0]) != std::u32string_view::npos &&
        (out[1] == U' ' || IsHan(out[1])))
        out[0] = U'•';
    // (One or two dots; three may be an ellipsis that opens the line.)
    size_t dots = 0;
    while (dots < out.size() && out[dots] == U'.') ++dots;
    size_t next = dots;
    if (next < out.size() && out[next] == U' ') ++next;
    if ((dots == 1 || dots == 2) && next < out.size() && IsHan(out[next])) out.replace(0, dots, U"•");
    text = std::move(out);
}

}  // namespace ql::localsvc
