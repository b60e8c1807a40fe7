// The OCR and translation services' answers, cut without a JSON parser, and the OCR answer read whole with
// its blocks: the recognised lines and the translated segments are never empty and hold no zero byte, the
// blocks hold every line once; the error code is read only after its key,
// and a code written out in any of the forms the services use reads back as written.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "services/requests.h"

using ql::Text;

namespace {

bool NoZero(const Text& t) { return t.str().find('\0') == std::string::npos; }

bool HasKey(const std::string& s) {
    std::string lower = s;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("\"error_code\"") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qlfuzz::Input in(data, size);
    const unsigned form = in.Byte();
    const long written = (long{in.Byte()} << 16 | long{in.Byte()} << 8 | in.Byte()) % 1000000;
    const Text answer(in.Rest());

    const long code = ql::OcrErrorCode(answer);
    FUZZ_CHECK(code >= 0 && code < 1000000000);
    if (!HasKey(answer.str())) FUZZ_CHECK(code == 0);
    FUZZ_CHECK(ql::AccessTokenRefused(answer) == (code == 110 || code == 111));
    for (const Text& line : ql::ParseOcrWords(answer)) FUZZ_CHECK(!line.empty() && NoZero(line));
    // Read whole: every block's lines are lines of the answer, each line in one block exactly, a table
    // row's cells within its lines; the texts shown are whole.
    const ql::OcrWords words = ql::ParseOcrAnswer(answer);
    std::vector<int> uses(words.lines.size(), 0);
    for (const ql::RecognizedLine& line : words.lines) FUZZ_CHECK(!line.text.empty() && NoZero(line.text));
    for (const ql::TextBlock& block : words.blocks) {
        for (int i : block.lines) {
            FUZZ_CHECK(i >= 0 && i < static_cast<int>(words.lines.size()));
            ++uses[i];
        }
        for (const std::vector<int>& cell : block.cells)
            for (int i : cell) FUZZ_CHECK(std::find(block.lines.begin(), block.lines.end(), i) != block.lines.end());
        FUZZ_CHECK(NoZero(ql::BlockText(words.lines, block)));
        // A code is one line, its content and format whole.
        if (block.kind == ql::TextBlock::Code)
            FUZZ_CHECK(block.lines.size() == 1 && block.cells.empty() && NoZero(block.content) && NoZero(block.format));
    }
    for (int u : uses) FUZZ_CHECK(words.blocks.empty() || u == 1);
    for (const Text& segment : ql::ParseTranslation(answer)) FUZZ_CHECK(!segment.empty() && NoZero(segment));

    // The code first in an error answer, as the services write it, whatever follows.
    static const char* const kForms[][2] = {{"{\"error_code\": ", ", \"error_msg\": \""},
                                            {"{\"error_code\":", ",\"error_msg\":\""},
                                            {"{\"error_code\":\"", "\",\"error_msg\":\""},
                                            {"{\"ERROR_CODE\" :\r\n ", "}"}};
    const auto& f = kForms[form % 4];
    const Text error(std::string(f[0]) + std::to_string(written) + f[1] + answer.str());
    FUZZ_CHECK(ql::OcrErrorCode(error) == written);
    return 0;
}
