/*
 * Turns a source text into one chat-completions request, and the server's answer back into a
 * Translation or a ServiceFailure. TranslateByChat checks the configuration, builds the address
 * with ChatCompletionsAddress and the JSON body with BuildChatRequest, sends one POST, and passes
 * the outcome and raw body to ReadChatAnswer. ReadChatAnswer sorts out transport failures, error
 * statuses, bodies that are not JSON, refusals reported by the server, and answers with no
 * content. It then gives the content to ChatReplySegments, which drops the reasoning block and
 * control characters and pairs the reply's lines with the source's lines.
 */
#include "services/chat_translation.h"

#include <optional>
#include <string_view>
#include <utility>

#include "web/http_text.h"
#include "web/json.h"

namespace ql {
namespace {

const std::string& Utf8(const Text& text) { return text.str(); }

// A line without the spaces, tabs, carriage returns and ideographic spaces around it.
std::string_view Trimmed(std::string_view line) {
    // The three UTF-8 bytes of the ideographic space are compared and removed together, so
    // trimming never splits a character.
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    // Loops until neither kind of blank leads, so a mixed run such as space, ideographic space,
    // tab goes in one call.
    for (;;) {
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
        else if (line.substr(0, 3) == kIdeographicSpace)
            line.remove_prefix(3);
        else
            break;
    }
    for (;;) {
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        else if (line.size() >= 3 && line.substr(line.size() - 3) == kIdeographicSpace)
            line.remove_suffix(3);
        else
            break;
    }
    return line;
}

// The trimmed non-blank lines of a UTF-8 text, in order.
std::vector<std::string> NonBlankLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // The <= lets the piece after the last newline be read, including the whole text when it has
    // no newline. For "a\nb": "a" is taken at end=1, then pos=2, "b" is taken at end=3, and pos=4
    // ends the loop. A trailing "\n" leaves an empty last piece, which is dropped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trimmed(text.substr(pos, end - pos));
        if (!line.empty()) lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

// The text with its control characters (but tabs and line breaks) as spaces: a form feed or a terminal's
// escape sequence in a reply is no part of a translation, and would reach the result box and the terminal.
std::string WithoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        // length is the byte count of the code point at i, so a multi-byte character is copied or
        // replaced as one unit.
        const char32_t c = Utf8CodePointAt(text, i, &length);
        // C0 controls other than tab, LF and CR, plus DEL and the C1 range 0x7F–0x9F, each become
        // one space. CR survives here and is trimmed off later by NonBlankLines.
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
        if (control)
            out += ' ';
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// The reply after a reasoning model's thoughts. They come first, in <think>...</think>; where the chat
// template opened the block itself, the reply starts inside it and only the closing tag shows. A block
// that never closes leaves nothing: the model ran out before it answered.
std::string_view WithoutReasoning(std::string_view reply) {
    static constexpr std::string_view kOpen = "<think>", kClose = "</think>";
    // Leading whitespace is skipped first, so a reply that starts with blank lines before <think>
    // still counts as opening the block.
    const size_t start = reply.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    reply.remove_prefix(start);
    const size_t close = reply.find(kClose);
    // The reply opened the block itself: the answer is everything after the first closing tag, or
    // nothing if the block never closes.
    if (reply.substr(0, kOpen.size()) == kOpen)
        return close == std::string_view::npos ? std::string_view() : reply.substr(close + kClose.size());
    // A closing tag with no opening tag before it means the template opened the block. An opening
    // tag in mid-text before the close, as in "Hi <think>x</think> y", leaves the reply whole.
    if (close != std::string_view::npos && reply.substr(0, close).find(kOpen) == std::string_view::npos)
        return reply.substr(close + kClose.size());
    return reply;
}

// The server's own words on a failure, where the usual servers put them: OpenAI, llama.cpp, Ollama and
// LM Studio {"error":{"message":...}} or {"error":"..."}, vLLM {"message":...}, FastAPI {"detail":...}.
std::string ServerMessage(const JsonValue& answer) {
    // Lookup order: "error" as a string, then error.message, then a top-level message, then
    // detail. Empty when none of them is present.
    if (const JsonValue* error = answer.Find("error")) {
        if (error->IsString()) return error->string();
        if (std::optional<std::string> m = error->StringMember("message")) return *m;
    }
    if (std::optional<std::string> m = answer.StringMember("message")) return *m;
    if (std::optional<std::string> m = answer.StringMember("detail")) return *m;
    return std::string();
}

// The body is stored through ValidUtf8, so a failure's answer text is valid UTF-8 whatever bytes
// the server sent.
ServiceFailure Failure(const Text& address, ServiceFailure::Kind kind, const RequestOutcome& outcome,
                       const std::string& body, std::string message) {
    return ServiceFailure(ServiceStep::Translation, address, kind, outcome, Text(ValidUtf8(body)), std::move(message));
}

// A request that cannot be made as configured.
ServiceFailure NotMade(const Text& address, std::string why) {
    // A Setup failure means no request was sent. The outcome carries only the reason, and the
    // answer text is empty.
    RequestOutcome outcome;
    outcome.failure = RequestFailure::Setup;
    outcome.detail = std::move(why);
    return ServiceFailure{ServiceStep::Translation, address, ServiceFailure::RequestFailed, outcome, Text()};
}

}  // namespace

Text ChatCompletionsAddress(const ServiceConfig& config) {
    std::string base = TrimSpaces(config.ChatBase).str();
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) return Text();
    const std::string_view path = kChatCompletionsPath;
    if (base.size() >= path.size() && base.compare(base.size() - path.size(), path.size(), path) == 0)
        return Text(base);
    return Text(base + kChatCompletionsPath);
}

