#include "localservices/ocr/ppocr/ctc_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "localservices/ocr/punctuation.h"
#include "localservices/text/utf8.h"
#include "web/char_classes.h"

namespace ql::localsvc {

namespace {

constexpr float kMinTextProb = 0.5f;
// Word spaces the model dropped: between two characters' time steps its space class still rises above
// kSpaceProb (inside a word it stays near 0), and the ink leaves a blank run of at least kSpaceGapShare of
// the line's character pitch. A blank run of kWideGapShare pitches is a space whatever the model says.
// Ink gaps alone cannot tell a word space from the blank beside a narrow letter ("i", "l", ":") in a
// monospace font; the model's class can. Calibrated on browser-rendered text, 11 to 28 px, sans, serif
// and monospace fonts; then lowered from 3% to 1% (bench/ocr_eval.py, 160 pictures: Latin words 98.9 ->
// 99.0%, none split), for a tight line scaled up to the recognizer's height, where the class rises to
// only 1 to 7% at a word space and stays under 0.05% inside words.
constexpr float kSpaceProb = 0.01f;
constexpr float kSpaceGapShare = 0.25f;
constexpr float kWideGapShare = 1.0f;
// Without the model's word: a blank run of kFarGapShare pitches between characters kFarStepShare pitches
// apart (a space widens the step from one character to the next; a narrow letter does not).
constexpr float kFarGapShare = 0.5f;
constexpr float kFarStepShare = 1.5f;
// Between two Han characters, which stand close (a font leaves a tenth of a character between them, and
// inside one, as in "川", the widest blank is about a quarter): a blank of this share of the ink's height.
constexpr float kHanGapShare = 0.45f;
// A monospaced line's grid (MonospaceCell), and the step between two characters' centres, in cells, from
// which there is a space between them.
constexpr double kGridFit = 0.05;
constexpr int kGridPoints = 8;
constexpr int kGridNarrow = 2;
constexpr float kGridSpaceSteps = 1.5f;
// A full-width character's cell against a Latin letter's.
constexpr double kFullToLatinCell = 1.8;
// And this much more than the line's Han characters usually leave between them.
constexpr float kHanExtraShare = 0.35f;

// Where a visible gap means a space: between Latin characters, and between a Han character and a Latin
// letter or digit ("收件箱 Inbox"); never beside CJK punctuation, never between two CJK characters.
bool MaySpace(char32_t a, char32_t b) {
    return (IsWrittenWithSpaces(a) && IsWrittenWithSpaces(b)) || (IsHan(a) && IsAsciiAlnum(b)) ||
           (IsAsciiAlnum(a) && IsHan(b));
}

// Letters and digits the recognizer confuses: a digit, the letters it may stand for, and a letter whose
// score also speaks for a letter there ("0" in "DayOfYear" scores "o" above "O").
struct LookAlike {
    char32_t digit;
    char32_t letters[2];
    char32_t alsoLetter;
};
constexpr LookAlike kLookAlikes[] = {{U'0', {U'O', 0}, U'o'}, {U'1', {U'l', U'I'}, 0}, {U'5', {U'S', 0}, U's'}};
// The other reading must have at least this share of the read one's probability at the character's
// steps: where the recognizer is sure, its reading stands whatever the neighbours. Swept over 0 to 10% on
// 160 pictures of code, tables, dialogs, menus and prose (bench/ocr_eval.py): Latin words in code 94.7%
// without the rule, 97.6% at 1%, 97.4% at 2.5%, 96.6% at 10%; at 0 (a blind rule) a word of a table lost.
constexpr float kLookAlikeShare = 0.01f;

// Whether chars[i] is a key after a modifier ("Ctrl+S", "Alt+F4", "Shift+Tab"): a '+' before it and a
// modifier's name before that.
template <typename Chars>
bool AfterModifier(const Chars& chars, size_t i) {
    if (i < 2 || chars[i - 1].cp != U'+') return false;
    size_t start = i - 1;
    while (start > 0 && IsAsciiLetter(chars[start - 1].cp)) --start;
    std::string name;
    for (size_t k = start; k + 1 < i; ++k) name += static_cast<char>(chars[k].cp | 0x20);  // lower case
    static constexpr std::string_view kModifiers[] = {"ctrl", "alt", "shift", "cmd", "super", "meta", "win", "option"};
    return std::find(std::begin(kModifiers), std::end(kModifiers), name) != std::end(kModifiers);
}

// Whether the letters from chars[from] to the word's end are a unit or an ordinal's ending, which a
// number takes ("1TB", "5GHz", "2nd"): the digit before them stays a digit.
template <typename Chars>
bool UnitFollows(const Chars& chars, size_t from) {
    std::string word;
    for (size_t k = from; k < chars.size() && IsAsciiLetter(chars[k].cp); ++k)
        word += static_cast<char>(chars[k].cp | 0x20);  // lower case
    static constexpr std::string_view kUnits[] = {"kb", "mb", "gb", "tb",  "pb",  "hz", "khz", "mhz", "ghz",
                                                  "px", "pt", "em", "ms",  "min", "kg", "mg",  "km",  "cm",
                                                  "mm", "nm", "kw", "mah", "fps", "st", "nd",  "rd",  "th"};
    return std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits);
}

// The class of a key (its line in the keys file, counted from 1); 0 where the keys have no such line.
int ClassOf(const std::vector<std::u32string>& keys, char32_t c) {
    if (c == 0) return 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].size() == 1 && keys[i][0] == c) return static_cast<int>(i) + 1;
    }
    return 0;
}

