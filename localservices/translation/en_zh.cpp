// English to Chinese: phrases longest first, words through the lemmatiser, the table before the reverse
// index; then the function words put the Chinese way.
#include <algorithm>
#include <cctype>

#include "localservices/text/utf8.h"
#include "localservices/translation/char_class.h"
#include "localservices/translation/chinese_numbers.h"
#include "localservices/translation/dictionary.h"
#include "localservices/translation/lemmatizer.h"

namespace ql::localsvc {

// One unit of the Chinese output. Its kind decides how the joining step spaces it. Function tokens
// wait for the function-word pass, and a token with empty text prints nothing.
struct Dictionary::EnToken {
    enum class Kind { Zh, Latin, Number, Space, Punct, Function } kind = Kind::Latin;
    std::string text;  // the output (Zh, Latin, Number, Punct), or the lower-case function word
    // -1 when the token came from no lexicon lookup; tagOf and the measure-word pass read the tag
    // and classifiers through it.
    long lex = -1;     // the Chinese word in the lexicon (its part of speech and measure words)
    Inflection inflection = Inflection::None;
    // Set on the first word of a sentence, meaning at the start or after . ! ?; the question pass
    // reads it.
    bool sentenceStart = false;
};

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first split of a sentence: a word, a number, one collapsed run of spaces, or any other
// single code point.
struct Piece {
    enum class Kind { Word, Number, Space, Other } kind;
    std::string text;
};

// Contractions written out ("don't" is "do not"); the possessive 's stays on its word.
std::vector<std::string> Expand(const std::string& word) {
    // Matching is done in lower case and expansions come back in lower case, while an unmatched
    // word keeps its case. "Don't" gives "do" and "not", "She'd" gives "she" and "would", and
    // "John's" stays whole.
    const std::string w = Lower(word);
    static const struct {
        const char* from;
        const char* to[2];
    } kWhole[] = {{"won't", {"will", "not"}},   {"shan't", {"shall", "not"}}, {"let's", {"let", "us"}},
                  {"it's", {"it", "is"}},       {"that's", {"that", "is"}},   {"what's", {"what", "is"}},
                  {"there's", {"there", "is"}}, {"here's", {"here", "is"}},   {"who's", {"who", "is"}},
                  {"where's", {"where", "is"}}, {"he's", {"he", "is"}},       {"she's", {"she", "is"}},
                  {"how's", {"how", "is"}}};
    for (const auto& c : kWhole) {
        if (w == c.from) return {c.to[0], c.to[1]};
    }
    // Checked before the n't rule, which would otherwise split "can't" into "ca" and "not".
    if (w == "can't" || w == "cannot") return {"cannot"};
    const auto ends = [&](const char* e) {
        const size_t n = std::char_traits<char>::length(e);
        // The suffix must be shorter than the word, so "'d" on its own is not expanded.
        return w.size() > n && w.compare(w.size() - n, n, e) == 0;
    };
    if (ends("n't")) return {w.substr(0, w.size() - 3), "not"};
    if (ends("'re")) return {w.substr(0, w.size() - 3), "are"};
    if (ends("'ve")) return {w.substr(0, w.size() - 3), "have"};
    if (ends("'ll")) return {w.substr(0, w.size() - 3), "will"};
    if (ends("'d")) return {w.substr(0, w.size() - 2), "would"};
    if (ends("'m")) return {w.substr(0, w.size() - 2), "am"};
    return {word};
}

bool IsBe(std::string_view w) {
    return w == "is" || w == "are" || w == "am" || w == "was" || w == "were" || w == "be" || w == "been" ||
           w == "being";
}
bool IsDo(std::string_view w) { return w == "do" || w == "does" || w == "did"; }
bool IsHave(std::string_view w) { return w == "have" || w == "has" || w == "had"; }
// Words that stand before a verb: auxiliaries, negation, adverbs of time and degree.
bool IsAuxiliary(std::string_view zh) {
    // Compared against Chinese output: firstVerb pulls these, when they stand just before a verb,
    // into the verb group that moves together.
    static constexpr std::string_view kAux[] = {
        "会", "将", "能", "可以", "不", "没",   "没有", "正在", "已", "已经", "要", "想",   "想要", "应该", "必须",
        "也", "都", "还", "就",   "被", "无法", "不能", "可能", "很", "再",   "又", "一起", "常常", "总是", "经常"};
    return std::find(std::begin(kAux), std::end(kAux), zh) != std::end(kAux);
}
// Words of degree and negation after which Chinese has no 是 (很好, 不对, 有点累).
bool IsDegree(std::string_view zh) {
    // Read by the be rule: before one of these, "is" prints nothing.
    static constexpr std::string_view kDegree[] = {"不",   "很",   "非常", "太",   "更",   "最",  "比较",
                                                   "特别", "十分", "有点", "一点", "在",   "也",  "都",
                                                   "已经", "还",   "真",   "挺",   "相当", "没有"};
    return std::find(std::begin(kDegree), std::end(kDegree), zh) != std::end(kDegree);
}
// Words that carry no Chinese of their own.
bool IsDropped(std::string_view w) { return w == "a" || w == "an" || w == "the"; }

// The month number is the index plus one.
const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                         "july",    "august",   "september", "october", "november", "december"};

