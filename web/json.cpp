/*
 * Parses a JSON document into a JsonValue tree and writes a tree back as compact JSON text.
 * ParseJson runs a recursive-descent Reader that fails the whole document on the first error,
 * including any text left after the value and nesting deeper than kMaxJsonDepth. Numbers are kept
 * as the text they were written with, checked by IsJsonNumber, and turned into a double only when
 * number() is called. Strings are decoded to UTF-8 with their escapes resolved. WriteJson walks
 * members and items in stored order and escapes strings through JsonEscaped without ASCII-only
 * escaping.
 */
#include "web/json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "web/utf8.h"

namespace ql {
namespace {

constexpr char32_t kReplacement = kReplacementCharacter;

void AppendUnit(std::string& out, unsigned unit) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 15];
}

// Gives -1 for any non-hex character, which lets Unit reject a short or malformed escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A recursive-descent reader over the whole document; every Read* leaves pos_ after what it read.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Whitespace may surround the single top-level value, but anything else left after it fails
    // the parse, so "1 2" and "{} x" both give nullopt.
    std::optional<JsonValue> Document() {
        SkipSpace();
        std::optional<JsonValue> v = Value(0);
        SkipSpace();
        if (!v || pos_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    bool AtEnd() const { return pos_ >= s_.size(); }
    // Has no bounds check of its own; every caller tests AtEnd first.
    char Peek() const { return s_[pos_]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
    }

    // substr stops at the end of the text, so a truncated "tru" fails without reading past it, and
    // pos_ moves only on a full match.
    bool Literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // The first character picks the kind. Any character that is not a brace, bracket, quote or
    // t/f/n goes to NumberValue, whose empty run then fails IsJsonNumber. Depth rises by one for
    // each object or array, so a top-level container sits at depth 1.
    std::optional<JsonValue> Value(int depth) {
        if (AtEnd()) return std::nullopt;
        switch (Peek()) {
            case '{': return ObjectValue(depth + 1);
            case '[': return ArrayValue(depth + 1);
            case '"': {
                std::optional<std::string> s = StringText();
                if (!s) return std::nullopt;
                return JsonValue::String(std::move(*s));
            }
            case 't': return Literal("true") ? std::optional(JsonValue::Boolean(true)) : std::nullopt;
            case 'f': return Literal("false") ? std::optional(JsonValue::Boolean(false)) : std::nullopt;
            case 'n': return Literal("null") ? std::optional(JsonValue()) : std::nullopt;
            default: return NumberValue();
        }
    }

    std::optional<JsonValue> ObjectValue(int depth) {
        // A container nested past kMaxJsonDepth fails the whole parse, which bounds the recursion
        // through Value.
        if (depth > kMaxJsonDepth) return std::nullopt;
        ++pos_;  // {
        JsonValue object = JsonValue::Object();
        SkipSpace();
        // The empty object is taken before the loop, because the loop requires a quoted name. So
        // "{}" parses, but "{,}" and a trailing comma such as {"a":1,} fail.
        if (!AtEnd() && Peek() == '}') {
            ++pos_;
            return object;
        }
        for (;;) {
            SkipSpace();
            if (AtEnd() || Peek() != '"') return std::nullopt;
            std::optional<std::string> name = StringText();
            if (!name) return std::nullopt;
            SkipSpace();
            if (AtEnd() || Peek() != ':') return std::nullopt;
            ++pos_;
            SkipSpace();
            std::optional<JsonValue> v = Value(depth);
            if (!v) return std::nullopt;
            // Add appends, so duplicate names are all kept in document order, and Find later
            // returns the first of them.
            object.Add(std::move(*name), std::move(*v));
            SkipSpace();
            if (AtEnd()) return std::nullopt;
            const char c = s_[pos_++];
            if (c == '}') return object;
            if (c != ',') return std::nullopt;
        }
    }

    std::optional<JsonValue> ArrayValue(int depth) {
        if (depth > kMaxJsonDepth) return std::nullopt;
        ++pos_;  // [
        JsonValue array = JsonValue::Array();
        SkipSpace();
        if (!AtEnd() && Peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            SkipSpace();
            // After a comma a value must follow, so [1,] fails; "[ ]" is handled by the check
            // above.
            std::optional<JsonValue> v = Value(depth);
            if (!v) return std::nullopt;
            array.Append(std::move(*v));
            SkipSpace();
            if (AtEnd()) return std::nullopt;
            const char c = s_[pos_++];
            if (c == ']') return array;
            if (c != ',') return std::nullopt;
        }
    }

    // The run of characters a number is written with; JsonValue checks its form.
    std::optional<JsonValue> NumberValue() {
        // Gathers digits, signs, points and exponent letters greedily and leaves the judging to
        // IsJsonNumber. A run such as "1-2" or "-" is gathered and then rejected, and the run
        // stops at a delimiter such as ',' or ']'.
        const size_t start = pos_;
        while (!AtEnd() &&
               (IsDigit(Peek()) || Peek() == '-' || Peek() == '+' || Peek() == '.' || Peek() == 'e' || Peek() == 'E'))
            ++pos_;
        return JsonValue::NumberWritten(s_.substr(start, pos_ - start));
    }

    // Four hex digits after "\u" at pos_; -1 when they are not there.
    int Unit() {
        if (pos_ + 4 > s_.size()) return -1;
        int v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int d = HexDigit(s_[pos_ + k]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        pos_ += 4;
        return v;
    }

    std::optional<std::string> StringText() {
        ++pos_;  // "
        std::string out;
        for (;;) {
            if (AtEnd()) return std::nullopt;
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            // A raw byte below 0x20 inside a string fails the parse, because such characters must
            // travel escaped.
            if (c < 0x20) return std::nullopt;  // control characters travel escaped
            // A byte of 0x80 or above starts a sequence that Utf8CodePointAt decodes and
            // AppendUtf8 writes again; pos_ advances by the length it reports.
            if (c >= 0x80) {
                size_t length = 1;
                const char32_t cp = Utf8CodePointAt(s_, pos_, &length);
                AppendUtf8(out, cp);
                pos_ += length;
                continue;
            }
            ++pos_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (AtEnd()) return std::nullopt;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const int unit = Unit();
                    if (unit < 0) return std::nullopt;
                    char32_t cp = static_cast<char32_t>(unit);
                    if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                        const size_t back = pos_;
                        pos_ += 2;
                        const int low = Unit();
                        if (low < 0) return std::nullopt;
                        if (low >= 0xDC00 && low <= 0xDFFF)
                            cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                        else
                            pos_ = back;  // a lone high surrogate; the next escape is read on its own
                    }
                    // A surrogate still unpaired here (a lone high, or a low without a high)
                    // becomes kReplacement, so no escape puts an encoded surrogate into the text.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
                    AppendUtf8(out, cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    // A leading zero stands alone, so in "01" the 1 is left over and the final i == s.size() check
    // fails. "1." and "1e" fail because digits must follow.
    if (s[i] == '0')
        ++i;
    else
        digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

}  // namespace

JsonValue JsonValue::Boolean(bool b) {
    JsonValue v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

JsonValue JsonValue::Number(double n) {
    JsonValue v;
    // NaN and the infinities have no JSON form and yield a null value. A finite number is written
    // by to_chars in its shortest form that reads back to the same double; for example, 0.1 gives
    // "0.1".
    if (!std::isfinite(n)) return v;
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
    v.kind_ = Kind::Number;
    v.text_.assign(buf, r.ptr);
    return v;
}

// The text is stored exactly as written. So "1.50" and "1.5" stay unequal under operator== and are
// written back unchanged, even though number() gives the same double for both.
std::optional<JsonValue> JsonValue::NumberWritten(std::string_view written) {
    if (!IsJsonNumber(written)) return std::nullopt;
    JsonValue v;
    v.kind_ = Kind::Number;
    v.text_ = std::string(written);
    return v;
}

JsonValue JsonValue::String(std::string utf8) {
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(utf8);
    return v;
}

JsonValue JsonValue::Array() {
    JsonValue v;
    v.kind_ = Kind::Array;
    return v;
}

JsonValue JsonValue::Object() {
    JsonValue v;
    v.kind_ = Kind::Object;
    return v;
}

double JsonValue::number() const {
    // Any value that is not a number reads as 0.
    if (kind_ != Kind::Number) return 0;
    double d = 0;
    // Out of range: the closest a double comes, as strtod gives.
    const std::from_chars_result r = std::from_chars(text_.data(), text_.data() + text_.size(), d);
    // For example, "1e999" gives HUGE_VAL and "-1e999" gives -HUGE_VAL.
    if (r.ec == std::errc::result_out_of_range) return text_[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return d;
}

// A linear search that returns the first member with this name, or null when none matches.
const JsonValue* JsonValue::Find(std::string_view name) const {
    for (const Member& m : members_)
        if (m.name == name) return &m.value;
    return nullptr;
}

// Returns null past the end, so callers need not check the size first.
const JsonValue* JsonValue::At(size_t index) const { return index < items_.size() ? &items_[index] : nullptr; }

std::optional<std::string> JsonValue::StringMember(std::string_view name) const {
    const JsonValue* v = Find(name);
    if (v == nullptr || !v->IsString()) return std::nullopt;
    return v->string();
}

// Add and Append do nothing on a value of the wrong kind; both return *this so calls can be
// chained.
JsonValue& JsonValue::Add(std::string name, JsonValue value) {
    if (kind_ == Kind::Object) members_.push_back(Member{std::move(name), std::move(value)});
    return *this;
}

JsonValue& JsonValue::Append(JsonValue value) {
    if (kind_ == Kind::Array) items_.push_back(std::move(value));
    return *this;
}

// Every field is compared, so member order counts: {"a":1,"b":2} differs from {"b":2,"a":1}.
bool operator==(const JsonValue& a, const JsonValue& b) {
    return a.kind_ == b.kind_ && a.bool_ == b.bool_ && a.text_ == b.text_ && a.items_ == b.items_ &&
           a.members_ == b.members_;
}

std::optional<JsonValue> ParseJson(std::string_view document) { return Reader(document).Document(); }

std::string JsonEscaped(std::string_view utf8, bool asciiOnly) {
    std::string out;
    out.reserve(utf8.size() + 2);
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20)
                        AppendUnit(out, c);
                    else
                        out += static_cast<char>(c);
            }
            continue;
        }
        size_t length = 1;
        const char32_t cp = Utf8CodePointAt(utf8, i, &length);
        i += length;
        if (!asciiOnly) {
            AppendUtf8(out, cp);
        } else if (cp < 0x10000) {
            AppendUnit(out, cp);
        } else {
            AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

namespace {

// Writes compact output with no spaces. Numbers come from their stored text, so a parsed number is
// written back as it was read.
void Write(const JsonValue& v, std::string& out) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: out += "null"; break;
        case JsonValue::Kind::Bool: out += v.boolean() ? "true" : "false"; break;
        case JsonValue::Kind::Number: out += v.numberText(); break;
        case JsonValue::Kind::String:
            out += '"';
            out += JsonEscaped(v.string(), false);
            out += '"';
            break;
        case JsonValue::Kind::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& item : v.items()) {
                if (!first) out += ',';
                first = false;
                Write(item, out);
            }
            out += ']';
            break;
        }
        case JsonValue::Kind::Object: {
            out += '{';
            bool first = true;
            for (const JsonValue::Member& m : v.members()) {
                if (!first) out += ',';
                first = false;
                out += '"';
                out += JsonEscaped(m.name, false);
                out += "\":";
                Write(m.value, out);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string WriteJson(const JsonValue& value) {
    std::string out;
    Write(value, out);
    return out;
}

}  // namespace ql
