// The local translation: the prepared dictionary's format, segmentation, sense choice, numbers, dates and
// times, the lemmatiser and the reverse index on a small lexicon written here; then the real prepared data
// in-process and through the services' HTTP endpoint (skipped, saying so, where scripts/dictionary.sh has
// not prepared it).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "localservices/text/utf8.h"
#include "localservices/translation/chinese_numbers.h"
#include "localservices/translation/dictionary.h"
#include "localservices/translation/lemmatizer.h"
#include "localservices/translation/lexicon.h"
#include "localservices/translation/senses.h"
#include "tests/localservices/http_helpers.h"
#include "tests/support/local_services.h"

namespace ql::localsvc {
namespace {

namespace fs = std::filesystem;
using testing::SignOf;
using testing::TranslateBody;

// A lexicon in the prepared format from lines in any order (the file is sorted by the word's bytes).
std::string LexiconText(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    std::string text = std::string(Lexicon::kHeader) + "\n";
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Words chosen so that each rule has something to get wrong; the counts keep jieba's proportions. The
// senses are written the way CC-CEDICT writes them, several quoted from it (CC BY-SA 4.0).
const std::vector<std::string>& FixtureLines() {
    static const std::vector<std::string> lines = {
        "研究\t40000\tvn\t-\tyan2 jiu1\tresearch/to study",
        "研究生\t4000\tn\t-\tyan2 jiu1 sheng1\tgraduate student",
        "生命\t30000\tn\t-\tsheng1 ming4\tlife; living",
        "命\t2000\tn\t-\tming4\tlife/fate",
        "生\t8000\tv\t-\tsheng1\tto be born/to give birth",
        "起源\t3000\tn\t-\tqi3 yuan2\torigin",
        "王\t20000\tnr\t-\tWang2\tsurname Wang\twang2\tking or monarch/best or strongest of its type",
        "长江\t5000\tns\t-\tChang2 Jiang1\tYangtze River, or Chang Jiang",
        "行\t30000\tv\t-\thang2\t(bound form) row; line/(in data tables) row\txing2\t(bound form) to walk; to go/"
        "capable; competent/all right; OK!",
        "集合\t2000\tv\t-\tji2 he2\tto gather; to assemble/(math.) set",
        "个\t125000\tq\t-\tge4\t(classifier used before a noun that has no specific classifier)/(bound form) "
        "individual",
        "苹果\t4000\tn\t个\tping2 guo3\tapple (fruit) (CL:個|个[ge4],顆|颗[ke1])",
        "熊猫\t1000\tn\t只\txiong2 mao1\tpanda (CL:隻|只[zhi1])",
        "只\t60000\td\t-\tzhi1\tclassifier for birds and certain animals, one of a pair, some utensils\tzhi3\tonly; "
        "merely",
        "彳\t0\t-\t-\tchi4\t(literary) to walk slowly/step with the left foot",
        "妥\t500\ta\t-\ttuo3\tvariant of 妥[tuo3]",
        "迅速\t6000\tad\t-\txun4 su4\trapid; speedy; fast",
        "急\t9000\ta\t-\tji2\thurried/quick/urgent/rapid",
        "先生\t20000\tn\t-\txian1 sheng5\tteacher/husband/Mr.",
        "张\t30000\tq\t-\tZhang1\tsurname Zhang\tzhang1\tto open up; to spread/sheet of paper",
        "三\t50000\tm\t-\tsan1\tthree",
        "李\t5000\tnr\t-\tLi3\tsurname Li\tli3\tplum",
        "明\t8000\ta\t-\tming2\tbright; clear",
        "李明\t300\tnr\t-",
        "的\t318825\tuj\t-\tde5\tof; ~'s (possessive particle)",
        "了\t883634\tul\t-\tle5\t(completed action marker)",
        "吗\t20000\ty\t-\tma5\t(question particle for \"yes-no\" questions)",
        "调研\t300\tvn\t-\tdiao4 yan2\tto investigate; to research",
        "研\t300\tv\t-\tyan2\tto grind/study; research",
        "地铁站\t50\tn\t-\tdi4 tie3 zhan4\tsubway station",
        "地铁\t1100\tn\t-\tdi4 tie3\tsubway; metro",
        "站\t9000\tv\t-\tzhan4\tstation/to stand",
        "宝\t3000\tn\t-\tbao3\tjewel; gem; treasure; precious",
        "宝石\t3000\tn\t-\tbao3 shi2\tprecious stone; gem",
        "你\t100000\tr\t-\tni3\tyou (informal)",
        "收入\t10000\tn\t-\tshou1 ru4\tto take in; income; revenue/income",
        "妳\t0\t-\t-\tni3\tvariant of 你[ni3]",
    };
    return lines;
}

const Dictionary& Fixture() {
    static const Dictionary d(*Lexicon::Parse(LexiconText(FixtureLines())));
    return d;
}

LexiconWord WordOf(const Lexicon& lex, const std::string& word) {
    const long i = lex.Find(word);
    EXPECT_GE(i, 0) << word;
    return i >= 0 ? lex.Get(i) : LexiconWord{};
}

std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : "|") + w;
    return s;
}

TEST(Lexicon, ParsesThePreparedFormatAndFindsWordsAndPrefixes) {
    const auto lex = Lexicon::Parse(LexiconText(FixtureLines()));
    ASSERT_TRUE(lex);
    EXPECT_EQ(lex->size(), FixtureLines().size());
    const LexiconWord w = WordOf(*lex, "王");
    EXPECT_EQ(w.count, 20000u);
    EXPECT_EQ(w.tag, "nr");
    ASSERT_EQ(w.readings.size(), 2u);
    EXPECT_EQ(w.readings[1].pinyin, "wang2");
    EXPECT_EQ(w.readings[1].senses, "king or monarch/best or strongest of its type");
    EXPECT_EQ(WordOf(*lex, "苹果").classifiers, "个");
    EXPECT_TRUE(WordOf(*lex, "李明").readings.empty());
    EXPECT_EQ(lex->Find("研究生命"), -1);
    EXPECT_EQ(lex->Find(""), -1);

    std::vector<long> found;
    lex->Prefixes("研究生命", found);
    std::vector<std::string> words;
    for (long i : found) words.emplace_back(lex->Word(i));
    EXPECT_EQ(words, (std::vector<std::string>{"研", "研究", "研究生"}));
    lex->Prefixes("起", found);
    EXPECT_TRUE(found.empty());
}

TEST(Lexicon, RefusesFilesThatAreNotTheFormatNamingTheLine) {
    const std::string header = std::string(Lexicon::kHeader) + "\n";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "first line"},
        {"qinglan-dictionary\t2\n", "first line"},
        {header + "a\t1\tn\t-\n" + "b\t2\tn\t-", "line 3 is cut short"},
        {header + "b\t1\tn\t-\n" + "a\t2\tn\t-\n", "line 3: the words are not sorted and unique"},
        {header + "a\t1\tn\t-\n" + "a\t2\tn\t-\n", "line 3: the words are not sorted and unique"},
        {header + "a\tx\tn\t-\n", "line 2: the count"},
        {header + "a\t1234567890\tn\t-\n", "line 2: the count"},
        {header + "a\t1\n", "line 2: fewer than four fields"},
        {header + "\t1\tn\t-\n", "line 2: fewer than four fields"},
        {header + "a\t1\tn\t-\tpin1\n", "line 2: a reading without its senses"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Lexicon::Parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
    EXPECT_TRUE(Lexicon::Parse(header));  // no words at all is a lexicon, if a useless one

    std::string error;
    EXPECT_FALSE(Lexicon::Load("/nonexistent/words.tsv", &error));
    EXPECT_NE(error.find("/nonexistent/words.tsv cannot be read"), std::string::npos) << error;
    EXPECT_EQ(Dictionary::Load("/nonexistent", &error), nullptr);
}

// The most probable path over the counts, not the longest match first; numbers, dates and times one word.
TEST(Segmentation, FollowsTheMostProbablePath) {
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        {"研究生命起源", "研究|生命|起源"},  // longest match first would take 研究生|命
        {"研究生", "研究生"},
        {"地铁站", "地铁站"},
        {"2024年3月5日集合", "2024年3月5日|集合"},
        {"七点半集合", "七点半|集合"},
        {"三只熊猫", "三|只|熊猫"},
        {"研究，起源。", "研究|，|起源|。"},
        {"李明 研究", "李明|研究"},
    };
    for (const auto& c : cases) EXPECT_EQ(Joined(Fixture().Segment(c.text)), c.words) << c.text;
}

