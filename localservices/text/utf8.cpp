/*
 * Converts UTF-8 to code points and back through the shared Utf8CodePointAt and AppendUtf8, and
 * converts GBK to UTF-8 through iconv with the CP936 code page.
 */
#include "localservices/text/utf8.h"

#include <iconv.h>

#include <cerrno>

namespace ql::localsvc {

std::vector<char32_t> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t length = 1;
        // The decoder reports through length how many bytes it consumed, so that the loop can move
        // on to the next sequence.
        out.push_back(Utf8CodePointAt(s, i, &length));
        i += length;
    }
    return out;
}

std::string EncodeUtf8(const std::vector<char32_t>& cps) {
    std::string out;
    out.reserve(cps.size() * 3);
    for (char32_t cp : cps) AppendUtf8(out, cp);
    return out;
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(gbk);
    std::string out(in.size() * 2 + 4, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // Any iconv failure gives nullopt: an invalid or incomplete sequence, or output that does not
    // fit the buffer.
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    // Trimmed to the bytes that were actually written.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace ql::localsvc
