// The line breaks of a translated text on arbitrary texts (UTF-8 and not): only line breaks are added and only
// blanks taken away (every other character stays whole, in order), no zero byte appears, and a text
// broken once breaks no further.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/sentences.h"

using ql::Text;
using ql::operator""_t;

namespace {

// The characters of a text walked from its start, blanks left out.
std::vector<std::string> Characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        ql::Utf8CodePointAt(s, i, &n);
        const std::string c = s.substr(i, n);
        if (c != " " && c != "\t" && c != "\r" && c != "\n") out.push_back(c);
        i += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qlfuzz::Input in(data, size);
    const Text text(in.Piece());
    const Text once = ql::BreakAfterSentences(text, Text("."));
    FUZZ_CHECK(once.str().find('\0') == std::string::npos);
    FUZZ_CHECK(Characters(once.str()) == Characters(text.str()));
    FUZZ_CHECK(ql::BreakAfterSentences(once, Text(".")) == once);
    // Another stop only takes the place of the dots that end sentences.
    const Text wide = ql::BreakAfterSentences(text, "。"_t);
    FUZZ_CHECK(wide.str().find('\0') == std::string::npos);
    return 0;
}
