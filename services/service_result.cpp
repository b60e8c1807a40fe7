#include "services/service_result.h"

#include <string_view>

namespace ql {
namespace {

// A UTF-8 text on one line, cut to at most `limit` bytes at the start of a character (an ellipsis marks the
// cut). Control characters become spaces: line breaks, and the terminal's escape sequences a server might
// send (C1 controls, U+0080 to U+009F, included: some terminals read U+009B as the start of one).
std::string OneLine(std::string_view text, size_t limit) {
    std::string s = ValidUtf8(text);
    if (s.size() > limit) s = s.substr(0, Utf8CharacterStartBefore(s, limit + 1)) + "…";
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            out += ' ';
            ++i;
        } else {
            out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
        }
    }
    return out;
}

// The local services' refusal of another user (their own words in a 403 answer).
constexpr char kOtherUsersServices[] = "serves only the user who runs it";

std::string Seconds(long ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// Why a 2xx answer held nothing usable: an error document of the service, or something else entirely.
std::string Unusable(const Text& answer) {
    if (answer.empty()) return "answered with an empty body";
    if (SearchText(answer, "error", 1, true) > 0) return "refused it: " + AnswerExcerpt(answer);
    return "the answer is not the service's format: " + AnswerExcerpt(answer);
}

}  // namespace

std::string AnswerExcerpt(const Text& answer) { return OneLine(std::string_view(answer.str()).substr(0, 256), 200); }

const char* ServiceName(ServiceStep step) {
    switch (step) {
        case ServiceStep::AccessToken:
        case ServiceStep::Recognition: return "OCR service";
        case ServiceStep::Upload: return "image host";
        case ServiceStep::Translation: return "translation service";
    }
    return "service";
}

std::string DescribeOutcome(const RequestOutcome& o) {
    switch (o.failure) {
        case RequestFailure::Setup:
            return "the request cannot be made" + (o.detail.empty() ? std::string() : " (" + o.detail + ")");
        case RequestFailure::Unreachable: return "cannot reach it (" + o.detail + ")";
        case RequestFailure::TimedOut:
            switch (o.phase) {
                case RequestPhase::Connect: return "timed out: no connection within " + Seconds(o.limitMs);
                case RequestPhase::Send: return "timed out: sending the request stalled for " + Seconds(o.limitMs);
                case RequestPhase::FirstByte: return "timed out: no answer within " + Seconds(o.limitMs);
                case RequestPhase::Body: return "timed out: the answer stalled for " + Seconds(o.limitMs);
                default: return "timed out: no complete answer within " + Seconds(o.limitMs);
            }
        case RequestFailure::TooLarge:
            return "the answer is larger than " + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB";
        case RequestFailure::NoAnswer: return "no answer (" + o.detail + ")";
        case RequestFailure::Cut: return "the answer broke off (" + o.detail + ")";
        case RequestFailure::Downgrade: return "it redirected from https to http, which is not followed";
        case RequestFailure::Foreign:
            return o.serverUid >= 0 ? "another user (uid " + std::to_string(o.serverUid) +
                                          ") listens there, not your own local services: nothing was sent to it"
                                    : "the server there cannot be told to be your own local services: nothing was "
                                      "sent to it";
        case RequestFailure::None: break;
    }
    // A server's reason phrase is its own words: one line of reasonable length.
    return "answered HTTP " + std::to_string(o.httpStatus) + (o.reason.empty() ? "" : " " + OneLine(o.reason, 100));
}

std::string DescribeFailure(const ServiceFailure& f) {
    // The service's words are its own: kept to a line of reasonable length.
    const std::string message = OneLine(f.message, 300);
    std::string what;
    if (f.kind == ServiceFailure::UnusableAnswer)
        what = message.empty() ? Unusable(f.answer) : message;
    else
        what = DescribeOutcome(f.outcome) + (message.empty() ? "" : ": " + message);
    if (f.outcome.httpStatus == 403 && SearchText(f.answer, kOtherUsersServices, 1, true) > 0)
        what +=
            " (these local services are another user's, who started them first on this address; they serve "
            "nobody else: use your own, on the default address, which reaches them on your own socket)";
    std::string step;
    if (f.step == ServiceStep::AccessToken) step = "no access token: ";
    if (f.step == ServiceStep::Upload) step = "the upload failed: ";
    const std::string where = f.address.empty() ? std::string() : " at " + OneLine(f.address.str(), 300);
    return OneLine(std::string(ServiceName(f.step)) + where + ": " + step + what, 1000);
}

}  // namespace ql