// O/0, l/1/I and S/5 decided by the neighbours where the recognizer hesitates between them: inside a word
// of letters the letter, inside a number the digit. `Chars` has cp, first and last (its time steps).
template <typename Chars>
void SettleLookAlikes(const cv::Mat& scores, const std::vector<std::u32string>& keys, Chars& chars) {
    const auto kind = [&](long i) {  // 1 letter, 2 digit, 0 anything else or nothing
        if (i < 0 || i >= static_cast<long>(chars.size())) return 0;
        const char32_t c = chars[static_cast<size_t>(i)].cp;
        return IsAsciiLetter(c) ? 1 : IsAsciiDigit(c) ? 2 : 0;
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i].cp;
        const LookAlike* pair = nullptr;
        for (const LookAlike& p : kLookAlikes) {
            if (c == p.digit || c == p.letters[0] || c == p.letters[1] || c == p.alsoLetter) pair = &p;
        }
        if (!pair) continue;
        const long at = static_cast<long>(i);
        const int left = kind(at - 1), right = kind(at + 1);
        // Both neighbours of one kind; or at a word's edge, two of a kind on its inner side ("0ffset", but
        // not "v1." or "5G", where letters and digits mix).
        int want = left == right ? left : 0;
        if (left == 0 && right != 0 && kind(at + 2) == right && !(right == 1 && UnitFollows(chars, i + 1)))
            want = right;
        if (right == 0 && left != 0 && kind(at - 2) == left) want = left;
        // A lone key after a modifier is a letter more often than a digit ("Ctrl+O", "Ctrl+S"); not so for
        // "1", where "Ctrl+1" is as common as "Ctrl+I".
        if (right == 0 && pair->digit != U'1' && AfterModifier(chars, i)) want = 1;
        // A name before a member's ("o.id", "s.name"): no number is followed by a dot and a letter.
        if (left == 0 && right == 0 && at + 2 < static_cast<long>(chars.size()) && chars[i + 1].cp == U'.' &&
            kind(at + 2) == 1)
            want = 1;
        // An index in brackets ("argv[0]", "row[0]"): a number; a lone "o" there is rare in any code.
        if (left == 0 && right == 0 && pair->digit == U'0' && i > 0 && i + 1 < chars.size() &&
            chars[i - 1].cp == U'[' && chars[i + 1].cp == U']')
            want = 2;
        // A word of two capitals ("OK", "ON"): no number is written "0K".
        if (left == 0 && right == 1 && kind(at + 2) == 0 && pair->digit == U'0' && chars[i + 1].cp >= U'A' &&
            chars[i + 1].cp <= U'Z')
            want = 1;
        if (want == 0 || (want == 2) == IsAsciiDigit(c)) continue;
        const int readClass = ClassOf(keys, c);
        if (readClass == 0) continue;
        // The step where the read character is surest; the other reading's evidence there.
        int step = chars[i].first;
        for (int t = chars[i].first; t <= chars[i].last; ++t) {
            if (scores.at<float>(t, readClass) > scores.at<float>(step, readClass)) step = t;
        }
        const auto prob = [&](char32_t k) {
            const int cls = ClassOf(keys, k);
            return cls > 0 ? scores.at<float>(step, cls) : 0.f;
        };
        char32_t other = 0;
        float evidence = 0;
        if (want == 2) {
            other = pair->digit;
            evidence = prob(pair->digit);
        } else {
            const float a = prob(pair->letters[0]), b = prob(pair->letters[1]);
            other = b > a ? pair->letters[1] : pair->letters[0];
            // A letter alone ("o.id") in the case the recognizer sees; inside a word the capital, which a
            // "0" there stands for more often ("Day0fYear" scores "o" above "O").
            const float small = prob(pair->alsoLetter);
            if (left == 0 && right == 0 && pair->alsoLetter && small > std::max(a, b)) other = pair->alsoLetter;
            evidence = a + b + small;
        }
        if (other && evidence >= kLookAlikeShare * scores.at<float>(step, readClass)) chars[i].cp = other;
    }
}

