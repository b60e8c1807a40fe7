// Cutting values out of the services' answers and formatting them for the result box.
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/sentences.h"
#include "services/translation.h"

using namespace ql;

namespace {
std::vector<Text> Texts(std::initializer_list<const char*> utf8) {
    std::vector<Text> v;
    for (const char* s : utf8) v.push_back(Text(s));
    return v;
}
}  // namespace

TEST(AllTextsBetween, Cases) {
    struct Case {
        const char* text;
        const char* prefix;
        const char* suffix;
        std::vector<Text> expected;
    } cases[] = {
        // blank value skipped, capitalised key still matches
        {R"({"words": "a"}, {"words": "  "}, {"WORDS": "b"})", "{\"words\": \"", "\"}", Texts({"a", "b"})},
        {"[x] [ y ] [　z　]", "[", "]", Texts({"x", "y", "z"})},  // ASCII and full-width spaces trimmed
        {"<a><b", "<", ">", Texts({"a"})},                        // no suffix after the last prefix
        {"no markers here", "<", ">", {}},
        {"", "<", ">", {}},
        {"<>", "<", ">", {}},
        {"AbcXdefabcYdef", "ABC", "DEF", Texts({"X", "Y"})},  // case ignored in both markers
        {"<<a>", "<", ">", Texts({"<a"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AllTextsBetween(Text(c.text), c.prefix, c.suffix), c.expected) << c.text;
    }
}

TEST(ParseOcrWords, ReadsTheServicesAnswer) {
    const Text answer = Text(
        R"({"log_id": 1, "words_result_num": 3, "words_result": [{"words": "你好。"}, {"words": "say \"hi\" \/ \n"}, )"
        R"({"words": " "}, {"WORDS": "世界"}]})");
    // JSON escapes are decoded: the user reads the quote, the slash, the character.
    EXPECT_EQ(ParseOcrWords(answer), Texts({"你好。", "say \"hi\" / \n", "世界"}));
    EXPECT_EQ(ParseOcrWords(R"({"words": "http:\/\/a.cn\/x \u5f20"})"), Texts({"http://a.cn/x 张"}));
    // Zeros are dropped from the text, and a line left empty by that is no line.
    EXPECT_EQ(ParseOcrWords(R"([{"words": "\u0000"}, {"words": "a\u0000b"}])"), Texts({"ab"}));
    EXPECT_TRUE(ParseOcrWords(R"({"error_code":110,"error_msg":"Access token invalid or no longer valid"})").empty());
    // no space after the colon: not the service's form, nothing found
    EXPECT_TRUE(ParseOcrWords(R"({"words":"x"})").empty());
}

// The OCR service's error answers as the local services and real services write them; only 110 and 111
// say that the token was refused.
TEST(OcrErrorCode, ReadsTheCodeOfAnErrorAnswer) {
    struct Case {
        const char* answer;
        long code;
        bool tokenRefused;
    } cases[] = {
        {R"({"error_code": 110, "error_msg": "Access token invalid or no longer valid"})", 110, true},
        {R"({"error_code":111,"error_msg":"Access token expired"})", 111, true},
        {R"({"error_code":"110","error_msg":"Access token invalid"})", 110, true},
        {"{\"ERROR_CODE\" :\r\n 111}", 111, true},
        {R"({"error_code": 282000, "error_msg": "internal error"})", 282000, false},
        {R"({"error_code": 17, "error_msg": "Open api daily request limit reached"})", 17, false},
        {R"({"error_code":"54001","error_msg":"Invalid Sign"})", 54001, false},
        {R"({"error_code": 1100})", 1100, false},
        {R"({"error_code": null})", 0, false},
        {R"({"error_code" 110})", 0, false},
        {R"({"log_id": 1, "words_result_num": 0, "words_result": []})", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OcrErrorCode(Text(c.answer)), c.code) << c.answer;
        EXPECT_EQ(AccessTokenRefused(Text(c.answer)), c.tokenRefused) << c.answer;
    }
}

TEST(FormatOcrText, BreaksAfterEveryChineseFullStop) {
    EXPECT_EQ(FormatOcrText("第一行。第二行"_t), "第一行。\r\n    第二行"_t);
    EXPECT_EQ(FormatOcrText("甲"_t) + FormatOcrText("乙"_t), "甲乙"_t);
    EXPECT_EQ(FormatOcrText("。。"_t), "。\r\n    。\r\n    "_t);
    EXPECT_EQ(FormatOcrText("a.b"), Text("a.b"));
}

