// Translation by a chat model through the OpenAI-compatible chat-completions protocol, which local model
// servers (Ollama, llama.cpp's server, LM Studio, vLLM) and hosted services speak alike: the second
// translation engine beside the translation service. Its result is a Translation like the service's,
// formatted for the result box the same way.
#pragma once

#include <string>
#include <vector>

#include "services/config.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

inline constexpr const char kChatCompletionsPath[] = "/chat/completions";

// ChatBase without trailing slashes + kChatCompletionsPath (a base that already ends in that path is
// taken as it is); empty when no base is set.
Text ChatCompletionsAddress(const ServiceConfig& config);

// What the model is told (UTF-8): translate from one language into the other, the translation only,
// line for line.
std::string ChatSystemPrompt(TranslateDirection dir);

// The request's JSON (UTF-8): model, the messages (the system prompt, then the source as the user's
// message, its line breaks as LF), temperature 0, stream false.
std::string BuildChatRequest(const ServiceConfig& config, TranslateDirection dir, const Text& source);

// The segments of a model's reply (UTF-8) to the source: its non-blank lines, each trimmed, after a
// leading <think>...</think> block of a reasoning model, control characters but tabs as spaces. When the reply has as many of them as the source
// has non-blank lines, one segment per line, so that segment i translates the source's i-th non-blank
// line; otherwise the whole reply as one segment, its lines kept, so that no line is paired with a
// translation of another. Each is written as the translation service writes its segments (the
// characters of a JSON string, non-ASCII as \uXXXX), for the same formatting. None for a reply without
// text.
std::vector<Text> ChatReplySegments(const std::string& reply, const Text& source);

// What a chat-completions answer comes to: the request's outcome and the body as received (UTF-8)
// read as the protocol has it. `address` names the endpoint in a failure.
ServiceResult<Translation> ReadChatAnswer(const Text& address, TranslateDirection dir, const Text& source,
                                          const RequestOutcome& outcome, const std::string& body);

// The source translated in the direction by the configuration's chat model: one POST to
// ChatCompletionsAddress with the request routines' limits, "Authorization: Bearer" only with a key.
// Blocks the calling thread.
ServiceResult<Translation> TranslateByChat(const ServiceConfig& config, TranslateDirection dir, const Text& source);

}  // namespace ql
