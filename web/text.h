// The text model: UTF-8 texts (never a zero byte, 1-based byte positions) and separate byte strings.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "web/utf8.h"

namespace ql {

// A UTF-8 byte string. It never holds a zero byte: construction stops at the first one. It may hold bytes
// that are not UTF-8 (a file name as the file system has it); each such byte counts as a character of
// its own, so no search ever splits a character.
class Text {
public:
    Text() = default;
    Text(const char* s);         // NOLINT(google-explicit-constructor): literals are texts
    Text(std::string_view s);    // NOLINT(google-explicit-constructor)
    Text(const std::string& s);  // NOLINT(google-explicit-constructor)
    Text(std::string&& s);       // NOLINT(google-explicit-constructor): takes the bytes over

    const std::string& str() const noexcept { return s_; }
    const char* c_str() const noexcept { return s_.c_str(); }
    int size() const noexcept { return static_cast<int>(s_.size()); }
    bool empty() const noexcept { return s_.empty(); }
    // 0-based byte access, for scanning.
    unsigned char byte(int i) const noexcept { return static_cast<unsigned char>(s_[static_cast<size_t>(i)]); }

    Text& operator+=(const Text& other) {
        s_ += other.s_;
        return *this;
    }
    friend Text operator+(Text a, const Text& b) {
        a += b;
        return a;
    }
    friend bool operator==(const Text&, const Text&) = default;
    friend auto operator<=>(const Text&, const Text&) = default;

private:
    std::string s_;
};

// An arbitrary byte string; zero bytes allowed.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string data) : d_(std::move(data)) {}
    Bytes(const void* p, size_t n) : d_(static_cast<const char*>(p), n) {}

    const std::string& data() const noexcept { return d_; }
    std::string& data() noexcept { return d_; }
    size_t size() const noexcept { return d_.size(); }
    bool empty() const noexcept { return d_.empty(); }
    const unsigned char* ptr() const noexcept { return reinterpret_cast<const unsigned char*>(d_.data()); }

    Bytes& operator+=(const Bytes& other) {
        d_ += other.d_;
        return *this;
    }
    friend Bytes operator+(Bytes a, const Bytes& b) {
        a += b;
        return a;
    }
    friend bool operator==(const Bytes&, const Bytes&) = default;

private:
    std::string d_;
};

// Text primitives. Positions are 1-based byte positions; searches try matches only at character starts
// and never end inside a character. Trimming removes the space and the ideographic space U+3000.
int SearchText(const Text& text, const Text& sought, int start = 1, bool caseInsensitive = false);
Text TakeLeft(const Text& text, int count);
Text TakeRight(const Text& text, int count);
Text TakeMiddle(const Text& text, int start, int count);
Text TrimSpaces(const Text& text);
std::vector<Text> SplitByText(const Text& text, const Text& separator);
// count < 0 replaces every occurrence.
Text ReplaceText(const Text& text, const Text& sought, const Text& replacement = Text(), int start = 1, int count = -1,
                 bool caseSensitive = true);
Text BytesToText(const Bytes& bytes);
Bytes TextToBytes(const Text& text);

// Helpers.
Text TextBetween(const Text& text, const Text& prefix, const Text& suffix, int start = 1, bool caseInsensitive = false);
Text TextBefore(const Text& text, const Text& delimiter, int start = 1, bool caseInsensitive = false);
Text Base64Encode(const Bytes& bytes);

// A copy with the bytes A-Z in lower case and every other byte unchanged (ASCII names: schemes, header
// names, character-set names).
std::string AsciiLower(std::string_view s);

// --- UTF-8 (web/utf8.h: Utf8CodePointAt, AppendUtf8, IsValidUtf8, ValidUtf8) ---

// The start of the character that ends just before `end` (0 < end <= s.size()), as Utf8CodePointAt reads it.
size_t Utf8CharacterStartBefore(std::string_view s, size_t end);

// --- GBK, where a file format asks for it (the history log) ---

// Decodes GBK (code page 936); an invalid byte, and a character cut off at the end, become U+FFFD.
std::string GbkToUtf8Bytes(std::string_view gbk);
// Encodes UTF-8 as GBK; a character GBK has no place for (and a byte that is not UTF-8) becomes "?".
std::string Utf8ToGbkBytes(std::string_view utf8);
// Encodes UTF-8 as GBK so that nothing is lost: a character GBK has no place for is written \u{hex} (its
// code point), a byte that is not UTF-8 \x{hex}, and a backslash \\; UnescapeGbk undoes it.
std::string Utf8ToGbkEscaped(std::string_view utf8);
std::string UnescapeGbk(std::string_view gbk);  // back to UTF-8 (the bytes that were not UTF-8 as they were)

// A text from a source literal (the source is UTF-8): "选择图片"_t.
Text operator""_t(const char* utf8, size_t n);

}  // namespace ql