// The wrapped lines of one paragraph joined: Chinese directly, Latin with a space, a word broken with a
// hyphen at the line's end made whole; then the "。" rule over the paragraph.
TEST(JoinWrappedLines, ChineseDirectlyLatinWithASpaceHyphenatedWordsWhole) {
    struct Case {
        const char* above;  // UTF-8
        const char* next;
        const char* shown;  // the two lines as the result box shows the paragraph
    } cases[] = {
        {"Hello", "World", "Hello World"},
        {"甲", "乙", "甲乙"},
        {"在地铁站", "B口集合", "在地铁站B口集合"},
        {"我们使用", "Python", "我们使用Python"},
        {"version 2", "of it", "version 2 of it"},
        {"end.", "Next", "end. Next"},
        {"a,", "b", "a, b"},
        {"(a)", "(b)", "(a) (b)"},
        {"好，", "Hello", "好，Hello"},
        {"recog-", "nition", "recognition"},  // a word broken at the line's end
        {"state-of-the-", "art", "state-of-the-art"},
        {"Jean-", "Paul", "Jean-Paul"},  // a capital: the name's own hyphen
        {"COVID-", "19", "COVID-19"},    // a code's hyphen stays
        {"2024-", "01-05", "2024-01-05"},
        {"a -", "b", "a - b"},  // a dash between words
        {"价格-", "b", "价格-b"},
        {"Hello。", "World", "Hello。\r\n    World"},
        {"Hello", "", "Hello"},
        {"", "World", "World"},
        {"\xe4\xb8\x84", "A",
         "\xe4\xb8\x84"
         "A"},                            // 丄 is no Latin letter
        {"Straße", "und", "Straße und"},  // Latin beyond ASCII: with a space
    };
    for (const Case& c : cases) {
        const Text above = Text(c.above), next = Text(c.next);
        EXPECT_EQ(FormatOcrText(JoinWrappedLines(above, next)), Text(c.shown)) << c.above << " + " << c.next;
    }
}

// The answer read whole: lines with their boxes, blocks with their kinds and cells; a grouping that does
// not hold every line once is not used, and an answer that is not JSON is cut as before.
TEST(ParseOcrAnswer, LinesBoxesAndBlocks) {
    const Text answer =
        Text(R"({"log_id": 1, "words_result_num": 5, "words_result": [)"
             R"({"words": "名称", "location": {"left": 1, "top": 2, "width": 30, "height": 12}}, {"words": "价格"}, )"
             R"({"words": " "}, {"words": "wrapped \"one\""}, {"words": "two"}], "paragraphs_result_num": 2, )"
             R"("paragraphs_result": [{"words_result_idx": [0, 1], "kind": "table_row", "cells": [[0], [], [1]]}, )"
             R"({"words_result_idx": [2, 3, 4], "kind": "paragraph", "future": {"x": 1}}]})");
    const OcrWords w = ParseOcrAnswer(answer);
    ASSERT_EQ(w.lines.size(), 4u);  // the blank line is left out, and the indexes after it count on
    EXPECT_EQ(w.lines[0], (RecognizedLine{"名称"_t, LineBox{1, 2, 30, 12}}));
    EXPECT_EQ(w.lines[1], (RecognizedLine{"价格"_t, std::nullopt}));
    EXPECT_EQ(w.lines[2].text, Text("wrapped \"one\""));
    ASSERT_EQ(w.blocks.size(), 2u);
    EXPECT_EQ(w.blocks[0], (TextBlock{TextBlock::TableRow, {0, 1}, {{0}, {}, {1}}}));
    EXPECT_EQ(w.blocks[1], (TextBlock{TextBlock::Paragraph, {2, 3}, {}}));
    EXPECT_EQ(BlockText(w.lines, w.blocks[0]), "名称\t\t价格"_t);
    EXPECT_EQ(BlockText(w.lines, w.blocks[1]), Text("wrapped \"one\" two"));

    struct Case {
        const char* what;
        const char* paragraphs;
        size_t blocks;
    } cases[] = {
        {"none", "", 0},
        {"a line left out", R"(, "paragraphs_result": [{"words_result_idx": [0]}])", 0},
        {"a line twice", R"(, "paragraphs_result": [{"words_result_idx": [0, 1]}, {"words_result_idx": [1]}])", 0},
        {"an index past the lines", R"(, "paragraphs_result": [{"words_result_idx": [0, 1, 2]}])", 0},
        {"not a number", R"(, "paragraphs_result": [{"words_result_idx": ["0", 1]}])", 0},
        {"cells not the row's: a paragraph",
         R"(, "paragraphs_result": [{"words_result_idx": [0, 1], "kind": "table_row", "cells": [[0]]}])", 1},
        {"every line once", R"(, "paragraphs_result": [{"words_result_idx": [1]}, {"words_result_idx": [0]}])", 2},
    };
    for (const Case& c : cases) {
        const OcrWords g = ParseOcrAnswer(
            Text(std::string(R"({"words_result": [{"words": "a"}, {"words": "b"}])") + c.paragraphs + "}"));
        EXPECT_EQ(g.lines.size(), 2u) << c.what;
        EXPECT_EQ(g.blocks.size(), c.blocks) << c.what;
        for (const TextBlock& b : g.blocks) EXPECT_EQ(b.kind, TextBlock::Paragraph) << c.what;
    }
    // Not JSON (cut short): the lines found between the markers, no blocks.
    const OcrWords cut = ParseOcrAnswer(R"({"words_result": [{"words": "a"}, {"words": "b"}, {"wo)");
    EXPECT_EQ(cut.lines.size(), 2u);
    EXPECT_TRUE(cut.blocks.empty());
}

