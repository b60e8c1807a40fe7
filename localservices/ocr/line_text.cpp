/*
 * Drops runs of spaces that OCR leaves between two CJK characters, then trims spaces and tabs from
 * both ends. It works on decoded code points, so multi-byte characters are compared whole.
 */
#include "localservices/ocr/line_text.h"

#include <vector>

#include "localservices/text/utf8.h"
#include "web/char_classes.h"

namespace ql::localsvc {

std::string JoinCjkSpaces(std::string_view line) {
    const std::vector<char32_t> cps = DecodeUtf8(line);
    std::vector<char32_t> out;
    out.reserve(cps.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        // A run of spaces is dropped only when both the character kept before it and the first
        // character after it are CJK: "中 文" becomes "中文", while "中 a" keeps its space.
        if (cps[i] == U' ' && !out.empty() && IsCjk(out.back())) {
            size_t j = i;
            while (j < cps.size() && cps[j] == U' ') ++j;
            if (j < cps.size() && IsCjk(cps[j])) {
                i = j - 1;
                continue;
            }
        }
        out.push_back(cps[i]);
    }
    size_t b = 0, e = out.size();
    while (b < e && (out[b] == U' ' || out[b] == U'\t')) ++b;
    while (e > b && (out[e - 1] == U' ' || out[e - 1] == U'\t')) --e;
    return EncodeUtf8(std::vector<char32_t>(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(e)));
}

}  // namespace ql::localsvc
