// The text primitives and helpers: positions, character boundaries, pieces, trimming, conversions.
#include "web/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ql;

namespace {

// T wraps a C string in Text so EXPECT_EQ compares Text with Text. Raw copies a view into the
// std::string that the SearchCase fields hold.
Text T(const char* s) { return Text(s); }
std::string Raw(std::string_view s) { return std::string(s); }

// Character starts of a text, walking from its first byte: a valid UTF-8 sequence is one character, any
// other byte one of its own.
std::vector<bool> Starts(const std::string& t) {
    // There is one flag per byte plus one for the end position, so a candidate that ends on the
    // last byte can be checked at starts[p + s.size()] without reading past the vector.
    std::vector<bool> starts(t.size() + 1, false);
    for (size_t i = 0; i < t.size();) {
        starts[i] = true;
        const auto c = static_cast<unsigned char>(t[i]);
        // Lead bytes F0–F4 claim four bytes, E0–EF three and C2–DF two. Every other byte counts as
        // a single byte: C0, C1, F5–FF, continuation bytes and ASCII. So "\xC0\xAF" yields two
        // one-byte characters.
        size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        // A sequence cut off by the end of the text is invalid, and its lead then stands alone.
        // For example, "\xE4\xB8" gives character starts at 0 and 1.
        bool valid = i + n <= t.size();
        // Each byte after the lead must have the top bits 10, and the check stops at the first
        // byte that does not.
        for (size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
        // the second byte's range rules out overlong forms, surrogates and values past U+10FFFF
        if (valid && n > 1) {
            const auto d = static_cast<unsigned char>(t[i + 1]);
            // For example, a lead of 0xED followed by 0xA0 fails here. Then "\xED\xA0\x80" becomes
            // three one-byte characters, just as ValidUtf8 turns it into three replacement
            // characters further down.
            valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0) && !(c == 0xF0 && d < 0x90) &&
                    !(c == 0xF4 && d >= 0x90);
        }
        // On an invalid sequence only the lead byte is stepped over. The bytes after it are
        // examined again, each as a possible new lead or as a stray byte of its own.
        i += valid ? n : 1;
    }
    // The end of the text counts as a start, so a match may end exactly there.
    starts[t.size()] = true;
    return starts;
}

// The simple, obviously right search: every character start from the start position, compared byte for
// byte (ASCII letters without case when asked), the match ending at a character start.
int ReferenceSearch(const std::string& t, const std::string& s, int start, bool ci = false) {
    // Positions are 1-based, and a start below 1 is clamped: -5 and 0 both search from the first
    // byte.
    if (start < 1) start = 1;
    // A start past the last byte finds nothing, even for an empty sought text. With an empty text,
    // start 1 already exceeds size 0, so the empty-in-empty row expects -1.
    if (start > static_cast<int>(t.size())) return -1;
    // An empty sought text reports 1 whatever the start, which matches the table row that passes
    // start 3.
    if (s.empty()) return 1;
    const std::vector<bool> starts = Starts(t);
    // p is the 0-based candidate, so the reported position is p + 1. The loop stops once the
    // sought text would run past the end.
    for (size_t p = static_cast<size_t>(start - 1); p + s.size() <= t.size(); ++p) {
        // Both ends of a candidate must be character starts. This refuses any match that begins or
        // ends inside a multi-byte character.
        if (!starts[p] || !starts[p + s.size()]) continue;
        bool same = true;
        for (size_t i = 0; same && i < s.size(); ++i) {
            const auto a = static_cast<unsigned char>(t[p + i]), c = static_cast<unsigned char>(s[i]);
            // Case is folded only when both bytes are below 0x80. Lead and continuation bytes must
            // match exactly, so "é" never matches "É".
            same = ci && a < 0x80 && c < 0x80 ? std::tolower(a) == std::tolower(c) : a == c;
        }
        if (same) return static_cast<int>(p) + 1;
    }
    return -1;
}

}  // namespace