// A QR code or barcode: a block of its own with its format and its content as encoded, its line the
// content on one line; shown in the result box as that line, at its place, never broken after a "。".
TEST(ParseOcrAnswer, CodesAreBlocksOfTheirOwn) {
    const Text answer = Text(
        R"({"words_result": [{"words": "扫码支付。请在十五分钟内"}, {"words": "完成付款。"}, )"
        R"({"words": "https://example.org/pay?id=42"}, {"words": "第一行。 第二行"}, {"words": "订单号"}], )"
        R"("paragraphs_result": [{"words_result_idx": [0, 1], "kind": "paragraph"}, )"
        R"({"words_result_idx": [2], "kind": "code", "format": "QRCode", "text": "https://example.org/pay?id=42"}, )"
        R"({"words_result_idx": [3], "kind": "code", "format": "DataMatrix", "text": "第一行。\n第二行"}, )"
        R"({"words_result_idx": [4]}]})");
    const OcrWords w = ParseOcrAnswer(answer);
    ASSERT_EQ(w.blocks.size(), 4u);
    EXPECT_EQ(w.blocks[1], (TextBlock{TextBlock::Code, {2}, {}, "QRCode"_t, "https://example.org/pay?id=42"_t}));
    EXPECT_EQ(w.blocks[2], (TextBlock{TextBlock::Code, {3}, {}, "DataMatrix"_t, "第一行。\n第二行"_t}));
    EXPECT_EQ(BlockText(w.lines, w.blocks[2]), "第一行。 第二行"_t);
    const Recognition r{w.lines, w.blocks, answer};
    EXPECT_EQ(ResultBoxPieces(r),
              (std::vector<Text>{"扫码支付。\r\n    请在十五分钟内完成付款。"_t, "\r\nhttps://example.org/pay?id=42"_t,
                                 "\r\n第一行。 第二行"_t, "\r\n订单号"_t}));

    struct Case {
        const char* what;
        const char* block;
        TextBlock expected;
    } cases[] = {
        {"no text: the line's", R"({"words_result_idx": [0], "kind": "code", "format": "EAN-13"})",
         TextBlock{TextBlock::Code, {0}, {}, "EAN-13"_t, "4006381333931"_t}},
        {"no format", R"({"words_result_idx": [0], "kind": "code", "text": "x"})",
         TextBlock{TextBlock::Code, {0}, {}, ""_t, "x"_t}},
        {"two lines: a paragraph", R"({"words_result_idx": [0, 1], "kind": "code", "format": "QRCode", "text": "x"})",
         TextBlock{TextBlock::Paragraph, {0, 1}, {}}},
    };
    for (const Case& c : cases) {
        const bool both = std::string(c.block).find("[0, 1]") != std::string::npos;
        const OcrWords g = ParseOcrAnswer(Text(std::string(R"({"words_result": [{"words": "4006381333931"}, )") +
                                               R"({"words": "b"}], "paragraphs_result": [)" + c.block +
                                               (both ? "" : R"(, {"words_result_idx": [1]})") + "]}"));
        ASSERT_FALSE(g.blocks.empty()) << c.what;
        EXPECT_EQ(g.blocks[0], c.expected) << c.what;
    }
}

