// The JSON reader and writer: what documents it takes and refuses, what strings come to, and that a
// value written out reads back as itself.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "web/json.h"

using ql::JsonValue;

namespace {

std::string Reread(const std::string& document) {
    const std::optional<JsonValue> v = ql::ParseJson(document);
    return v ? ql::WriteJson(*v) : "<refused>";
}

}  // namespace

TEST(Json, DocumentsReadAndWrittenCompactly) {
    const struct {
        const char* document;
        const char* written;
    } cases[] = {
        {"null", "null"},
        {" \t\r\n true \n", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-0.5e+10", "-0.5e+10"},  // numbers as written
        {"1E-2", "1E-2"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {R"("")", R"("")"},
        {R"([1, [2, []], {}])", R"([1,[2,[]],{}])"},
        {R"({"a" : {"b": [true, null]}, "c": "d"})", R"({"a":{"b":[true,null]},"c":"d"})"},
        // Names repeat as they came; Find gives the first.
        {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
        // Escapes decoded, and written back the short way; "/" needs none.
        {R"("\"\\\/\b\f\n\r\t\u0001\u00e9")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\xC3\xA9\""},
        // UTF-8 raw and escaped alike; a surrogate pair is one character.
        {R"("\u4f60好\ud83d\ude00")", "\"\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x98\x80\""},
        // A surrogate without its pair, and bytes that are not UTF-8, become U+FFFD.
        {R"("\ud83d.\ude00\ud83d\u0041")",
         "\"\xEF\xBF\xBD.\xEF\xBF\xBD\xEF\xBF\xBD"
         "A\""},
        {"\"\xFF\xC3(\xE4\xBD\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\"\xC0\xAF\xED\xA0\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        // Refused: more than one value, trailing commas, bad literals and numbers, raw control
        // characters and unknown escapes in strings, names that are not strings, open ends.
        {"", "<refused>"},
        {"1 2", "<refused>"},
        {"[1,]", "<refused>"},
        {R"({"a":1,})", "<refused>"},
        {"tru", "<refused>"},
        {"nul", "<refused>"},
        {"True", "<refused>"},
        {"01", "<refused>"},
        {"-", "<refused>"},
        {"1.", "<refused>"},
        {".5", "<refused>"},
        {"1e", "<refused>"},
        {"+1", "<refused>"},
        {"1-2", "<refused>"},
        {"NaN", "<refused>"},
        {"\"a\nb\"", "<refused>"},
        {R"("\x41")", "<refused>"},
        {R"("\u12")", "<refused>"},
        {R"("\ud83d\u12")", "<refused>"},
        {R"({a:1})", "<refused>"},
        {R"({"a" 1})", "<refused>"},
        {R"(["a")", "<refused>"},
        {R"("abc)", "<refused>"},
        {"{", "<refused>"},
        {"\xEF\xBB\xBF{}", "<refused>"},  // no byte-order mark
    };
    for (const auto& c : cases) EXPECT_EQ(Reread(c.document), c.written) << c.document;
}

TEST(Json, NestingIsBounded) {
    const std::string deepest = std::string(ql::kMaxJsonDepth, '[') + std::string(ql::kMaxJsonDepth, ']');
    EXPECT_TRUE(ql::ParseJson(deepest));
    EXPECT_FALSE(ql::ParseJson("[" + deepest + "]"));
    std::string objects;
    for (int i = 0; i <= ql::kMaxJsonDepth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(ql::kMaxJsonDepth + 1, '}');
    EXPECT_FALSE(ql::ParseJson(objects));
    // Far deeper than any stack would take, refused all the same.
    EXPECT_FALSE(ql::ParseJson(std::string(1000000, '[')));
}

TEST(Json, MembersItemsAndNumbers) {
    const std::optional<JsonValue> v =
        ql::ParseJson(R"({"choices":[{"message":{"content":"hi"}}],"n":-2.5e2,"k":1,"k":"second"})");
    ASSERT_TRUE(v);
    const JsonValue* message = v->Find("choices")->At(0)->Find("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->StringMember("content"), "hi");
    EXPECT_EQ(v->Find("n")->number(), -250.0);
    EXPECT_EQ(v->Find("k")->numberText(), "1");
    EXPECT_EQ(v->StringMember("k"), std::nullopt);  // the first "k" is no string
    EXPECT_EQ(v->Find("choices")->At(1), nullptr);
    EXPECT_EQ(v->Find("n")->Find("x"), nullptr);
    EXPECT_EQ(v->Find("choices")->Find("message"), nullptr);
    EXPECT_EQ(ql::ParseJson("1e999")->number(), HUGE_VAL);
}

TEST(Json, BuiltValuesWrittenOut) {
    JsonValue body = JsonValue::Object();
    body.Add("model", JsonValue::String("m \"1\""));
    JsonValue list = JsonValue::Array();
    list.Append(JsonValue::String("line 1\nline 2\t\x01"));
    body.Add("list", std::move(list));
    body.Add("temperature", JsonValue::Number(0));
    body.Add("top_p", JsonValue::Number(0.25));
    body.Add("inf", JsonValue::Number(HUGE_VAL));
    body.Add("stream", JsonValue::Boolean(false));
    const std::string written = ql::WriteJson(body);
    EXPECT_EQ(written, R"({"model":"m \"1\"","list":["line 1\nline 2\t\u0001"],"temperature":0,"top_p":0.25,)"
                       R"("inf":null,"stream":false})");
    EXPECT_EQ(ql::ParseJson(written), std::optional(body));
}

TEST(Json, EscapedForAsciiOnlyOrRaw) {
    const std::string text = "a\"\\/\x7F\xE4\xBD\xA0\xF0\x9F\x98\x80\xFF";
    EXPECT_EQ(ql::JsonEscaped(text, true), "a\\\"\\\\/\x7F\\u4f60\\ud83d\\ude00\\ufffd");
    EXPECT_EQ(ql::JsonEscaped(text, false), "a\\\"\\\\/\x7F\xE4\xBD\xA0\xF0\x9F\x98\x80\xEF\xBF\xBD");
}