// Each way of building Text stops at the first zero byte, and size counts bytes. So "ab\0cd" keeps
// 2 bytes, and the four Chinese characters count 12.
TEST(TextModel, ConstructionStopsAtTheFirstZeroByte) {
    EXPECT_EQ(Text(std::string("ab\0cd", 5)).size(), 2);
    EXPECT_EQ(Text(std::string_view("\0x", 2)).size(), 0);
    EXPECT_EQ(BytesToText(Bytes("ab\0cd", 5)), T("ab"));
    EXPECT_EQ(BytesToText(Bytes()), Text());
    EXPECT_EQ(TextToBytes(T("ab")).size(), 2u);  // no terminator
    EXPECT_EQ(Text(static_cast<const char*>(nullptr)), Text());
    EXPECT_EQ("选择图片"_t.size(), 12);  // bytes of UTF-8
}

// start is passed through unchanged and may be below 1. expected is a 1-based byte position, or -1
// when nothing is found.
struct SearchCase {
    const char* name;
    std::string text, sought;
    int start;
    bool ci;
    int expected;
};

TEST(SearchText, Table) {
    const Text qing = "青岚识文"_t;
    // For example, in "abcabc" a search for "b" from start 3 begins at byte 3 ('c') and finds the
    // second "b" at 5. In "中中" a start of 2 falls inside the first character, so the next match is
    // at byte 4.
    const std::vector<SearchCase> cases = {
        {"first position is 1", "abcabc", "a", 1, false, 1},
        {"found after start", "abcabc", "b", 3, false, 5},
        {"start on the match", "abcabc", "b", 2, false, 2},
        {"last byte", "abc", "c", 3, false, 3},
        {"start below 1 means 1", "abc", "a", -5, false, 1},
        {"start beyond end", "abc", "a", 4, false, -1},
        {"absent", "abc", "d", 1, false, -1},
        {"sought longer than text", "ab", "abc", 1, false, -1},
        {"empty sought gives 1, not the start", "abc", "", 3, false, 1},
        {"empty sought past the end", "abc", "", 4, false, -1},
        {"empty sought in empty text", "", "", 1, false, -1},
        {"a continuation byte inside a character is no match", "中", "\xB8\xAD", 1, false, -1},
        {"a lead byte alone would split its character", "中", "\xE4", 1, false, -1},
        {"a character's first bytes would split it", "中a", "\xE4\xB8", 1, false, -1},
        {"the character after it", "中中", "中", 2, false, 4},
        {"a stray continuation byte is a character", "a\x80_", "\x80", 1, false, 2},
        {"a sequence cut off: its bytes are characters", "\xE4\xB8", "\xB8", 1, false, 2},
        {"an overlong form is no character", "\xC0\xAFx", "\xAF", 1, false, 2},
        {"four bytes", "a😀b", "b", 1, false, 6},
        {"CJK extension B", "𠀀𠀀", "𠀀", 2, false, 5},
        {"Chinese", qing.str(), Raw("识"_t.str()), 1, false, 7},
        {"case-sensitive by default", "xABc", "ab", 1, false, -1},
        {"case-insensitive", "xABc", "ab", 1, true, 2},
        {"case-insensitive upper sought", "xabc", "AB", 1, true, 2},
        {"case-insensitive: ASCII letters only", "xÉ", "é", 1, true, -1},
        {"case-insensitive after Chinese", "中A", "a", 1, true, 4},
        {"case-insensitive not inside a character", "中", "\xB8\xAD", 1, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchText(Text(c.text), Text(c.sought), c.start, c.ci), c.expected) << c.name;
}

TEST(SearchText, AgreesWithCharacterSteppingOnMixedText) {
    // Lead and continuation bytes in every order, whole and cut, make every kind of false candidate.
    std::mt19937 rng(7);
    // The alphabet mixes ASCII letters of both cases with lead and continuation bytes of two-,
    // three- and four-byte sequences. Random strings over it therefore hold whole, cut and stray
    // sequences.
    const char alphabet[] = {'a', 'b', '\xE4', '\xB8', '\xAD', '\xC3', '\xA9', '\xF0', '\x9F', 'A', 'B'};
    // The fixed seed makes every run draw the same 2000 cases, so a failure can be reproduced.
    for (int round = 0; round < 2000; ++round) {
        std::string t;
        // Text lengths run from 0 to 59, so empty texts are drawn too.
        const int len = static_cast<int>(rng() % 60);
        for (int i = 0; i < len; ++i) t.push_back(alphabet[rng() % sizeof alphabet]);
        std::string s;
        // The sought text is 1 to 3 bytes and never empty, so the empty-sought rule is left to the
        // table.
        const int slen = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < slen; ++i) s.push_back(alphabet[rng() % sizeof alphabet]);
        // Starts from 0 to 7 cover the clamp from 0 to 1 and, for short texts, starts past the
        // end.
        const int start = static_cast<int>(rng() % 8);
        const bool ci = rng() % 2 == 0;
        // ASSERT stops at the first disagreement. PrintToString shows the raw bytes escaped, so
        // the case can be copied into the table.
        ASSERT_EQ(SearchText(Text(t), Text(s), start, ci), ReferenceSearch(t, s, start, ci))
            << "text " << ::testing::PrintToString(t) << " sought " << ::testing::PrintToString(s) << " start " << start
            << " case-insensitive " << ci;
    }
}