// The local services name a weaker engine they serve with in "fallback"; the window's note says so beside
// the result (and after "未识别到文字"), a failure's note stays the failure's.
TEST(ServiceNotes, AWeakerEngineIsSaidBesideTheResult) {
    const std::string because = "Tesseract, as PP-OCR is unavailable (no models); scripts/models.sh prepares them";
    const std::string weaker = "本地 OCR 以较弱的引擎运行：" + because;
    const std::string said = R"(, "fallback": "Tesseract, as PP-OCR is unavailable (no models); )"
                             R"(scripts/models.sh prepares them"})";
    const auto read = [](const std::string& answer) {
        Recognition r;
        r.answer = Text(answer);
        OcrWords words = ParseOcrAnswer(r.answer);
        r.lines = std::move(words.lines);
        return ServiceResult<Recognition>(std::move(r));
    };
    const struct {
        const char* what;
        ServiceResult<Recognition> result;
        std::string note;
    } cases[] = {
        {"lines, PP-OCR", read(R"({"words_result": [{"words": "a"}]})"), ""},
        {"lines, Tesseract", read(R"({"words_result": [{"words": "a"}])" + said), weaker},
        {"no text, PP-OCR", read(R"({"words_result": []})"), "未识别到文字"},
        {"no text, Tesseract", read(R"({"words_result": [])" + said), "未识别到文字；" + weaker},
        {"a fallback that is not text", read(R"({"words_result": [{"words": "a"}], "fallback": 1})"), ""},
        {"not JSON", read(R"({"words_result": [{"words": "a"}], "fallback": "x)"), ""},
        {"a failure",
         ServiceResult<Recognition>(ServiceFailure{ServiceStep::Recognition, "http://127.0.0.1:1"_t,
                                                   ServiceFailure::RequestFailed, RequestOutcome{}, Text()}),
         ""},
    };
    for (const auto& c : cases) {
        const std::string note = RecognitionNote(c.result);
        if (c.result.ok())
            EXPECT_EQ(note, c.note) << c.what;
        else
            EXPECT_EQ(note.rfind("识别失败：", 0), 0u) << c.what << ": " << note;
    }

    Translation t;
    t.segments = {"Hello"_t};
    t.answer = Text(R"({"from":"zh","to":"en","trans_result":[{"src":"x","dst":"Hello"}]})");
    EXPECT_EQ(TranslationNote(t), "");
    t.answer = Text(R"({"from":"zh","to":"en","trans_result":[{"src":"x","dst":"Hello"}],"fallback":"the table"})");
    EXPECT_EQ(TranslationNote(t), "本地翻译以较弱的引擎运行：the table");
}

TEST(ParseTranslation, ReadsTheSegments) {
    const Text answer =
        R"({"from":"en","to":"zh","trans_result":[{"src":"Hello.","dst":"\u4f60\u597d"},{"src":"x","dst":" "},)"
        R"({"src":"b","dst":"How are you?"}]})";
    EXPECT_EQ(ParseTranslation(answer), (std::vector<Text>{R"(\u4f60\u597d)", "How are you?"}));
    EXPECT_TRUE(ParseTranslation(R"({"error_code":"54001","error_msg":"Invalid Sign"})").empty());
    EXPECT_TRUE(ParseTranslation("").empty());
}

TEST(FormatTranslatedSegment, PerDirection) {
    struct Case {
        TranslateDirection dir;
        const char* segment;
        const char* expected;  // UTF-8
    } cases[] = {
        {ZhToEn, "Hello. World", "Hello.\r\nWorld"},
        {ZhToEn, "Hello.World", "Hello.World"},  // as an address would be written
        {ZhToEn, "Hello.", "Hello.\r\n"},
        {ZhToEn, R"(say \"hi\")", "say \"hi\""},
        // zh->en decodes the escapes before the backslashes go, so no character is left as letters.
        {ZhToEn, R"(\u4f60)", "你"},
        {ZhToEn, R"(it\u2019s \u5f20)", "it’s 张"},
        {ZhToEn, R"(a\/b \\ c)", "a/b  c"},
        {EnToZh, R"(\u4f60\u597d)", "你好"},
        {EnToZh, R"(\u4f60\u597d.)", "你好。\r\n"},
        {EnToZh, "a.b", "a.b"},
        {EnToZh, R"(\u8017\u65f6 2.4 \u79d2.)", "耗时 2.4 秒。\r\n"},
        {EnToZh, R"(\u4f60\u3002)", "你。"},  // an escaped full stop is not broken
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTranslatedSegment(c.dir, c.segment), Text(c.expected)) << c.segment;
    }
    // Segments are joined with nothing between them.
    EXPECT_EQ(FormatTranslatedSegment(ZhToEn, "Hello.") + FormatTranslatedSegment(ZhToEn, "How are you?"),
              Text("Hello.\r\nHow are you?"));
}