// Small letters read where capitals stand, for the letters whose two forms differ only in size (c o s v
// w x z): the key after a modifier, as menus and manuals write it ("Ctrl+x" -> "Ctrl+X"); and a small
// one inside a word of capitals ("CoUNT", "wARN"), where the recognizer also sees the capital.
template <typename Chars>
void SettleCase(const cv::Mat& scores, const std::vector<std::u32string>& keys, Chars& chars) {
    const auto sameShape = [](char32_t c) {
        return std::u32string_view(U"cosvwxz").find(c) != std::u32string_view::npos;
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i].cp;
        if (c < U'a' || c > U'z') continue;
        const char32_t capital = c - (U'a' - U'A');
        const bool alone = i + 1 == chars.size() || !IsAsciiAlnum(chars[i + 1].cp);
        if (alone && AfterModifier(chars, i)) {
            chars[i].cp = capital;
            continue;
        }
        if (!sameShape(c)) continue;
        size_t from = i, to = i + 1;
        while (from > 0 && IsAsciiLetter(chars[from - 1].cp)) --from;
        while (to < chars.size() && IsAsciiLetter(chars[to].cp)) ++to;
        if (to - from < 4) continue;
        bool capitals = true;
        for (size_t k = from; k < to && capitals; ++k)
            capitals = k == i || (chars[k].cp >= U'A' && chars[k].cp <= U'Z');
        const int read = ClassOf(keys, c), other = ClassOf(keys, capital);
        if (!capitals || read == 0 || other == 0) continue;
        int step = chars[i].first;
        for (int t = chars[i].first; t <= chars[i].last; ++t) {
            if (scores.at<float>(t, read) > scores.at<float>(step, read)) step = t;
        }
        if (scores.at<float>(step, other) >= kLookAlikeShare * scores.at<float>(step, read)) chars[i].cp = capital;
    }
}

// The ink around column `centre` (within a time step of it), as [left, right]; {-1, -1} where there is none.
std::pair<int, int> InkRunAt(const std::vector<uint8_t>& blank, int centre) {
    const int n = static_cast<int>(blank.size());
    int at = -1;
    for (int d = 0; d <= kTimeStep && at < 0; ++d) {
        if (centre - d >= 0 && centre - d < n && !blank[static_cast<size_t>(centre - d)])
            at = centre - d;
        else if (centre + d >= 0 && centre + d < n && !blank[static_cast<size_t>(centre + d)])
            at = centre + d;
    }
    if (at < 0) return {-1, -1};
    int left = at, right = at;
    while (left > 0 && !blank[static_cast<size_t>(left - 1)]) --left;
    while (right + 1 < n && !blank[static_cast<size_t>(right + 1)]) ++right;
    return {left, right};
}

// The cell of the character whose time steps centre on column `centre`: from the end of the ink before
// its own to the start of the ink after it, in columns; 0 where it has no ink or stands at an end of the
// line (its cell runs into the margin).
int CellOf(const std::vector<uint8_t>& blank, int centre) {
    const int n = static_cast<int>(blank.size());
    const auto [left, right] = InkRunAt(blank, centre);
    if (left < 0) return 0;
    int before = left - 1, after = right + 1;
    while (before >= 0 && blank[static_cast<size_t>(before)]) --before;
    while (after < n && blank[static_cast<size_t>(after)]) ++after;
    if (before < 0 || after >= n) return 0;
    return after - before - 1;
}

