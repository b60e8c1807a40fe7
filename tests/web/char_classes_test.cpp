// The classes of characters at the edges of their blocks, and the characters where the program and the
// local services once disagreed.
#include "web/char_classes.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// Checked at compile time, so a predicate that cannot run in a constant expression breaks the
// build instead of a test.
static_assert(IsHan(U'中') && IsCjk(U'，') && IsWrittenWithSpaces(U'a'), "usable in constant expressions");

// Rows probe first and last code points of blocks together with their neighbours outside, so a
// range bound off by one flips a row; e.g. 0x4DBF ends extension A as Han while 0x4DC0 is not Han.
TEST(CharClasses, BlockEdges) {
    const struct {
        char32_t c;
        bool han, cjkPunctuation, fullWidth, cjk, spaced, letter, digit;
    } cases[] = {
        // code point, then: Han, CJK punctuation, full-width form, Chinese text, spaced text, ASCII letter, digit
        {U'a', false, false, false, false, true, true, false},
        {U'Z', false, false, false, false, true, true, false},
        {U'@', false, false, false, false, true, false, false},
        {U'[', false, false, false, false, true, false, false},
        {U'`', false, false, false, false, true, false, false},
        {U'{', false, false, false, false, true, false, false},
        {U'0', false, false, false, false, true, false, true},
        {U'9', false, false, false, false, true, false, true},
        {U' ', false, false, false, false, false, false, false},
        {U'é', false, false, false, false, true, false, false},
        {U'Ж', false, false, false, false, true, false, false},
        {0x2013, false, false, false, false, true, false, false},  // en dash: English text's
        {0x2014, false, false, false, true, false, false, false},  // em dash: Chinese text's too
        {0x201C, false, false, false, true, false, false, false},  // “
        {0x2026, false, false, false, true, false, false, false},  // …
        {0x2E7F, false, false, false, false, true, false, false},
        {0x2E80, false, false, false, false, false, false, false},  // CJK radicals: neither
        {0x2FFF, false, false, false, false, false, false, false},
        {0x3000, false, true, false, true, false, false, false},  // ideographic space
        {0x3002, false, true, false, true, false, false, false},  // 。
        {0x303F, false, true, false, true, false, false, false},
        {0x3040, false, false, false, false, false, false, false},  // kana: neither
        {0x33FF, false, false, false, false, false, false, false},
        {0x3400, true, false, false, true, false, false, false},  // extension A
        {0x4DBF, true, false, false, true, false, false, false},
        {0x4DC0, false, false, false, false, false, false, false},  // Yijing hexagram symbols
        {0x4DFF, false, false, false, false, false, false, false},
        {0x4E00, true, false, false, true, false, false, false},
        {0x9FFF, true, false, false, true, false, false, false},
        {0xA000, false, false, false, false, false, false, false},  // Yi
        {0xF8FF, false, false, false, false, false, false, false},
        {0xF900, true, false, false, true, false, false, false},  // compatibility ideographs
        {0xFAFF, true, false, false, true, false, false, false},
        {0xFB00, false, false, false, false, false, false, false},
        {0xFEFF, false, false, false, false, false, false, false},
        {0xFF00, false, false, true, true, false, false, false},
        {0xFF0C, false, false, true, true, false, false, false},  // ，
        {0xFF21, false, false, true, true, false, false, false},  // full-width A: not an ASCII letter
        {0xFFEF, false, false, true, true, false, false, false},
        {0xFFF0, false, false, false, false, false, false, false},
        {0x1FFFF, false, false, false, false, false, false, false},
        {0x20000, true, false, false, true, false, false, false},  // extension B
        {0x2F800, true, false, false, true, false, false, false},  // compatibility supplement
        {0x3134F, true, false, false, true, false, false, false},  // end of extension G
        {0x31350, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Adds the code point in hex, e.g. "U+3002", to each failure in this pass, since the
        // checks themselves do not name the row.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
        EXPECT_EQ(IsHan(c.c), c.han);
        // Only 0x3000 to 0x303F count as CJK punctuation here; em dash, quotes and ellipsis count
        // as Chinese text without being in that block.
        EXPECT_EQ(IsCjkPunctuation(c.c), c.cjkPunctuation);
        // Every full-width row, 0xFF00 to 0xFFEF, is also expected to be Chinese text.
        EXPECT_EQ(IsFullWidthForm(c.c), c.fullWidth);
        EXPECT_EQ(IsCjk(c.c), c.cjk);
        // In these rows Chinese text and spaced text never both hold, yet radicals, kana, Yi and
        // the plain space are neither.
        EXPECT_EQ(IsWrittenWithSpaces(c.c), c.spaced);
        EXPECT_EQ(IsAsciiLetter(c.c), c.letter);
        EXPECT_EQ(IsAsciiDigit(c.c), c.digit);
        // Expected value derived from the letter and digit columns, so full-width A at 0xFF21 must
        // stay false here too.
        EXPECT_EQ(IsAsciiAlnum(c.c), c.letter || c.digit);
    }
}

}  // namespace
}  // namespace ql
