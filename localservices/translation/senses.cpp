/*
 * Turns raw dictionary sense strings into short English renderings and picks one for a word.
 * CleanUpSense and SenseAlternatives trim a sense, drop cross-references with IsReference, split
 * it on semicolons outside brackets, and pass each piece to Clean. Clean strips bracketed labels,
 * scoring them through LabelPenalty. It also removes non-ASCII text, placeholders, a leading
 * "to"/"to be" and an article, and adds a penalty for length. ChooseGloss splits each reading's
 * senses on '/', cleans them, scores every usable sense and keeps the lowest score. PlainPinyin
 * reduces pinyin to its letters.
 */
#include "localservices/translation/senses.h"

#include <algorithm>
#include <cctype>

#include "localservices/text/utf8.h"
#include "localservices/translation/char_class.h"

namespace ql::localsvc {

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Strips spaces, commas and semicolons at the start. At the end it also strips '!', '.', ':' and
// '?', so "to run!" becomes "to run".
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == ',' || s[a] == ';')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == ',' || s[b - 1] == ';' || s[b - 1] == '!' || s[b - 1] == '.' ||
                     s[b - 1] == ':' || s[b - 1] == '?'))
        --b;
    return std::string(s.substr(a, b - a));
}

// Senses that are references to other entries or notes on use, not translations.
bool IsReference(std::string_view s) {
    // Matched only at the start of the trimmed sense. Any one of them makes the whole sense give
    // no translation.
    static constexpr std::string_view kPrefixes[] = {
        "surname ",
        "plural marker",
        "particle ",
        "suffix ",
        "prefix ",
        "marker ",
        "(particle",
        "(suffix",
        "(prefix",
        "(grammatical",
        "variant of ",
        "old variant of ",
        "archaic variant of ",
        "Japanese variant of ",
        "erhua variant",
        "see ",
        "see also ",
        "used in ",
        "used for ",
        "abbr. for ",
        "abbr. to ",
        "abbr. of ",
        "CL:",
        "also written ",
        "also pr. ",
        "pr. ",
        "Taiwan pr. ",
        "classifier for ",
        "(classifier ",
        "same as ",
        "also called ",
        "equivalent to ",
        "euphemistic variant",
        "(used ",
        "(coll.) variant",
        "(Tw) variant",
        "component in Chinese characters",
        "radical in Chinese characters",
        "Kangxi radical",
        "character used in",
        "unofficial variant",
        "(archaic) variant",
        "(old) variant",
        "(dialect) variant",
        "(literary) variant",
        "also written as",
        "(onom.)",
    };
    // Most senses start with a letter no prefix starts with; the list is walked only for the others.
    static const std::string_view kInitials = [] {
        // Built once, on the first call, from the distinct first bytes of the prefixes. The string
        // is static, so the returned view outlives the lambda. For example, "surname ", "see " and
        // "same as " all add only 's'.
        static std::string initials;
        for (std::string_view p : kPrefixes) {
            if (initials.find(p[0]) == std::string::npos) initials += p[0];
        }
        return std::string_view(initials);
    }();
    if (!s.empty() && kInitials.find(s[0]) != std::string_view::npos) {
        for (std::string_view p : kPrefixes) {
            if (StartsWith(s, p)) return true;
        }
    }
    // "variant of " anywhere in the sense also marks a reference, which catches labelled forms
    // such as "(Cantonese) variant of".
    return s.find("variant of ") != std::string_view::npos;
}

// Labels in brackets that make a sense a poorer choice for everyday text.
int LabelPenalty(std::string_view label) {
    // Each term is searched as a substring of the whole label. The first hit gives 3, however many
    // terms the label holds.
    static constexpr std::string_view kRare[] = {
        "literary",       "archaic",   "old",       "dialect",    "Tw",          "Cantonese",       "slang",
        "Internet slang", "obsolete",  "euphemism", "vulgar",     "derog",       "Buddhism",        "Taoism",
        "Cant.",          "classical", "loanword",  "onom.",      "honorific",   "in former times", "in ancient China",
        "Hong Kong",      "archaic",   "dated",     "Wu dialect", "Shanghainese"};
    for (std::string_view r : kRare) {
        if (label.find(r) != std::string_view::npos) return 3;
    }
    // A bound form is no word alone; other notes (a pronunciation, a classifier, a field) say nothing
    // against the sense.
    return label.find("bound form") != std::string_view::npos ? 1 : 0;
}

