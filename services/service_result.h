// What a step of a recognition or a translation comes to: its value, or a failure that names the
// service, the address asked and what went wrong.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

// The steps, each one request to one service: the OCR service's token and recognition, the image
// host's upload, the translation service.
enum class ServiceStep { AccessToken, Upload, Recognition, Translation };

// "OCR service", "image host" or "translation service".
const char* ServiceName(ServiceStep step);

struct ServiceFailure {
    enum Kind {
        RequestFailed,   // no 2xx answer: `outcome` says what happened (unreachable, timed out, a status...)
        UnusableAnswer,  // a 2xx answer without what the step looks for: `answer` shows what came instead
    };
    ServiceFailure() = default;
    ServiceFailure(ServiceStep step, Text address, Kind kind, RequestOutcome outcome, Text answer,
                   std::string message = std::string())
        : step(step),
          address(std::move(address)),
          kind(kind),
          outcome(std::move(outcome)),
          answer(std::move(answer)),
          message(std::move(message)) {}

    ServiceStep step = ServiceStep::AccessToken;
    Text address;  // the endpoint asked: the service's base and the step's path, without a query
    Kind kind = RequestFailed;
    RequestOutcome outcome;
    Text answer;  // the answer as received; empty when none came
    // The service's own words on what went wrong (an HTTP error's message), or what a 2xx answer lacks in
    // place of the general description; UTF-8; empty when there are none.
    std::string message;
};

// "<service> at <address>: <what went wrong>" ("<service>: ..." when no address is known), in UTF-8, on
// one line, for a message to the user. For example
// "image host at http://127.0.0.1:17650/uploadheadimg.php: the upload failed: answered HTTP 500
// Internal Server Error".
std::string DescribeFailure(const ServiceFailure& failure);
// What went wrong with a request that did not come back with a 2xx answer, in a few words.
std::string DescribeOutcome(const RequestOutcome& outcome);
// A short, single-line excerpt of an answer, in UTF-8.
std::string AnswerExcerpt(const Text& answer);

// A step's value or its failure.
template <class T>
class ServiceResult {
public:
    ServiceResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a result
    ServiceResult(ServiceFailure failure)
        : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: so is a failure

    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T value_or(T otherwise) const { return ok() ? value() : std::move(otherwise); }
    const ServiceFailure& failure() const { return std::get<1>(v_); }

private:
    std::variant<T, ServiceFailure> v_;
};

}  // namespace ql