int MonthOf(const std::string& w) {
    for (int m = 0; m < 12; ++m) {
        const std::string_view name = kMonths[m];
        // Full names or exactly three letters: "sep" gives 9 and "dec" 12, while "sept" gives 0.
        if (w == name || (w.size() == 3 && name.substr(0, 3) == w && w != "may")) return m + 1;
    }
    return 0;
}

// An empty string gives false.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only these six ASCII marks have Chinese forms; the empty result tells the caller to keep the
// original mark.
std::string ChinesePunct(char c) {
    switch (c) {
        case ',': return "，";
        case '.': return "。";
        case '!': return "！";
        case '?': return "？";
        case ':': return "：";
        case ';': return "；";
        default: return {};
    }
}

}  // namespace

// Points into enToZh_ and stays valid as long as the dictionary does; nullptr when the key is
// absent.
const std::string* Dictionary::FindEn(const std::string& lower) const {
    const auto it = enToZh_.find(lower);
    return it == enToZh_.end() ? nullptr : &it->second;
}

// The table or the reverse index.
std::optional<std::string> Dictionary::LookupEnglish(const std::string& lower, long* lexIndex, bool table) const {
    *lexIndex = -1;
    // A table hit can map to an empty string, meaning drop the word. lexIndex is looked up only
    // when a lexicon is loaded and the Chinese is non-empty.
    if (table) {
        const std::string* z = FindEn(lower);
        if (!z) return std::nullopt;
        if (lexicon_ && !z->empty()) *lexIndex = lexicon_->Find(*z);
        return *z;
    }
    // Only the lexicon constructor fills the index, so a non-empty index implies that lexicon_ is
    // set.
    if (englishIndex_.empty()) return std::nullopt;
    const std::string_view pool(englishPool_);
    // A binary search over the index, which BuildEnglishIndex left sorted by plain string order;
    // head plus full compare orders the same way.
    const auto it =
        std::lower_bound(englishIndex_.begin(), englishIndex_.end(), std::string_view(lower),
                         [&](const EnglishKey& k, std::string_view v) { return pool.substr(k.offset, k.length) < v; });
    // lower_bound gives the first key not less than lower, so only an exact match counts.
    if (it == englishIndex_.end() || pool.substr(it->offset, it->length) != lower) return std::nullopt;
    *lexIndex = it->word;
    return std::string(lexicon_->Word(it->word));
}

// A word and its dictionary forms in the table, then the same in the reverse index.
std::optional<std::string> Dictionary::LookupEnglishWord(const std::string& w, long* lexIndex, int* inflection) const {
    // The table pass runs first, then the index pass. Within each pass the order is irregular
    // lemmas, then the word itself, then regular lemmas. The un- rule comes only after both passes
    // fail.
    const std::vector<Lemma> lemmas = LemmaCandidates(w);
    for (const bool table : {true, false}) {
        *inflection = static_cast<int>(Inflection::None);
        // An irregular form is read as the verb or adjective it comes from first.
        for (const Lemma& l : lemmas) {
            // "went" is read as "go" with its inflection before "went" itself is tried.
            if (!l.irregular) continue;
            if (auto z = LookupEnglish(l.word, lexIndex, table)) {
                *inflection = static_cast<int>(l.inflection);
                return z;
            }
        }
        if (auto z = LookupEnglish(w, lexIndex, table)) {
            // A form the dictionary has only for a rare word ("injured") is read through its lemma when
            // that gives a common one.
            if (!table && *lexIndex >= 0 && lexicon_->Count(*lexIndex) == 0) {
                for (const Lemma& l : lemmas) {
                    long lemmaIndex = -1;
                    if (auto y = LookupEnglish(l.word, &lemmaIndex, false); y && lexicon_->Count(lemmaIndex) > 0) {
                        *lexIndex = lemmaIndex;
                        *inflection = static_cast<int>(l.inflection);
                        return y;
                    }
                }
            }
            // A past form the dictionary has as a word of its own is still a past form.
            if (w.size() > 4 && w.compare(w.size() - 2, 2, "ed") == 0) *inflection = static_cast<int>(Inflection::Past);
            return z;
        }
        for (const Lemma& l : lemmas) {
            // "compiler" is no comparative of the table's "compile" when the dictionary has the word.
            long exact = -1;
            // A comparative or superlative lemma from the table is skipped when the index holds
            // the whole word, so "compiler" is not read as "more compile".
            if (table && (l.inflection == Inflection::Comparative || l.inflection == Inflection::Superlative) &&
                LookupEnglish(w, &exact, false))
                continue;
            if (auto z = LookupEnglish(l.word, lexIndex, table)) {
                *inflection = static_cast<int>(l.inflection);
                return z;
            }
        }
    }
    // un-: 未 before a participle (unsaved: 未保存), 不 before anything else (unhappy: 不快乐).
    if (w.size() > 4 && w.compare(0, 2, "un") == 0) {
        int inner = 0;
        if (auto z = LookupEnglishWord(w.substr(2), lexIndex, &inner); z && !z->empty()) {
            const bool participle = w.size() > 4 && w.compare(w.size() - 2, 2, "ed") == 0;
            *inflection = static_cast<int>(Inflection::None);
            return (participle ? "未" : "不") + *z;
        }
    }
    return std::nullopt;
}

