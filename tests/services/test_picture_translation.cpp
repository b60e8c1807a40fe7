// A recognised picture translated block by block: its areas (a paragraph whole, a table row cell by cell),
// the one request that holds them, and the pairing of the answer with them, for both engines, against
// loopback servers of the test's own that translate what they are sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/picture_translation.h"
#include "services/recognition.h"
#include "services/translation.h"
#include "test_support.h"
#include "tests/support/recorder.h"
#include "web/json.h"

using namespace ql;

namespace {

Text Utf8Text(const char* utf8) { return Text(utf8); }

// A settings page: a title, a wrapped paragraph, a table row with an empty middle cell, a number, and a
// line the service gave no box.
Recognition Page() {
    Recognition r;
    r.lines = {
        {Utf8Text("系统设置"), LineBox{10, 10, 80, 20}},
        {Utf8Text("请选择您的语言"), LineBox{10, 40, 140, 20}},
        {Utf8Text("和主题"), LineBox{10, 62, 60, 20}},
        {Utf8Text("名称"), LineBox{10, 100, 40, 20}},
        {Utf8Text("数量"), LineBox{210, 100, 40, 20}},
        {Utf8Text("2024"), LineBox{10, 130, 40, 20}},
        {Utf8Text("帮助"), std::nullopt},
    };
    r.blocks = {
        {TextBlock::Paragraph, {0}, {}},
        {TextBlock::Paragraph, {1, 2}, {}},
        {TextBlock::TableRow, {3, 4}, {{3}, {}, {4}}},
        {TextBlock::Paragraph, {5}, {}},
        {TextBlock::Paragraph, {6}, {}},
    };
    return r;
}

TEST(PictureAreas, AParagraphWholeATableRowCellByCell) {
    const Recognition r = Page();
    const std::vector<PictureArea> areas = PictureAreas(r);
    ASSERT_EQ(areas.size(), 6u);
    EXPECT_EQ(areas[0].source, Utf8Text("系统设置"));
    EXPECT_EQ(areas[1].source, Utf8Text("请选择您的语言和主题"));
    EXPECT_EQ(areas[1].lines, (std::vector<LineBox>{{10, 40, 140, 20}, {10, 62, 60, 20}}));
    EXPECT_EQ(areas[2].source, Utf8Text("名称"));
    EXPECT_EQ(areas[3].source, Utf8Text("数量"));
    EXPECT_EQ(areas[3].lines, (std::vector<LineBox>{{210, 100, 40, 20}}));
    EXPECT_EQ(areas[4].source, Text("2024"));
    EXPECT_TRUE(areas[5].lines.empty());  // translated with the others, drawn nowhere
    // One query line per area, the table row's cells between tabs as the result box has them.
    EXPECT_EQ(PictureTranslationSource(r),
              Utf8Text("系统设置\r\n请选择您的语言和主题\r\n名称\t\t数量\r\n2024\r\n帮助"));
    EXPECT_EQ(SplitByText(SplitForTranslation(PictureTranslationSource(r)).query, "\n").size(), areas.size());

    // Without the service's blocks, a line is an area.
    Recognition lines = r;
    lines.blocks.clear();
    EXPECT_EQ(PictureAreas(lines).size(), r.lines.size());
}

// The translation service's query as the server reads it: the lines of q.
std::vector<std::string> QueryLines(const std::string& body) {
    const size_t q = body.find("q=");
    std::string value = body.substr(q + 2, body.find('&', q) - q - 2), decoded;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += value[i] == '+' ? ' ' : value[i];
        }
    }
    std::vector<std::string> lines(1);
    for (char c : decoded) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(c);
    }
    return lines;
}

// A translation service that answers each line of the query with a translation of its own ("2024" as
// it is), as the protocol has it.
qltest::Reply TranslateLines(const qltest::RecordedRequest& r) {
    const std::vector<std::string> lines = QueryLines(r.body);
    JsonValue results = JsonValue::Array();
    for (size_t i = 0; i < lines.size(); ++i) {
        JsonValue item = JsonValue::Object();
        item.Add("src", JsonValue::String(lines[i]));
        item.Add("dst", JsonValue::String(lines[i] == "2024" ? "2024" : "Block " + std::to_string(i) + "."));
        results.Append(std::move(item));
    }
    JsonValue doc = JsonValue::Object();
    doc.Add("from", JsonValue::String("zh"));
    doc.Add("to", JsonValue::String("en"));
    doc.Add("trans_result", std::move(results));
    qltest::Reply reply;
    reply.bytes = qltest::HttpResponse(200, "OK", {"Content-Type: application/json"}, WriteJson(doc));
    return reply;
}

