// JSON documents (RFC 8259) read into values and written back: the program's one JSON reader and writer,
// for the services' answers (OCR, translation, the chat-completions protocol). Texts are UTF-8
// std::strings: a document may hold any character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };
    struct Member;

    JsonValue() = default;  // null
    static JsonValue Boolean(bool b);
    // A non-finite number, which JSON cannot carry, is null.
    static JsonValue Number(double n);
    // A number as written in a document; nothing when it is not a JSON number.
    static std::optional<JsonValue> NumberWritten(std::string_view written);
    static JsonValue String(std::string utf8);
    static JsonValue Array();
    static JsonValue Object();

    Kind kind() const { return kind_; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool boolean() const { return bool_; }
    double number() const;                                   // 0 for anything but a number
    const std::string& numberText() const { return text_; }  // a number as it was written
    const std::string& string() const { return text_; }      // valid UTF-8; empty for anything but a string
    const std::vector<JsonValue>& items() const { return items_; }
    const std::vector<Member>& members() const { return members_; }

    // The value of the first member with this name, or of the item at this index; null when this is not
    // an object (an array) or has no such member (item).
    const JsonValue* Find(std::string_view name) const;
    const JsonValue* At(size_t index) const;
    // A string member's text, or nothing.
    std::optional<std::string> StringMember(std::string_view name) const;

    // Building: a member added to an object, an item to an array (ignored for other kinds).
    JsonValue& Add(std::string name, JsonValue value);
    JsonValue& Append(JsonValue value);

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    std::string text_;  // a string's characters, a number's digits
    std::vector<JsonValue> items_;
    std::vector<Member> members_;
};

struct JsonValue::Member {
    std::string name;
    JsonValue value;
    friend bool operator==(const Member&, const Member&) = default;
};

// Documents nested deeper than this are refused (each level is one frame of the reader's stack).
inline constexpr int kMaxJsonDepth = 128;

// The one value of a whole document, whitespace around it allowed; nothing for anything that is not JSON.
// Bytes that are not UTF-8 inside a string become U+FFFD, as does an escaped surrogate without its pair.
std::optional<JsonValue> ParseJson(std::string_view document);

// The value written compactly (no whitespace), strings as JsonEscaped writes them with UTF-8 kept raw.
std::string WriteJson(const JsonValue& value);

// A string's characters as they go between the quotes of a JSON string: quotes, backslashes and control
// characters escaped; with asciiOnly every other non-ASCII character as \uXXXX (a surrogate pair above
// U+FFFF), otherwise kept raw. Bytes that are not UTF-8 become U+FFFD.
std::string JsonEscaped(std::string_view utf8, bool asciiOnly);

}  // namespace ql
