/*
 * Exercises HttpRequestBytes end to end against local recording servers, each built from a handler
 * that maps a recorded request to a reply. Each test checks both what arrived on the wire and what
 * the call wrote back through its optional output pointers. Options go in as a
 * designated-initializer struct, except in the upload test, which uses the positional form. The
 * tests read server.Last() right after a call as that call's request, and Requests() for every
 * request so far. Together they pin the default header lines, the method numbering, redirect and
 * cookie handling, per-phase time limits, the answer size cap, the https-to-http refusal, proxy
 * credentials and acceptance of a self-signed certificate.
 */
#include "web/http_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorder.h"
#include "tests/web/print_text.h"
#include "tests/web/tls_server.h"

namespace ql {
namespace {

using namespace std::string_literals;

using qltest::HttpResponse;
using qltest::RecordedRequest;
using qltest::RecordingServer;
using qltest::Reply;

// The User-Agent line HttpRequestBytes adds by default; tests expect it both in the header text
// written back through extraHeaders and among the lines on the wire.
const char* const kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Wraps one fixed reply into a handler that gives a copy of it for every request, whatever its
// line or headers.
RecordingServer::Handler Always(Reply reply) {
    return [reply](const RecordedRequest&) { return reply; };
}

// A 200 OK reply with the given body and optional header lines.
Reply Ok(const std::string& body = "ok", std::vector<std::string> headers = {}) {
    return Reply{HttpResponse(200, "OK", headers, body)};
}

// Keeps the recorded header lines in their order but drops those starting with Host: or
// Content-Length:, which every request carries, so tests compare only the lines the call composes;
// rfind at position 0 is a starts-with test.
std::vector<std::string> CallerLines(const RecordedRequest& r) {
    std::vector<std::string> out;
    for (const std::string& h : r.headers)
        if (h.rfind("Host:", 0) != 0 && h.rfind("Content-Length:", 0) != 0) out.push_back(h);
    return out;
}

TEST(HttpRequestBytes, DefaultHeaderSet) {
    RecordingServer server(Always(Ok("body")));
    const Text url = server.Base() + "/get";
    Text headers;
    int status = -1;
    // extraHeaders is read and written: it comes back as the full set of lines that were sent,
    // joined by CR LF with no final CR LF, and Referer defaults to the requested URL itself.
    EXPECT_EQ(HttpRequestBytes(url, {.extraHeaders = &headers, .statusCode = &status}).data(), "body");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(headers, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kUserAgent);
    EXPECT_EQ(server.Last().requestLine, "GET /get HTTP/1.1");
    EXPECT_EQ(CallerLines(server.Last()),
              (std::vector<std::string>{"Accept: */*", "Referer: " + url.str(), "Accept-Language: zh-cn", kUserAgent}));
}

TEST(HttpRequestBytes, UploadAsTheCallersSendIt) {
    RecordingServer server(Always(Ok("stored")));
    const Text url = server.Base() + "/uploadheadimg.php";
    // Long enough that a transport would otherwise wait for "100 Continue" before sending it.
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"myfile\"; filename=\"123\"\r\n\r\n"s +
                             "\x89PNG\0\0\x01\xFF"s + std::string(2000, '\x7F') + "\r\n--b--\r\n";
    Text headers = "Content-Type: multipart/form-data; boundary=b";
    // Positional form: method 1 makes it a POST and the last argument is the raw body; the
    // caller's header text goes sixth, by pointer, so it is extended in place.
    HttpRequestBytes(url, 1, Text(), Text(), nullptr, &headers, nullptr, nullptr, true, Bytes(part));
    // The caller's Content-Type line stays first and the defaults are appended after it, so
    // neither a second Content-Type nor a form type is added.
    EXPECT_EQ(headers, "Content-Type: multipart/form-data; boundary=b\r\nAccept: */*\r\nReferer: " + url +
                           "\r\nAccept-Language: zh-cn\r\n" + kUserAgent);
    const RecordedRequest r = server.Last();
    EXPECT_EQ(r.requestLine, "POST /uploadheadimg.php HTTP/1.1");
    EXPECT_EQ(r.Count("Content-Type"), 1);
    EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=b");
    EXPECT_EQ(r.body, part);  // zero bytes and all
    // No Expect line goes out, so the body of over 2000 bytes is sent at once rather than held
    // back for a 100 Continue.
    EXPECT_EQ(r.Count("Expect"), 0);
}

TEST(HttpRequestBytes, MethodsAndBodies) {
    RecordingServer server(Always(Ok()));
    struct Case {
        int method;
        Text postData;
        std::string postBytes;
        const char* line;
        std::string body;
        int formTypes;
    } cases[] = {
        {1, "a=1", "", "POST / HTTP/1.1", "a=1", 1},  // the form type only for POST
        {1, "", "", "POST / HTTP/1.1", "", 1},        // an empty POST body
        {1, "text", std::string("b\0b", 3), "POST / HTTP/1.1", std::string("b\0b", 3), 1},  // bytes win
        {9, "", "", "GET / HTTP/1.1", "", 0},  // out of range: GET, no form type
        {-2, "", "", "GET / HTTP/1.1", "", 0},
        {3, "put", "", "PUT / HTTP/1.1", "put", 0},
        {5, "", "", "DELETE / HTTP/1.1", "", 0},
        {4, "", "", "OPTIONS / HTTP/1.1", "", 0},
        {6, "", "", "TRACE / HTTP/1.1", "", 0},
        {7, "", "", "CONNECT / HTTP/1.1", "", 0},
        {2, "", "", "HEAD / HTTP/1.1", "", 0},
    };
    // Method numbers: 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; anything
    // else, such as 9 or -2, falls back to GET. postBytes replaces postData whenever it is
    // non-empty, as in the row whose body keeps its zero byte.
    for (const Case& c : cases) {
        HttpRequestBytes(server.Base() + "/",
                         {.method = c.method, .postData = c.postData, .postBytes = Bytes(c.postBytes)});
        const RecordedRequest r = server.Last();
        EXPECT_EQ(r.requestLine, c.line) << c.method;
        EXPECT_EQ(r.body, c.body) << c.method;
        // Only POST gets the form Content-Type, and it gets it even with an empty body; no other
        // method here gets a Content-Type at all.
        EXPECT_EQ(r.Count("Content-Type"), c.formTypes) << c.method;
    }
}

TEST(HttpRequestBytes, Redirects) {
    RecordingServer server([](const RecordedRequest& r) {
        if (r.requestLine.rfind("GET /start", 0) == 0)
            return Reply{HttpResponse(302, "Found", {"Location: /end"}, "moved")};
        return Ok("done");
    });
    int status = 0;
    Text headers;
    // With noRedirect the 302 itself is the answer: its body, its status and its Location line in
    // the returned headers.
    EXPECT_EQ(HttpRequestBytes(server.Base() + "/start",
                               {.returnedHeaders = &headers, .statusCode = &status, .noRedirect = true})
                  .data(),
              "moved");
    EXPECT_EQ(status, 302);
    // These checks treat a SearchText result above zero as found and one below 1 as not found.
    EXPECT_GT(SearchText(headers, "Location: /end\r\n"), 0);
    EXPECT_EQ(HttpRequestBytes(server.Base() + "/start", {.statusCode = &status}).data(), "done");
    EXPECT_EQ(status, 200);
    // One request for the unfollowed call, two for the followed one (/start, then /end).
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(HttpRequestBytes, CookiesSentCollectedMerged) {
    // Every answer sets three cookies: one with an attribute, a plain one, and one whose value is
    // deleted.
    RecordingServer server(Always(Ok("", {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2", "Set-Cookie: c=deleted"})));
    struct Case {
        const char* sent;
        bool merge;
        const char* expected;
    } cases[] = {
        {"", true, "a=1; b=2; c=deleted"},
        {"c=9; d=4", true, "a=1;  b=2;  d=4"},
        {"c=9; d=4", false, "a=1; b=2; c=deleted"},
    };
    // With nothing sent, the collected pairs come back as they came, the deleted one included.
    // With c=9; d=4 sent and merging on, received pairs come first, c is shadowed by c=deleted and
    // then dropped, d=4 survives, and the doubled spaces come from MergeCookies keeping each
    // piece's leading space. Without merging only the received pairs are returned.
    for (const Case& c : cases) {
        Text cookies, headers;
        HttpRequestBytes(
            server.Base() + "/",
            {.cookies = c.sent, .returnedCookies = &cookies, .returnedHeaders = &headers, .mergeCookies = c.merge});
        EXPECT_EQ(cookies, Text(c.expected)) << c.sent;
        // The Cookie header carries the sent text unchanged, with nothing collected by earlier
        // calls mixed in.
        EXPECT_EQ(server.Last().Header("Cookie"), c.sent) << c.sent;
        // The returned header text holds the raw Set-Cookie lines, attributes and all, each ending
        // in CR LF.
        EXPECT_GT(SearchText(headers, "Set-Cookie: a=1; Path=/\r\n"), 0);
        EXPECT_LT(SearchText(headers, "HTTP/1.1"), 1);  // the status line is not a header
    }
    // The Cookie header comes before the caller's lines, and a caller's Cookie line replaces it.
    Text extra = "X-First: 1";
    HttpRequestBytes(server.Base() + "/", {.cookies = "k=v", .extraHeaders = &extra});
    // CallerLines has dropped Host, so index 0 is the first composed line.
    EXPECT_EQ(CallerLines(server.Last())[0], "Cookie: k=v");
    EXPECT_EQ(CallerLines(server.Last())[1], "X-First: 1");
    extra = "Cookie: mine=1";
    HttpRequestBytes(server.Base() + "/", {.cookies = "k=v", .extraHeaders = &extra});
    // Exactly one Cookie line goes out, carrying the caller's value instead of the cookies option.
    EXPECT_EQ(server.Last().Count("Cookie"), 1);
    EXPECT_EQ(server.Last().Header("Cookie"), "mine=1");
}

TEST(HttpRequestBytes, FailedExchangesGiveEmptyValues) {
    // Sends nothing and holds the connection open, so only the one-second limit ends the exchange.
    RecordingServer silent(Always(Reply{"", true}));
    const std::string refused = "http://127.0.0.1:" + std::to_string(qltest::RefusedPort()) + "/";
    // A refused port, a string that is no URL, a file: URL, and a server that never answers.
    for (const std::string& url :
         {refused, std::string("not a url"), std::string("file:///etc/hostname"), silent.Base() + "/"}) {
        Text headers("untouched"), cookies("untouched");
        int status = -1;
        EXPECT_TRUE(HttpRequestBytes(url, {.cookies = "s=1",
                                           .returnedCookies = &cookies,
                                           .returnedHeaders = &headers,
                                           .statusCode = &status,
                                           .timeoutSeconds = 1})
                        .empty())
            << url;
        // On failure the status is 0 rather than its -1 start value, and the header text is
        // emptied rather than left as it was.
        EXPECT_EQ(status, 0) << url;
        EXPECT_EQ(headers, Text()) << url;
        EXPECT_EQ(cookies, Text("s=1")) << url;  // the sent cookies merged with nothing
    }
}

TEST(HttpRequestBytes, TimeoutsOfTheRequestObject) {
    RecordingServer server(Always(Ok()));
    HttpRequestObject object;
    ASSERT_TRUE(object.valid());
    auto limitsOf = [](const HttpRequestObject& o) {
        return std::vector<long>{o.limits().connectMs, o.limits().sendMs, o.limits().receiveMs};
    };
    EXPECT_EQ(limitsOf(object), (std::vector<long>{60000, 30000, 30000}));  // the object's own
    struct Case {
        int timeoutSeconds;
        std::vector<long> expected;
    } cases[] = {{-1, {60000, 30000, 30000}},  // -1 keeps what the object has
                 {0, {15000, 15000, 15000}},
                 {5, {5000, 5000, 5000}},
                 {-1, {5000, 5000, 5000}},
                 {-7, {15000, 15000, 15000}}};
    // The rows run on one object in order, so each starts from the limits the previous row left:
    // -1 keeps them, 0 and other negatives such as -7 set all three to 15000 ms, and a positive
    // value sets all three to that many seconds; the -1 after the 5 shows a call's setting stays
    // on the object.
    for (const Case& c : cases) {
        int status = 0;
        HttpRequestBytes(server.Base() + "/",
                         {.statusCode = &status, .timeoutSeconds = c.timeoutSeconds, .requestObject = &object});
        EXPECT_EQ(status, 200) << c.timeoutSeconds;
        EXPECT_EQ(limitsOf(object), c.expected) << c.timeoutSeconds;
    }
    EXPECT_TRUE(object.valid());      // still the caller's
    // A zero or negative argument gives that phase its default back (60000 ms connect, 30000 ms
    // send) rather than keeping the 15000 the last row left; a positive one is taken as
    // milliseconds.
    object.SetTimeouts(0, -5, 2000);  // no phase goes without a limit
    EXPECT_EQ(limitsOf(object), (std::vector<long>{60000, 30000, 2000}));
    // A new object's own limits are limits: with them shortened, a silent server is given up on.
    qltest::SilentListener silent;
    HttpRequestObject shortened;
    shortened.SetTimeouts(1000, 1000, 1000);
    RequestOutcome outcome;
    // With -1 the object's own one-second limits apply, and a listener that accepts but never
    // answers times out while the first byte is awaited.
    EXPECT_TRUE(HttpRequestBytes("http://127.0.0.1:" + std::to_string(silent.port()) + "/",
                                 {.timeoutSeconds = -1, .requestObject = &shortened, .outcome = &outcome})
                    .empty());
    EXPECT_EQ(outcome.failure, RequestFailure::TimedOut);
    EXPECT_EQ(outcome.phase, RequestPhase::FirstByte);
}

TEST(HttpRequestBytes, EveryPhaseHasALimitAndTheExchangeADeadline) {
    // Two seconds per phase, six for the whole exchange; the drips come twenty times as often as a phase
    // limit, so that a busy machine cannot make a drip look like a stall.
    qltest::SilentListener silent;
    const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
    // Reply fields: what to send first, whether to hold the connection, a piece to repeat, and the
    // repeat interval in milliseconds; 100 ms is a twentieth of the two-second phase limit.
    RecordingServer dripHead(Always(Reply{"HTTP/1.1 200 OK\r\n", false, "X-Drip: 1\r\n", 100}));
    RecordingServer dripBody(
        Always(Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, std::string(512, 'b'), 100}));
    // Declares 100 body bytes, sends ten, then holds the connection silent.
    RecordingServer stall(Always(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true}));
    struct Case {
        const char* name;
        std::string url;
        std::string postBytes;
        RequestPhase phase;
    } cases[] = {
        {"TLS handshake never answered", "https://" + quiet + "/", "", RequestPhase::Connect},
        {"upload never read", "http://" + quiet + "/", std::string(32 << 20, 'p'), RequestPhase::Send},
        {"answer never begins", "http://" + quiet + "/", "", RequestPhase::FirstByte},
        {"head dripping without end", dripHead.Base() + "/", "", RequestPhase::Total},
        {"body dripping without end", dripBody.Base() + "/", "", RequestPhase::Total},
        {"body stalls", stall.Base() + "/", "", RequestPhase::Body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        RequestOutcome outcome;
        // Only the upload row has a body, so it alone is a POST.
        EXPECT_TRUE(HttpRequestBytes(c.url, {.method = c.postBytes.empty() ? 0 : 1,
                                             .statusCode = &status,
                                             .postBytes = Bytes(c.postBytes),
                                             .timeoutSeconds = 2,
                                             .outcome = &outcome})
                        .empty());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(outcome.failure, RequestFailure::TimedOut);
        // Connect covers the TLS handshake; the 32 MiB upload is more than a peer that never reads
        // will take, so sending stalls; each drip restarts the phase clock, so only the
        // whole-exchange deadline (Total) ends the dripping rows.
        EXPECT_EQ(outcome.phase, c.phase);
    }
}

TEST(HttpRequestBytes, AnswersAreCapped) {
    // Sends 64 KiB pieces back to back with no declared length, so only the running count of
    // answer bytes can stop it.
    RecordingServer endless(
        Always(Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, std::string(1 << 16, 'e'), 0}));
    // Declares a length over the cap and sends no body, so the refusal has to come from the
    // declared length alone.
    RecordingServer declared(Always(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 17000000\r\n\r\n", true}));
    // One byte past kMaxAnswerBytes, with the length Ok declares.
    RecordingServer justOver(Always(Ok(std::string(kMaxAnswerBytes + 1, 'o'))));
    for (RecordingServer* server : {&endless, &declared, &justOver}) {
        int status = -1;
        RequestOutcome outcome;
        EXPECT_TRUE(HttpRequestBytes(server->Base() + "/", {.statusCode = &status, .outcome = &outcome}).empty());
        EXPECT_EQ(status, 0);
        // Each of the three ends as TooLarge, with an empty result and status 0.
        EXPECT_EQ(outcome.failure, RequestFailure::TooLarge);
    }
}

TEST(HttpRequestBytes, NoRedirectFromHttpsToHttp) {
    RecordingServer plain(Always(Ok("in the clear")));
    // A TLS server answering with the given body, whose /moved path redirects to the second
    // argument.
    qltest::TlsServer secure("secret page", plain.Base() + "/landing");
    int status = -1;
    RequestOutcome outcome;
    // The redirect to plain http is refused before anything is sent to it, and reported as
    // Downgrade.
    EXPECT_TRUE(HttpRequestBytes(secure.Base() + "/moved", {.statusCode = &status, .outcome = &outcome}).empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(outcome.failure, RequestFailure::Downgrade);
    EXPECT_TRUE(plain.Requests().empty());  // nothing went out in the clear
    // http to https, and https to https, are followed.
    qltest::TlsServer upward("secure again", secure.Base() + "/page");
    RecordingServer toSecure(Always(Reply{HttpResponse(302, "Found", {"Location: " + secure.Base() + "/page"}, "")}));
    // An http server redirecting to the https one is followed to its page.
    EXPECT_EQ(HttpRequestBytes(toSecure.Base() + "/", {.statusCode = &status}).data(), "secret page");
    // upward redirects /moved to secure's /page, an https-to-https hop, which is followed.
    EXPECT_EQ(HttpRequestBytes(upward.Base() + "/moved", {.statusCode = &status}).data(), "secret page");
    EXPECT_EQ(status, 200);
}

TEST(HttpRequestBytes, ProxyCredentials) {
    RecordingServer proxy(Always(Ok("from proxy")));
    const Text proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    const Text url = "http://127.0.0.1:" + std::to_string(qltest::RefusedPort()) + "/up";
    // The target port refuses connections, so this body can only have come from the proxy.
    EXPECT_EQ(HttpRequestBytes(url, {.proxy = proxyAddress, .proxyUser = "u", .proxyPassword = "p"}).data(),
              "from proxy");
    // Through a plain proxy the request line carries the whole URL instead of just its path.
    EXPECT_EQ(proxy.Last().requestLine, "GET " + url.str() + " HTTP/1.1");
    // The Basic value built from the proxy user and password.
    EXPECT_EQ(proxy.Last().Header("Proxy-Authorization"), "Basic dTpw");
    // proxyAuthMode 0 sends no Proxy-Authorization even with both credentials given.
    HttpRequestBytes(url, {.proxy = proxyAddress, .proxyUser = "u", .proxyPassword = "p", .proxyAuthMode = 0});
    EXPECT_EQ(proxy.Last().Count("Proxy-Authorization"), 0);
    // A password alone is enough with a user name; without a proxy, credentials go nowhere.
    HttpRequestBytes(url, {.proxy = proxyAddress, .proxyUser = "u"});
    // A user name without a password still gets a Basic value, different from the pair's above.
    EXPECT_EQ(proxy.Last().Header("Proxy-Authorization"), "Basic dTo=");

    // Through a tunnel the credentials travel on the CONNECT request.
    RecordingServer refusing(Always(Reply{HttpResponse(403, "Forbidden", {}, "")}));
    int status = -1;
    // An https URL goes through a CONNECT tunnel to port 9; this proxy answers 403, so the tunnel
    // never opens.
    HttpRequestBytes("https://127.0.0.1:9/x", {.statusCode = &status,
                                               .proxy = "127.0.0.1:" + std::to_string(refusing.port()),
                                               .proxyUser = "u",
                                               .proxyPassword = "p"});
    EXPECT_EQ(refusing.Last().requestLine, "CONNECT 127.0.0.1:9 HTTP/1.1");
    EXPECT_EQ(refusing.Last().Header("Proxy-Authorization"), "Basic dTpw");
    // A refused tunnel is a failed exchange: status 0.
    EXPECT_EQ(status, 0);
}

TEST(HttpRequestBytes, SelfSignedCertificateIsAccepted) {
    qltest::TlsServer server("secret page");
    int status = 0;
    // HttpRequestBytes takes a self-signed certificate with no trust set up, where HttpRequestText
    // refuses it.
    EXPECT_EQ(HttpRequestBytes(server.Base() + "/page", {.statusCode = &status}).data(), "secret page");
    EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace ql