std::string Dictionary::EnToZh(std::string_view text) const {
    // Sentence by sentence: the word order rules work within one, and a long text stays linear.
    std::vector<std::string_view> sentences;
    size_t start = 0;
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        // A split needs . ! or ? followed by a space. The mark stays with its sentence, and a mark
        // at the very end never splits, because at + 1 must stay inside the text.
        if ((text[at] == '.' || text[at] == '!' || text[at] == '?') && text[at + 1] == ' ') {
            sentences.push_back(text.substr(start, at + 1 - start));
            start = at + 1;
            while (start < text.size() && text[start] == ' ') ++start;
            // at is set to one before start so that the loop's ++at resumes at the first
            // non-space.
            at = start - 1;
        }
    }
    if (start < text.size()) sentences.push_back(text.substr(start));
    if (sentences.size() > 1) {
        std::string out;
        for (std::string_view sentence : sentences) {
            const std::string zh = EnToZhSentence(sentence);
            // A space between sentences only where English text meets English text.
            if (!out.empty() && !zh.empty() && static_cast<unsigned char>(out.back()) < 0x80 &&
                static_cast<unsigned char>(zh.front()) < 0x80)
                out += ' ';
            out += zh;
        }
        return out;
    }
    return EnToZhSentence(text);
}

// Works in four stages: cut into pieces, turn pieces into tokens, rewrite the tokens the Chinese
// way (only with a lexicon), then join them.
std::string Dictionary::EnToZhSentence(std::string_view text) const {
    const std::vector<char32_t> cps = DecodeUtf8(text);

    // Words (letters with inner apostrophes and hyphens), numbers, other runs and spaces.
    std::vector<Piece> pieces;
    for (size_t i = 0; i < cps.size();) {
        // A run of whitespace becomes a single Space piece.
        if (IsWhiteSpace(cps[i])) {
            while (i < cps.size() && IsWhiteSpace(cps[i])) ++i;
            pieces.push_back({Piece::Kind::Space, " "});
        } else if (IsLatinLetter(cps[i])) {
            std::string w;
            // An apostrophe, curly apostrophe or hyphen stays in a word only when a letter follows
            // it, and the curly one becomes ASCII. "well-known" is one word; "dogs'" gives "dogs"
            // plus an Other piece.
            while (i < cps.size() && (IsLatinLetter(cps[i]) || ((cps[i] == U'\'' || cps[i] == U'’' || cps[i] == U'-') &&
                                                                i + 1 < cps.size() && IsLatinLetter(cps[i + 1])))) {
                w += cps[i] == U'’' ? '\'' : static_cast<char>(cps[i]);
                ++i;
            }
            // Expanded parts become separate Word pieces with a Space between them, so phrase
            // matching sees "do not" as two words.
            const std::vector<std::string> words = Expand(w);
            for (size_t k = 0; k < words.size(); ++k) {
                if (k > 0) pieces.push_back({Piece::Kind::Space, " "});
                pieces.push_back({Piece::Kind::Word, words[k]});
            }
        } else if (IsAsciiDigit(cps[i])) {
            std::string n;
            // An inner . , or : is kept only when a digit follows it: "3:30", "1,000" and "2.5"
            // are one piece each, while the dot in "5." is a piece of its own.
            while (i < cps.size() && (IsAsciiDigit(cps[i]) || ((cps[i] == U'.' || cps[i] == U',' || cps[i] == U':') &&
                                                               i + 1 < cps.size() && IsAsciiDigit(cps[i + 1]))))
                n += static_cast<char>(cps[i++]);
            pieces.push_back({Piece::Kind::Number, n});
        } else {
            // Any other code point becomes a one-character piece.
            std::string run;
            AppendUtf8(run, cps[i++]);
            pieces.push_back({Piece::Kind::Other, run});
        }
    }

    std::vector<EnToken> tokens;
    bool sentenceStart = true;
    const auto wordAt = [&](size_t p) -> std::string {
        return p < pieces.size() && pieces[p].kind == Piece::Kind::Word ? Lower(pieces[p].text) : std::string();
    };
    // The piece index of the word after p's word (past one space), or pieces.size().
    const auto nextWord = [&](size_t p) {
        size_t q = p + 1;
        if (q < pieces.size() && pieces[q].kind == Piece::Kind::Space) ++q;
        return q < pieces.size() && pieces[q].kind == Piece::Kind::Word ? q : pieces.size();
    };
    for (size_t p = 0; p < pieces.size();) {
        const Piece& piece = pieces[p];
        if (piece.kind == Piece::Kind::Space) {
            tokens.push_back({EnToken::Kind::Space, " "});
            ++p;
            continue;
        }
        // An ordinal suffix written right after the digits: "21" plus "st" is checked as "21st",
        // which gives 第21 and consumes both pieces.
        if (piece.kind == Piece::Kind::Number && lexicon_ && p + 1 < pieces.size() &&
            pieces[p + 1].kind == Piece::Kind::Word) {
            // 21st gives 第21.
            if (EnglishOrdinal(piece.text + Lower(pieces[p + 1].text)) > 0) {
                tokens.push_back({EnToken::Kind::Zh, "第" + piece.text});
                p += 2;
                sentenceStart = false;
                continue;
            }
        }
        if (piece.kind == Piece::Kind::Number) {
            // Times with am/pm: 下午3点, 晚上7:30.
            const size_t q = nextWord(p);
            const std::string after = wordAt(q);
            // atoi reads the hour before any colon. "7:30 pm" gives 晚上7:30, "3 pm" gives 下午3点, "5
            // am" gives 凌晨5点 and "10 am" gives 上午10点. pm hours from 6 to 11 read as 晚上, other pm
            // hours as 下午. p jumps past the am or pm word.
            if ((after == "am" || after == "pm") && piece.text.size() <= 5) {
                const int hour = std::atoi(piece.text.c_str());
                const bool minutes = piece.text.find(':') != std::string::npos;
                std::string zh =
                    after == "am" ? (hour < 6 ? "凌晨" : "上午") : (hour >= 6 && hour < 12 ? "晚上" : "下午");
                zh += minutes ? piece.text : piece.text + "点";
                tokens.push_back({EnToken::Kind::Zh, zh});
                p = q + 1;
                sentenceStart = false;
                continue;
            }
            if (after == "o'clock") {
                tokens.push_back({EnToken::Kind::Zh, piece.text + "点"});
                p = q + 1;
                continue;
            }
            // Any other number goes through as written.
            tokens.push_back({EnToken::Kind::Number, piece.text});
            ++p;
            sentenceStart = false;
            continue;
        }
        if (piece.kind == Piece::Kind::Other) {
            // Other pieces hold one code point, and c is '\0' for a multi-byte one. A sentence
            // mark starts a new sentence for the question pass.
            const char c = piece.text.size() == 1 ? piece.text[0] : '\0';
            EnToken t{EnToken::Kind::Punct, piece.text};
            if (c == '.' || c == '!' || c == '?') sentenceStart = true;
            tokens.push_back(std::move(t));
            ++p;
            continue;
        }
        const std::string w = Lower(piece.text);
        // Ordinals: fourteenth gives 第十四.
        if (const long ordinal = EnglishOrdinal(w); ordinal > 0 && lexicon_) {
            tokens.push_back({EnToken::Kind::Zh, "第" + ChineseNumeral(ordinal)});
            ++p;
            sentenceStart = false;
            continue;
        }
        // Dates: March 5, 2024 gives 2024年3月5日.
        if (const int month = MonthOf(w); month > 0 && lexicon_) {
            size_t q = p + 1;
            if (q < pieces.size() && pieces[q].kind == Piece::Kind::Space) ++q;
            if (q < pieces.size() && pieces[q].kind == Piece::Kind::Number && AllDigits(pieces[q].text) &&
                pieces[q].text.size() <= 2) {
                std::string zh = std::to_string(month) + "月" + pieces[q].text + "日";
                size_t r = q + 1;
                if (r < pieces.size() && pieces[r].text == ",") {
                    size_t y = r + 1;
                    if (y < pieces.size() && pieces[y].kind == Piece::Kind::Space) ++y;
                    if (y < pieces.size() && pieces[y].kind == Piece::Kind::Number && AllDigits(pieces[y].text) &&
                        pieces[y].text.size() == 4) {
                        zh = pieces[y].text + "年" + zh;
                        r = y + 1;
                    }
                }
                tokens.push_back({EnToken::Kind::Zh, zh});
                p = r;
                sentenceStart = false;
                continue;
            }
            if (q < pieces.size() && pieces[q].kind == Piece::Kind::Number && AllDigits(pieces[q].text) &&
                pieces[q].text.size() == 4) {
                tokens.push_back({EnToken::Kind::Zh, pieces[q].text + "年" + std::to_string(month) + "月"});
                p = q + 1;
                sentenceStart = false;
                continue;
            }
        }
        // Longest phrase of words separated by single spaces; the first word may be inflected.
        bool matched = false;
        // Longest first: n runs from the larger of the table's and the index's longest key down to
        // 2. Words are gathered only across single Space pieces, and q ends just after the last
        // word.
        for (size_t n = std::max(maxEnWords_, maxEnglishWords_); n >= 2 && !matched; --n) {
            std::vector<std::string> words;
            size_t q = p;
            while (q < pieces.size() && words.size() < n && pieces[q].kind == Piece::Kind::Word) {
                words.push_back(Lower(pieces[q].text));
                ++q;
                if (words.size() < n) {
                    if (q < pieces.size() && pieces[q].kind == Piece::Kind::Space)
                        ++q;
                    else
                        break;
                }
            }
            if (words.size() != n) continue;
            std::string middle;
            // The inner words, each with a leading space; empty for two-word phrases.
            for (size_t k = 1; k + 1 < n; ++k) middle += " " + words[k];
            // The first word may be inflected (logged in), or the last (graduate students).
            std::vector<std::pair<std::string, Inflection>> variants;
            variants.push_back({words[0] + middle + " " + words[n - 1], Inflection::None});
            for (const Lemma& l : LemmaCandidates(words[0]))
                variants.push_back({l.word + middle + " " + words[n - 1], l.inflection});
            for (const Lemma& l : LemmaCandidates(words[n - 1]))
                variants.push_back({words[0] + middle + " " + l.word, Inflection::None});
            for (const auto& [phrase, inflection] : variants) {
                long lex = -1;
                auto z = LookupEnglish(phrase, &lex, true);
                if (!z) {
                    // A phrase of the reverse index only where its Chinese is in common use (not 家母 for
                    // "my mother").
                    z = LookupEnglish(phrase, &lex, false);
                    // A phrase from the reverse index counts only when its Chinese word has a
                    // count of at least 50.
                    if (z && (lex < 0 || lexicon_->Count(lex) < 50)) z.reset();
                }
                if (z) {
                    // A table phrase mapped to empty Chinese becomes a Function token with empty
                    // text. It prints nothing, and no branch of the function pass matches it.
                    EnToken t{z->empty() ? EnToken::Kind::Function : EnToken::Kind::Zh, *z, lex, inflection};
                    if (z->empty()) t.text.clear();
                    t.sentenceStart = sentenceStart;
                    tokens.push_back(std::move(t));
                    // q is one past the last word, so the phrase's words and inner spaces are
                    // consumed together.
                    p = q;
                    matched = true;
                    break;
                }
            }
        }
        if (matched) {
            sentenceStart = false;
            continue;
        }
        EnToken t;
        t.sentenceStart = sentenceStart;
        sentenceStart = false;
        ++p;
        // These words wait as Function tokens only when a lexicon is loaded; without one they go
        // through the ordinary lookups. A "not" that opens the sentence is also looked up as a
        // word.
        if (lexicon_ && (IsDropped(w) || IsBe(w) || IsDo(w) || IsHave(w) || w == "to" || w == "of" || w == "for" ||
                         (w == "not" && !tokens.empty()))) {
            t.kind = EnToken::Kind::Function;
            t.text = w;
            tokens.push_back(std::move(t));
            continue;
        }
        long lex = -1;
        int inflection = 0;
        if (auto z = LookupEnglishWord(w, &lex, &inflection)) {
            // The table maps the word to nothing, so no token is pushed; the sentence-start flag
            // has already been cleared.
            if (z->empty()) continue;  // the table drops it
            t.kind = EnToken::Kind::Zh;
            t.text = *z;
            t.lex = lex;
            t.inflection = static_cast<Inflection>(inflection);
            // A possessive: 的 after the word.
            if (w.size() > 2 && w.compare(w.size() - 2, 2, "'s") == 0 && t.inflection == Inflection::None)
                t.text += "的";
        } else {
            // Unknown words keep their original case.
            t.kind = EnToken::Kind::Latin;
            t.text = piece.text;
        }
        tokens.push_back(std::move(t));
    }

    // Every rewriting pass below needs the lexicon's tags and classifiers.
    if (lexicon_) {
        // The next token that is not a space, from k on.
        const auto next = [&](size_t k) {
            while (k < tokens.size() && tokens[k].kind == EnToken::Kind::Space) ++k;
            return k;
        };
        // The lexicon tag of a Zh token. The passes below read only its first letter (v, n, a, d,
        // t) or the whole tag "p".
        const auto tagOf = [&](const EnToken& t) -> std::string_view {
            if (t.kind != EnToken::Kind::Zh || t.lex < 0) return {};
            return lexicon_->Get(t.lex).tag;
        };
        const auto isVerb = [&](const EnToken& t) { return !tagOf(t).empty() && tagOf(t)[0] == 'v'; };
        const auto isNoun = [&](const EnToken& t) { return !tagOf(t).empty() && tagOf(t)[0] == 'n'; };
        // Sentences asked with an auxiliary first ("Do you ...?", "Is it ...?", "Can I ...?") end in 吗.
        std::vector<size_t> questionEnds;
        // A sentence opened by a be, do or have Function token, or by a modal from the lexicon, is
        // a question when the next . ! or ? is a ?. Clearing the auxiliary's text makes the
        // function pass print nothing for it.
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (!tokens[k].sentenceStart) continue;
            const std::string& w = tokens[k].text;
            const bool aux = tokens[k].kind == EnToken::Kind::Function && (IsBe(w) || IsDo(w) || IsHave(w));
            const bool modal = tokens[k].kind == EnToken::Kind::Zh && tokens[k].lex >= 0 &&
                               (tokens[k].text == "能" || tokens[k].text == "会" || tokens[k].text == "可以" ||
                                tokens[k].text == "应该" || tokens[k].text == "必须");
            if (!aux && !modal) continue;
            size_t e = k;
            while (e < tokens.size() && !(tokens[e].kind == EnToken::Kind::Punct &&
                                          (tokens[e].text == "." || tokens[e].text == "!" || tokens[e].text == "?")))
                ++e;
            if (e < tokens.size() && tokens[e].text == "?") {
                questionEnds.push_back(e);
                // The auxiliary that asks goes (a function word without its word says nothing): 吗 asks.
                if (aux) tokens[k].text.clear();
            }
        }
        // Inserted in reverse so the earlier recorded indices stay valid; 吗 lands just before the
        // ?.
        for (auto it = questionEnds.rbegin(); it != questionEnds.rend(); ++it)
            tokens.insert(tokens.begin() + static_cast<long>(*it), EnToken{EnToken::Kind::Zh, "吗"});

        // Each Function token's text is cleared first, so a word that no branch handles prints
        // nothing. A branch that should print sets the kind to Zh and gives text.
        for (size_t k = 0; k < tokens.size(); ++k) {
            EnToken& t = tokens[k];
            if (t.kind != EnToken::Kind::Function) continue;
            const size_t n = next(k + 1);
            EnToken* after = n < tokens.size() ? &tokens[n] : nullptr;
            const std::string w = t.text;
            t.text.clear();
            if (IsDropped(w) || IsDo(w)) {
                // Articles and do forms vanish, but "did not" turns the following not into 没.
                if (w == "did" && after && after->kind == EnToken::Kind::Function && after->text == "not") {
                    after->text = "没";
                    after->kind = EnToken::Kind::Zh;
                }
                continue;
            }
            if (w == "not") {
                t.kind = EnToken::Kind::Zh;
                t.text = "不";
                // 没 before a participle ("not finished"), 不 otherwise.
                if (after && after->kind == EnToken::Kind::Zh && after->inflection == Inflection::Participle)
                    t.text = "没";
                continue;
            }
            if (IsHave(w)) {
                // have + participle: the perfect, 已经 ... 了 in Chinese; otherwise the verb 有.
                if (after && after->kind == EnToken::Kind::Zh &&
                    (after->inflection == Inflection::Participle || after->inflection == Inflection::Past ||
                     isVerb(*after))) {
                    after->inflection = Inflection::None;
                    after->text = "已" + after->text;
                    continue;
                }
                if (after && after->kind == EnToken::Kind::Function && after->text == "to") {
                    t.kind = EnToken::Kind::Zh;
                    t.text = "必须";
                    after->text.clear();  // "have to": the to goes
                    continue;
                }
                t.kind = EnToken::Kind::Zh;
                t.text = "有";
                continue;
            }
            if (IsBe(w)) {
                // When the next token is not Chinese ("is a teacher", where the article comes
                // next), be gives 是, or nothing before punctuation. Before Chinese, an -ing form
                // gives 正在, a past or participle verb gives 被, and an adjective, adverb, verb,
                // place or degree word gives nothing.
                if (!after || after->kind != EnToken::Kind::Zh) {
                    t.kind = EnToken::Kind::Zh;
                    t.text = after && after->kind == EnToken::Kind::Punct ? "" : "是";
                    continue;
                }
                const std::string_view tag = tagOf(*after);
                if (after->inflection == Inflection::Ing) {
                    t.kind = EnToken::Kind::Zh;
                    t.text = "正在";
                    after->inflection = Inflection::None;
                } else if ((after->inflection == Inflection::Participle || after->inflection == Inflection::Past) &&
                           isVerb(*after)) {
                    t.kind = EnToken::Kind::Zh;
                    t.text = "被";
                    after->inflection = Inflection::None;
                } else if (tag.empty() || tag[0] == 'a' || tag[0] == 'd' || tag[0] == 'v' || tag == "p" ||
                           IsDegree(after->text)) {
                    // An adjective, an adverb or a place: no 是 in Chinese.
                } else {
                    t.kind = EnToken::Kind::Zh;
                    t.text = "是";
                }
                continue;
            }
            if (w == "for") {
                // After a verb (check for, wait for) the object follows directly; elsewhere 为.
                size_t b = k;
                while (b > 0 && tokens[b - 1].kind == EnToken::Kind::Space) --b;
                // Only spaces are skipped looking back. When a Chinese verb precedes, for prints
                // nothing; otherwise it gives 为.
                if (b > 0 && tokens[b - 1].kind == EnToken::Kind::Zh && isVerb(tokens[b - 1])) continue;
                t.kind = EnToken::Kind::Zh;
                t.text = "为";
                continue;
            }
            if (w == "to") {
                // to before a verb, or after one, prints nothing; elsewhere it gives 到.
                if (after && after->kind == EnToken::Kind::Zh && isVerb(*after)) continue;  // the infinitive
                // After a verb the object follows directly (去学校, 听音乐); elsewhere it is a direction.
                size_t b = k;
                while (b > 0 && tokens[b - 1].kind == EnToken::Kind::Space) --b;
                if (b > 0 && tokens[b - 1].kind == EnToken::Kind::Zh && isVerb(tokens[b - 1])) continue;
                t.kind = EnToken::Kind::Zh;
                t.text = "到";
                continue;
            }
            if (w == "of") {
                // A of B: B的A, over short noun phrases on either side.
                size_t a0 = k;
                int na = 0;
                while (a0 > 0 && na < 3) {
                    size_t b = a0;
                    while (b > 0 && tokens[b - 1].kind == EnToken::Kind::Space) --b;
                    if (b == 0 || tokens[b - 1].kind != EnToken::Kind::Zh || isVerb(tokens[b - 1]) ||
                        tokens[b - 1].text == "是")
                        break;
                    a0 = b - 1;
                    ++na;
                }
                size_t b1 = k + 1;
                int nb = 0;
                size_t last = k;
                while (nb < 3) {
                    const size_t c = next(b1);
                    if (c >= tokens.size()) break;
                    if (tokens[c].kind == EnToken::Kind::Function && tokens[c].text.empty()) {
                        b1 = c + 1;
                        continue;
                    }
                    if (tokens[c].kind == EnToken::Kind::Function && IsDropped(tokens[c].text)) {
                        tokens[c].text.clear();
                        b1 = c + 1;
                        continue;
                    }
                    if (tokens[c].kind != EnToken::Kind::Zh || isVerb(tokens[c])) break;
                    last = c;
                    b1 = c + 1;
                    ++nb;
                    if (!isNoun(tokens[c]) && nb > 0) break;
                }
                if (na > 0 && nb > 0) {
                    // Both slices include the spaces between their tokens. The of token itself is
                    // in neither slice, so it disappears in the swap.
                    std::vector<EnToken> a(tokens.begin() + static_cast<long>(a0),
                                           tokens.begin() + static_cast<long>(k));
                    std::vector<EnToken> b(tokens.begin() + static_cast<long>(k + 1),
                                           tokens.begin() + static_cast<long>(last + 1));
                    std::vector<EnToken> swapped = b;
                    swapped.push_back(EnToken{EnToken::Kind::Zh, "的"});
                    swapped.insert(swapped.end(), a.begin(), a.end());
                    tokens.erase(tokens.begin() + static_cast<long>(a0), tokens.begin() + static_cast<long>(last + 1));
                    tokens.insert(tokens.begin() + static_cast<long>(a0), swapped.begin(), swapped.end());
                    // k moves to the last swapped token, so the loop resumes after the rewritten
                    // phrase.
                    k = a0 + swapped.size() - 1;
                    continue;
                }
                // With no noun phrase on one side, of becomes 的 where it stands.
                t.kind = EnToken::Kind::Zh;
                t.text = "的";
                continue;
            }
        }
        // Word order: what English says after the verb, Chinese says before it. Per clause: "after X" and
        // "before X" go first (X之后, X之前); a place ("in the file": 在文件) and a time word at the end go
        // before the verb and its auxiliaries.
        for (size_t start = 0; start < tokens.size();) {
            size_t end = start;
            // A clause ends at a single-character , . ! ? ; or : Punct token; end is that mark's
            // index, or the token count.
            while (end < tokens.size() &&
                   !(tokens[end].kind == EnToken::Kind::Punct &&
                     std::string_view(",.!?;:").find(tokens[end].text) != std::string_view::npos &&
                     tokens[end].text.size() == 1))
                ++end;
            // Visible means printed: not a space, not a Function token, and not empty.
            const auto visible = [&](size_t k) {
                return tokens[k].kind != EnToken::Kind::Space && tokens[k].kind != EnToken::Kind::Function &&
                       !tokens[k].text.empty();
            };
            // Finds the first visible Chinese verb in the clause, then extends leftwards over
            // visible auxiliaries such as 已经 or 不, so that they move with it. Gives end when there
            // is no verb.
            const auto firstVerb = [&]() -> size_t {
                for (size_t k = start; k < end; ++k) {
                    if (visible(k) && isVerb(tokens[k])) {
                        // Its auxiliaries and adverbs come along.
                        size_t v = k;
                        while (v > start) {
                            size_t b = v - 1;
                            while (b > start && !visible(b)) --b;
                            if (!visible(b) || !IsAuxiliary(tokens[b].text)) break;
                            v = b;
                        }
                        return v;
                    }
                }
                return end;
            };
            const auto move = [&](size_t from, size_t to, size_t before) {
                std::vector<EnToken> chunk(tokens.begin() + static_cast<long>(from),
                                           tokens.begin() + static_cast<long>(to));
                tokens.erase(tokens.begin() + static_cast<long>(from), tokens.begin() + static_cast<long>(to));
                tokens.insert(tokens.begin() + static_cast<long>(before), chunk.begin(), chunk.end());
            };
            for (size_t k = start; k < end; ++k) {
                if (!visible(k) || tokens[k].kind != EnToken::Kind::Zh) continue;
                const std::string& z = tokens[k].text;
                // Only a marker in mid-clause. The marker goes to the clause end, then everything
                // from its old place to the end moves to the front: "open it after the
                // installation is complete" gives 安装完成之后 before the words for "open it". Only the
                // first marker in a clause is handled.
                if ((z == "之后" || z == "之前") && k > start && k + 1 < end) {
                    // after the installation is complete: 安装完成之后, first in the clause.
                    EnToken marker = tokens[k];
                    tokens.erase(tokens.begin() + static_cast<long>(k));
                    --end;
                    tokens.insert(tokens.begin() + static_cast<long>(end), marker);
                    ++end;
                    move(k, end, start);
                    break;
                }
            }
            const size_t verb = firstVerb();
            if (verb < end) {
                // The last place phrase of the clause, when nothing after it is a verb.
                for (size_t k = end; k-- > verb + 1;) {
                    if (!visible(k)) continue;
                    if (tokens[k].kind == EnToken::Kind::Zh && isVerb(tokens[k])) break;
                    if (tokens[k].kind == EnToken::Kind::Zh && (tokens[k].text == "在" || tokens[k].text == "于")) {
                        move(k, end, verb);
                        break;
                    }
                }
            }
            // A time word that ends the clause opens it.
            size_t last = end;
            while (last > start && !visible(last - 1)) --last;
            // The clause's last visible token opens the clause when its tag starts with t or its
            // text contains 月, as with a date token like 3月5日, provided at least two tokens stand
            // before it.
            if (last > start + 1 && tokens[last - 1].kind == EnToken::Kind::Zh &&
                ((!tagOf(tokens[last - 1]).empty() && tagOf(tokens[last - 1])[0] == 't') ||
                 tokens[last - 1].text.find("月") != std::string::npos))
                move(last - 1, last, start);
            // Skips the clause's closing mark.
            start = end + 1;
        }
        // Inflections the Chinese way, measure words after numbers.
        for (size_t k = 0; k < tokens.size(); ++k) {
            EnToken& t = tokens[k];
            // Only lexicon words: 更 before a noun becomes 更多, comparative and superlative
            // adjectives or adverbs get 更 or 最, and past verbs get 了. Each token's inflection is
            // then cleared.
            if (t.kind != EnToken::Kind::Zh || t.lex < 0) continue;
            const bool adjective = !tagOf(t).empty() && (tagOf(t)[0] == 'a' || tagOf(t)[0] == 'd');
            // "more" before a noun is 更多.
            if (t.text == "更") {
                const size_t n = next(k + 1);
                if (n < tokens.size() && isNoun(tokens[n])) t.text = "更多";
            }
            if (t.inflection == Inflection::Comparative && adjective) t.text = "更" + t.text;
            if (t.inflection == Inflection::Superlative && adjective) t.text = "最" + t.text;
            if ((t.inflection == Inflection::Past) && isVerb(t)) t.text += "了";
            t.inflection = Inflection::None;
        }
        // After an all-digit number or a Chinese numeral, when the next non-space token is a
        // lexicon noun with classifiers, the first code point of the classifiers is used as the
        // measure word.
        for (size_t k = 0; k + 1 < tokens.size(); ++k) {
            const bool number = tokens[k].kind == EnToken::Kind::Number && AllDigits(tokens[k].text);
            static const std::string kNumerals[] = {"一", "二", "两", "三", "四", "五",
                                                    "六", "七", "八", "九", "十", "几"};
            const bool numeral =
                tokens[k].kind == EnToken::Kind::Zh &&
                std::find(std::begin(kNumerals), std::end(kNumerals), tokens[k].text) != std::end(kNumerals);
            if (!number && !numeral) continue;
            const size_t n = next(k + 1);
            if (n >= tokens.size() || tokens[n].kind != EnToken::Kind::Zh || tokens[n].lex < 0 || !isNoun(tokens[n]))
                continue;
            const LexiconWord noun = lexicon_->Get(tokens[n].lex);
            if (noun.classifiers.empty()) continue;
            const std::vector<char32_t> cl = DecodeUtf8(noun.classifiers);
            std::string measure;
            AppendUtf8(measure, cl.front());
            // 二 becomes 两 before a measure word.
            if (numeral && tokens[k].text == "二") tokens[k].text = "两";
            if (number) {
                // After digits the measure is a token of its own. No space is pending between
                // them, so "3 apples" prints 3, then the measure, then the noun, with no spaces.
                tokens.insert(tokens.begin() + static_cast<long>(k + 1), EnToken{EnToken::Kind::Zh, measure});
            } else {
                tokens[k].text += measure;
            }
        }
    }

    // A space survives only beside Latin text or numbers; Chinese runs together; sentence marks after
    // Chinese become Chinese.
    std::string out;
    // last records what was printed last, and pendingSpace whether a Space token has come since
    // then.
    enum class Last { None, Zh, Latin } last = Last::None;
    bool pendingSpace = false;
    for (const EnToken& t : tokens) {
        if (t.kind == EnToken::Kind::Space) {
            pendingSpace = true;
            continue;
        }
        if (t.kind == EnToken::Kind::Function || t.text.empty()) continue;
        if (t.kind == EnToken::Kind::Punct) {
            // After Chinese text a mark takes its Chinese form and swallows the pending space, and
            // last stays Zh. Any other mark keeps its form and a pending space, and counts as
            // Latin.
            const std::string zh = last == Last::Zh && t.text.size() == 1 ? ChinesePunct(t.text[0]) : std::string();
            if (!zh.empty()) {
                out += zh;
                pendingSpace = false;
                continue;
            }
            if (pendingSpace && last != Last::None) out += ' ';
            out += t.text;
            pendingSpace = false;
            last = Last::Latin;
            continue;
        }
        const bool latin = t.kind == EnToken::Kind::Latin || t.kind == EnToken::Kind::Number;
        // A pending space prints only when Latin text or a number stands on either side of it, so
        // Chinese tokens run together while a Chinese word and README keep their space.
        if (pendingSpace && last != Last::None && (latin || last == Last::Latin)) out += ' ';
        pendingSpace = false;
        out += t.text;
        last = latin ? Last::Latin : Last::Zh;
    }
    return out;
}

}  // namespace ql::localsvc
