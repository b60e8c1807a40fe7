/*
 * Parses the prepared dictionary text into an index of its lines and answers lookups against that
 * index. Parse checks the header, then walks every data line once. For each line it checks the
 * fields, the count digits and the strict byte order of words, and it records the line's offset,
 * length, word length and count. The text itself is kept whole. Load only reads a file into a
 * string and hands it to Parse. Find, Prefixes, Word, Get and HasReadings cut substrings out of
 * the kept text using those recorded offsets, and their binary searches depend on the sort order
 * that Parse checked. The accessors index lines_ directly, so callers pass indices obtained from
 * Find or Prefixes.
 */
#include "localservices/translation/lexicon.h"

#include <algorithm>
#include <fstream>

namespace ql::localsvc {

namespace {

// Writes the message only when the caller gave somewhere to put it, and always yields nullopt so
// that callers can write `return Fail(...)`.
std::optional<Lexicon> Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

// The i-th tab-separated field of a line, from `from` on; empty past the end.
std::string_view NextField(std::string_view line, size_t& from) {
    // After the last field `from` is end + 1, which is at most line.size() + 1, so anything beyond
    // the end means no field is left. A trailing tab leaves from == size and yields one empty
    // field. Example "a\tb": the calls give "a" (from becomes 2), then "b" (from becomes 4), then
    // empty.
    if (from > line.size()) return {};
    const size_t tab = line.find('\t', from);
    const size_t end = tab == std::string_view::npos ? line.size() : tab;
    const std::string_view field = line.substr(from, end - from);
    from = end + 1;
    return field;
}

}  // namespace

std::optional<Lexicon> Lexicon::Parse(std::string text, std::string* error) {
    // Line stores offsets and lengths as uint32_t, so the whole text must fit in 32 bits.
    if (text.size() >= UINT32_MAX) return Fail(error, "the file is larger than 4 GB");
    Lexicon lex;
    const std::string_view all(text);
    size_t pos = all.find('\n');
    // The first line must be exactly kHeader. A text with no line feed at all fails here.
    if (pos == std::string_view::npos || all.substr(0, pos) != kHeader)
        return Fail(error, "the first line is not \"qinglan-dictionary<TAB>1\"");
    ++pos;
    std::string_view previous;
    size_t lineNumber = 1;
    while (pos < all.size()) {
        ++lineNumber;
        size_t end = all.find('\n', pos);
        // Every data line must end in a line feed; a last line without one is refused.
        if (end == std::string_view::npos) return Fail(error, "line " + std::to_string(lineNumber) + " is cut short");
        const std::string_view line = all.substr(pos, end - pos);
        const auto bad = [&](const char* what) {
            return Fail(error, "line " + std::to_string(lineNumber) + ": " + what);
        };
        size_t field = 0;
        const std::string_view word = NextField(line, field);
        const std::string_view count = NextField(line, field);
        const std::string_view tag = NextField(line, field);
        if (field > line.size() + 1 || word.empty() || count.empty() || tag.empty())
            return bad("fewer than four fields");
        // The classifiers field is skipped without a check. Whatever follows is counted to see
        // that it comes in pinyin and senses pairs.
        NextField(line, field);  // classifiers
        size_t rest = 0;
        // Runs while at least one field is left. Example "w\t3\tn\t-\tpy\tsense" leaves two fields
        // after the classifiers, so rest is 2.
        while (field <= line.size()) {
            NextField(line, field);
            ++rest;
        }
        if (rest % 2 != 0) return bad("a reading without its senses");
        // At most nine digits keeps the value below 10^9, so the accumulation into uint32_t cannot
        // overflow. An empty count was already refused.
        if (count.size() > 9 || count.find_first_not_of("0123456789") != std::string_view::npos)
            return bad("the count is not a number below 10^9");
        // A strict less-than in byte order refuses both unsorted and duplicate words; Find and
        // Prefixes rely on this for their binary searches.
        if (!previous.empty() && !(previous < word)) return bad("the words are not sorted and unique");
        uint32_t n = 0;
        for (char c : count) n = n * 10 + static_cast<uint32_t>(c - '0');
        lex.lines_.push_back(Line{static_cast<uint32_t>(pos), static_cast<uint32_t>(line.size()),
                                  static_cast<uint32_t>(word.size()), n});
        // total_ is 64-bit, so summing many counts, each below 10^9, stays in range.
        lex.total_ += n;
        previous = word;
        pos = end + 1;
    }
    // Lines hold offsets rather than views, so the text can be moved in after parsing. Keeping it
    // behind a unique_ptr leaves the views returned by Word and Get valid when the Lexicon itself
    // is moved.
    lex.text_ = std::make_unique<const std::string>(std::move(text));
    return lex;
}

std::optional<Lexicon> Lexicon::Load(const std::filesystem::path& file, std::string* error) {
    // Opening at the end (ate) lets tellg give the size directly; binary mode keeps every byte as
    // it is.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return Fail(error, file.string() + " cannot be read");
    const std::streamoff size = in.tellg();
    std::string text(static_cast<size_t>(std::max<std::streamoff>(size, 0)), '\0');
    in.seekg(0);
    // A failed tellg (negative) and a short read both give the same error.
    if (size < 0 || !in.read(text.data(), size)) return Fail(error, file.string() + " cannot be read");
    std::string message;
    std::optional<Lexicon> lex = Parse(std::move(text), &message);
    if (!lex) return Fail(error, file.string() + ": " + message);
    return lex;
}

std::string_view Lexicon::Word(long index) const {
    const Line& l = lines_[static_cast<size_t>(index)];
    return std::string_view(*text_).substr(l.offset, l.wordLength);
}

// lower_bound finds the first line whose word is not below the key; an exact match is still
// required. Gives -1 for an empty lexicon or a missing word.
long Lexicon::Find(std::string_view word) const {
    if (lines_.empty()) return -1;
    const auto it = std::lower_bound(lines_.begin(), lines_.end(), word, [&](const Line& l, std::string_view w) {
        return std::string_view(*text_).substr(l.offset, l.wordLength) < w;
    });
    if (it == lines_.end() || std::string_view(*text_).substr(it->offset, it->wordLength) != word) return -1;
    return it - lines_.begin();
}

// For each length len, head(l) is the first len bytes of a word. Because words are sorted by
// bytes, the lines whose head equals p form one block, and that block lies inside the block for
// the shorter prefix. Indices therefore come out shortest first.
void Lexicon::Prefixes(std::string_view text, std::vector<long>& out) const {
    out.clear();
    if (lines_.empty()) return;
    const std::string_view all(*text_);
    auto lo = lines_.begin(), hi = lines_.end();
    // Each longer prefix narrows the range of lines that begin with it; the range empties soon.
    for (size_t len = 1; len <= text.size() && lo != hi; ++len) {
        // Skips lengths whose next byte is a UTF-8 continuation byte (10xxxxxx), so every prefix
        // ends on a character boundary. The full length is always tried.
        if (len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) continue;
        const std::string_view p = text.substr(0, len);
        const auto head = [&](const Line& l) { return all.substr(l.offset, std::min<size_t>(l.wordLength, len)); };
        lo = std::lower_bound(lo, hi, p, [&](const Line& l, std::string_view v) { return head(l) < v; });
        hi = std::upper_bound(lo, hi, p, [&](std::string_view v, const Line& l) { return v < head(l); });
        // A word equal to p sorts before every longer word that begins with p, so if it exists it
        // is at lo.
        if (lo != hi && lo->wordLength == len) out.push_back(lo - lines_.begin());
    }
}

// Counts tabs but stops at four. A fourth tab means a fifth field exists, which is the first
// pinyin, so the word has at least one reading.
bool Lexicon::HasReadings(long index) const {
    const Line& l = lines_[static_cast<size_t>(index)];
    const std::string_view line = std::string_view(*text_).substr(l.offset, l.length);
    size_t tabs = 0;
    for (size_t at = line.find('\t'); at != std::string_view::npos && tabs < 4; at = line.find('\t', at + 1)) ++tabs;
    return tabs >= 4;
}

// All fields are views into the kept text. The count field is skipped because Parse already
// converted it. A classifiers value of "-" becomes empty, and each remaining pair becomes one
// Reading.
LexiconWord Lexicon::Get(long index) const {
    const Line& l = lines_[static_cast<size_t>(index)];
    const std::string_view line = std::string_view(*text_).substr(l.offset, l.length);
    LexiconWord w;
    size_t field = 0;
    w.word = NextField(line, field);
    NextField(line, field);
    w.count = l.count;
    w.tag = NextField(line, field);
    w.classifiers = NextField(line, field);
    if (w.classifiers == "-") w.classifiers = {};
    while (field <= line.size()) {
        Reading r;
        r.pinyin = NextField(line, field);
        r.senses = NextField(line, field);
        w.readings.push_back(r);
    }
    return w;
}

}  // namespace ql::localsvc
