#include "services/service_result.h"

namespace ql {
namespace {

std::string Utf8(const Text& gbk) { return GbkToUtf8Bytes(gbk.str()); }

// A short, single-line excerpt of an answer.
std::string Excerpt(const Text& answer) {
    std::string s = Utf8(TakeLeft(answer, 200));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string Seconds(long ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// Why a 2xx answer held nothing usable: an error document of the service, or something else entirely.
std::string Unusable(const Text& answer) {
    if (answer.empty()) return "answered with an empty body";
    if (SearchText(answer, "error", 1, true) > 0) return "refused it: " + Excerpt(answer);
    return "the answer is not the service's format: " + Excerpt(answer);
}

}  // namespace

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
        case RequestFailure::Setup: return "the request cannot be made (" + o.detail + ")";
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
        case RequestFailure::None: break;
    }
    return "answered HTTP " + std::to_string(o.httpStatus) + (o.reason.empty() ? "" : " " + o.reason);
}

std::string DescribeFailure(const ServiceFailure& f) {
    const std::string what = f.kind == ServiceFailure::UnusableAnswer ? Unusable(f.answer) : DescribeOutcome(f.outcome);
    std::string step;
    if (f.step == ServiceStep::AccessToken) step = "no access token: ";
    if (f.step == ServiceStep::Upload) step = "the upload failed: ";
    return std::string(ServiceName(f.step)) + " at " + Utf8(f.address) + ": " + step + what;
}

}  // namespace ql