// A text's blocks and a table row's cells go to the translation engines as lines of their own, and the
// translated segments come back to the same places: CR LF between blocks, tabs between cells.
TEST(TranslationQuery, BlocksAndCellsKeepTheirPlaces) {
    struct Case {
        const char* text;  // UTF-8
        const char* query;
        std::vector<const char*> separators;
        std::vector<const char*> segments;  // as an engine answers, one a line of the query
        const char* shown;                  // zh->en
    } cases[] = {
        {"你好", "你好", {""}, {"Hello"}, "Hello"},
        {"标题\r\n正文。第二句\r\n名称\t数量\t单价\r\n苹果\t\t3.50",
         "标题\n正文。第二句\n名称\n数量\n单价\n苹果\n3.50",
         {"", "\r\n", "\r\n", "\t", "\t", "\r\n", "\t\t"},
         {"Title", "Text. The second sentence", "Name", "Quantity", "Price.", "Apple", "3.50"},
         "Title\r\nText.\r\nThe second sentence\r\nName\tQuantity\tPrice.\r\nApple\t\t3.50"},
        // The "。" break inside a block, blank lines and spaces around lines.
        {"第一句。\r\n    第二句\r\n\r\n  尾  ",
         "第一句。\n第二句\n尾",
         {"", "\r\n", "\r\n\r\n"},
         {"First.", "Second", "End"},
         "First.\r\nSecond\r\n\r\nEnd"},
        {"a\t\r\nb", "a\nb", {"", "\r\n"}, {"A", "B"}, "A\r\nB"},
        {"\r\n\r\n", "", {}, {}, ""},
    };
    for (const Case& c : cases) {
        const TranslationQuery q = SplitForTranslation(Text(c.text));
        EXPECT_EQ(q.query, Text(c.query)) << c.text;
        std::vector<Text> separators;
        for (const char* s : c.separators) separators.push_back(Text(s));
        EXPECT_EQ(q.separators, separators) << c.text;
        Translation t;
        t.direction = ZhToEn;
        for (const char* s : c.segments) t.segments.push_back(Text(s));
        t.separators = q.separators;
        Text shown;
        for (const Text& piece : ResultBoxPieces(t)) shown += piece;
        EXPECT_EQ(shown, Text(c.shown)) << c.text;
    }
    // An engine that answered another number of segments: one segment a line.
    Translation t;
    t.segments = {"One.", "Two"};
    t.separators = {""};
    EXPECT_EQ(ResultBoxPieces(t), (std::vector<Text>{"One.", "\r\nTwo"}));
}