// The first of the alternatives separated by ';' outside brackets, or all of them.
std::vector<std::string_view> SplitAlternatives(std::string_view s) {
    // Bracket depth keeps "to hit (sb; sth)" as one alternative. The sentinel ';' at i == size
    // flushes the last piece. Empty pieces such as the middle of "a;;b" are kept and later clean
    // to nothing.
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        const char c = i < s.size() ? s[i] : ';';
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        if (c == ';' && depth == 0) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Only the text inside the outermost brackets goes to LabelPenalty, with any inner brackets
// included. Text at depth 0 is kept. Each closed label adds its penalty, so "(literary) (old)
// sword" scores 6.
CleanSense Clean(std::string_view alt, int basePenalty) {
    CleanSense out;
    out.penalty = basePenalty;
    std::string text;
    int depth = 0;
    size_t labelStart = 0;
    for (size_t i = 0; i < alt.size(); ++i) {
        const char c = alt[i];
        if (c == '(' || c == '[') {
            if (depth++ == 0) labelStart = i + 1;
            continue;
        }
        if ((c == ')' || c == ']') && depth > 0) {
            if (--depth == 0) out.penalty += LabelPenalty(alt.substr(labelStart, i - labelStart));
            continue;
        }
        if (depth == 0) text += c;
    }
    // A reference to a Chinese word written in the sense ("a taxi (abbr. for 的士[di1 shi4])") goes with it.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        // Drops '|' and every byte at or above 0x80, which removes whole UTF-8 characters. Han
        // text left outside brackets therefore disappears.
        if (c != '|' && static_cast<unsigned char>(c) < 0x80) kept += c;
    }
    // Placeholders of the dictionary's own ("to take sth out") are no words of the translation.
    std::string words;
    size_t pos = 0;
    size_t count = 0;
    while (pos < kept.size()) {
        while (pos < kept.size() && kept[pos] == ' ') ++pos;
        size_t end = pos;
        while (end < kept.size() && kept[end] != ' ') ++end;
        const std::string_view w = std::string_view(kept).substr(pos, end - pos);
        pos = end;
        // Placeholders are skipped, and the remaining words are rejoined with single spaces,
        // closing the gaps left by removed text.
        if (w.empty() || w == "sth" || w == "sb" || w == "sb's" || w == "sth's" || w == "one's" || w == "etc" ||
            w == "etc.")
            continue;
        if (!words.empty()) words += ' ';
        words += w;
        ++count;
    }
    // Trimmed again because removals can leave a comma or stop at the end.
    words = Trim(words);
    // "to be " is tested first because "to " would also match it; a passive sense is not marked as
    // a verb.
    if (StartsWith(words, "to be ")) {
        words.erase(0, 6);
        out.passive = true;
    } else if (StartsWith(words, "to ")) {
        out.verb = true;
        words.erase(0, 3);
    }
    // Removes at most one article, the first that matches.
    for (std::string_view article : {"a ", "an ", "the "}) {
        if (StartsWith(words, article)) {
            words.erase(0, article.size());
            break;
        }
    }
    words = Trim(words);
    // "king or monarch": the first word says it.
    if (const size_t o = words.find(" or ");
        o != std::string::npos && words.find(' ') == o && words.find(' ', o + 4) == std::string::npos) {
        words.erase(o);
        count = 1;
    }
    // Long explanations make poor translations; counted on what is left ("to be at home" is "at home").
    count = words.empty() ? 0 : 1 + static_cast<size_t>(std::count(words.begin(), words.end(), ' '));
    if (count > 3) out.penalty += static_cast<int>(count - 3);
    out.text = words;
    return out;
}

}  // namespace

// Returns the first alternative that cleans to some text; later ones are used only when earlier
// ones clean to nothing. "CL:個|个[ge4]" is a reference and gives an empty result.
CleanSense CleanUpSense(std::string_view sense) {
    const std::string s = Trim(sense);
    if (s.empty() || IsReference(s)) return {};
    const std::vector<std::string_view> alts = SplitAlternatives(s);
    for (std::string_view alt : alts) {
        CleanSense c = Clean(alt, 0);
        if (!c.text.empty()) return c;
    }
    return {};
}

