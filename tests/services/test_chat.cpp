// The chat-model translation engine against a loopback server of the test's own that checks each request
// as a chat-completions server would read it and answers as such servers do: the request on the wire, how
// a reply's lines become segments, and what each failure says.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/chat_translation.h"
#include "services/config.h"
#include "services/main_controls.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "test_support.h"
#include "tests/support/recorder.h"
#include "web/json.h"

using namespace ql;

namespace {

// An answer of the protocol whose message content is `content` (a JSON string value as written).
std::string Completion(const std::string& contentJson, const std::string& finish = "stop") {
    // The content is spliced in unquoted, so callers pass a JSON value as written: a quoted
    // string, or null as in the "content null" case. `finish` lands inside quotes as
    // finish_reason; the id, created time and usage counts are fixed filler.
    return R"({"id":"chatcmpl-7","object":"chat.completion","created":1700000000,"model":"m",)"
           R"("choices":[{"index":0,"message":{"role":"assistant","content":)" +
           contentJson + R"(},"finish_reason":")" + finish +
           R"("}],"usage":{"prompt_tokens":30,"completion_tokens":5,"total_tokens":35}})";
}

// The whole HTTP response, status line and headers included, is prebuilt as bytes. Passing {} for
// headers sends a body with no Content-Type, as the proxy-page case does.
qltest::Reply Answer(int code, const char* reason, const std::string& body,
                     const std::vector<std::string>& headers = {"Content-Type: application/json"}) {
    qltest::Reply reply;
    reply.bytes = qltest::HttpResponse(code, reason, headers, body);
    return reply;
}

// A reply that leaves the connection open without answering; with the one-second limit from
// Config() this drives the timeout case.
qltest::Reply NeverAnswers() {
    qltest::Reply reply;
    reply.hang = true;
    return reply;
}

// The parts of a request that a chat-completions server reads, or why it would refuse it.
struct ReadRequest {
    // When non-empty, the reason for the first check that failed; the model and message fields are
    // then left unset.
    std::string refusal;  // empty when the request is one
    std::string model, system, user;
};

ReadRequest Read(const qltest::RecordedRequest& r) {
    ReadRequest out;
    // Each check returns through this so that the refusal comes back at once with whatever was
    // read so far.
    auto refuse = [&](const std::string& why) {
        out.refusal = why;
        return out;
    };
    if (r.requestLine != "POST /v1/chat/completions HTTP/1.1") return refuse("request line " + r.requestLine);
    if (r.Header("Content-Type") != "application/json") return refuse("content type " + r.Header("Content-Type"));
    const std::optional<JsonValue> body = ParseJson(r.body);
    if (!body) return refuse("body is not JSON: " + r.body);
    const JsonValue* messages = body->Find("messages");
    if (!messages || messages->items().size() != 2) return refuse("not two messages");
    const JsonValue &system = messages->items()[0], &user = messages->items()[1];
    if (system.StringMember("role") != "system" || user.StringMember("role") != "user") return refuse("roles");
    const JsonValue* temperature = body->Find("temperature");
    const JsonValue* stream = body->Find("stream");
    // A missing temperature, a string "0" or any nonzero number is refused; only the JSON number
    // zero passes.
    if (!temperature || temperature->kind() != JsonValue::Kind::Number || temperature->number() != 0)
        return refuse("temperature");
    // The flag must be present and false; a streamed answer would not fit the single JSON body
    // that Completion() builds.
    if (!stream || stream->kind() != JsonValue::Kind::Bool || stream->boolean()) return refuse("stream");
    out.model = body->StringMember("model").value_or("<none>");
    out.system = system.StringMember("content").value_or("<none>");
    out.user = user.StringMember("content").value_or("<none>");
    return out;
}