// Lines break after a sentence's full stop, and only there: not inside numbers, versions, addresses or
// ellipses, not after abbreviations.
TEST(BreakAfterSentences, OnlyAfterASentencesFullStop) {
    struct Case {
        const char* text;  // UTF-8
        const char* stop;
        const char* expected;
    } cases[] = {
        {"It took 2.4 s. Done.", ".", "It took 2.4 s.\r\nDone.\r\n"},
        {"2.4 秒", ".", "2.4 秒"},
        {"Version v3.1.4 is out.", ".", "Version v3.1.4 is out.\r\n"},
        {"See example.org for more. Thanks", ".", "See example.org for more.\r\nThanks"},
        {"Mail me at a.b@example.org.", ".", "Mail me at a.b@example.org.\r\n"},
        {"Fruit, e.g. apples, i.e. food. Next", ".", "Fruit, e.g. apples, i.e. food.\r\nNext"},
        {"Mr. Smith and Dr. Who met. Then", ".", "Mr. Smith and Dr. Who met.\r\nThen"},
        {"Cats vs. dogs.", ".", "Cats vs. dogs.\r\n"},
        {"He said \"Hi.\" Then left.", ".", "He said \"Hi.\"\r\nThen left.\r\n"},
        {"Wait... what?", ".", "Wait...\r\nwhat?"},
        {"First.\r\nSecond.", ".", "First.\r\nSecond.\r\n"},  // no second break
        {"One.   Two", ".", "One.\r\nTwo"},                   // the spaces give way
        {"你好.世界", "。", "你好。\r\n世界"},                // Chinese after the stop
        {"他说（好.）然后", "。", "他说（好。）\r\n然后"},
        {"耗时 2.4 秒. 版本 v3.1.4.", "。", "耗时 2.4 秒。\r\n版本 v3.1.4。\r\n"},
        {"3.14", ".", "3.14"},
        {".", ".", ".\r\n"},
        {"", ".", ""},
        {"no stop here", ".", "no stop here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BreakAfterSentences(Text(c.text), Text(c.stop)), Text(c.expected)) << c.text;
    }
}

TEST(FormEncodeUtf8, EncodesAllButUnreserved) {
    EXPECT_EQ(FormEncodeUtf8("aZ09-._~"), Text("aZ09-._~"));
    EXPECT_EQ(FormEncodeUtf8("a b&c=d+e%f/"), Text("a%20b%26c%3Dd%2Be%25f%2F"));
    EXPECT_EQ(FormEncodeUtf8("你\r\n"_t), Text("%E4%BD%A0%0D%0A"));
    EXPECT_EQ(FormEncodeUtf8(""), Text(""));
}

TEST(ServiceConfig, EnvironmentOverridesTheCompiledInValues) {
    const char* names[] = {"QINGLAN_OCR_BASE",          "QINGLAN_IMAGE_HOST_BASE", "QINGLAN_TRANSLATE_BASE",
                           "QINGLAN_OCR_API_KEY",       "QINGLAN_OCR_SECRET_KEY",  "QINGLAN_TRANSLATE_APP_ID",
                           "QINGLAN_TRANSLATE_SIGN_KEY"};
    for (const char* n : names) ::unsetenv(n);
    ::setenv("QINGLAN_IMAGE_HOST_BASE", "", 1);  // empty counts as unset
    ServiceConfig c = ServiceConfigFromEnvironment();
    EXPECT_EQ(c.OcrServiceBase, Text("http://127.0.0.1:17650"));
    EXPECT_EQ(c.ImageHostBase, Text("http://127.0.0.1:17650"));
    EXPECT_EQ(c.TranslateServiceBase, Text("http://127.0.0.1:17650"));
    EXPECT_EQ(c.OcrApiKey, Text("Qd7nWk2LrPz9XbTc4HsVf6Jm"));
    EXPECT_EQ(c.OcrSecretKey, Text("h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E"));
    EXPECT_EQ(c.TranslateAppId, Text("30457182964015326"));
    EXPECT_EQ(c.TranslateSignKey, Text("Tz4Rb_9WqKm2NsYd7LcX"));

    for (const char* n : names) ::setenv(n, (std::string("v-") + n).c_str(), 1);
    c = ServiceConfigFromEnvironment();
    const Text got[] = {c.OcrServiceBase, c.ImageHostBase,  c.TranslateServiceBase, c.OcrApiKey,
                        c.OcrSecretKey,   c.TranslateAppId, c.TranslateSignKey};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(got[i], Text(std::string("v-") + names[i]));
    SetServiceConfig(c);
    EXPECT_EQ(CurrentServiceConfig().OcrServiceBase, Text("v-QINGLAN_OCR_BASE"));
    EXPECT_EQ(CurrentServiceConfig().TranslateSignKey, Text("v-QINGLAN_TRANSLATE_SIGN_KEY"));
    for (const char* n : names) ::unsetenv(n);
    SetServiceConfig(ServiceConfigFromEnvironment());

    // The phase limit: whole seconds from 1 to 3600, anything else keeps the routines' own.
    struct Case {
        const char* value;
        int seconds;
    } limits[] = {{"5", 5}, {"3600", 3600}, {"0", 0}, {"3601", 0}, {"-2", 0}, {"5s", 0}, {"", 0}};
    for (const Case& l : limits) {
        ::setenv("QINGLAN_TIMEOUT_SECONDS", l.value, 1);
        EXPECT_EQ(ServiceConfigFromEnvironment().RequestTimeoutSeconds, l.seconds) << l.value;
    }
    ::unsetenv("QINGLAN_TIMEOUT_SECONDS");
    EXPECT_EQ(ServiceConfigFromEnvironment().RequestTimeoutSeconds, 0);
}
