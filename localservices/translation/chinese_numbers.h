// Chinese numerals, dates and times, rendered the English way: 七点半 is "7:30", 2024年3月5日 is
// "March 5, 2024", 百分之五十 is "50%", 第三 is "third", 三万 is "30,000".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ql::localsvc {

bool IsChineseNumeralChar(char32_t c);

// The value of a whole numeral: Arabic digits (full-width ones too, with a decimal point), Chinese
// numerals with their units (三百二十, 两万), digit by digit (二〇二四), or a mix (3万, 1.5亿).
std::optional<double> NumeralValue(std::u32string_view s);

// A number in English: words up to ten, digits above, thousands grouped from 10,000, whole millions
// and billions named.
std::string EnglishNumber(double value);

// A whole number from 0 to 99,999,999 in Chinese numerals (十四, 三百零五, 两万); empty outside that range.
std::string ChineseNumeral(long value);

// The value of an English ordinal ("fourteenth", "21st"), or 0.
long EnglishOrdinal(std::string_view word);

struct NumberExpression {
    size_t length = 0;  // characters taken
    std::string english;
    enum class Kind { Count, Date, Time, Other } kind = Kind::Other;
    double value = 0;   // of a count
    bool unit = false;  // the count comes with its unit (五年 "five years"): it counts nothing after it
};

// The number, date, time, percentage or ordinal that begins `s`; nullopt when none does.
std::optional<NumberExpression> MatchNumberExpression(std::u32string_view s);

}  // namespace ql::localsvc
