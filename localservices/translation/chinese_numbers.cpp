/*
 * Recognises numerals, Chinese or Arabic, at the start of a text and renders them in English.
 * NumeralLength finds the run of digits and units, and NumeralValue turns it into a double.
 * MatchNumberExpression tries, in order, weekdays, percentages with 百分之, ordinals with 第, dates,
 * clock times, counts with a unit of time or age, tenths with 成 and then a plain number, and gives
 * the characters used and the English words. EnglishNumber, ChineseNumeral and EnglishOrdinal
 * convert single numbers to and from words.
 */
#include "localservices/translation/chinese_numbers.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "localservices/translation/char_class.h"

namespace ql::localsvc {

namespace {

// Chinese digits, 两 as 2 and 〇 as 0 included, together with ASCII and full-width digits; -1 for
// any other character.
int DigitOf(char32_t c) {
    switch (c) {
        case U'零':
        case U'〇': return 0;
        case U'一': return 1;
        case U'二':
        case U'两': return 2;
        case U'三': return 3;
        case U'四': return 4;
        case U'五': return 5;
        case U'六': return 6;
        case U'七': return 7;
        case U'八': return 8;
        case U'九': return 9;
        default: break;
    }
    if (IsAsciiDigit(c)) return static_cast<int>(c - U'0');
    if (IsFullWidthDigit(c)) return static_cast<int>(c - 0xFF10);
    return -1;
}

// 0 means not a unit, which is why callers test for a value above zero.
double UnitOf(char32_t c) {
    switch (c) {
        case U'十': return 10;
        case U'百': return 100;
        case U'千': return 1000;
        case U'万': return 1e4;
        case U'亿': return 1e8;
        default: return 0;
    }
}

bool IsArabic(char32_t c) { return IsAsciiDigit(c) || IsFullWidthDigit(c); }

// The longest numeral at the start of s (in characters), digits, units, a decimal point between digits.
size_t NumeralLength(std::u32string_view s) {
    size_t n = 0;
    while (n < s.size()) {
        const char32_t c = s[n];
        if (DigitOf(c) >= 0 || UnitOf(c) > 0) {
            ++n;
        } else if ((c == U'.' || c == 0xFF0E) && n > 0 && IsArabic(s[n - 1]) && n + 1 < s.size() &&
                   IsArabic(s[n + 1])) {
            // A point counts only between two Arabic digits: 3.5万 is one numeral of 4 characters,
            // while 三.五 stops before the point.
            ++n;
        } else {
            break;
        }
    }
    // A numeral starts with a digit or with 十 (十五); 万一 and 千万 are words.
    if (n > 0 && DigitOf(s[0]) < 0 && s[0] != U'十') return 0;
    return n;
}

const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};

// 0 to 10 are words; other numbers take a suffix, with th for endings 11 to 13: 22 gives 22nd, 112
// gives 112th.
std::string Ordinal(long n) {
    static const char* kWords[] = {"zeroth", "first",   "second", "third", "fourth", "fifth",
                                   "sixth",  "seventh", "eighth", "ninth", "tenth"};
    if (n >= 0 && n <= 10) return kWords[n];
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// Values of 1e15 or more are treated as not whole.
bool IsWhole(double v) { return std::floor(v) == v && std::fabs(v) < 1e15; }

std::string TwoDigits(long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// Arabic digits are left out, so only Chinese digits and the units count.
bool IsChineseNumeralChar(char32_t c) { return (DigitOf(c) >= 0 && !IsArabic(c)) || UnitOf(c) > 0; }

std::optional<double> NumeralValue(std::u32string_view s) {
    // The whole string must be one numeral, not merely begin with one.
    if (s.empty() || NumeralLength(s) != s.size()) return std::nullopt;
    bool units = false;
    for (char32_t c : s) units = units || UnitOf(c) > 0;
    if (!units) {
        // Digits one after another: 2024, 二〇二四, 3.5.
        double v = 0, scale = 0;
        for (char32_t c : s) {
            if (c == U'.' || c == 0xFF0E) {
                scale = 1;
                continue;
            }
            if (scale > 0) {
                scale /= 10;
                v += DigitOf(c) * scale;
            } else {
                v = v * 10 + DigitOf(c);
            }
        }
        return v;
    }
    // total holds what 万 and 亿 have closed, section the part below them, number the pending digit.
    // 三千五百万: 三 then 千 gives a section of 3000, 五百 adds 500, and 万 makes total 3500 × 1e4.
    double total = 0, section = 0, number = 0, fraction = 0;
    bool haveNumber = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == U'.' || c == 0xFF0E) {
            fraction = 1;
            continue;
        }
        const int d = DigitOf(c);
        if (d >= 0) {
            if (fraction > 0) {
                fraction /= 10;
                number += d * fraction;
            } else {
                // Arabic digits run together (12万); Chinese ones stand alone between units.
                number = (haveNumber && IsArabic(c) && i > 0 && IsArabic(s[i - 1])) ? number * 10 + d : d;
            }
            haveNumber = true;
            continue;
        }
        // A unit ends the decimal part: 1.5万 reads 1.5, then 万 gives 15000.
        fraction = 0;
        const double unit = UnitOf(c);
        // 两万三千: 万 closes a section of 2 into total 20000, 三千 fills a new section of 3000, and the
        // result is 23000.
        if (unit >= 1e4) {
            section += number;
            if (section == 0) section = 1;
            // 亿 after 万 (万亿) multiplies what came before, as 万 after 千 does not.
            total = (total + section) * unit;
            section = 0;
        } else {
            // A unit with no digit before it counts once: 十五 is 10 + 5.
            section += (haveNumber ? number : 1) * unit;
        }
        number = 0;
        haveNumber = false;
    }
    // A digit left at the end is added as ones, so 二十五 is 25 and 三百五 is 305.
    return total + section + number;
}

std::string EnglishNumber(double v) {
    static const char* kWords[] = {"zero", "one",   "two",   "three", "four", "five",
                                   "six",  "seven", "eight", "nine",  "ten"};
    // Worked cases: 7 gives seven, 3e9 gives 3 billion, 1.5e6 gives 1.5 million, 3.5 gives 3.5,
    // and 12345 gives 12,345 while 5000 stays 5000.
    if (IsWhole(v) && v >= 0 && v <= 10) return kWords[static_cast<int>(v)];
    if (IsWhole(v) && v >= 1e9 && std::fmod(v, 1e9) == 0)
        return std::to_string(static_cast<long long>(v / 1e9)) + " billion";
    if (IsWhole(v) && v >= 1e6 && std::fmod(v, 1e5) == 0) {
        const double m = v / 1e6;
        if (IsWhole(m)) return std::to_string(static_cast<long long>(m)) + " million";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f million", m);
        return buf;
    }
    if (!IsWhole(v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        // "%.2f" always writes a point, so the trailing zeros stop there: 3.50 becomes 3.5 and
        // 2.00 would become 2.
        if (s.back() == '.') s.pop_back();
        return s;
    }
    std::string digits = std::to_string(static_cast<long long>(v));
    if (v >= 1e4) {
        // Commas go in every three digits from the right: 1234567 gives 1234,567 and then
        // 1,234,567.
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    }
    return digits;
}

std::string ChineseNumeral(long v) {
    static const char* kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    // Only 0 to 99999999; anything else gives an empty string. Numbers 10 to 19 start with 十, not
    // 一十.
    if (v < 0 || v > 99999999) return {};
    if (v < 10) return kDigits[v];
    if (v < 20) return std::string("十") + (v % 10 ? kDigits[v % 10] : "");
    if (v >= 10000) {
        const long rest = v % 10000;
        // 20305 gives 二万 and then, since the rest is under 1000, 零三百零五.
        return ChineseNumeral(v / 10000) + "万" + (rest == 0 ? "" : (rest < 1000 ? "零" : "") + ChineseNumeral(rest));
    }
    static const struct {
        long unit;
        const char* name;
    } kUnits[] = {{1000, "千"}, {100, "百"}, {10, "十"}};
    std::string out;
    bool zero = false;
    for (const auto& u : kUnits) {
        const long d = (v / u.unit) % 10;
        if (d == 0) {
            // A zero writes 零 only after something was written, and only once for a run of zeros:
            // 1005 gives 一千零五, 1050 gives 一千零五十.
            zero = !out.empty();
            continue;
        }
        if (zero) out += "零";
        zero = false;
        out += std::string(kDigits[d]) + u.name;
    }
    if (v % 10) out += std::string(zero ? "零" : "") + kDigits[v % 10];
    return out;
}

// first to twentieth give 1 to 20; otherwise up to six digits with st, nd, rd or th, the suffix
// not checked against the number (3th gives 3); 0 when the word is not an ordinal.
long EnglishOrdinal(std::string_view w) {
    static constexpr std::string_view kWords[] = {
        "",           "first",     "second",    "third",       "fourth",     "fifth",      "sixth",
        "seventh",    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",    "thirteenth",
        "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
    for (long i = 1; i < static_cast<long>(std::size(kWords)); ++i) {
        if (w == kWords[i]) return i;
    }
    // 21st, 3rd, 100th
    size_t digits = 0;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
    const std::string_view suffix = w.substr(digits);
    if (digits == 0 || digits > 6 || !(suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th")) return 0;
    return std::stol(std::string(w.substr(0, digits)));
}

std::optional<NumberExpression> MatchNumberExpression(std::u32string_view s) {
    NumberExpression e;
    // Days of the week: 周六 "Saturday", 下星期一 "next Monday".
    {
        // The empty prefix is last, so 下, 上, 这 and 本 are tried first; 下星期一 gives "next Monday" of
        // length 4.
        static const struct {
            const char32_t* zh;
            const char* en;
        } kWhich[] = {{U"下", "next "}, {U"上", "last "}, {U"这", "this "}, {U"本", "this "}, {U"", ""}};
        static const char32_t* kWeek[] = {U"星期", U"礼拜", U"周"};
        static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
        for (const auto& which : kWhich) {
            const std::u32string_view w(which.zh);
            if (s.substr(0, w.size()) != w) continue;
            for (const char32_t* week : kWeek) {
                const std::u32string_view k(week);
                const size_t at = w.size() + k.size();
                if (s.substr(w.size(), k.size()) != k || at >= s.size()) continue;
                const char32_t d = s[at];
                int day = -1;
                if (d == U'日' || d == U'天') day = 6;
                // 日 and 天 are Sunday, 一 to 六 Monday to Saturday; Arabic digits and 两 are not
                // taken, so 周3 does not match.
                if (DigitOf(d) >= 1 && DigitOf(d) <= 6 && !IsArabic(d) && d != U'两') day = DigitOf(d) - 1;
                if (day < 0) continue;
                e.kind = NumberExpression::Kind::Date;
                e.length = at + 1;
                e.english = std::string(which.en) + kDays[day];
                return e;
            }
        }
    }
    // 百分之五十: 50%
    if (s.substr(0, 3) == U"百分之") {
        const size_t n = NumeralLength(s.substr(3));
        if (n == 0) return std::nullopt;
        auto v = NumeralValue(s.substr(3, n));
        if (!v) return std::nullopt;
        e.length = 3 + n;
        // 百分之五点四: 点 is the decimal point here.
        if (e.length + 1 < s.size() && s[e.length] == U'点' && DigitOf(s[e.length + 1]) >= 0) {
            // 百分之五点四: the numeral 五 ends before 点, and the digits after it add 0.4, giving 5.4% of
            // length 6.
            size_t d = e.length + 1;
            double scale = 0.1;
            while (d < s.size() && DigitOf(s[d]) >= 0) {
                *v += DigitOf(s[d++]) * scale;
                scale /= 10;
            }
            e.length = d;
        }
        e.english = (IsWhole(*v) ? std::to_string(static_cast<long long>(*v)) : EnglishNumber(*v)) + "%";
        return e;
    }
    // 第三: third
    if (!s.empty() && s[0] == U'第') {
        const size_t n = NumeralLength(s.substr(1));
        const auto v = n ? NumeralValue(s.substr(1, n)) : std::nullopt;
        if (!v || !IsWhole(*v)) return std::nullopt;
        e.length = 1 + n;
        e.english = Ordinal(static_cast<long>(*v));
        return e;
    }
    const size_t n = NumeralLength(s);
    if (n == 0) return std::nullopt;
    const auto value = NumeralValue(s.substr(0, n));
    if (!value) return std::nullopt;
    const double v = *value;
    const std::u32string_view rest = s.substr(n);
    const bool arabic = IsArabic(s[0]);
    bool digitByDigit = true;
    // True when the numeral has no unit characters, as in 2024 or 二〇二四.
    for (size_t i = 0; i < n; ++i) digitByDigit = digitByDigit && UnitOf(s[i]) == 0;

    // Dates: [year 年][month 月][day 日|号], a year only when it has four digits.
    {
        size_t at = 0;
        long year = -1, month = -1, day = -1;
        // A year needs four unit-free characters before 年: 二〇二四年 gives 2024 with length 5.
        if (!rest.empty() && rest[0] == U'年' && digitByDigit && n == 4) {
            year = static_cast<long>(v);
            at = n + 1;
        }
        const auto numberAt = [&](size_t pos, size_t& len) -> std::optional<double> {
            len = NumeralLength(s.substr(pos));
            if (len == 0) return std::nullopt;
            return NumeralValue(s.substr(pos, len));
        };
        size_t len = 0;
        const size_t monthAt = year >= 0 ? at : 0;
        // Without a year the month is read from the start: 2024年3月5日 gives "March 5, 2024" with
        // length 9, and 三月 alone "March"; 13月 is no date.
        if (auto m = numberAt(monthAt, len);
            m && monthAt + len < s.size() && s[monthAt + len] == U'月' && IsWhole(*m) && *m >= 1 && *m <= 12) {
            month = static_cast<long>(*m);
            at = monthAt + len + 1;
            size_t dlen = 0;
            if (auto d = numberAt(at, dlen); d && at + dlen < s.size() &&
                                             (s[at + dlen] == U'日' || s[at + dlen] == U'号') && IsWhole(*d) &&
                                             *d >= 1 && *d <= 31) {
                day = static_cast<long>(*d);
                at += dlen + 1;
            }
        }
        if (year >= 0 || month >= 0) {
            e.kind = NumberExpression::Kind::Date;
            e.length = at;
            if (month >= 0) {
                e.english = kMonths[month - 1];
                if (day >= 0) e.english += " " + std::to_string(day);
                if (year >= 0) e.english += (day >= 0 ? ", " : " ") + std::to_string(year);
            } else {
                e.english = std::to_string(year);
            }
            return e;
        }
    }
    // Times: 7点, 7点半, 7点15分, 7点一刻, 7时.
    if (!rest.empty() && (rest[0] == U'点' || rest[0] == U'时') && IsWhole(v) && v <= 24 &&
        !(rest[0] == U'时' && rest.size() > 1 && rest[1] == U'候')) {
        const long hour = static_cast<long>(v);
        size_t at = n + 1;
        long minute = -1;
        // 7点钟 gives "7 o'clock".
        if (at < s.size() && s[at] == U'钟') ++at;
        if (at < s.size() && s[at] == U'半') {
            minute = 30;
            ++at;
        } else if (s.substr(at, 2) == U"一刻") {
            minute = 15;
            at += 2;
        } else if (s.substr(at, 2) == U"三刻") {
            minute = 45;
            at += 2;
        } else if (const size_t mlen = NumeralLength(s.substr(at)); mlen > 0) {
            const auto m = NumeralValue(s.substr(at, mlen));
            const bool withFen = at + mlen < s.size() && s[at + mlen] == U'分';
            // Minutes without 分 must be at least 10: 7点15 gives 7:15, while for 7点5 only 7点 is
            // taken, as "7 o'clock".
            if (m && IsWhole(*m) && *m < 60 && (withFen || *m >= 10)) {
                minute = static_cast<long>(*m);
                at += mlen + (withFen ? 1 : 0);
            }
        }
        // 一点 and 一点儿 are "a little" far more often than one o'clock.
        if (rest[0] == U'点' && minute < 0 && !arabic && hour == 1) return std::nullopt;
        e.kind = NumberExpression::Kind::Time;
        e.length = at;
        e.english = minute >= 0 ? std::to_string(hour) + ":" + TwoDigits(minute) : std::to_string(hour) + " o'clock";
        return e;
    }
    // A numeral with a unit of time or age: 五年 "five years", 三个月 "three months".
    if (!digitByDigit || n < 4) {
        static const struct {
            const char32_t* zh;
            const char* one;
            const char* many;
        } kUnits[] = {{U"个小时", "hour", "hours"}, {U"个星期", "week", "weeks"},   {U"个月", "month", "months"},
                      {U"小时", "hour", "hours"},   {U"分钟", "minute", "minutes"}, {U"秒钟", "second", "seconds"},
                      {U"星期", "week", "weeks"},   {U"年", "year", "years"},       {U"天", "day", "days"},
                      {U"周", "week", "weeks"},     {U"秒", "second", "seconds"},   {U"岁", "year old", "years old"}};
        for (const auto& u : kUnits) {
            const std::u32string_view unit(u.zh);
            // 三个月 gives "three months" of length 4; the longer units 个小时 and 个星期 are tried before
            // 小时 and 星期.
            if (rest.substr(0, unit.size()) != unit) continue;
            // 三年级 is a class, 五天天 no unit at all.
            if (rest.size() > unit.size() && (rest[unit.size()] == U'级' || rest[unit.size()] == rest[unit.size() - 1]))
                break;
            // The break above ends the search, so no shorter unit is tried after 级 or a doubled
            // character.
            e.kind = NumberExpression::Kind::Count;
            e.length = n + unit.size();
            e.value = v;
            // Arabic whole numbers stay digits (5年 gives "5 years"), Chinese ones become words (五年
            // "five years"); a value of 1 takes the singular, as in "one year old".
            const std::string number =
                arabic && IsWhole(v) ? std::to_string(static_cast<long long>(v)) : EnglishNumber(v);
            e.english = number + " " + (v == 1 ? u.one : u.many);
            e.unit = true;
            return e;
        }
    }
    // 三成: three tenths.
    if (!rest.empty() && rest[0] == U'成' && IsWhole(v) && v >= 1 && v <= 10 && !arabic) {
        e.length = n + 1;
        e.english = std::to_string(static_cast<long>(v) * 10) + "%";
        return e;
    }
    e.kind = NumberExpression::Kind::Count;
    e.length = n;
    e.value = v;
    if (arabic) {
        // Written in digits: kept as written (grouping and decimals), full-width digits made ASCII.
        std::string digits;
        bool hasUnit = false;
        for (size_t i = 0; i < n; ++i) {
            const char32_t c = s[i];
            // Full-width digits and point become ASCII, so １２.５ gives 12.5; any unit character
            // switches to EnglishNumber, so 3万 gives 30,000.
            if (IsFullWidthDigit(c))
                digits += static_cast<char>('0' + (c - 0xFF10));
            else if (c == 0xFF0E)
                digits += '.';
            else if (c < 0x80)
                digits += static_cast<char>(c);
            else
                hasUnit = true;
        }
        e.english = hasUnit ? EnglishNumber(v) : digits;
    } else {
        // A Chinese digit run of two or more is read out as digits (二〇二四 gives 2024); otherwise
        // words, so 五 gives five and 三千 gives 3000.
        e.english = digitByDigit && n > 1 ? std::to_string(static_cast<long long>(v)) : EnglishNumber(v);
    }
    return e;
}

}  // namespace ql::localsvc