std::string ChatSystemPrompt(TranslateDirection dir) {
    const std::string from = dir == ZhToEn ? "Chinese" : "English";
    const std::string to = dir == ZhToEn ? "English" : "Simplified Chinese";
    // The line-for-line instruction is what lets ChatReplySegments pair reply lines with source
    // lines by position.
    return "You are a translation engine. Translate the text of the user's message from " + from + " into " + to +
           ". Reply with the translation only: no explanations, notes, comments or alternatives, and no quotation "
           "marks or code blocks around it. Translate line for line: the reply has exactly as many lines as the "
           "text, in the same order, each line the translation of the line at the same place; keep empty lines "
           "empty. Keep names, numbers, code and web addresses as they are.";
}

std::string BuildChatRequest(const ServiceConfig& config, TranslateDirection dir, const Text& source) {
    auto message = [](const char* role, std::string content) {
        JsonValue m = JsonValue::Object();
        m.Add("role", JsonValue::String(role));
        m.Add("content", JsonValue::String(std::move(content)));
        return m;
    };
    JsonValue messages = JsonValue::Array();
    messages.Append(message("system", ChatSystemPrompt(dir)));
    // CRLF becomes LF so that each source line is one line to the model, matching NonBlankLines,
    // which splits on LF.
    messages.Append(message("user", Utf8(ReplaceText(source, "\r\n", "\n"))));
    JsonValue body = JsonValue::Object();
    body.Add("model", JsonValue::String(Utf8(config.ChatModel)));
    body.Add("messages", std::move(messages));
    body.Add("temperature", JsonValue::Number(0));
    // With stream false the whole answer arrives as one JSON body, which is what ReadChatAnswer
    // parses.
    body.Add("stream", JsonValue::Boolean(false));
    return WriteJson(body);
}

std::vector<Text> ChatReplySegments(const std::string& reply, const Text& source) {
    // Reasoning is removed from the raw reply first; then controls are replaced, and then the
    // lines are split and trimmed.
    const std::vector<std::string> lines = NonBlankLines(WithoutControls(WithoutReasoning(reply)));
    std::vector<Text> segments;
    if (lines.empty()) return segments;
    // Example: the source "你好\n\n世界" has 2 non-blank lines. The reply "Hello\nWorld" gives two
    // segments, while "Hello World" gives one.
    if (lines.size() == NonBlankLines(Utf8(source)).size()) {
        for (const std::string& line : lines) segments.emplace_back(JsonEscaped(line, true));
        return segments;
    }
    std::string whole;
    // In the one-segment case the non-blank lines are joined with CRLF, so blank lines of the
    // reply are lost.
    for (const std::string& line : lines) whole += (whole.empty() ? "" : "\r\n") + line;
    segments.emplace_back(JsonEscaped(whole, true));
    return segments;
}

