/*
 * Decodes urlencoded forms in two ways. ParseForm splits and decodes every field into a list that
 * FormValue searches. FindFormValue walks the raw text, compares each encoded name with the wanted
 * one through DecodesTo, and decodes only the value it returns.
 */
#include "localservices/http/form.h"

namespace ql::localsvc {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the encoded text decodes to `decoded`, without making the decoded text.
bool DecodesTo(std::string_view encoded, std::string_view decoded) {
    // j counts the decoded bytes matched so far and advances once per plain character or %XX
    // triple, under the same rules as PercentDecode.
    size_t j = 0;
    for (size_t i = 0; i < encoded.size(); ++i, ++j) {
        // Encoded text is left over after all of decoded has been matched: no match.
        if (j == decoded.size()) return false;
        char c = encoded[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
                   HexValue(encoded[i + 2]) >= 0) {
            // Example: "%41" gives 4 * 16 + 1 = 65, which is 'A'.
            c = static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
            i += 2;
        }
        if (c != decoded[j]) return false;
    }
    // All of the name must be used up: encoded "a" against "ab" is false.
    return j == decoded.size();
}

}  // namespace

std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<FormField> ParseForm(std::string_view body) {
    std::vector<FormField> fields;
    size_t pos = 0;
    // <= so that the text after the last '&' is read as a field too; pos ends at size + 1.
    // Example: "a=1&&b" gives a="1" and b="", and the empty middle field is skipped.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string_view::npos) amp = body.size();
        const std::string_view field = body.substr(pos, amp - pos);
        if (!field.empty()) {
            const size_t eq = field.find('=');
            if (eq == std::string_view::npos) {
                fields.push_back({PercentDecode(field), {}});
            } else {
                fields.push_back({PercentDecode(field.substr(0, eq)), PercentDecode(field.substr(eq + 1))});
            }
        }
        pos = amp + 1;
    }
    return fields;
}

std::optional<std::string> FormValue(const std::vector<FormField>& fields, std::string_view name) {
    for (const FormField& f : fields) {
        // With repeated names the first one wins.
        if (f.name == name) return f.value;
    }
    return std::nullopt;
}

std::optional<std::string> FindFormValue(std::string_view form, std::string_view name) {
    size_t pos = 0;
    while (pos <= form.size()) {
        size_t amp = form.find('&', pos);
        if (amp == std::string_view::npos) amp = form.size();
        const std::string_view field = form.substr(pos, amp - pos);
        if (!field.empty()) {
            const size_t eq = field.find('=');
            // Without '=', substr(0, npos) takes the whole field as its name, and a match returns
            // an empty string rather than nullopt.
            if (DecodesTo(field.substr(0, eq), name))
                return eq == std::string_view::npos ? std::string() : PercentDecode(field.substr(eq + 1));
        }
        pos = amp + 1;
    }
    return std::nullopt;
}

}  // namespace ql::localsvc
