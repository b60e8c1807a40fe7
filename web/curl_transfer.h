// Shared ground of the two request routines on libcurl: URL and proxy rules, method options, and the
// record of one exchange (status line, header block, body) held to its phase limits, total deadline and cap.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "web/request_limits.h"
#include "web/text.h"

namespace ql::detail {

// libcurl initialised once per process; false when it cannot be.
bool CurlReady();

struct HttpUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;
    std::string port;
    std::string objectName;  // path and query, "/" when the URL has no path
    std::string forCurl;     // scheme://host:port/objectName, without user information and fragment
    bool secure = false;
};

// Parses a full http or https URL; nullopt when it is not one.
std::optional<HttpUrl> ParseHttpUrl(const Text& url);

// The proxy that serves `scheme` in a WinHttp-style proxy list ("host:port", "http=host:port",
// "http=a:1;https=b:2"), as "http://host:port" for libcurl; empty when none applies.
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme);

// Sets the method (0..7, already normalised) and the body. HEAD never carries a body. The body must outlive
// the transfer.
CURLcode SetMethodAndBody(CURL* curl, int method, const std::string& body);

// Collects one exchange and holds it to its limits. The header block always holds the latest response's
// lines (an interim or redirect response is replaced by the one that follows it).
class Exchange {
public:
    // Installs the callbacks and the limits: connecting within limits.connectMs, no pause longer than
    // sendMs while the request (bodySize bytes) goes out, the answer's first byte within receiveMs of the
    // request's end and no later pause longer than that, the whole exchange within their sum, and no more
    // than maxAnswerBytes of answer. Once a request went to an https address, none goes to an http one.
    // The route, when given, connects through its Unix socket and, with ownOnly, refuses to send to a
    // server of another user (foreignServer, nothing sent).
    CURLcode Attach(CURL* curl, const TransferLimits& limits, size_t bodySize, const ServerRoute& route = {});

    std::string headerBlock;  // raw lines with their CR LF, ending in the empty line
    std::string body;
    int requestsSent = 0;    // connections made (or reused) and requests about to go out
    int finalResponses = 0;  // non-interim status lines seen
    bool headersComplete = false;
    bool anyResponseByte = false;
    bool tooLarge = false;                         // the answer passed the cap
    bool downgradeRefused = false;                 // a redirect from https to http was not followed
    bool foreignServer = false;                    // the server was not this user's: nothing went to it
    long foreignUid = -1;                          // its user, -1 when not known
    RequestPhase timedOutIn = RequestPhase::None;  // the limit that stopped the transfer, if one did

    // Which step of the exchange a failed transfer stopped at.
    enum class Stage { Connect, Send, Receive, Body };
    Stage FailureStage(CURL* curl, CURLcode code, size_t bodySize) const;

    // What the transfer came to, from libcurl's result code and what was seen.
    RequestOutcome Outcome(CURL* curl, CURLcode code) const;

private:
    using Clock = std::chrono::steady_clock;
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    static int OnPrereq(void* self, char* conn_primary_ip, char* conn_local_ip, int conn_primary_port,
                        int conn_local_port);
    static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose);
    bool Admit(size_t n);  // false (and tooLarge) when n more bytes would pass the cap
    long LimitOf(RequestPhase phase) const;

    CURL* curl_ = nullptr;
    TransferLimits limits_;
    size_t bodySize_ = 0;
    size_t received_ = 0;
    bool sawSecure_ = false;
    bool ownOnly_ = false;
    curl_socket_t socket_ = CURL_SOCKET_BAD;  // the connection's socket, once made
    // The current request: when it started going out, whether all of it went, whether its answer began.
    bool requestStarted_ = false;
    bool requestSent_ = false;
    bool answerStarted_ = false;
    curl_off_t lastDown_ = 0, lastUp_ = 0;
    Clock::time_point start_, lastActivity_;
    char error_[CURL_ERROR_SIZE] = {};
};

// A header line that libcurl may put on the wire as it is: no CR, LF or zero byte inside, which would let
// it smuggle further lines into the request.
bool SafeHeaderLine(const std::string& line);

// True when a header text holds a line whose name is `name` (ASCII letter case ignored).
bool HasHeaderLine(const std::string& headerText, const std::string& name);

}  // namespace ql::detail