// Every alternative with text, in the order written; an empty vector for a reference or a blank
// sense.
std::vector<CleanSense> SenseAlternatives(std::string_view sense) {
    std::vector<CleanSense> out;
    const std::string s = Trim(sense);
    if (s.empty() || IsReference(s)) return out;
    for (std::string_view alt : SplitAlternatives(s)) {
        CleanSense c = Clean(alt, 0);
        if (!c.text.empty()) out.push_back(std::move(c));
    }
    return out;
}

// Only the first byte is tested, so "Bei3 jing1" counts as proper and "bei3 jing1" does not.
bool IsProperReading(const Reading& r) {
    return !r.pinyin.empty() && std::isupper(static_cast<unsigned char>(r.pinyin[0]));
}

// With `surname` set, the first "surname X" sense found in reading order wins at once. The name is
// cut at the first space, comma or bracket, so "surname Wang (of ...)" gives "Wang".
Gloss ChooseGloss(const LexiconWord& word, bool surname) {
    // Senses as separate views of each reading.
    struct Candidate {
        const CleanSense* sense;
        double score;
        bool proper;
    };
    // Candidates point into these inner vectors. They are taken only after every push_back has
    // finished, so the pointers stay valid.
    std::vector<std::vector<CleanSense>> cleaned(word.readings.size());
    size_t richest = 0, richestCount = 0;
    for (size_t r = 0; r < word.readings.size(); ++r) {
        std::string_view senses = word.readings[r].senses;
        size_t start = 0;
        // `<=` visits the piece after the last slash, and a blank senses string once; empty pieces
        // clean to nothing.
        while (start <= senses.size()) {
            size_t slash = senses.find('/', start);
            if (slash == std::string_view::npos) slash = senses.size();
            const std::string_view sense = senses.substr(start, slash - start);
            start = slash + 1;
            if (surname && StartsWith(sense, "surname ")) {
                std::string name = Trim(sense.substr(8));
                if (const size_t cut = name.find_first_of(" ,("); cut != std::string::npos) name.erase(cut);
                if (!name.empty()) return Gloss{name, false, true};
            }
            CleanSense c = CleanUpSense(sense);
            if (!c.text.empty()) cleaned[r].push_back(std::move(c));
        }
        // The richest reading is the non-proper one with the most usable senses. Ties keep the
        // earlier reading, and if every reading is proper it stays 0.
        if (!IsProperReading(word.readings[r]) && cleaned[r].size() > richestCount) {
            richest = r;
            richestCount = cleaned[r].size();
        }
    }
    const Candidate* best = nullptr;
    std::vector<Candidate> all;
    // jieba's part of speech says which kind of sense the text wants: a noun (收入: income, not "take in").
    const bool noun = word.tag == "n" || word.tag == "vn" || word.tag == "ng";
    for (size_t r = 0; r < cleaned.size(); ++r) {
        const bool proper = IsProperReading(word.readings[r]);
        for (size_t j = 0; j < cleaned[r].size(); ++j) {
            // Worked example: the second sense (j=1) of the richest reading with penalty 0 scores
            // 0.75, while the first sense of another reading scores 1.5, so the richest reading
            // wins. A label penalty of 3 adds 4.5, a verb sense of a noun-tagged word adds 1.6,
            // and a proper reading adds 100, so proper readings win only when nothing else is
            // left.
            const double score = static_cast<double>(j) * 0.75 + cleaned[r][j].penalty * 1.5 +
                                 (r == richest ? 0.0 : 1.5) + (proper ? 100.0 : 0.0) +
                                 (noun && cleaned[r][j].verb ? 1.6 : 0.0);
            all.push_back(Candidate{&cleaned[r][j], score, proper});
        }
    }
    for (const Candidate& c : all) {
        // Strict < keeps the earliest candidate on a tie.
        if (!best || c.score < best->score) best = &c;
    }
    if (!best) {
        // Nothing but a surname: the name itself.
        if (!surname) return ChooseGloss(word, true);
        return {};
    }
    Gloss g{best->sense->text, best->sense->verb, best->proper};
    if (g.properName) {
        // "Beijing municipality, capital of the People's Republic of China": the name.
        if (const size_t comma = g.text.find(", "); comma != std::string::npos) g.text.erase(comma);
    }
    return g;
}

// Keeps only alphabetic bytes, lower-cased, so tone digits, spaces and a ':' in "u:" go. "li3
// ming2" becomes "liming", and "Liming" when capitalised.
std::string PlainPinyin(std::string_view pinyin, bool capitalise) {
    std::string out;
    for (char c : pinyin) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (capitalise && !out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace ql::localsvc
