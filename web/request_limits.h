// The limits every request is held to, and what a request came to, for callers that report failures.
#pragma once

#include <cstddef>
#include <string>

namespace ql {

// The largest answer either request routine accepts. The biggest answer the program expects is an OCR
// answer: even a dense page of text is a few hundred kilobytes of JSON, and token and translation answers
// are a few kilobytes. 16 MB leaves a wide margin while bounding what a broken or hostile service can make
// the program hold (the answer is converted once more on its way to the result box).
inline constexpr size_t kMaxAnswerBytes = 16u * 1024 * 1024;

// The phase limits of one exchange, in milliseconds. The whole exchange, redirects included, must end
// within their sum, so a service that drips a byte a second or streams without end is given up on.
struct TransferLimits {
    long connectMs = 30000;  // name lookup, connection, proxy tunnel and TLS handshake
    long sendMs = 30000;     // longest pause while the request goes out
    long receiveMs = 30000;  // longest wait for the answer's first byte, and between any later bytes
    size_t maxAnswerBytes = kMaxAnswerBytes;

    long TotalMs() const { return connectMs + sendMs + receiveMs; }
    static TransferLimits Uniform(long ms) { return TransferLimits{ms, ms, ms, kMaxAnswerBytes}; }
};

// How the server of a request is reached, when not by the URL's host alone, and whose it must be. The URL,
// and so the request's Host field, stay as they are.
struct ServerRoute {
    std::string unixSocket;  // a Unix socket to connect to instead of the URL's host and port
    // Send nothing unless the server's end of the connection belongs to this user (the local services:
    // another user listening there first would get the user's keys, pictures and texts).
    bool ownOnly = false;
};

enum class RequestFailure {
    None,         // a complete answer came back, whatever its HTTP status
    Setup,        // the request could not be made (not an http or https URL, an option refused, a bad header)
    Unreachable,  // no connection: the name did not resolve, refused, TLS or certificate failure, proxy refused
    TimedOut,     // a phase limit or the total deadline ran out (see RequestOutcome::phase)
    TooLarge,     // the answer is larger than the cap
    NoAnswer,     // the connection closed, or what came back is not HTTP
    Cut,          // the body broke off before its end
    Downgrade,    // a redirect from https to http was refused
    Foreign,      // the server is not this user's, where only the user's own may be asked: nothing was sent
};

enum class RequestPhase { None, Connect, Send, FirstByte, Body, Total };

// What one request came to: filled by both request routines when the caller asks for it.
struct RequestOutcome {
    RequestFailure failure = RequestFailure::None;
    RequestPhase phase = RequestPhase::None;  // for TimedOut: the limit that ran out
    long limitMs = 0;                         // and its length
    int httpStatus = 0;                       // status code of the final answer; 0 when none arrived
    std::string reason;                       // its reason phrase
    std::string detail;                       // the transport's own words on a failure
    long serverUid = -1;                      // for Foreign: the server's user, -1 when it is not known

    bool ok() const { return failure == RequestFailure::None; }
    bool success() const { return ok() && httpStatus >= 200 && httpStatus < 300; }
};

}  // namespace ql
