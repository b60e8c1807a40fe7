/*
 * Produces English lemma guesses for an inflected word and regular or irregular past forms for a
 * verb, all driven by one table of irregular forms plus suffix rules. LemmaCandidates checks the
 * table first, then applies every suffix rule that matches, so one word can yield several
 * candidates in insertion order, each tagged with the inflection that would have produced it.
 * PastTense and PastParticiple run the table in reverse, from lemma to form, and fall back to
 * spelling rules. Matching is case-sensitive and expects lowercase input.
 */
#include "localservices/translation/lemmatizer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ql::localsvc {

namespace {

// One row per irregular form; a lemma may have several rows with different inflections, and
// lookups by lemma take the first matching row.
struct Irregular {
    std::string_view form, lemma;
    Inflection inflection;
};

constexpr Inflection P = Inflection::Past, PP = Inflection::Participle, PL = Inflection::Plural,
                     C = Inflection::Comparative, S = Inflection::Superlative, T = Inflection::Third;

// -s is a plural or a verb's third person alike; the dictionary says which the word is.
constexpr Irregular kIrregular[] = {
    {"ate", "eat", P},       {"became", "become", P},  {"been", "be", PP},
    {"began", "begin", P},   {"begun", "begin", PP},   {"best", "good", S},
    {"better", "good", C},   {"bought", "buy", P},     {"broke", "break", P},
    {"broken", "break", PP}, {"brought", "bring", P},  {"built", "build", P},
    {"came", "come", P},     {"caught", "catch", P},   {"children", "child", PL},
    {"chose", "choose", P},  {"chosen", "choose", PP}, {"did", "do", P},
    {"does", "do", T},       {"done", "do", PP},       {"drank", "drink", P},
    {"drew", "draw", P},     {"driven", "drive", PP},  {"drove", "drive", P},
    {"eaten", "eat", PP},    {"fell", "fall", P},      {"felt", "feel", P},
    {"flew", "fly", P},      {"forgot", "forget", P},  {"forgotten", "forget", PP},
    {"fought", "fight", P},  {"found", "find", P},     {"gave", "give", P},
    {"geese", "goose", PL},  {"given", "give", PP},    {"gone", "go", PP},
    {"got", "get", P},       {"gotten", "get", PP},    {"grew", "grow", P},
    {"grown", "grow", PP},   {"had", "have", P},       {"has", "have", T},
    {"heard", "hear", P},    {"held", "hold", P},      {"hid", "hide", P},
    {"hidden", "hide", PP},  {"is", "be", T},          {"kept", "keep", P},
    {"knew", "know", P},     {"known", "know", PP},    {"larger", "large", C},
    {"led", "lead", P},      {"left", "leave", P},     {"less", "little", C},
    {"lives", "life", PL},   {"lost", "lose", P},      {"made", "make", P},
    {"meant", "mean", P},    {"men", "man", PL},       {"met", "meet", P},
    {"mice", "mouse", PL},   {"paid", "pay", P},       {"people", "person", PL},
    {"ran", "run", P},       {"rang", "ring", P},      {"rode", "ride", P},
    {"rose", "rise", P},     {"said", "say", P},       {"sang", "sing", P},
    {"sat", "sit", P},       {"saw", "see", P},        {"seen", "see", PP},
    {"sent", "send", P},     {"shown", "show", PP},    {"slept", "sleep", P},
    {"sold", "sell", P},     {"spent", "spend", P},    {"spoke", "speak", P},
    {"spoken", "speak", PP}, {"stood", "stand", P},    {"swam", "swim", P},
    {"taken", "take", PP},   {"taught", "teach", P},   {"teeth", "tooth", PL},
    {"thought", "think", P}, {"threw", "throw", P},    {"thrown", "throw", PP},
    {"told", "tell", P},     {"took", "take", P},      {"understood", "understand", P},
    {"was", "be", P},        {"went", "go", P},        {"were", "be", P},
    {"women", "woman", PL},  {"won", "win", P},        {"wore", "wear", P},
    {"worse", "bad", C},     {"worst", "bad", S},      {"woke", "wake", P},
    {"wrote", "write", P},   {"written", "write", PP}, {"feet", "foot", PL},
    {"knives", "knife", PL}, {"wives", "wife", PL},    {"leaves", "leaf", PL},
    {"halves", "half", PL},  {"shelves", "shelf", PL}, {"further", "far", C},
};

// The strict size check means a word that is only the suffix never matches, so "s" or "es" on its
// own yields no stem.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
// Only lowercase a, e, i, o, u count; 'y' and uppercase letters are treated as consonants.
bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

std::vector<Lemma> LemmaCandidates(std::string_view w) {
    std::vector<Lemma> out;
    // Rejects candidates under two letters, the word itself, and duplicates, so overlapping rules
    // such as the "xes" rule and the general "es" rule add "box" only once for "boxes".
    const auto add = [&](std::string lemma, Inflection inflection) {
        if (lemma.size() < 2 || lemma == w) return;
        for (const Lemma& l : out) {
            if (l.word == lemma) return;
        }
        out.push_back(Lemma{std::move(lemma), inflection});
    };
    for (const Irregular& i : kIrregular) {
        if (i.form == w) {
            add(std::string(i.lemma), i.inflection);
            // Marks the entry just added as coming from the table rather than from a suffix rule.
            if (!out.empty()) out.back().irregular = true;
        }
    }
    const auto stem = [&](size_t cut) { return std::string(w.substr(0, w.size() - cut)); };
    // A doubled final consonant before the suffix ("stopped", "running", "bigger") is one in the lemma.
    const auto undoubled = [&](size_t cut, Inflection inflection) {
        const std::string s = stem(cut);
        // For "stopped", stem(2) is "stopp", whose last two letters match, so "stop" is added; a
        // doubled 's' ("missed") or a vowel is left alone.
        if (s.size() >= 3 && s.back() == s[s.size() - 2] && !IsVowel(s.back()) && s.back() != 's')
            add(s.substr(0, s.size() - 1), inflection);
    };
    // Possessive "cat's" gives "cat" with no inflection; plural possessive "dogs'" gives "dogs".
    if (EndsWith(w, "'s")) add(stem(2), Inflection::None);
    if (EndsWith(w, "s'")) add(stem(1), PL);
    if (EndsWith(w, "ies")) add(stem(3) + "y", PL);
    if (EndsWith(w, "ves")) add(stem(3) + "f", PL);
    if (EndsWith(w, "sses") || EndsWith(w, "xes") || EndsWith(w, "ches") || EndsWith(w, "shes") || EndsWith(w, "zes") ||
        EndsWith(w, "oes"))
        add(stem(2), PL);
    // Also fires on words the "ies"/"ves" rules already handled, adding extra forms such as
    // "citie" for "cities".
    if (EndsWith(w, "s") && !EndsWith(w, "ss") && !EndsWith(w, "us") && !EndsWith(w, "is")) add(stem(1), PL);
    if (EndsWith(w, "es")) add(stem(2), PL);
    if (EndsWith(w, "ied")) add(stem(3) + "y", P);
    // For "hoped" this adds "hop" and then "hope"; the undoubled form, when it applies, comes
    // first.
    if (EndsWith(w, "ed")) {
        undoubled(2, P);
        add(stem(2), P);
        add(stem(1), P);
    }
    if (EndsWith(w, "ying")) add(stem(4) + "ie", Inflection::Ing);
    // The length floor keeps short words such as "sing" or "thing" out; "dying" (five letters) is
    // handled only by the "ying" rule, giving "die".
    if (EndsWith(w, "ing") && w.size() > 5) {
        undoubled(3, Inflection::Ing);
        add(stem(3), Inflection::Ing);
        add(stem(3) + "e", Inflection::Ing);
    }
    if (EndsWith(w, "ier")) add(stem(3) + "y", C);
    if (EndsWith(w, "iest")) add(stem(4) + "y", S);
    // For "nicer" this adds "nic" and "nice"; for "bigger", "big" comes first.
    if (EndsWith(w, "er") && w.size() > 4) {
        undoubled(2, C);
        add(stem(2), C);
        add(stem(1), C);
    }
    if (EndsWith(w, "est") && w.size() > 5) {
        undoubled(3, S);
        add(stem(3), S);
        add(stem(2), S);
    }
    if (EndsWith(w, "ily")) add(stem(3) + "y", Inflection::Adverb);
    if (EndsWith(w, "ly")) {
        add(stem(2), Inflection::Adverb);
        // Dropping only the "y" and adding "e" turns "simply" into "simple".
        add(stem(1) + "e", Inflection::Adverb);  // simply, gently
    }
    return out;
}

// A verb with only a past-tense row in the table, such as "buy", falls through to PastTense and
// returns "bought".
std::string PastParticiple(std::string_view v) {
    if (v == "be") return "been";
    for (const Irregular& i : kIrregular) {
        if (i.lemma == v && i.inflection == PP) return std::string(i.form);
    }
    return PastTense(v);
}

std::string PastTense(std::string_view v) {
    if (v == "be") return "was";
    for (const Irregular& i : kIrregular) {
        if (i.lemma == v && i.inflection == P) return std::string(i.form);
    }
    std::string w(v);
    // Empty input, or a word ending in anything but a lowercase letter, is returned unchanged with
    // no suffix added.
    if (w.empty() || !std::islower(static_cast<unsigned char>(w.back()))) return w;
    if (w.back() == 'e') return w + "d";
    // "carry" becomes "carried", while "play" has a vowel before the 'y' and falls through to
    // "played".
    if (w.size() > 1 && w.back() == 'y' && !IsVowel(w[w.size() - 2])) return w.substr(0, w.size() - 1) + "ied";
    // One short vowel before one consonant, in one syllable: the consonant doubles (stop, plan, not open).
    const auto vowels = std::count_if(w.begin(), w.end(), [](char c) { return IsVowel(c); });
    // The vowel count covers the whole word, so "stop" (one vowel) becomes "stopped" but "open"
    // (two) becomes "opened"; final w, x and y never double, so "fix" gives "fixed".
    if (vowels == 1 && w.size() >= 3 && !IsVowel(w.back()) && w.back() != 'w' && w.back() != 'x' && w.back() != 'y' &&
        IsVowel(w[w.size() - 2]) && !IsVowel(w[w.size() - 3]))
        return w + w.back() + "ed";
    return w + "ed";
}

}  // namespace ql::localsvc
