// The width of a recognised line's punctuation, set from the text around it: the recognizer reads the
// shape of a comma or a bracket well, but often not whether it is the ASCII or the full-width form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql::localsvc {

// The punctuation whose two forms the recognizer confuses, ASCII and full-width.
struct PunctuationPair {
    char32_t ascii, full;
};
// Not "." and "。", which look nothing alike and which the recognizer tells apart.
inline constexpr PunctuationPair kPunctuationPairs[] = {
    {U',', U'，'}, {U':', U'：'}, {U';', U'；'}, {U'?', U'？'}, {U'!', U'！'},
    {U'(', U'（'}, {U')', U'）'}, {U'~', U'～'}, {U'-', U'－'},
};

// What the pixels say of a character's width, where it has two forms: its cell (from the ink before it
// to the ink after it) against the cell a full-width character takes on its line.
enum class SeenWidth : uint8_t {
    Unknown,  // at an end of the line, or a cell between the two forms' widths
    Narrow,   // the ASCII form
    Full,     // the full-width form
};
// The width a cell of `room` columns says, in a line where a full-width character's cell is `full` columns
// (an em in proportional text; two columns of a terminal): the full-width form fills it with its blank,
// an ASCII mark a third of it, half with a space after it.
SeenWidth WidthOfCell(int room, double full);

// Whether c is a character whose ASCII and full-width forms the pixels can tell apart: the marks of
// kPunctuationPairs, the currency signs ¥ ￥, full-width digits.
bool HasTwoWidths(char32_t c);

// Each character whose width the pixels saw (seen[i], Narrow or Full, one per character of `text`) takes
// that form: the marks of kPunctuationPairs, ¥ and ￥, full-width digits. A full-width digit the pixels did
// not see full is an ASCII digit.
void SetSeenWidths(std::u32string& text, const std::vector<SeenWidth>& seen);

// Each mark of kPunctuationPairs and each quote (" “ ” and ' ‘ ’) takes the form of the text on both sides
// of it (the nearest character that is neither a space nor such a mark): ASCII between text written with
// spaces (Latin letters, digits, ASCII symbols), full-width between Chinese text (web/char_classes.h); at
// either end of the line, the form of the side that has text. Between Chinese and Latin text, a colon or a
// closing bracket or quote takes the form of the text before it ("Owner: 李明", "下载地址：https://…"), an
// opening one that of the text after it ("Settings（设置）", "设置(Settings)"), and the other marks the
// form of the line's language (Chinese where it has at least as many Han characters as Latin words:
// "内存是 16GB，硬盘是 512GB"). With no text around it a mark stays as read. Chinese quotes open and close
// in turn. A pair of brackets read in two forms takes one, full-width where it holds Chinese text ("会议
// （10人）"), else ASCII. A hyphen is full-width only between Chinese text. A quote between Chinese and
// Latin text takes the line's language ("是否保存对“notes.txt”的更改？"); a straight quote in a line of
// code or a command (brackets, braces, "=", "/", "$", "-x") stays straight. Marks whose width the pixels
// saw (`seen`, where given) keep it, and a bracket pair takes the form of its seen half.
void SetPunctuationWidth(std::u32string& text, const std::vector<SeenWidth>* seen = nullptr);

// Marks whose form the recognizer cannot see, from the text around them. An ellipsis after Chinese text
// in its Chinese form: two or three dots after a Han character, where no letter or digit follows, become
// "…", five or six "……" (the recognizer reads "选项…" as "选项..." and "等等……" as "等等......"); dots
// after anything else stay as read ("Open...", "v1.2", "1...3"). A comma, stop or colon of Chinese text,
// or one or two dots, at the start of a line before Chinese text, is a list's bullet ("•"): such marks
// never start a line. A line of Chinese text (twice as many Han characters as Latin words, counted with
// the word spaces in) ends with "。" also after a Latin word or a number ("两千多个 Star。").
void MendMarks(std::u32string& text);

}  // namespace ql::localsvc
