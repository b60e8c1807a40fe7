// The prepared dictionary's reader: arbitrary files are refused or read without running past their end;
// every word of a file it accepts is found again, alone and as a prefix, and a translator built over it
// translates without fault.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "localservices/translation/dictionary.h"
#include "localservices/translation/lexicon.h"

namespace lsv = ql::localsvc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qlfuzz::Input in(data, size);
    // Most inputs get the header, so that the lines behind it are read too.
    std::string text = in.Flag() ? std::string(lsv::Lexicon::kHeader) + "\n" : std::string();
    text += in.Rest();
    std::string error;
    auto lex = lsv::Lexicon::Parse(text, &error);
    if (!lex) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<long> prefixes;
    for (long i = 0; i < static_cast<long>(lex->size()) && i < 64; ++i) {
        const std::string word(lex->Word(i));
        FUZZ_CHECK(lex->Find(word) == i);
        const lsv::LexiconWord w = lex->Get(i);
        FUZZ_CHECK(w.word == word);
        FUZZ_CHECK(w.count == lex->Count(i));
        FUZZ_CHECK(lex->HasReadings(i) == !w.readings.empty());
        lex->Prefixes(word, prefixes);
        FUZZ_CHECK(!prefixes.empty() && prefixes.back() == i);
    }
    std::vector<std::string> words;
    for (long i = 0; i < static_cast<long>(lex->size()) && i < 8; ++i) words.emplace_back(lex->Word(i));
    const lsv::Dictionary dict(std::move(*lex));
    for (const std::string& w : words) {
        dict.ZhToEn(w + "的" + w + "了，三个" + w);
        dict.EnToZh(w + " of the " + w + "s");
    }
    dict.ZhToEn("明天早上七点半在地铁站B口集合，大家别迟到啊");
    dict.EnToZh("Are you sure you want to delete these files? It was saved on March 5, 2024.");
    return 0;
}