TEST(SenseChoice, PrefersTheCommonSense) {
    const auto lex = Lexicon::Parse(LexiconText(FixtureLines()));
    ASSERT_TRUE(lex);
    const struct {
        const char* word;
        bool surname;
        const char* gloss;
        bool verb;
        bool proper;
    } cases[] = {
        {"王", false, "king", false, false},            // not "surname Wang", though it comes first; "or monarch" goes
        {"王", true, "Wang", false, true},              // before a title
        {"张", false, "open up", true, false},          // "to " goes, the verb is noted
        {"长江", false, "Yangtze River", false, true},  // a name where the word has nothing else
        {"行", false, "capable", false, false},         // the richer reading; bound forms lose
        {"个", false, "individual", false, false},      // the classifier note is no translation
        {"苹果", false, "apple", false, false},         // notes in brackets go
        {"只", false, "only", false, false},            // "classifier for ..." is skipped
        {"彳", false, "step with the left foot", false, false},  // literary senses lose
        {"集合", false, "gather", true, false},                  // the first of "to gather; to assemble"
        {"急", false, "hurried", false, false},
        {"收入", false, "income", false, false},  // jieba says noun: not "take in"
        {"妥", false, "", false, false},          // nothing but a reference to a variant
    };
    for (const auto& c : cases) {
        const Gloss g = ChooseGloss(WordOf(*lex, c.word), c.surname);
        EXPECT_EQ(g.text, c.gloss) << c.word;
        if (*c.gloss) {
            EXPECT_EQ(g.verb, c.verb) << c.word;
            EXPECT_EQ(g.properName, c.proper) << c.word;
        }
    }
    EXPECT_EQ(CleanUpSense("see 研究[yan2 jiu1]").text, "");
    EXPECT_EQ(CleanUpSense("CL:個|个[ge4]").text, "");
    EXPECT_EQ(CleanUpSense("to take sth out").text, "take out");
    EXPECT_EQ(CleanUpSense("a taxi; a cab (abbr. for 的士[di1 shi4])").text, "taxi");
    EXPECT_EQ(PlainPinyin("Zhang1", true), "Zhang");
    EXPECT_EQ(PlainPinyin("lu:4", false), "lu");
}