// A chat server: records each request, refuses one that is not a well-formed chat request with 400 (so
// that a fault of the request shows as a failure), and answers the others with `reply`.
class ChatServer {
public:
    // The reply is captured by value and served to every well-formed request. A malformed one gets
    // a 400 whose error message begins "test server: ", so a request fault shows up in the
    // engine's failure text, not as a wrong translation.
    explicit ChatServer(qltest::Reply reply)
        : server_([reply](const qltest::RecordedRequest& r) {
              const ReadRequest read = Read(r);
              if (!read.refusal.empty())
                  return Answer(400, "Bad Request", R"({"error":{"message":"test server: )" + read.refusal + "\"}}");
              return reply;
          }) {}

    // The engine pointed at this server's /v1, with a short phase limit.
    ServiceConfig Config(const std::string& key = "") const {
        // Starting from ServicesAt(Base()) points every other service address at this server too.
        // The default empty key is what the no-Authorization test relies on.
        ServiceConfig c = qltest::ServicesAt(Base());
        c.TranslateEngine = "chat";
        c.ChatBase = Text(Base() + "/v1");
        c.ChatModel = "qwen2.5:7b-instruct";
        c.ChatKey = Text(key);
        c.RequestTimeoutSeconds = 1;  // a server that never answers is given up on within seconds
        return c;
    }
    std::string Base() const { return server_.Base(); }
    // The full address the engine is expected to post to; the failure tests compare both
    // ServiceFailure::address and the description prefix with it.
    std::string Address() const { return Base() + "/v1/chat/completions"; }
    std::vector<qltest::RecordedRequest> Requests() const { return server_.Requests(); }

private:
    qltest::RecordingServer server_;
};

// Exercises the reply-to-segments step alone, with no server. The source text is passed only so
// its line count can be paired against the reply's.
std::vector<Text> Segments(const std::string& reply, const char* sourceUtf8) {
    return ChatReplySegments(reply, Text(sourceUtf8));
}

}  // namespace

