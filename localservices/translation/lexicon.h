// The prepared dictionary (scripts/prepare_dictionary.py writes it): one word a line, sorted by its bytes,
//   word TAB count TAB tag TAB classifiers [TAB pinyin TAB sense/sense/...]...
// after the header line "qinglan-dictionary TAB 1". The file is read once and kept whole; lines are
// found by binary search and cut into fields only when asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::localsvc {

struct Reading {
    std::string_view pinyin;  // capitalised syllables mark a proper name
    std::string_view senses;  // separated by '/'
};

struct LexiconWord {
    std::string_view word;
    uint32_t count = 0;            // jieba's count, 0 when it lacks the word
    std::string_view tag;          // jieba's part of speech ("n", "v", "nr"...), "-" when it lacks the word
    std::string_view classifiers;  // measure words for the word (UTF-8 characters), empty when none
    std::vector<Reading> readings;
};

class Lexicon {
public:
    static constexpr std::string_view kHeader = "qinglan-dictionary\t1";

    // The whole file's text; nullopt with a message naming the first bad line when it is not the format.
    static std::optional<Lexicon> Parse(std::string text, std::string* error = nullptr);
    static std::optional<Lexicon> Load(const std::filesystem::path& file, std::string* error = nullptr);

    size_t size() const { return lines_.size(); }
    // The index of the word, or -1.
    long Find(std::string_view word) const;
    // The words that begin `text`, shortest first, as indices, at most maxChars characters each... in bytes.
    void Prefixes(std::string_view text, std::vector<long>& out) const;
    uint32_t Count(long index) const { return lines_[static_cast<size_t>(index)].count; }
    std::string_view Word(long index) const;
    LexiconWord Get(long index) const;
    bool HasReadings(long index) const;
    uint64_t TotalCount() const { return total_; }

private:
    struct Line {
        uint32_t offset;
        uint32_t length;  // without the line feed
        uint32_t wordLength;
        uint32_t count;
    };
    std::unique_ptr<const std::string> text_;  // held by pointer: moving the lexicon keeps the views valid
    std::vector<Line> lines_;
    uint64_t total_ = 0;
};

}  // namespace ql::localsvc