TEST(ChineseToEnglish, ParticlesMeasureWordsNamesAndCounts) {
    const struct {
        const char* zh;
        const char* en;
    } cases[] = {
        {"三只熊猫", "Three pandas"},  // the measure word goes, the noun counts
        {"两个苹果", "Two apples"},    // the table's 两 and 个 over the lexicon
        {"一个苹果", "An apple"},
        {"王先生研究了吗？", "Mr. Wang researched?"},  // title first; 了 makes the past; 吗 goes
        {"李明的苹果", "Li Ming apple"},               // a name jieba knows, read out
        {"研究生命起源", "Research the life origin"},  // a noun after a verb takes the article
        {"七点半在地铁站集合", "At 7:30 in the subway station gather"},
        {"2024年3月5日，长江", "March 5, 2024, Yangtze River"},
        {"命宝", "The life jewel"},  // a word neither source has: its characters
        {"我的苹果", "My apple"},
        {"研究研究", "Research"},                            // a word said twice in a row once
        {"研究生们", "The graduate students"},               // 们 makes the plural
        {"在地铁站里集合", "In the subway station gather"},  // 里 after the place of 在 goes
        {"妳", "You"},                                       // a variant takes the gloss of the word it points at
        {"他的研究", "His research"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fixture().ZhToEn(c.zh), c.en) << c.zh;
}

TEST(EnglishToChinese, LemmasPhrasesAndTheReverseIndex) {
    const struct {
        const char* en;
        const char* zh;
    } cases[] = {
        {"research", "研究"},             // the most frequent word whose sense it is (调研 and 研 rank lower)
        {"researched", "研究了"},         // the past of a verb
        {"graduate students", "研究生"},  // a phrase, its last word a plural
        {"the gem", "宝石"},              // the article goes; the two-character word beats 宝
        {"kings", "王"},                  // the surname sense gives no key; the plural goes
        {"Wang", "Wang"},
        {"pandas", "熊猫"},
        {"3 pandas", "3只熊猫"},  // the measure word CC-CEDICT names for the noun
        {"three apples", "三个苹果"},
        {"speedy", "迅速"},
        {"x + y", "x + y"},  // letters alone are no words
        {"the fourteenth", "第十四"},
        {"the 21st", "第21"},
        {"Do you study?", "你学习吗？"},  // the auxiliary that asks becomes 吗; the table wins
    };
    for (const auto& c : cases) EXPECT_EQ(Fixture().EnToZh(c.en), c.zh) << c.en;
}

TEST(ChineseNumbers, RenderedTheEnglishWay) {
    const struct {
        const char32_t* text;
        const char* english;
        size_t length;
    } cases[] = {
        {U"七点半", "7:30", 3},
        {U"七点", "7 o'clock", 2},
        {U"两点一刻", "2:15", 4},
        {U"十点零五分", "10:05", 5},
        {U"10点15分到", "10:15", 6},
        {U"2024年3月5日", "March 5, 2024", 9},
        {U"二〇二四年三月", "March 2024", 7},
        {U"三月五号", "March 5", 4},
        {U"2024年", "2024", 5},
        {U"百分之五十", "50%", 5},
        {U"百分之五点四", "5.4%", 6},
        {U"三成", "30%", 2},
        {U"周六", "Saturday", 2},
        {U"下星期一", "next Monday", 4},
        {U"星期天", "Sunday", 3},
        {U"第三", "third", 2},
        {U"第二十一", "21st", 4},
        {U"第12", "12th", 3},
        {U"三万", "30,000", 2},
        {U"1.5亿", "150 million", 4},
        {U"一千万", "10 million", 3},
        {U"三百二十", "320", 4},
        {U"十五", "15", 2},
        {U"两", "two", 1},
        {U"3.14", "3.14", 4},
        {U"１２", "12", 2},
        {U"三年", "three years", 2},  // years counted, not a year
        {U"三年级", "three", 1},      // a class, not years
        {U"5分钟", "5 minutes", 3},
    };
    for (const auto& c : cases) {
        const auto m = MatchNumberExpression(c.text);
        ASSERT_TRUE(m) << c.english;
        EXPECT_EQ(m->english, c.english);
        EXPECT_EQ(m->length, c.length) << c.english;
    }
    // Words that begin with a numeral character are not numbers: 万一 (in case), 一点 (a little).
    for (const char32_t* text : {U"万一", U"千万", U"一点", U"一点儿", U"年", U"第"}) {
        EXPECT_FALSE(MatchNumberExpression(text))
            << EncodeUtf8(std::vector<char32_t>(text, text + std::char_traits<char32_t>::length(text)));
    }
    EXPECT_EQ(NumeralValue(U"十一"), 11);
    EXPECT_EQ(NumeralValue(U"两万零五"), 20005);
    EXPECT_EQ(NumeralValue(U"12万"), 120000);
    EXPECT_FALSE(NumeralValue(U"三x"));
    const struct {
        long value;
        const char* chinese;
    } numerals[] = {{0, "零"},         {7, "七"},         {10, "十"},         {14, "十四"},        {20, "二十"},
                    {105, "一百零五"}, {320, "三百二十"}, {1005, "一千零五"}, {20005, "二万零五"}, {100000, "十万"}};
    for (const auto& n : numerals) EXPECT_EQ(ChineseNumeral(n.value), n.chinese) << n.value;
    const std::pair<const char*, long> ordinals[] = {{"first", 1},   {"fourteenth", 14}, {"21st", 21}, {"3rd", 3},
                                                     {"100th", 100}, {"fourteen", 0},    {"st", 0}};
    for (const auto& [word, value] : ordinals) EXPECT_EQ(EnglishOrdinal(word), value) << word;
    EXPECT_EQ(EnglishNumber(0), "zero");
    EXPECT_EQ(EnglishNumber(9999), "9999");
    EXPECT_EQ(EnglishNumber(12345), "12,345");
    EXPECT_EQ(EnglishNumber(2e9), "2 billion");
    EXPECT_EQ(EnglishNumber(0.25), "0.25");
}

TEST(Lemmatizer, UndoesInflections) {
    const struct {
        const char* form;
        const char* lemma;
        Inflection inflection;
    } cases[] = {
        {"files", "file", Inflection::Plural},        {"boxes", "box", Inflection::Plural},
        {"cities", "city", Inflection::Plural},       {"children", "child", Inflection::Plural},
        {"knives", "knife", Inflection::Plural},      {"opened", "open", Inflection::Past},
        {"saved", "save", Inflection::Past},          {"stopped", "stop", Inflection::Past},
        {"tried", "try", Inflection::Past},           {"went", "go", Inflection::Past},
        {"written", "write", Inflection::Participle}, {"running", "run", Inflection::Ing},
        {"making", "make", Inflection::Ing},          {"lying", "lie", Inflection::Ing},
        {"bigger", "big", Inflection::Comparative},   {"happier", "happy", Inflection::Comparative},
        {"nicest", "nice", Inflection::Superlative},  {"better", "good", Inflection::Comparative},
        {"quickly", "quick", Inflection::Adverb},     {"simply", "simple", Inflection::Adverb},
        {"user's", "user", Inflection::None},
    };
    for (const auto& c : cases) {
        const std::vector<Lemma> lemmas = LemmaCandidates(c.form);
        const auto it = std::find_if(lemmas.begin(), lemmas.end(), [&](const Lemma& l) { return l.word == c.lemma; });
        ASSERT_NE(it, lemmas.end()) << c.form;
        EXPECT_EQ(it->inflection, c.inflection) << c.form;
    }
    EXPECT_TRUE(LemmaCandidates("rose").front().irregular);
    EXPECT_TRUE(LemmaCandidates("cat").empty());
    EXPECT_TRUE(LemmaCandidates("is").front().word == "be");
    const struct {
        const char* verb;
        const char* past;
    } past[] = {{"go", "went"},     {"stop", "stopped"}, {"try", "tried"}, {"save", "saved"},
                {"open", "opened"}, {"play", "played"},  {"grow", "grew"}, {"fix", "fixed"}};
    for (const auto& p : past) EXPECT_EQ(PastTense(p.verb), p.past);
    EXPECT_EQ(PastParticiple("take"), "taken");
    EXPECT_EQ(PastParticiple("write"), "written");
    EXPECT_EQ(PastParticiple("save"), "saved");
}

// The services translate on many threads at once with one dictionary: each answer is the one it gives
// alone.
TEST(Dictionary, TranslatesOnManyThreadsAtOnce) {
    const std::vector<std::string> zh = {"研究生命起源", "王先生研究了吗？", "三只熊猫", "七点半在地铁站集合"};
    const std::vector<std::string> en = {"graduate students", "Do you study?", "3 pandas", "researched"};
    std::vector<std::string> expected;
    for (const std::string& s : zh) expected.push_back(Fixture().ZhToEn(s));
    for (const std::string& s : en) expected.push_back(Fixture().EnToZh(s));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t i = static_cast<size_t>(t + round) % zh.size();
                if (Fixture().ZhToEn(zh[i]) != expected[i]) ++wrong;
                if (Fixture().EnToZh(en[i]) != expected[zh.size() + i]) ++wrong;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------------------
// The prepared data (scripts/dictionary.sh).

const Dictionary* Prepared() {
    static const std::unique_ptr<Dictionary> d = Dictionary::Load(Dictionary::DefaultFolder());
    return d.get();
}

#define REQUIRE_PREPARED()                                                      \
    if (!Prepared())                                                            \
    GTEST_SKIP() << "no prepared dictionary in " << Dictionary::DefaultFolder() \
                 << " (scripts/dictionary.sh prepares it; it needs npm and python3-jieba)"

TEST(PreparedDictionary, SegmentsAndTranslatesEverydayText) {
    REQUIRE_PREPARED();
    const Dictionary& d = *Prepared();
    const struct {
        const char* text;
        const char* words;
    } segments[] = {
        {"研究生命起源", "研究|生命|起源"},
        {"明天早上七点半在地铁站集合", "明天|早上|七点半|在|地铁站|集合"},
        {"这个函数返回一个整数数组", "这个|函数|返回|一个|整数|数组"},
        {"十分钟后到", "十分钟|后|到"},
        {"他十分高兴", "他|十分|高兴"},
    };
    for (const auto& c : segments) EXPECT_EQ(Joined(d.Segment(c.text)), c.words) << c.text;

    const struct {
        const char* zh;
        const char* en;
    } zh[] = {
        {"明天早上七点半在地铁站B口集合，大家别迟到啊",
         "Tomorrow morning at 7:30 in the subway station exit B gather, everyone don't arrive late"},
        {"我们有三个苹果。", "We have three apples."},
        {"王先生下午三点来。", "Mr. Wang afternoon at 3 o'clock come."},
        {"文件保存成功", "The file save success"},
    };
    for (const auto& c : zh) EXPECT_EQ(d.ZhToEn(c.zh), c.en) << c.zh;
    const struct {
        const char* en;
        const char* zh;
    } en[] = {
        {"Open the file.", "打开文件。"},
        {"The files were saved.", "文件被保存。"},
        {"Are you sure you want to delete this folder?", "你确定你想要删除这个文件夹吗？"},
        {"Set the port number in the configuration file.", "在配置文件设置端口号。"},
    };
    for (const auto& c : en) EXPECT_EQ(d.EnToZh(c.en), c.zh) << c.en;
}

// Everyday sentences leave no Chinese behind in English, and no English words in Chinese.
TEST(PreparedDictionary, LeavesNothingUntranslated) {
    REQUIRE_PREPARED();
    for (const char* zh : {"您的会话已过期，请重新登录。", "今年上半年，全国居民人均可支配收入增长百分之五点四。",
                           "该公司宣布将在深圳建设一座新工厂。", "我在路上，大概十分钟后到。"}) {
        const std::string en = Prepared()->ZhToEn(zh);
        for (char32_t c : DecodeUtf8(en)) EXPECT_LT(c, 0x2E80u) << zh << " -> " << en;
    }
    for (const char* en : {"The police are investigating the cause of the accident.",
                           "Scientists have discovered a new species of bird.", "Restart the computer."}) {
        const std::string zh = Prepared()->EnToZh(en);
        EXPECT_EQ(zh.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
            << en << " -> " << zh;
    }
}

// Through the real services: the wire form stays (one trans_result entry per line, \u escapes), the
// translation is the dictionary's; without the data, one line at start and the small table serves.
TEST(TranslationEndpoint, AnswersWithTheDictionaryOrTheTableWithout) {
    const fs::path log = fs::temp_directory_path() / ("qinglan-translation-test-" + std::to_string(getpid()) + ".log");
    {
        qltest::LocalServices without({"--dictionary", "/nonexistent/dictionary"}, {}, log.string());
        ASSERT_TRUE(without.running());
        httplib::Client cli("127.0.0.1", without.port());
        cli.set_read_timeout(30, 0);
        const std::string q = "你好", salt = "70001";
        auto res = cli.Post("/api/trans/vip/translate", TranslateBody(q, "zh", "en", salt, SignOf(q, salt)),
                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        // The answer names the table and why, so that the program can tell its user.
        EXPECT_EQ(res->body, R"({"from":"zh","to":"en","trans_result":[{"src":"\u4f60\u597d","dst":"Hello"}],)"
                             R"("fallback":"the small built-in word table, as there is no dictionary )"
                             R"((/nonexistent/dictionary/words.tsv cannot be read); scripts/dictionary.sh prepares )"
                             R"(it, an installed package carries it"})");
        EXPECT_EQ(without.Stop(), 0);
    }
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    fs::remove(log);
    const std::string text = said.str();
    const size_t first = text.find("no dictionary (/nonexistent/dictionary/words.tsv cannot be read)");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("no dictionary", first + 1), std::string::npos) << "said once: " << text;
    EXPECT_NE(text.find("translation with the built-in table"), std::string::npos) << text;

    REQUIRE_PREPARED();
    qltest::LocalServices with({"--dictionary", Dictionary::DefaultFolder().string()});
    ASSERT_TRUE(with.running());
    httplib::Client cli("127.0.0.1", with.port());
    cli.set_read_timeout(30, 0);
    const struct {
        std::string q, from, to, answer;
    } cases[] = {
        {"明天早上七点半集合\r\n\r\n我们有三个苹果", "zh", "en",
         R"({"from":"zh","to":"en","trans_result":[{"src":"\u660e\u5929\u65e9\u4e0a\u4e03\u70b9\u534a\u96c6\u5408",)"
         R"("dst":"Tomorrow morning at 7:30 gather"},{"src":"\u6211\u4eec\u6709\u4e09\u4e2a\u82f9\u679c",)"
         R"("dst":"We have three apples"}]})"},
        {"Open the file.", "en", "zh",
         R"({"from":"en","to":"zh","trans_result":[{"src":"Open the file.","dst":"\u6253\u5f00\u6587\u4ef6\u3002"}]})"},
    };
    for (const auto& c : cases) {
        const std::string salt = "70002";
        auto res = cli.Post("/api/trans/vip/translate", TranslateBody(c.q, c.from, c.to, salt, SignOf(c.q, salt)),
                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, c.answer);
    }
}

}  // namespace
}  // namespace ql::localsvc
