#include "web/charset.h"

#include <gtest/gtest.h>

#include "tests/web/print_text.h"

namespace ql {
namespace {

TEST(DecodeCharsetTest, NamedCharsets) {
    struct Case {
        std::string bytes;
        const char* name;
        Text expected;
    } cases[] = {
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "utf-8", "你好"_t},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "UTF-8", "你好"_t},
        {"\xEF\xBB\xBF"
         "abc",
         "utf-8", "abc"},  // a byte-order mark is not text
        {"\xA7\x41\xA6\x6E", "big5", "你好"_t},
        {"\xC4\xE3\xBA\xC3", "gbk", "你好"_t},
        {"\xC4\xE3\xBA\xC3", "gb2312", "你好"_t},
        {"\x81\x40\xC4\xE3", "GB2312", "丂你"_t},                   // read as GBK: 0x81 0x40 is outside GB2312
        {std::string("\x60\x4F\x7D\x59", 4), "unicode", "你好"_t},  // UTF-16LE
        {std::string("A\0B\0C", 5), "unicode", "AB"},               // half a unit at the end is dropped
        {"caf\xE9", "iso-8859-1", "café"_t},
        {"a\xF0\x9F\x98\x80 Stra\xC3\x9F"
         "e",
         "utf-8", "a😀 Straße"_t},                                                      // every character kept
        {std::string("\x3D\xD8\x00\xDE\x00\xD8!\0", 8), "unicode", "😀\xEF\xBF\xBD!"},  // a pair, a lone surrogate
    };
    for (const Case& c : cases) {
        const std::optional<Text> got = DecodeCharset(Bytes(c.bytes), c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

TEST(DecodeCharsetTest, UnknownNameGivesNoResult) {
    EXPECT_FALSE(DecodeCharset(Bytes(std::string("abc")), "no-such-charset").has_value());
    EXPECT_FALSE(DecodeCharset(Bytes(std::string("abc")), "").has_value());
}

TEST(DecodeCharsetTest, InvalidInputStillGivesText) {
    const std::optional<Text> got = DecodeCharset(Bytes(std::string("a\xFF"
                                                                    "b")),
                                                  "utf-8");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(TakeLeft(*got, 1), Text("a"));
    EXPECT_EQ(TakeRight(*got, 1), Text("b"));
    EXPECT_GT(got->size(), 2);
}

TEST(DecodeUnicodeEscapesTest, Table) {
    struct Case {
        Text input;
        Text expected;
    } cases[] = {
        {"\\u4f60。\r\n"_t, "你。\r\n"_t},                 // the example: 你, full stop, CR LF
        {"\\u4F60\\u597d", "你好"_t},                      // either letter case of hex digits
        {"it's", "it's"},                                  // apostrophe goes through as ’ and comes back
        {"’x"_t, "'x"},                                    // a ’ of the input comes back as '
        {"a{$}b", "a\r\nb"},                               // the placeholder itself turns into CR LF
        {"100%25 %zz %", "100% %zz %"},                    // %XX decoded, other % kept
        {"%u4f60", "你"_t},                                // %uXXXX decoded as well
        {"a\\nb", "a\nb"},                                 // backslash n: LF alone
        {"\\t\\b\\f\\v\\r", "\t\b\f\v\r"},                 // the control-character escapes
        {"\\\"\\\\", "\"\\"},                              // quote and backslash escapes
        {"\\x41\\x4a", "AJ"},                              // \xHH
        {"\\xZ1", "xZ1"},                                  // \x without two hex digits is the letter x
        {"\\101\\60\\0601", "A001"},                       // octal: 101, 60, then 060 and the digit 1
        {"\\477", "'7"},                                   // 4..7 take at most two digits: \47 is '
        {"\\q\\8", "q8"},                                  // any other escaped character stands for itself
        {"\\\\u0041", "A"},                                // "\u" rewritten first, so "\\u" ends as %u0041
        {"\rabc", "abc"},                                  // a leading lone CR is dropped
        {"\\ud83d\\ude00 \\ud83d.", "😀 \xEF\xBF\xBD."_t},  // a pair is one character, a lone half U+FFFD
        {"Größe 𠀀 e\xCC\x81"_t, "Größe 𠀀 e\xCC\x81"_t},  // raw characters as they are
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeUnicodeEscapes(c.input), c.expected) << c.input.str();
}

TEST(DecodeUnicodeEscapesTest, NoStringLiteralComesBackAsItWas) {
    // A lone LF, a CR after the first byte, or a final lone backslash make the string literal invalid.
    for (const Text input : {"ab\ncd", "a\rbc", "abc\\", "x\\u4f\\", "Größe\n\\u4f60"})
        EXPECT_EQ(DecodeUnicodeEscapes(input), input) << input.str();
}

TEST(DecodeUnicodeEscapesTest, EscapedZeroEndsTheValue) {
    // A zero code unit ends the text; an empty evaluation result means the fallback.
    EXPECT_EQ(DecodeUnicodeEscapes("ab\\0cd"), Text("ab"));
    EXPECT_EQ(DecodeUnicodeEscapes("\\0ab"), Text("\\0ab"));
}

TEST(DecodeJsonEscapesTest, Table) {
    struct Case {
        Text input;
        Text expected;
    } cases[] = {
        {R"(say \"hi\")", "say \"hi\""},
        {R"(http:\/\/example.com\/a)", "http://example.com/a"},
        {R"(a\\b)", "a\\b"},
        {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
        {R"(it\u2019s)", "it’s"_t},
        {R"(\u5F20\u4e09)", "张三"_t},
        {R"(\ud83d\ude00!)", "😀!"_t},                     // a surrogate pair is one character
        {R"(\ud83d!)", "\xEF\xBF\xBD!"},                  // a lone surrogate: U+FFFD
        {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // halves in the wrong order
        {R"(a\u0000b)", "ab"},                            // a text holds no zero byte
        {R"(\\u4f60)", "\\u4f60"},                        // an escaped backslash, then the letters
        {R"(\u4f6)", "\\u4f6"},                           // not four hex digits: as it stands
        {R"(\x41 \q)", "\\x41 \\q"},                      // not JSON escapes: as they stand
        {"end\\", "end\\"},                               // a final lone backslash
        {"Größe ½ 한 𠀀"_t, "Größe ½ 한 𠀀"_t},           // raw UTF-8 as it is
        {"你好。"_t, "你好。"_t},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeJsonEscapes(c.input), c.expected) << c.input.str();
}

}  // namespace
}  // namespace ql