TEST(TranslatePicture, EachAreaGetsItsOwnTranslation) {
    qltest::RecordingServer server(TranslateLines);
    ServiceConfig config = qltest::ServicesAt(server.Base());
    config.RequestTimeoutSeconds = 5;
    const ServiceResult<PictureTranslation> result = TranslatePicture(config, Page());
    ASSERT_TRUE(result.ok()) << DescribeFailure(result.failure());
    const PictureTranslation& t = result.value();
    EXPECT_EQ(t.direction, ZhToEn);           // from the text, as the one-step translation chooses
    ASSERT_EQ(server.Requests().size(), 1u);  // one request for every block
    EXPECT_NE(server.Requests()[0].body.find("&from=zh&to=en&"), std::string::npos);
    ASSERT_EQ(t.translations.size(), 6u);
    const std::optional<Text> expected[] = {Text("Block 0."), Text("Block 1."), Text("Block 2."),
                                            Text("Block 3."), std::nullopt,     Text("Block 5.")};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(t.translations[i], expected[i]) << i;
    // The text as the result box shows a translation: a block a line, the table row's cells between tabs.
    EXPECT_EQ(t.text, Text("Block 0.\r\nBlock 1.\r\nBlock 2.\t\tBlock 3.\r\n2024\r\nBlock 5."));

    // A direction given is kept.
    const ServiceResult<PictureTranslation> given = TranslatePicture(config, Page(), EnToZh);
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given.value().direction, EnToZh);
    EXPECT_NE(server.Last().body.find("&from=en&to=zh&"), std::string::npos);
}

TEST(TranslatePicture, NothingToTranslateAndFailures) {
    // No text: no request.
    qltest::RecordingServer server(TranslateLines);
    const ServiceResult<PictureTranslation> empty = TranslatePicture(qltest::ServicesAt(server.Base()), Recognition{});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().areas.empty());
    EXPECT_TRUE(server.Requests().empty());

    // The service cannot be reached: its failure, named as every translation's.
    ServiceConfig closed = qltest::ServicesAt("http://127.0.0.1:" + std::to_string(qltest::RefusedPort()));
    const ServiceResult<PictureTranslation> refused = TranslatePicture(closed, Page());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().step, ServiceStep::Translation);
    EXPECT_NE(DescribeFailure(refused.failure()).find("cannot reach it"), std::string::npos);
}

// A chat-completions server whose model answers with the given lines.
std::string Completion(const std::string& content) {
    JsonValue message = JsonValue::Object();
    message.Add("role", JsonValue::String("assistant"));
    message.Add("content", JsonValue::String(content));
    JsonValue choice = JsonValue::Object();
    choice.Add("index", JsonValue::Number(0));
    choice.Add("message", std::move(message));
    JsonValue choices = JsonValue::Array();
    choices.Append(std::move(choice));
    JsonValue doc = JsonValue::Object();
    doc.Add("object", JsonValue::String("chat.completion"));
    doc.Add("choices", std::move(choices));
    return WriteJson(doc);
}

ServiceConfig ChatAt(const qltest::RecordingServer& server) {
    ServiceConfig c = qltest::ServicesAt(server.Base());
    c.TranslateEngine = "chat";
    c.ChatBase = Text(server.Base() + "/v1");
    c.ChatModel = "qwen2.5:7b-instruct";
    c.RequestTimeoutSeconds = 5;
    return c;
}

TEST(TranslatePicture, ByAChatModelLineForLine) {
    qltest::RecordingServer server(qltest::AnswerAlways(
        Completion("System settings\nChoose your language and theme\nName\nQuantity\n2024\nHelp")));
    const ServiceResult<PictureTranslation> result = TranslatePicture(ChatAt(server), Page());
    ASSERT_TRUE(result.ok()) << DescribeFailure(result.failure());
    const PictureTranslation& t = result.value();
    ASSERT_EQ(server.Requests().size(), 1u);
    // The model is sent one line per area.
    const std::optional<JsonValue> request = ParseJson(server.Last().body);
    ASSERT_TRUE(request);
    const std::optional<std::string> user = request->Find("messages")->items()[1].StringMember("content");
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, "系统设置\n请选择您的语言和主题\n名称\n数量\n2024\n帮助");
    ASSERT_EQ(t.translations.size(), 6u);
    EXPECT_EQ(t.translations[1], Text("Choose your language and theme"));
    EXPECT_EQ(t.translations[3], Text("Quantity"));
    EXPECT_FALSE(t.translations[4]);

    // A model that merged the lines: nothing can be put anywhere, and the failure says why.
    qltest::RecordingServer merged(qltest::AnswerAlways(Completion("System settings. Choose your language.")));
    const ServiceResult<PictureTranslation> unpaired = TranslatePicture(ChatAt(merged), Page());
    ASSERT_FALSE(unpaired.ok());
    const std::string line = DescribeFailure(unpaired.failure());
    EXPECT_NE(line.find(merged.Base() + "/v1/chat/completions"), std::string::npos) << line;
    EXPECT_NE(line.find("the answer has 1 line for 6 blocks"), std::string::npos) << line;
}

}  // namespace