// The cell of a line in a monospaced font; 0 where the line is not one. Its Latin characters' ink centres
// stand on a grid of one width: within kGridFit of a cell (root mean square) over kGridPoints characters
// at least, among them kGridNarrow narrow ones (".", ":", "i", "(") at least, whose advance in a
// proportional font is half a letter's and would fall off any grid. (Digits fit one in most fonts, "1"
// as wide as the others; so do short words.) Sets the ink centre of the characters whose ink is theirs alone.
// Measured on 300 browser-rendered screens: 423 of the 425 lines of code and terminals that a grid was
// fitted to stood within 0.05 of a cell; of proportional text, short labels and numbers from 0.05 up,
// prose from 0.08.
template <typename Chars>
float MonospaceCell(Chars& chars, const std::vector<uint8_t>& blank) {
    // Runs of Latin characters (the model's spaces inside them skipped), as indexes.
    std::vector<std::vector<size_t>> runs(1);
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp == U' ') continue;
        if (IsWrittenWithSpaces(chars[i].cp))
            runs.back().push_back(i);
        else if (!runs.back().empty())
            runs.emplace_back();
    }
    std::vector<int> steps;
    size_t longest = 0;
    int narrow = 0;
    for (const std::vector<size_t>& run : runs) {
        longest = std::max(longest, run.size());
        for (size_t k = 0; k < run.size(); ++k) {
            if (std::u32string_view(U"il.,:;'!|()[]{}ftjr").find(chars[run[k]].cp) != std::u32string_view::npos)
                ++narrow;
            if (k > 0) steps.push_back(chars[run[k]].Centre() - chars[run[k - 1]].Centre());
        }
    }
    if (steps.size() < static_cast<size_t>(kGridPoints) || longest < 6 || narrow < kGridNarrow) return 0;
    std::vector<int> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    double cell = sorted[sorted.size() / 2];
    if (cell <= 0) return 0;
    // The steps in whole cells; the cell from all of them together (a time step is 8 columns, so one
    // step says little, their sum much).
    for (int round = 0; round < 4; ++round) {
        long cells = 0, columns = 0;
        for (const int step : steps) cells += std::max(1L, std::lround(step / cell)), columns += step;
        cell = static_cast<double>(columns) / static_cast<double>(cells);
    }
    // Each run's ink centres and their cells' numbers; then the grid through them: one cell for the line
    // (the least squares' slope), an origin for each run.
    struct Point {
        double x;
        long number;
        size_t run;
    };
    std::vector<Point> points;
    std::vector<std::pair<size_t, float>> inks;
    for (size_t r = 0; r < runs.size(); ++r) {
        long n = 0;
        for (size_t k = 0; k < runs[r].size(); ++k) {
            const auto& c = chars[runs[r][k]];
            if (k > 0) n += std::max(1L, std::lround((c.Centre() - chars[runs[r][k - 1]].Centre()) / cell));
            const auto [left, right] = InkRunAt(blank, c.Centre());
            if (left < 0 || right - left + 1 > 1.15 * cell) continue;  // none, or two glyphs' ink run together
            points.push_back({(left + right) / 2.0, n, r});
            inks.emplace_back(runs[r][k], static_cast<float>((left + right) / 2.0));
        }
    }
    std::vector<double> meanX(runs.size(), 0), meanN(runs.size(), 0), count(runs.size(), 0);
    for (const Point& p : points) meanX[p.run] += p.x, meanN[p.run] += static_cast<double>(p.number), ++count[p.run];
    for (size_t r = 0; r < runs.size(); ++r) {
        if (count[r] > 0) meanX[r] /= count[r], meanN[r] /= count[r];
    }
    double sxy = 0, sxx = 0;
    for (const Point& p : points) {
        const double dn = static_cast<double>(p.number) - meanN[p.run];
        sxy += dn * (p.x - meanX[p.run]), sxx += dn * dn;
    }
    if (sxx <= 0) return 0;
    cell = sxy / sxx;
    if (cell <= 0) return 0;
    std::vector<double> offs;
    for (const Point& p : points) {
        if (count[p.run] < 2) continue;
        const double off = (p.x - meanX[p.run] - (static_cast<double>(p.number) - meanN[p.run]) * cell) / cell;
        offs.push_back(off * off);
    }
    // Without the worst eighth: two narrow glyphs whose ink runs together ("l.") stand off the grid in any
    // font; a proportional font's drift runs through the whole line.
    if (offs.size() <= static_cast<size_t>(kGridPoints)) return 0;
    std::sort(offs.begin(), offs.end());
    offs.resize(offs.size() - std::max<size_t>(1, offs.size() / 8));
    const int kept = static_cast<int>(offs.size());
    double sum = 0;
    for (const double o : offs) sum += o;
    if (kept < kGridPoints || std::sqrt(sum / kept) >= kGridFit) return 0;
    for (const auto& [i, x] : inks) chars[i].ink = x;
    return static_cast<float>(cell);
}

}  // namespace

