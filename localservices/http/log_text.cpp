/*
 * Makes request text fit one log line. EscapeForLog escapes the text byte by byte. LoggedPath
 * first blanks the values of secret query fields, then escapes the rest around the ellipses it
 * inserted.
 */
#include "localservices/http/log_text.h"

#include <array>

namespace ql::localsvc {

std::string EscapeForLog(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so bytes from 0x80 up compare as large rather than negative, and the hex
        // lookups stay within 0 to 15.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string LoggedPath(std::string_view path) {
    static constexpr std::array<std::string_view, 3> kSecrets = {"client_secret=", "access_token=", "sign="};
    std::string kept;
    kept.reserve(path.size());
    size_t at = 0;
    while (at < path.size()) {
        // Wherever the name stands: a path may carry a field glued to anything before it.
        bool secret = false;
        {
            for (std::string_view name : kSecrets) {
                if (path.substr(at, name.size()) == name) {
                    kept += name;
                    kept += "\xE2\x80\xA6";  // …
                    at += name.size();
                    while (at < path.size() && path[at] != '&' && path[at] != ';' && path[at] != '/') ++at;
                    secret = true;
                    break;
                }
            }
        }
        if (!secret) kept += path[at++];
    }
    // The ellipsis is the log's own: it is kept as is, the rest escaped.
    std::string out;
    size_t from = 0;
    // Escaping would turn the inserted ellipsis into \x escapes, so kept is escaped piece by piece
    // between ellipses; from = e + 3 steps over each three-byte ellipsis.
    for (size_t e = kept.find("\xE2\x80\xA6"); e != std::string::npos; e = kept.find("\xE2\x80\xA6", from)) {
        out += EscapeForLog(std::string_view(kept).substr(from, e - from));
        out += "\xE2\x80\xA6";
        from = e + 3;
    }
    out += EscapeForLog(std::string_view(kept).substr(from));
    return out;
}

}  // namespace ql::localsvc
