// English inflections undone: the dictionary form of a word, with what the inflection said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ql::localsvc {

enum class Inflection { None, Plural, Third, Past, Participle, Ing, Comparative, Superlative, Adverb };

struct Lemma {
    std::string word;
    Inflection inflection;
    bool irregular = false;  // from the list of irregular forms ("rose" is rise before it is a flower)
};

// The candidates for a lower-case word, most likely first: irregular forms, then the regular suffixes
// with their spelling rules (-ies, -es, doubled consonants, a dropped final e). The word itself is not
// among them. Which candidate is a word is for the dictionary to say.
std::vector<Lemma> LemmaCandidates(std::string_view word);

// The past tense of a verb in its dictionary form ("go" gives "went", "stop" "stopped", "try" "tried").
std::string PastTense(std::string_view verb);
// Its past participle ("take" gives "taken", "save" "saved").
std::string PastParticiple(std::string_view verb);

}  // namespace ql::localsvc