ServiceResult<Translation> ReadChatAnswer(const Text& address, TranslateDirection dir, const Text& source,
                                          const RequestOutcome& outcome, const std::string& body) {
    using Kind = ServiceFailure::Kind;
    // A request that did not complete has no body worth reading, so the failure carries no server
    // message.
    if (!outcome.ok()) return Failure(address, Kind::RequestFailed, outcome, body, std::string());
    const std::optional<JsonValue> answer = ParseJson(body);
    if (!outcome.success()) {
        // A plain-text error (Ollama's "404 page not found") says more than the status alone; an HTML
        // page of a proxy would not.
        std::string said = answer ? ServerMessage(*answer) : std::string();
        const size_t first = body.find_first_not_of(" \t\r\n");
        // A body that is not JSON and does not start with '<' is quoted from its first non-blank
        // byte, up to 300 bytes. An HTML page is left out.
        if (!answer && first != std::string::npos && body[first] != '<') said = body.substr(first, 300);
        return Failure(address, Kind::RequestFailed, outcome, body, said);
    }
    if (!answer) {
        if (body.find_first_not_of(" \t\r\n") == std::string::npos)
            return Failure(address, Kind::UnusableAnswer, outcome, body, "answered with an empty body");
        return Failure(address, Kind::UnusableAnswer, outcome, body,
                       "the answer is not JSON: " + AnswerExcerpt(Text(ValidUtf8(body))));
    }
    const JsonValue* error = answer->Find("error");
    const std::string said = ServerMessage(*answer);
    // An "error" member that is present, not null and carries a message is a refusal even under a
    // success status. "error": null next to a normal answer is not.
    if (error != nullptr && error->kind() != JsonValue::Kind::Null && !said.empty())
        return Failure(address, Kind::UnusableAnswer, outcome, body, "refused it: " + said);

    // Each level is checked for null, so a missing choices, first choice, message or string
    // content all end in the same failure.
    const JsonValue* choice = answer->Find("choices") ? answer->Find("choices")->At(0) : nullptr;
    const JsonValue* message = choice ? choice->Find("message") : nullptr;
    const std::optional<std::string> content = message ? message->StringMember("content") : std::nullopt;
    if (!content)
        return Failure(address, Kind::UnusableAnswer, outcome, body,
                       "the answer has no choices[0].message.content: " + AnswerExcerpt(Text(ValidUtf8(body))));

    Translation t;
    t.direction = dir;
    // The translation keeps the full answer body next to its segments.
    t.answer = Text(ValidUtf8(body));
    t.segments = ChatReplySegments(*content, source);
    if (!t.segments.empty()) return t;
    // An empty or blank content is told apart from one that held only an unclosed or bare
    // reasoning block.
    std::string why = Trimmed(*content).empty() ? "the model answered with no text"
                                                : "the model's answer holds nothing after its reasoning (<think>)";
    // choice is not null here, because content was found through it. A reason such as "length" is
    // appended.
    if (std::optional<std::string> reason = choice->StringMember("finish_reason"))
        why += " (finish_reason " + *reason + ")";
    return Failure(address, Kind::UnusableAnswer, outcome, body, why);
}

ServiceResult<Translation> TranslateByChat(const ServiceConfig& config, TranslateDirection dir, const Text& source) {
    const Text address = ChatCompletionsAddress(config);
    // These checks fail before anything is sent, with the reason shown to the user.
    if (address.empty())
        return NotMade(address, "no chat server: set QINGLAN_CHAT_BASE, e.g. http://127.0.0.1:11434/v1");
    if (TrimSpaces(config.ChatModel).empty()) return NotMade(address, "no model: set QINGLAN_CHAT_MODEL");
    // The key goes into a header line, so any byte that is a space or control character, or is not
    // ASCII, refuses the request.
    for (const unsigned char c : config.ChatKey.str())
        if (c <= 0x20 || c >= 0x7F)
            return NotMade(address, "the key holds spaces or characters that a request header cannot carry");

    // Identity encoding asks for an uncompressed body, which ParseJson can read as it stands.
    Text headers = "Content-Type: application/json\r\nAccept: application/json\r\nAccept-Encoding: identity";
    if (!config.ChatKey.empty()) headers += "\r\nAuthorization: Bearer " + config.ChatKey;
    RequestOutcome outcome;
    Bytes body;
    HttpTextRequest r;
    r.method = 1;
    r.postData = Text(BuildChatRequest(config, dir, source));
    r.extraHeaders = headers;
    r.timeoutSeconds = config.RequestTimeoutSeconds;
    r.outcome = &outcome;
    r.responseBytes = &body;  // the UTF-8 as it came, whatever the text says of its character set
    HttpRequestText(address, r);
    return ReadChatAnswer(address, dir, source, outcome, body.data());
}

}  // namespace ql