// Counts and positions are in bytes. TakeMiddle's start is 1-based, and a count longer than what
// remains is cut short: from 5 in "abcdef", 10 bytes yield "ef".
TEST(TakeParts, Table) {
    struct Case {
        const char* name;
        Text got, expected;
    };
    const Text t = "abcdef";
    const std::vector<Case> cases = {
        {"left 2", TakeLeft(t, 2), "ab"},
        {"left all when shorter", TakeLeft(t, 10), "abcdef"},
        {"left 0", TakeLeft(t, 0), ""},
        {"left negative", TakeLeft(t, -1), ""},
        {"right 2", TakeRight(t, 2), "ef"},
        {"right all when shorter", TakeRight(t, 10), "abcdef"},
        {"right 0", TakeRight(t, 0), ""},
        {"middle from 1", TakeMiddle(t, 1, 2), "ab"},
        {"middle from 3", TakeMiddle(t, 3, 2), "cd"},
        {"middle at the end", TakeMiddle(t, 5, 10), "ef"},
        {"middle start 0", TakeMiddle(t, 0, 2), ""},
        {"middle start beyond", TakeMiddle(t, 7, 2), ""},
        {"middle last byte", TakeMiddle(t, 6, 1), "f"},
        {"middle count 0", TakeMiddle(t, 2, 0), ""},
        {"bytes, not characters", TakeLeft("青岚"_t, 3), "青"_t},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(TrimSpaces, Table) {
    const std::string fw = "\xE3\x80\x80";  // U+3000
    struct Case {
        const char* name;
        std::string in, out;
    };
    // Only the ASCII space and U+3000 are trimmed, and only at the ends. Tabs, CR, LF and the
    // other space characters in the last rows stay.
    const std::vector<Case> cases = {
        {"ASCII spaces", "  a b  ", "a b"},
        {"leading full-width space", fw + "a", "a"},
        {"trailing full-width spaces", "a" + fw + fw, "a"},
        {"mixed", " " + fw + " a " + fw, "a"},
        {"leading tab stays", "\ta", "\ta"},
        {"trailing tab stays", "a\t ", "a\t"},
        {"CR LF stay", "\r\na\r\n", "\r\na\r\n"},
        {"inside stays", "a" + fw + "b", "a" + fw + "b"},
        {"only spaces", "  " + fw, ""},
        {"empty", "", ""},
        {"other spaces stay", "\xC2\xA0_\xE2\x80\x83", "\xC2\xA0_\xE2\x80\x83"},
        {"Chinese kept", " " + "青"_t.str() + " ", "青"_t.str()},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimSpaces(Text(c.in)), Text(c.out)) << c.name;
}

TEST(SplitByText, Table) {
    struct Case {
        const char* name;
        std::string text, sep;
        std::vector<std::string> pieces;
    };
    // Empty first and middle pieces are kept, but an empty last piece is dropped. With "--",
    // "a--b----c" splits into a, b, an empty piece between the two separators, and c. An empty
    // separator returns the whole text as one piece.
    const std::vector<Case> cases = {
        {"two words", "a,b", ",", {"a", "b"}},
        {"adjacent separators give an empty middle piece", "a,,b", ",", {"a", "", "b"}},
        {"no empty last piece", "a,b,", ",", {"a", "b"}},
        {"leading separator gives an empty first piece", ",a", ",", {"", "a"}},
        {"only separators", ",,", ",", {"", ""}},
        {"no separator", "abc", ",", {"abc"}},
        {"empty text", "", ",", {}},
        {"empty separator", "abc", "", {"abc"}},
        {"pieces not trimmed", "k=v; x=y", ";", {"k=v", " x=y"}},
        {"long separator", "a--b----c", "--", {"a", "b", "", "c"}},
        {"separator inside a character", "中,a", "\xAD", {"中,a"}},
        {"CR LF lines", "l1\r\nl2\r\n", "\r\n", {"l1", "l2"}},
    };
    for (const auto& c : cases) {
        // The expected strings become Text so the two vectors compare element by element.
        std::vector<Text> expected(c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(SplitByText(Text(c.text), Text(c.sep)), expected) << c.name;
    }
}

TEST(ReplaceText, Table) {
    struct Case {
        const char* name;
        Text got, expected;
    };
    // Arguments are text, sought, replacement (removal by default), 1-based start and count. In
    // the row with count -1 and a sixth argument of false, both "A" are replaced without regard to
    // case. Scanning resumes after each inserted replacement, so "aaaa" gives "bb" and "aa" with
    // "aa" gives "aaaa". "\xAD" is matched only where it stands as its own character.
    const std::vector<Case> cases = {
        {"all", ReplaceText("aaa", "a", "b"), "bbb"},
        {"default replacement removes", ReplaceText("a-b-c", "-"), "abc"},
        {"from position 2", ReplaceText("aaa", "a", "b", 2), "abb"},
        {"count 1", ReplaceText("aaa", "a", "b", 1, 1), "baa"},
        {"count 0", ReplaceText("aaa", "a", "b", 1, 0), "aaa"},
        {"non-overlapping", ReplaceText("aaaa", "aa", "b"), "bb"},
        {"replacement holding the sought text", ReplaceText("aa", "a", "aa"), "aaaa"},
        {"case-sensitive by default", ReplaceText("AbA", "a", "x"), "AbA"},
        {"case-insensitive", ReplaceText("AbA", "a", "x", 1, -1, false), "xbx"},
        {"not inside a character", ReplaceText("中\xAD", "\xAD", "x"), "中x"},
        {"empty sought", ReplaceText("abc", "", "x"), "abc"},
        {"start beyond the end", ReplaceText("abc", "a", "x", 9), "abc"},
        {"Chinese", ReplaceText("识别。完成。"_t, "。"_t, "\r\n"), "识别\r\n完成\r\n"_t},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(TextBetween, Table) {
    struct Case {
        const char* name;
        Text got, expected;
    };
    // "#引号" stands for a double quote, as the second row shows. So the first prefix becomes
    // access_token":", and the value runs to the next quote.
    const Text json = "{\"access_token\":\"24.abc\",\"expires_in\":1}";
    // A missing prefix, a missing suffix and an empty suffix all give an empty result. With start
    // 5, the first "<a>" at byte 1 is skipped and the second at byte 9 is used.
    const std::vector<Case> cases = {
        {"quote markers", TextBetween(json, "access_token#引号:#引号"_t, "#引号"_t), "24.abc"},
        {"prefix is the quote marker", TextBetween("x\"v\"", "#引号"_t, "#引号"_t), "v"},
        {"missing suffix", TextBetween("<a>x", "<a>", "</a>"), ""},
        {"empty suffix", TextBetween("<a>x</a>", "<a>", ""), ""},
        {"missing prefix", TextBetween("x</a>", "<a>", "</a>"), ""},
        {"first occurrence", TextBetween("<a>x</a><a>y</a>", "<a>", "</a>"), "x"},
        {"from a start position", TextBetween("<a>x</a><a>y</a>", "<a>", "</a>", 5), "y"},
        {"empty value", TextBetween("<a></a>", "<a>", "</a>"), ""},
        {"case-insensitive", TextBetween("<A>x</A>", "<a>", "</a>", 1, true), "x"},
        {"case-sensitive by default", TextBetween("<A>x</A>", "<a>", "</a>"), ""},
        {"Chinese markers", TextBetween("名称：青岚；"_t, "："_t, "；"_t), "青岚"_t},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(TextBefore, Table) {
    EXPECT_EQ(TextBefore("Host: x", ": "), T("Host"));
    EXPECT_EQ(TextBefore("no delimiter", ": "), T(""));
    EXPECT_EQ(TextBefore(": x", ": "), T(""));
    // The third argument is where the delimiter search begins, but the result always starts at the
    // first byte. From byte 3 the ": " at byte 5 is found, leaving "a: b". A start of 0 behaves
    // like 1.
    EXPECT_EQ(TextBefore("a: b: c", ": ", 3), T("a: b"));
    EXPECT_EQ(TextBefore("a: b", ": ", 0), T("a"));
    EXPECT_EQ(TextBefore("aXb", "x", 1, true), T("a"));
}

// The rows show the standard alphabet with "+" and "/" and with "=" padding for one or two
// leftover bytes.
TEST(Base64Encode, Table) {
    struct Case {
        Bytes in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {Bytes(), ""},
        {Bytes(std::string("f")), "Zg=="},
        {Bytes(std::string("fo")), "Zm8="},
        {Bytes(std::string("foo")), "Zm9v"},
        {Bytes(std::string("foobar")), "Zm9vYmFy"},
        {Bytes("\0\xff", 2), "AP8="},
        {Bytes("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), T(c.out)) << c.out;
    // no line breaks however long
    EXPECT_EQ(Base64Encode(Bytes(std::string(300, 'x'))).size(), 400);
}

// Anything that is not valid UTF-8 decodes to U+FFFD with length 1, so a reader advances by one
// byte. This matches how Starts steps.
TEST(Utf8, CodePoints) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t cp;
        size_t length;
    };
    const std::vector<Case> cases = {
        {"ASCII", "a", U'a', 1},
        {"two bytes", "ß", 0xDF, 2},
        {"three bytes", "青", 0x9752, 3},
        {"four bytes", "😀", 0x1F600, 4},
        {"CJK extension B", "𠀀", 0x20000, 4},
        {"a continuation byte", "\x80", 0xFFFD, 1},
        {"an overlong form", "\xC0\xAF", 0xFFFD, 1},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0xFFFD, 1},
        {"a surrogate", "\xED\xA0\x80", 0xFFFD, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
        {"cut off", "\xE9\x9D", 0xFFFD, 1},
        {"a lead byte before ASCII", "\xE9x", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        size_t length = 0;
        EXPECT_EQ(Utf8CodePointAt(c.bytes, 0, &length), c.cp) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        std::string back;
        // Only valid multi-byte rows are encoded back. The U+FFFD rows would re-encode to the
        // replacement character's bytes, not their input.
        if (c.length > 1) AppendUtf8(back, c.cp);
        if (c.length > 1) EXPECT_EQ(back, c.bytes) << c.name;
    }
    std::string lone;
    // A surrogate code point cannot be encoded, so the replacement character's three bytes are
    // written instead.
    AppendUtf8(lone, 0xD800);
    EXPECT_EQ(lone, "\xEF\xBF\xBD");
    // Offsets here are 0-based. The byte offset 5 is the end of "a😀", and the four-byte character
    // before it starts at 1. In "a\x80" the stray byte is a character of its own, starting at 1.
    EXPECT_EQ(Utf8CharacterStartBefore("a😀", 5), 1u);
    EXPECT_EQ(Utf8CharacterStartBefore("a\x80", 2), 1u);
}

TEST(Utf8, ValidUtf8ReplacesWhatIsNotUtf8) {
    EXPECT_TRUE(IsValidUtf8("Straße naïve ½ 한국어 😀 𠀀 e\xCC\x81"));
    EXPECT_EQ(ValidUtf8("Straße"), "Straße");
    EXPECT_FALSE(IsValidUtf8("\xFF"));
    EXPECT_EQ(ValidUtf8("a\xFF"
                        "b\xE9\x9D"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    // The surrogate's three bytes each become one replacement character, following the length-1
    // rule above.
    EXPECT_EQ(ValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // an encoded surrogate
}

TEST(Gbk, DecodingAndTheLogsEscapes) {
    EXPECT_EQ(GbkToUtf8Bytes("\xC7\xE0\xE1\xB0\xCA\xB6\xCE\xC4 OK"), "青岚识文 OK");
    EXPECT_EQ(GbkToUtf8Bytes("a\xB0"), "a\xEF\xBF\xBD");  // a character cut off
    EXPECT_EQ(Utf8ToGbkBytes("青岚识文 OK"), "\xC7\xE0\xE1\xB0\xCA\xB6\xCE\xC4 OK");
    // A character that GBK cannot hold becomes "?" in the plain conversion.
    EXPECT_EQ(Utf8ToGbkBytes("x😀y"), "x?y");

    struct Case {
        const char* name;
        std::string utf8, gbk;
    };
    const std::vector<Case> cases = {
        {"GBK holds it", "截图 é.png", "\xBD\xD8\xCD\xBC \xA8\xA6.png"},
        {"ß", "Straße.png", "Stra\\u{DF}e.png"},
        {"naïve, ½", "naïve½", "na\\u{EF}ve\\u{BD}"},
        {"Korean", "한", "\\u{D55C}"},
        {"emoji", "😀", "\\u{1F600}"},
        {"CJK extension B", "𠀀", "\\u{20000}"},
        {"a combining mark stays a mark", "e\xCC\x81", "e\\u{301}"},
        {"a byte that is not UTF-8", "a\xFF", "a\\x{FF}"},
        {"a backslash, doubled", "a\\u{41}", "a\\\\u{41}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToGbkEscaped(c.utf8), c.gbk) << c.name;
        EXPECT_EQ(UnescapeGbk(c.gbk), c.utf8) << c.name;
    }
    // What is no escape of the log reads as it stands.
    EXPECT_EQ(UnescapeGbk("\\u{}\\x{100}\\q\\"), "\\u{}\\x{100}\\q\\");
}

TEST(Gbk, RandomBytesComeBackWhole) {
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        std::string raw;
        const int len = static_cast<int>(rng() % 40);
        // Bytes are drawn from 1 to 255 and are never zero.
        for (int i = 0; i < len; ++i) raw.push_back(static_cast<char>(1 + rng() % 255));
        // The escaped form must bring back every byte exactly, even for input that is not UTF-8.
        EXPECT_EQ(UnescapeGbk(Utf8ToGbkEscaped(raw)), raw);
        const std::string decoded = GbkToUtf8Bytes(raw);
        EXPECT_TRUE(IsValidUtf8(decoded));
        // The input has no zero byte, so this checks that decoding never produces one.
        EXPECT_EQ(decoded.find('\0'), std::string::npos);
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(raw)));
    }
}

TEST(Gbk, OnSeveralThreadsAtOnce) {
    const std::string sample = "青岚识文：图片转文字，中英互译。ABC abc 123 Straße 😀";
    const std::string encoded = Utf8ToGbkEscaped(sample);
    std::vector<std::thread> threads;
    // Each thread counts only into its own slot, so no counter is written by two threads. The
    // counts are read after every join.
    std::vector<int> failures(4, 0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) {
                if (Utf8ToGbkEscaped(sample) != encoded || UnescapeGbk(encoded) != sample) ++failures[k];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}