std::vector<std::u32string> ReadKeys(const std::filesystem::path& path) {
    std::vector<std::u32string> keys;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<char32_t> cps = DecodeUtf8(line);
        keys.emplace_back(cps.begin(), cps.end());
    }
    return keys;
}

DecodedLine DecodeLine(const cv::Mat& scores, const std::vector<std::u32string>& keys, const InkColumns& ink) {
    const std::vector<uint8_t>& blank = ink.blank;
    struct Char {
        char32_t cp;
        int first, last;  // time steps of its run
        float prob;       // at its first step
        float ink = -1;   // the centre of its ink, where a monospaced line's grid was measured (below)
        int Centre() const { return (first + last + 1) * kTimeStep / 2; }
        float At() const { return ink >= 0 ? ink : static_cast<float>(Centre()); }
    };
    std::vector<Char> chars;
    double probSum = 0;
    int prev = 0;
    const int classes = scores.cols;
    for (int t = 0; t < scores.rows; ++t) {
        const float* row = scores.ptr<float>(t);
        const int best = static_cast<int>(std::max_element(row, row + classes) - row);
        if (best != 0 && best == prev && !chars.empty()) {
            chars.back().last = t;
        } else if (best != 0) {
            const char32_t cp =
                best <= static_cast<int>(keys.size()) && !keys[best - 1].empty() ? keys[best - 1][0] : U' ';
            chars.push_back({cp, t, t, row[best]});
            probSum += row[best];
        }
        prev = best;
    }
    if (chars.empty() || probSum / static_cast<double>(chars.size()) < kMinTextProb) return {};
    SettleLookAlikes(scores, keys, chars);
    SettleCase(scores, keys, chars);
    // "丨" and "|" are one stroke: among Latin text (a shell's pipe, a title's separator) it is the bar.
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp != U'丨') continue;
        const auto cjkAt = [&](long step) {
            for (long k = static_cast<long>(i) + step; k >= 0 && k < static_cast<long>(chars.size()); k += step) {
                if (chars[static_cast<size_t>(k)].cp != U' ') return IsCjk(chars[static_cast<size_t>(k)].cp);
            }
            return false;
        };
        if (!cjkAt(-1) && !cjkAt(1)) chars[i].cp = U'|';
    }
    // A straight line along the crop's edge (a window's border, a cell's rule) read as a bar: its columns
    // are ink all the way down, which the ink measure counts as blank; no letter's are.
    const auto isBorder = [&](const Char& c) {
        if (std::u32string_view(U"|Il1[]!丨").find(c.cp) == std::u32string_view::npos) return false;
        for (int x = c.Centre() - kTimeStep / 2; x <= c.Centre() + kTimeStep / 2; ++x)
            if (x >= 0 && x < static_cast<int>(blank.size()) && !blank[static_cast<size_t>(x)]) return false;
        return true;
    };
    while (chars.size() > 1 && isBorder(chars.front())) chars.erase(chars.begin());
    while (chars.size() > 1 && isBorder(chars.back())) chars.pop_back();
    // Before the spaces: a comma read as ASCII between Latin words may take the space after it.
    {
        // The cell a full-width character takes on this line: its Han characters' (a terminal draws them
        // two columns wide), else about twice its Latin letters', else about the ink's height.
        std::vector<int> han, latin;
        for (const Char& c : chars) {
            if (IsHan(c.cp)) han.push_back(CellOf(blank, c.Centre()));
            if (IsAsciiAlnum(c.cp)) latin.push_back(CellOf(blank, c.Centre()));
        }
        const auto median = [](std::vector<int> v) {
            std::erase(v, 0);
            if (v.empty()) return 0.0;
            std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
            return static_cast<double>(v[v.size() / 2]);
        };
        const double hanCell = han.size() >= 2 ? median(han) : 0, latinCell = latin.size() >= 3 ? median(latin) : 0;
        const double fullCell = hanCell > 0 ? hanCell : latinCell > 0 ? kFullToLatinCell * latinCell : ink.height;
        std::u32string text;
        std::vector<SeenWidth> seen;
        // Only beside CJK text: between Latin characters a mark's cell takes in the word spaces around it
        // ("x - 1", "a; b"), and the text on both sides tells its width anyway. (Not beside another mark
        // whose width is open: "（）" read in code is no CJK text.)
        const auto besideCjk = [&](size_t i) {
            for (const int step : {-1, 1}) {
                for (long k = static_cast<long>(i) + step; k >= 0 && k < static_cast<long>(chars.size()); k += step) {
                    const char32_t c = chars[static_cast<size_t>(k)].cp;
                    if (c == U' ' || HasTwoWidths(c)) continue;
                    if (IsCjk(c)) return true;
                    break;
                }
            }
            return false;
        };
        for (size_t i = 0; i < chars.size(); ++i) {
            const Char& c = chars[i];
            text += c.cp;
            seen.push_back(HasTwoWidths(c.cp) && (besideCjk(i) || IsFullWidthDigit(c.cp))
                               ? WidthOfCell(CellOf(blank, c.Centre()), fullCell)
                               : SeenWidth::Unknown);
        }
        SetSeenWidths(text, seen);
        SetPunctuationWidth(text, &seen);
        for (size_t i = 0; i < chars.size(); ++i) chars[i].cp = text[i];
        // A full-width mark holds its own blank: no space beside it.
        const auto fullWidth = [](char32_t c) { return IsFullWidthForm(c) || IsCjkPunctuation(c); };
        // Nor between two CJK characters, where the ink decides below; nor at the ends.
        std::vector<Char> kept;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp == U' ') {
                size_t next = i;
                while (next < chars.size() && chars[next].cp == U' ') ++next;
                const char32_t before = kept.empty() ? 0 : kept.back().cp;
                const char32_t after = next < chars.size() ? chars[next].cp : 0;
                if (before == 0 || before == U' ' || after == 0 || fullWidth(before) || fullWidth(after) ||
                    (IsCjk(before) && IsCjk(after)))
                    continue;
            }
            kept.push_back(chars[i]);
        }
        chars = std::move(kept);
        if (chars.empty()) return {};
    }
    std::vector<int> pitches;
    for (size_t i = 1; i < chars.size(); ++i) {
        if (IsWrittenWithSpaces(chars[i - 1].cp) && IsWrittenWithSpaces(chars[i].cp))
            pitches.push_back(chars[i].Centre() - chars[i - 1].Centre());
    }
    // The mean of the middle half: a time step is 8 columns, so a median is coarse where the mean of the
    // steps between characters is not, and the widest and narrowest steps (spaces, "il") are left out.
    float pitch = INT32_MAX / 4;
    if (!pitches.empty()) {
        std::sort(pitches.begin(), pitches.end());
        const size_t from = pitches.size() / 4, to = std::max(from + 1, pitches.size() - pitches.size() / 4);
        double sum = 0;
        for (size_t k = from; k < to; ++k) sum += pitches[k];
        pitch = std::max(4.f, static_cast<float>(sum / static_cast<double>(to - from)));
    }
    // The widest blank between the characters i - 1 and i.
    const auto widestBlank = [&](size_t i) {
        const int from = std::max(0, chars[i - 1].Centre());
        const int to = std::min(static_cast<int>(blank.size()), chars[i].Centre());
        int run = 0, widest = 0;
        for (int x = from; x < to; ++x) {
            run = blank[static_cast<size_t>(x)] ? run + 1 : 0;
            widest = std::max(widest, run);
        }
        return widest;
    };
    // Text drawn in cells wider than its letters (a terminal whose font is set apart, "l s  - l"): the
    // steps between neighbouring characters all one cell and the letters' blanks half a cell or more. There
    // a space is a step of two cells, whatever the blanks and the model say.
    int cell = 0;
    {
        std::vector<int> steps, blanks;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (!IsWrittenWithSpaces(chars[i].cp)) continue;
            size_t j = i + 1;
            while (j < chars.size() && chars[j].cp == U' ') ++j;
            if (j >= chars.size() || !IsWrittenWithSpaces(chars[j].cp)) continue;
            steps.push_back(chars[j].Centre() - chars[i].Centre());
            if (j == i + 1) blanks.push_back(widestBlank(j));
        }
        if (steps.size() >= 8 && blanks.size() >= 6) {
            std::vector<int> sorted = steps;
            std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
            const int m = sorted[sorted.size() / 2];
            const auto inCell =
                std::count_if(steps.begin(), steps.end(), [&](int s) { return s >= 0.8 * m && s <= 1.25 * m; });
            std::nth_element(blanks.begin(), blanks.begin() + static_cast<long>(blanks.size() / 2), blanks.end());
            if (inCell * 3 >= static_cast<long>(steps.size()) * 2 && blanks[blanks.size() / 2] >= 0.4 * m) cell = m;
        }
    }
    // Code and a terminal in a monospaced font: a narrow mark leaves a wide blank beside it ("@app.get",
    // "list_books(", "09:12"), which the blanks would take for a word space. Where the ink of the Latin
    // characters stands on a grid of one width, a space between two of them is a step of two cells.
    float grid = 0;
    if (cell == 0) grid = MonospaceCell(chars, blank);
    const auto isSpace = [&](int widest, int step, float spaceProb) {
        if (cell > 0) return step >= 1.6 * cell;
        if (widest < 2) return false;
        return widest >= pitch * kWideGapShare || (widest >= pitch * kSpaceGapShare && spaceProb >= kSpaceProb) ||
               (widest >= pitch * kFarGapShare && step >= pitch * kFarStepShare);
    };
    // The blank Han characters of this line usually leave between them: a terminal's font draws them
    // narrower than their cells, all alike, and such blanks are no spaces.
    int hanBlank = 0;
    {
        std::vector<int> blanks;
        for (size_t i = 1; i < chars.size(); ++i)
            if (IsHan(chars[i - 1].cp) && IsHan(chars[i].cp)) blanks.push_back(widestBlank(i));
        if (blanks.size() >= 3) {
            std::nth_element(blanks.begin(), blanks.begin() + static_cast<long>(blanks.size() / 2), blanks.end());
            hanBlank = blanks[blanks.size() / 2];
        }
    }
    if (cell > 0) {
        // The model's own spaces between letters one cell apart go too.
        std::vector<Char> kept;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp == U' ' && !kept.empty() && i + 1 < chars.size() && chars[i + 1].cp != U' ' &&
                chars[i + 1].Centre() - kept.back().Centre() < 1.6 * cell)
                continue;
            kept.push_back(chars[i]);
        }
        chars = std::move(kept);
    }
    if (grid > 0) {
        // The model's own spaces between Latin characters one cell apart go too.
        std::vector<Char> kept;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp == U' ' && !kept.empty() && i + 1 < chars.size() && IsWrittenWithSpaces(kept.back().cp) &&
                IsWrittenWithSpaces(chars[i + 1].cp) && chars[i + 1].At() - kept.back().At() < kGridSpaceSteps * grid)
                continue;
            kept.push_back(chars[i]);
        }
        chars = std::move(kept);
    }
    double keptSum = 0;  // the confidence of the characters given, not of the spaces left out
    for (const Char& c : chars) keptSum += c.prob;
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        const bool han = i > 0 && IsHan(chars[i - 1].cp) && IsHan(chars[i].cp) && ink.height > 0;
        if (i > 0 && (MaySpace(chars[i - 1].cp, chars[i].cp) || han)) {
            const int widest = widestBlank(i);
            float spaceProb = 0;
            for (int t = chars[i - 1].last + 1; t < chars[i].first; ++t)
                spaceProb = std::max(spaceProb, scores.at<float>(t, classes - 1));
            const bool latin = IsWrittenWithSpaces(chars[i - 1].cp) && IsWrittenWithSpaces(chars[i].cp);
            if (han ? widest >= std::max(ink.height * kHanGapShare, hanBlank + ink.height * kHanExtraShare)
                : grid > 0 && latin ? chars[i].At() - chars[i - 1].At() >= kGridSpaceSteps * grid
                                    : isSpace(widest, chars[i].Centre() - chars[i - 1].Centre(), spaceProb))
                out += ' ';
        }
        AppendUtf8(out, chars[i].cp);
    }
    std::vector<char32_t> cps = DecodeUtf8(out);
    std::u32string text(cps.begin(), cps.end());
    MendMarks(text);
    return {EncodeUtf8(std::vector<char32_t>(text.begin(), text.end())),
            static_cast<float>(keptSum / static_cast<double>(chars.size())), static_cast<int>(chars.size())};
}

}  // namespace ql::localsvc
