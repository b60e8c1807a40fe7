// One synchronous HTTP or HTTPS request through a request object; the answer comes back as bytes.
#pragma once

#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

// A reusable request object. It keeps its transport handle and its own timeouts from call to call; a caller
// that passes one to HttpRequestBytes still owns it afterwards.
class HttpRequestObject {
public:
    HttpRequestObject();
    ~HttpRequestObject();
    HttpRequestObject(const HttpRequestObject&) = delete;
    HttpRequestObject& operator=(const HttpRequestObject&) = delete;

    bool valid() const noexcept;
    // Milliseconds for connecting (name lookup included), sending and receiving. A new object has its
    // own: 60 s to connect, 30 s to send and to receive; a value of 0 or less gives that phase its own
    // again (no phase goes without a limit).
    void SetTimeouts(long milliseconds) noexcept { SetTimeouts(milliseconds, milliseconds, milliseconds); }
    void SetTimeouts(long connectMs, long sendMs, long receiveMs) noexcept {
        limits_.connectMs = connectMs > 0 ? connectMs : kOwnConnectMs;
        limits_.sendMs = sendMs > 0 ? sendMs : kOwnSendMs;
        limits_.receiveMs = receiveMs > 0 ? receiveMs : kOwnReceiveMs;
    }
    const TransferLimits& limits() const noexcept { return limits_; }
    void* handle() const noexcept { return handle_; }

private:
    static constexpr long kOwnConnectMs = 60000, kOwnSendMs = 30000, kOwnReceiveMs = 30000;
    void* handle_ = nullptr;  // CURL*
    TransferLimits limits_{kOwnConnectMs, kOwnSendMs, kOwnReceiveMs, kMaxAnswerBytes};
};

struct HttpBytesRequest {
    int method = 0;                   // 0..7 as for HttpRequestText; anything else is 0
    Text postData;                    // body, used when postBytes is empty
    Text cookies;                     // sent as one "Cookie" header
    Text* returnedCookies = nullptr;  // out
    Text* extraHeaders = nullptr;     // in and out: completed with the default lines
    Text* returnedHeaders = nullptr;  // out: "Name: value" lines separated by CR LF
    int* statusCode = nullptr;        // out: 0 when the exchange failed
    bool noRedirect = false;
    Bytes postBytes;  // sent instead of postData when non-empty
    Text proxy;
    int timeoutSeconds = 0;  // -1: the object's own limits; > 0: seconds; otherwise 15 seconds (each
                             // phase; the whole exchange gets the sum of the phase limits)
    Text proxyUser;
    Text proxyPassword;
    int proxyAuthMode = 1;  // 1: Basic "Proxy-Authorization" header; other: none
    HttpRequestObject* requestObject = nullptr;
    bool mergeCookies = true;
    RequestOutcome* outcome = nullptr;  // out: what the request came to (written whenever an object exists)
    ServerRoute route;                  // how the server is reached, and whose it must be
};

// Returns the body bytes; empty bytes when no request object can be made (then nothing is written) or when
// the exchange failed: no answer within the limits, an answer larger than kMaxAnswerBytes, or a redirect
// from https to http. Certificate errors are ignored.
Bytes HttpRequestBytes(const Text& url, const HttpBytesRequest& request);

// The same routine with its parameters in their customary order.
Bytes HttpRequestBytes(const Text& url, int method = 0, const Text& postData = Text(), const Text& cookies = Text(),
                       Text* returnedCookies = nullptr, Text* extraHeaders = nullptr, Text* returnedHeaders = nullptr,
                       int* statusCode = nullptr, bool noRedirect = false, const Bytes& postBytes = Bytes(),
                       const Text& proxy = Text(), int timeoutSeconds = 0, const Text& proxyUser = Text(),
                       const Text& proxyPassword = Text(), int proxyAuthMode = 1,
                       HttpRequestObject* requestObject = nullptr, bool mergeCookies = true);

}  // namespace ql