TEST(ChatEngine, TranslatesWithOneWellFormedRequest) {
    ChatServer server(Answer(200, "OK", Completion(R"("It is fine today.\nLet's go to the park")")));
    const ServiceResult<Translation> t =
        Translate(server.Config("sk-local-123"), ZhToEn, "今天天气很好。\r\n我们去公园"_t);
    ASSERT_TRUE(t.ok()) << DescribeFailure(t.failure());
    // One segment per line, formatted as the translation service's are, each in its line's place.
    EXPECT_EQ(t.value().segments, (std::vector<Text>{"It is fine today.", "Let's go to the park"}));
    // Each segment after the first carries its source line's CR LF in front, so the pieces
    // concatenate to "It is fine today.\r\nLet's go to the park".
    EXPECT_EQ(ResultBoxPieces(t.value()), (std::vector<Text>{"It is fine today.", "\r\nLet's go to the park"}));
    // The translation keeps the server's raw body, so the protocol's object name can be found in
    // it.
    EXPECT_NE(SearchText(t.value().answer, "\"chat.completion\""), -1);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReadRequest read = Read(requests[0]);
    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.model, "qwen2.5:7b-instruct");
    EXPECT_EQ(read.user, "今天天气很好。\n我们去公园");
    for (const char* asked : {"from Chinese into English", "translation only", "line for line", "as many lines"})
        EXPECT_NE(read.system.find(asked), std::string::npos) << asked;
    EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-local-123");
    // Exactly one Authorization header, not merely one whose first value is right.
    EXPECT_EQ(requests[0].Count("Authorization"), 1);
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST(ChatEngine, EnglishToChineseAndNoKeyNoAuthorization) {
    // Servers write non-ASCII raw or as \u escapes; both are the same characters.
    for (const char* content : {R"("你好。\n再见")", R"("\u4f60\u597d\u3002\n\u518d\u89c1")"}) {
        ChatServer server(Answer(200, "OK", Completion(content)));
        // Config() with no key: the loop below expects no Authorization header to be sent at all.
        const ServiceResult<Translation> t = Translate(server.Config(), EnToZh, "Hello.\nGoodbye");
        ASSERT_TRUE(t.ok()) << DescribeFailure(t.failure());
        EXPECT_EQ(ResultBoxPieces(t.value()), (std::vector<Text>{"你好。"_t, "\r\n再见"_t}));
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(Read(requests[0]).system.find("from English into Simplified Chinese"), std::string::npos);
        EXPECT_EQ(requests[0].Count("Authorization"), 0);
    }
}

TEST(ChatEngine, ReplyLinesBecomeSegmentsWithoutMisaligning) {
    // Each case gives a raw reply, the source it answers, and the expected segments in the
    // service's escaped form. For example, in "more lines" the reply "One\nTwo" against the
    // one-line source "一二" gives one segment, "One\\r\\nTwo", with the reply's break kept as an
    // escaped CR LF.
    const struct {
        const char* what;
        std::string reply;
        const char* source;
        std::vector<Text> segments;
    } cases[] = {
        {"line for line", "One\nTwo\nThree", "一\n二\n三", {"One", "Two", "Three"}},
        // Blank lines and the spaces around lines count on neither side.
        {"blank lines", "\n  One \r\n\n\tTwo\n\n", "一\r\n\r\n　二　\n", {"One", "Two"}},
        // A different number of lines: kept whole, as one segment, so that it is paired with no line of
        // a source of several, and with the one line of a source of one.
        {"fewer lines", "One two", "一\n二", {"One two"}},
        {"more lines", "One\nTwo", "一二", {"One\\r\\nTwo"}},
        // A reasoning model's thoughts go; so do they where the template opened the block.
        {"thoughts", "<think>\nThe user wants...\n</think>\n\nOne\nTwo", "一\n二", {"One", "Two"}},
        {"thoughts opened by the template", "The user wants...\n</think>\nOne", "一", {"One"}},
        {"only thoughts", "<think>\nThe user wants", "一", {}},
        {"nothing", " \n\t\n", "一", {}},
        {"a later think tag is text", "Use <think> and </think>", "一", {"Use <think> and </think>"}},
        // Control characters are no part of a translation: spaces in their place, tabs kept.
        {"controls", "One\x1B[2J\ftwo\x7F\tthree\xC2\x9B", "一", {"One [2J two \\tthree"}},
        // Written as the service writes its segments: quotes and backslashes escaped, the rest as \u.
        {"escaped", "\"C:\\dir\" 你好 \xF0\x9F\x98\x80", "一", {"\\\"C:\\\\dir\\\" \\u4f60\\u597d \\ud83d\\ude00"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Segments(c.reply, c.source), c.segments) << c.what;
}

TEST(ChatEngine, WhatTheServerAnswersDecides) {
    const struct {
        const char* what;
        qltest::Reply reply;
        ServiceFailure::Kind kind;
        RequestFailure failure;
        int status;
        std::string says;  // after "translation service at <address>: "
    } cases[] = {
        {"wrong key (OpenAI, llama.cpp)",
         Answer(401, "Unauthorized",
                R"({"error":{"message":"Invalid API Key","type":"authentication_error","code":401}})"),
         ServiceFailure::RequestFailed, RequestFailure::None, 401, "answered HTTP 401 Unauthorized: Invalid API Key"},
        {"unknown model (vLLM)",
         Answer(404, "Not Found",
                R"({"object":"error","message":"The model `x` does not exist.","type":"NotFoundError","code":404})"),
         ServiceFailure::RequestFailed, RequestFailure::None, 404,
         "answered HTTP 404 Not Found: The model `x` does not exist."},
        {"wrong base (Ollama)", Answer(404, "Not Found", "404 page not found", {"Content-Type: text/plain"}),
         ServiceFailure::RequestFailed, RequestFailure::None, 404, "answered HTTP 404 Not Found: 404 page not found"},
        {"server error, its words on two lines",
         Answer(500, "Internal Server Error", R"({"error":"model failed\nto load"})"), ServiceFailure::RequestFailed,
         RequestFailure::None, 500, "answered HTTP 500 Internal Server Error: model failed to load"},
        {"a proxy's page", Answer(502, "Bad Gateway", "<html><body>bad gateway</body></html>", {}),
         ServiceFailure::RequestFailed, RequestFailure::None, 502, "answered HTTP 502 Bad Gateway"},
        {"malformed JSON", Answer(200, "OK", R"({"choices":[{"message":{"content":"Hi"}})"),
         ServiceFailure::UnusableAnswer, RequestFailure::None, 200,
         R"(the answer is not JSON: {"choices":[{"message":{"content":"Hi"}})"},
        {"empty body", Answer(200, "OK", ""), ServiceFailure::UnusableAnswer, RequestFailure::None, 200,
         "answered with an empty body"},
        {"no choices", Answer(200, "OK", R"({"choices":[]})"), ServiceFailure::UnusableAnswer, RequestFailure::None,
         200, R"(the answer has no choices[0].message.content: {"choices":[]})"},
        {"content null", Answer(200, "OK", Completion("null")), ServiceFailure::UnusableAnswer, RequestFailure::None,
         200, "the answer has no choices[0].message.content"},
        {"empty content", Answer(200, "OK", Completion(R"("")", "length")), ServiceFailure::UnusableAnswer,
         RequestFailure::None, 200, "the model answered with no text (finish_reason length)"},
        {"thoughts only", Answer(200, "OK", Completion(R"("<think>Let me see")", "length")),
         ServiceFailure::UnusableAnswer, RequestFailure::None, 200,
         "the model's answer holds nothing after its reasoning (<think>) (finish_reason length)"},
        {"an error under 200", Answer(200, "OK", R"({"error":{"message":"context too long"}})"),
         ServiceFailure::UnusableAnswer, RequestFailure::None, 200, "refused it: context too long"},
        {"never answers", NeverAnswers(), ServiceFailure::RequestFailed, RequestFailure::TimedOut, 0,
         "timed out: no answer within 1 s"},
        {"larger than the cap", Answer(200, "OK", std::string(kMaxAnswerBytes + 1, ' ')), ServiceFailure::RequestFailed,
         RequestFailure::TooLarge, 200, "the answer is larger than 16 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server per case, so the request count checked at the end of the loop covers that
        // case alone.
        ChatServer server(c.reply);
        const ServiceResult<Translation> t = Translate(server.Config("k"), ZhToEn, "你好"_t);
        ASSERT_FALSE(t.ok());
        const ServiceFailure& f = t.failure();
        EXPECT_EQ(f.step, ServiceStep::Translation);
        EXPECT_EQ(f.address, Text(server.Address()));
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.outcome.failure, c.failure);
        // Only failures with an HTTP answer have a status to compare; the timeout case expects 0
        // and is not checked here.
        if (c.failure == RequestFailure::None) {
            EXPECT_EQ(f.outcome.httpStatus, c.status);
        }
        const std::string line = DescribeFailure(f);
        // rfind(prefix, 0) == 0 is a prefix test, so the description may go on after `says`:
        // "content null" is matched without the body that "no choices" shows.
        EXPECT_EQ(line.rfind("translation service at " + server.Address() + ": " + c.says, 0), 0u) << line;
        // The description stays on one line even when the server's words do not: the 500 case's
        // "model failed\nto load" comes out as "model failed to load".
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(server.Requests().size(), 1u);  // nothing is sent twice
    }
}

TEST(ChatEngine, UnreachableServer) {
    ServiceConfig c = qltest::ServicesAt("http://127.0.0.1:1");
    c.TranslateEngine = "chat";
    // Nothing listens on ClosedPort(), and the failure's address is this base with
    // "/chat/completions" appended.
    c.ChatBase = Text("http://127.0.0.1:" + std::to_string(qltest::ClosedPort()) + "/v1");
    c.ChatModel = "m";
    const ServiceResult<Translation> t = Translate(c, ZhToEn, "你好"_t);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.failure().outcome.failure, RequestFailure::Unreachable);
    // Only the text up to "cannot reach it (" is compared.
    EXPECT_EQ(DescribeFailure(t.failure())
                  .rfind("translation service at " + c.ChatBase.str() +
                             "/chat/completions: "
                             "cannot reach it (",
                         0),
              0u)
        << DescribeFailure(t.failure());
}

TEST(ChatEngine, ChoiceOfEngineAndAddress) {
    const struct {
        const char* engine;
        TranslationEngine chosen;
    } engines[] = {{"", TranslationEngine::Service},       {"service", TranslationEngine::Service},
                   {" Chat ", TranslationEngine::Chat},    {"CHAT", TranslationEngine::Chat},
                   {"openai", TranslationEngine::Unknown}, {"chat2", TranslationEngine::Unknown}};
    // Engine names are trimmed and compared without case; an empty name means the service engine,
    // and any other unlisted name is Unknown.
    for (const auto& e : engines) {
        ServiceConfig c;
        c.TranslateEngine = e.engine;
        EXPECT_EQ(TranslateEngineOf(c), e.chosen) << e.engine;
    }
    const struct {
        const char* base;
        const char* address;
    } bases[] = {
        {"http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/chat/completions"},
        {" https://api.example.com/v1// ", "https://api.example.com/v1/chat/completions"},
        {"http://h/v1/chat/completions", "http://h/v1/chat/completions"},
        {"", ""},
        {"/", ""},
    };
    // Surrounding spaces and trailing slashes are removed before "/chat/completions" is appended,
    // and a base already ending in it is kept as is. An empty base, or one that is only "/", gives
    // no address.
    for (const auto& b : bases) {
        ServiceConfig c;
        c.TranslateEngine = "chat";
        c.ChatBase = b.base;
        EXPECT_EQ(ChatCompletionsAddress(c), Text(b.address)) << b.base;
        // With the chat engine chosen, the general translation address is the chat-completions
        // one.
        EXPECT_EQ(TranslationAddress(c), Text(b.address)) << b.base;
    }
}

// A configuration the request cannot be made with is said so, and nothing is sent.
TEST(ChatEngine, IncompleteConfigurationSendsNothing) {
    // The server would answer correctly, so any request that reached it would be counted in the
    // check after the loop.
    ChatServer server(Answer(200, "OK", Completion(R"("Hello")")));
    const struct {
        const char* what;
        std::function<void(ServiceConfig&)> change;
        std::string says;
    } cases[] = {
        {"no base", [](ServiceConfig& c) { c.ChatBase = ""; },
         "translation service: the request cannot be made (no chat server: set QINGLAN_CHAT_BASE"},
        {"no model", [](ServiceConfig& c) { c.ChatModel = " "; },
         "translation service at " + server.Address() +
             ": the request cannot be made (no model: set QINGLAN_CHAT_MODEL)"},
        {"a key with a line break", [](ServiceConfig& c) { c.ChatKey = "sk-1\r\nX-Injected: 1"; },
         "translation service at " + server.Address() +
             ": the request cannot be made (the key holds spaces or characters that a request header cannot carry)"},
        {"no such engine", [](ServiceConfig& c) { c.TranslateEngine = "deepl"; },
         "translation service: the request cannot be made (no such translation engine: \"deepl\"; "
         "QINGLAN_TRANSLATE_ENGINE takes service or chat)"},
    };
    for (const auto& c : cases) {
        // Each case starts from a complete configuration and breaks one field only.
        ServiceConfig config = server.Config("k");
        c.change(config);
        const ServiceResult<Translation> t = Translate(config, ZhToEn, "你好"_t);
        ASSERT_FALSE(t.ok()) << c.what;
        // Without a base there is no address to name, and an unknown engine has none either; their
        // descriptions read "translation service:" with no "at".
        EXPECT_EQ(DescribeFailure(t.failure()).rfind(c.says, 0), 0u) << DescribeFailure(t.failure());
    }
    // Checked once after every case: none of the four broken configurations sent a request.
    EXPECT_EQ(server.Requests().size(), 0u);
}

// The window's translation with the chat engine chosen: the result box takes the translation.
TEST(ChatEngine, TheWindowsTranslationUsesIt) {
    ChatServer server(Answer(200, "OK", Completion(R"("Hello.\nWorld")")));
    qltest::RecordingControls controls;
    const Text source = "你好。\r\n世界"_t;
    // The result box starts out holding the source text, as it would before the translation
    // arrives.
    controls.PresetResult(source);
    ShowTranslationResult(controls, source, Translate(server.Config(), ZhToEn, source));
    // The pieces are joined into the box's text, with the source's CR LF between the two
    // translated lines.
    EXPECT_EQ(controls.ResultText(), Text("Hello.\r\nWorld"));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Even through the window's path, the user message carries the source with LF in place of CR
    // LF.
    EXPECT_EQ(Read(server.Requests()[0]).user, "你好。\n世界");
}
