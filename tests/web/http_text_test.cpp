/*
 * Exercises HttpRequestText against local recording servers and checks the request it composes,
 * the text it returns and what it writes through its output pointers. Its result is reported as a
 * status text: either the answer's own status line such as "200 OK" or a numbered failure text
 * (701, 710, 711, 712, 713), and the answer body is decoded to text by the charset named in the
 * header or the page. A RequestOutcome pointer, where given, carries the failure kind, phase and
 * limit behind that text. The tests also cover header composition by name, cookie stores across
 * redirects, URL escaping, the size cap, independence across threads, the pending-events callback
 * and certificate trust through SSL_CERT_FILE.
 */
#include "web/http_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recorder.h"
#include "tests/web/print_text.h"
#include "tests/web/tls_server.h"

namespace ql {
namespace {

using qltest::HttpResponse;
using qltest::RecordedRequest;
using qltest::RecordingServer;
using qltest::Reply;

// The five default lines HttpRequestText composes for a plain GET, in the order they go out:
// User-Agent, Accept, Accept-Encoding, Accept-Language, Cache-Control; kFormType is the POST form
// type.
const char* const kUserAgent = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const char* const kAccept = "Accept: text/html, application/xhtml+xml, */*";
const char* const kAcceptEncoding = "Accept-Encoding: gbk, GB2312";
const char* const kAcceptLanguage = "Accept-Language: zh-cn";
const char* const kFormType = "Content-Type: application/x-www-form-urlencoded";
const char* const kCacheControl = "Cache-Control: no-cache";

// A 200 OK reply with the given body and optional header lines.
Reply Ok(const std::string& body = "ok", std::vector<std::string> headers = {}) {
    return Reply{HttpResponse(200, "OK", headers, body)};
}

// A handler that answers every request with a copy of the same reply.
RecordingServer::Handler Always(Reply reply) {
    return [reply](const RecordedRequest&) { return reply; };
}

// The request's header lines other than those the transport adds for every request (Host, Content-Length).
std::vector<std::string> CallerLines(const RecordedRequest& r) {
    std::vector<std::string> out;
    for (const std::string& h : r.headers)
        if (h.rfind("Host:", 0) != 0 && h.rfind("Content-Length:", 0) != 0) out.push_back(h);
    return out;
}

TEST(HttpRequestText, DefaultHeaderLinesInOrder) {
    RecordingServer server(Always(Ok("hello")));
    Text status;
    // statusText receives the status code and reason, without the protocol word.
    EXPECT_EQ(HttpRequestText(server.Base() + "/p/a?x=1&y=2", {.statusText = &status}), Text("hello"));
    EXPECT_EQ(status, Text("200 OK"));
    const RecordedRequest r = server.Last();
    EXPECT_EQ(r.requestLine, "GET /p/a?x=1&y=2 HTTP/1.1");
    EXPECT_EQ(CallerLines(r),
              (std::vector<std::string>{kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}));
    // Host carries the explicit port.
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // A GET without a body gets no Content-Length line.
    EXPECT_EQ(r.Count("Content-Length"), 0);
}

TEST(HttpRequestText, HeaderCompositionRules) {
    struct Case {
        const char* name;
        int method;
        const char* extraHeaders;
        const char* cookies;
        std::vector<std::string> expected;
    } cases[] = {
        // One line per name: a caller's line replaces the default of its name, whatever its letter case.
        {"lower-case lines",
         1,
         "content-type: text/plain\r\nuser-agent: mine",
         "",
         {"content-type: text/plain", "user-agent: mine", kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        {"a repeated name: the later line in the earlier one's place",
         0,
         "X-A: 1\r\nX-B: 2\r\nx-a: 3",
         "",
         {"x-a: 3", "X-B: 2", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        {"name without a space after the colon",
         0,
         "Accept:text/plain",
         "",
         {"Accept:text/plain", kUserAgent, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        {"exact Content-Type",
         1,
         "Content-Type: text/plain",
         "",
         {"Content-Type: text/plain", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        // A caller text ending in CR LF leaves an empty line, which never reaches the wire.
        {"trailing CR LF",
         0,
         "X-One: 1\r\n",
         "",
         {"X-One: 1", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        // Names are compared whole: "X-Accept" is not "Accept".
        {"other names",
         0,
         "X-Accept: 1\r\nX-Cache-Control: 2",
         "",
         {"X-Accept: 1", "X-Cache-Control: 2", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
        {"method 9 is GET without form type",
         9,
         "",
         "",
         {kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
    };
    // A fresh server per row, so Last() is that row's request.
    for (const Case& c : cases) {
        RecordingServer server(Always(Ok()));
        Text status;
        HttpRequestText(
            server.Base() + "/",
            {.method = c.method, .cookies = c.cookies, .extraHeaders = c.extraHeaders, .statusText = &status});
        EXPECT_EQ(status, Text("200 OK")) << c.name;
        // The caller's lines go first in the order given, a repeated name keeping the first line's
        // place; defaults follow only for names the caller did not use, compared without regard to
        // letter case, so lower-case content-type and user-agent displace both the form type and
        // the default agent.
        EXPECT_EQ(CallerLines(server.Last()), c.expected) << c.name;
    }
}

TEST(HttpRequestText, CookieLine) {
    // The first request of each call is redirected with a Set-Cookie, so the second request shows
    // how the cookie store is carried over the hop.
    RecordingServer server([](const RecordedRequest& r) {
        if (r.requestLine.rfind("GET /start", 0) == 0)
            return Reply{HttpResponse(302, "Found", {"Location: /end", "Set-Cookie: hop=1"}, "moved")};
        return Ok("done");
    });
    struct Case {
        const char* extraHeaders;
        const char* cookies;
        const char* sent;        // the Cookie line's value on the first request
        const char* redirected;  // and on the redirected one
    } cases[] = {
        {"", "a=1; b=2", "a=1; b=2", "hop=1; a=1; b=2"},
        {"cookie: z=9", "a=1", "z=9", "hop=1; z=9"},  // a caller's line, in any letter case, wins
        {"Cookie: z=9", "", "z=9", "z=9"},            // no cookies given: no store, the line as it is
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // With cookies given, the redirected request carries the received hop=1 ahead of the sent
        // pairs; with a caller's Cookie line and no cookies option, no store is kept and the line
        // goes out unchanged on both requests.
        HttpRequestText(server.Base() + "/start", {.cookies = c.cookies, .extraHeaders = c.extraHeaders});
        const std::vector<RecordedRequest> reqs = server.Requests();
        ASSERT_GE(reqs.size(), 2u);
        // Each call makes exactly the two requests /start and /end, and the server keeps every
        // row's requests, so the last two are this call's.
        const RecordedRequest& first = reqs[reqs.size() - 2];
        const RecordedRequest& second = reqs.back();
        // An empty expectation means no Cookie line at all, not an empty one.
        EXPECT_EQ(first.Count("Cookie"), *c.sent ? 1 : 0) << c.cookies;
        EXPECT_EQ(first.Header("Cookie"), c.sent) << c.cookies;
        EXPECT_EQ(second.Count("Cookie"), *c.redirected ? 1 : 0) << c.cookies;
        EXPECT_EQ(second.Header("Cookie"), c.redirected) << c.cookies;
    }
}

TEST(HttpRequestText, MethodTable) {
    struct Case {
        int method;
        const char* sent;
    } cases[] = {{0, "GET"},   {1, "POST"},    {2, "HEAD"}, {3, "PUT"},  {4, "OPTIONS"}, {5, "DELETE"},
                 {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},  {-1, "GET"}, {100, "GET"}};
    RecordingServer server(Always(Ok("body")));
    // Methods 0 to 7 are GET, POST, HEAD, PUT, OPTIONS, DELETE, TRACE, CONNECT; 8, -1 and 100 fall
    // back to GET.
    for (const Case& c : cases) {
        Text status;
        const Text body = HttpRequestText(server.Base() + "/m", {.method = c.method, .statusText = &status});
        EXPECT_EQ(status, Text("200 OK")) << c.method;
        EXPECT_EQ(server.Last().requestLine, std::string(c.sent) + " /m HTTP/1.1") << c.method;
        // A HEAD answer yields empty text, while every other method gets the handler's body.
        EXPECT_EQ(body, Text(c.method == 2 ? "" : "body")) << c.method;
    }
}

TEST(HttpRequestText, Bodies) {
    RecordingServer server(Always(Ok()));
    // An empty POST still states its length.
    HttpRequestText(server.Base() + "/", 1);
    EXPECT_EQ(server.Last().Header("Content-Length"), "0");
    EXPECT_EQ(server.Last().body, "");
    HttpRequestText(server.Base() + "/", 1, "q=%E4%BD%A0&from=zh");
    EXPECT_EQ(server.Last().body, "q=%E4%BD%A0&from=zh");
    // A POST with a body gets the form Content-Type.
    EXPECT_EQ(server.Last().Header("Content-Type"), "application/x-www-form-urlencoded");
    // The body goes with any method, unchanged, and no form type is claimed for it.
    HttpRequestText(server.Base() + "/", 3, "\xC4\xE3 raw");
    EXPECT_EQ(server.Last().requestLine, "PUT / HTTP/1.1");
    EXPECT_EQ(server.Last().body, "\xC4\xE3 raw");
    EXPECT_EQ(server.Last().Count("Content-Type"), 0);
    const std::string big(3000, 'z');  // long enough that a transport might wait for "100 Continue"
    HttpRequestText(server.Base() + "/", 1, big);
    EXPECT_EQ(server.Last().body, big);
    // No Expect line, so the long body goes out without waiting for 100 Continue.
    EXPECT_EQ(server.Last().Count("Expect"), 0);
    HttpRequestText(server.Base() + "/", 0, "g=1");
    EXPECT_EQ(server.Last().requestLine, "GET / HTTP/1.1");
    // Even a GET sends its body as given.
    EXPECT_EQ(server.Last().body, "g=1");
    EXPECT_EQ(server.Last().Count("Expect"), 0);
}

TEST(HttpRequestText, UrlForms) {
    RecordingServer server(Always(Ok()));
    // A base URL with no path is requested as /.
    HttpRequestText(server.Base());
    EXPECT_EQ(server.Last().requestLine, "GET / HTTP/1.1");
    // The query of a URL without a path is still sent.
    HttpRequestText(server.Base() + "?a=1");
    EXPECT_EQ(server.Last().requestLine, "GET /?a=1 HTTP/1.1");
    // Credentials and fragment in the URL stay off the wire; a space and other characters are escaped.
    HttpRequestText("http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/a b/" + "图"_t + "#frag");
    // Escapes use upper-case hex over the character's UTF-8 bytes.
    EXPECT_EQ(server.Last().requestLine, "GET /a%20b/%E5%9B%BE HTTP/1.1");
    // The URL's user and password do not turn into an Authorization line.
    EXPECT_EQ(server.Last().Count("Authorization"), 0);
}

TEST(HttpRequestText, RedirectsFollowedAndNot) {
    RecordingServer server([](const RecordedRequest& r) {
        if (r.requestLine.rfind("GET /start", 0) == 0)
            return Reply{HttpResponse(302, "Found", {"Location: /end", "Set-Cookie: hop=1"}, "moved")};
        return Ok("done");
    });
    // location starts as a marker so the test can tell a written value from an unwritten one.
    Text status, location("untouched");
    EXPECT_EQ(HttpRequestText(server.Base() + "/start", {.redirectLocation = &location, .statusText = &status}),
              Text("done"));
    EXPECT_EQ(status, Text("200 OK"));
    EXPECT_EQ(location, Text("untouched"));  // the final answer has no Location line
    // The followed call made two requests, the second to the Location path.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].requestLine, "GET /end HTTP/1.1");

    Text cookies;
    EXPECT_EQ(
        HttpRequestText(
            server.Base() + "/start",
            {.returnedCookies = &cookies, .noRedirect = true, .redirectLocation = &location, .statusText = &status}),
        Text("moved"));
    // Not followed: the 302's status text, body, Location and Set-Cookie pair are all reported.
    EXPECT_EQ(status, Text("302 Found"));
    EXPECT_EQ(location, Text("/end"));
    EXPECT_EQ(cookies, Text("hop=1"));
    // Three requests over both calls: two followed, one not.
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(HttpRequestText, CookiesCollectedAndMerged) {
    // The lower-case set-cookie line is not collected: the Set-Cookie name is matched in its exact
    // case.
    RecordingServer server(Always(Ok("c", {"Set-Cookie: a=1; Path=/; HttpOnly", "set-cookie: ignored=1",
                                           "Set-Cookie: b=2", "Set-Cookie: gone=deleted"})));
    struct Case {
        const char* sent;
        bool merge;
        const char* expected;
    } cases[] = {
        {"", true, "a=1; b=2; gone=deleted"},           // nothing sent: collected as they came
        {"c=3;  a=0; gone=x", true, "a=1;  b=2; c=3"},  // deleted pairs go, received ones win
        {"c=3; a=0", false, "a=1; b=2; gone=deleted"},
    };
    // In the merge row received pairs come first, a=0 is shadowed by a=1, gone by gone=deleted and
    // then dropped, and c=3 is kept; the doubled space is MergeCookies keeping a piece's leading
    // space.
    for (const Case& c : cases) {
        Text cookies, headers;
        HttpRequestText(
            server.Base() + "/",
            {.cookies = c.sent, .returnedCookies = &cookies, .returnedHeaders = &headers, .mergeCookies = c.merge});
        EXPECT_EQ(cookies, Text(c.expected)) << c.sent;
        // Here the header text starts with the status line and ends with the empty line, unlike
        // the header text of HttpRequestBytes.
        EXPECT_EQ(TakeLeft(headers, 17), Text("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(TakeRight(headers, 4), Text("\r\n\r\n"));
        EXPECT_GT(SearchText(headers, "Set-Cookie: b=2\r\n"), 0);
    }
}

TEST(HttpRequestText, BodyWithZeroByte) {
    const std::string body("abc\0def", 7);
    RecordingServer server(Always(Ok(body)));
    Bytes raw;
    // The text stops at the body's zero byte, while responseBytes gets all seven bytes.
    EXPECT_EQ(HttpRequestText(server.Base() + "/", {.responseBytes = &raw}), Text("abc"));
    EXPECT_EQ(raw.data(), body);
}

TEST(HttpRequestText, AnswersDecodedByTheirCharset) {
    const std::string hello = "你好";
    const std::string gbkHello = "\xC4\xE3\xBA\xC3";
    const std::string big5Hello = "\xA7\x41\xA6\x6E";
    const std::string beyondGbk = "Straße naïve ½ 한국어 😀 𠀀 e\xCC\x81";
    // Pushes the page's meta tag past the first 1024 bytes, beyond which no charset is looked for.
    const std::string filler(1100, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string page;
        std::string expected;
    } cases[] = {
        {"none said: UTF-8, every character kept", {}, beyondGbk + hello, beyondGbk + hello},
        {"none said: bytes that are not UTF-8 become U+FFFD", {}, "a" + gbkHello, "a\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Content-Type charset", {"Content-Type: text/plain; charset=GBK"}, gbkHello, hello},
        {"Content-Type charset quoted, after another parameter",
         {"Content-Type: text/html; q=1; Charset=\"big5\""},
         big5Hello,
         hello},
        {"Content-Type charset utf-8", {"Content-Type: application/json; charset=utf-8"}, beyondGbk, beyondGbk},
        {"Content-Type over the page",
         {"Content-Type: text/html; charset=utf-8"},
         "<meta charset=gbk>" + hello,
         "<meta charset=gbk>" + hello},
        {"Content-Type without charset: the page's",
         {"Content-Type: text/html"},
         "<meta charset=gbk>" + gbkHello,
         "<meta charset=gbk>" + hello},
        {"page: utf-8",
         {},
         "<html><head><meta charset=\"utf-8\"></head><body>" + beyondGbk + "</body>",
         "<html><head><meta charset=\"utf-8\"></head><body>" + beyondGbk + "</body>"},
        {"page: upper case, http-equiv",
         {},
         "<META http-equiv=\"Content-Type\" content=\"text/html; CHARSET=GBK\">" + gbkHello,
         "<META http-equiv=\"Content-Type\" content=\"text/html; CHARSET=GBK\">" + hello},
        {"page: big5", {}, "<meta charset=big5>" + big5Hello, "<meta charset=big5>" + hello},
        // 0x81 0x40 exists in GBK only: a page that says GB2312 in any case is read as GBK.
        {"page: GB2312 read as GBK", {}, "<meta charset=GB2312>\x81\x40" + gbkHello, "<meta charset=GB2312>丂" + hello},
        {"declared past 1024 bytes: UTF-8",
         {},
         filler + "<meta charset=\"gbk\">" + hello,
         filler + "<meta charset=\"gbk\">" + hello},
        {"line feed inside the tag: UTF-8", {}, "<meta\ncharset=gbk>" + hello, "<meta\ncharset=gbk>" + hello},
        {"unknown name: UTF-8", {}, "<meta charset=x-nothing>" + hello, "<meta charset=x-nothing>" + hello},
        {"a byte-order mark is no text", {}, "\xEF\xBB\xBF" + hello, hello},
    };
    // The charset comes from the Content-Type parameter if present, its name matched without
    // regard to case and with or without quotes, then from a meta tag in the page's first 1024
    // bytes, else UTF-8; each byte that is not valid UTF-8 becomes one U+FFFD, so four bytes give
    // four.
    for (const Case& c : cases) {
        RecordingServer server(Always(Ok(c.page, c.headers)));
        Bytes raw;
        EXPECT_EQ(HttpRequestText(server.Base() + "/", {.responseBytes = &raw}), Text(c.expected)) << c.name;
        // In every row responseBytes holds the undecoded bytes, byte-order mark included.
        EXPECT_EQ(raw.data(), c.page) << c.name;
    }
}

TEST(HttpRequestText, ServerThatNeverAnswers) {
    // Sends nothing and holds the connection, so only the one-second limit ends the wait.
    RecordingServer server(Always(Reply{"", true}));
    Text status, headers("untouched");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        HttpRequestText(server.Base() + "/", {.returnedHeaders = &headers, .timeoutSeconds = 1, .statusText = &status}),
        Text());
    // A functional bound, far below the 30-second default: the one-second limit was the one applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // A timeout before any answer gives the 712 text, and the header text is not written.
    EXPECT_EQ(status, "712 服务器未响应!"_t);
    EXPECT_EQ(headers, Text("untouched"));
}

TEST(HttpRequestText, EveryPhaseHasALimitAndTheExchangeADeadline) {
    // Two seconds per phase, six for the whole exchange; the drips come twenty times as often as a phase
    // limit, so that a busy machine cannot make a drip look like a stall.
    qltest::SilentListener silent;
    // The same servers as in the HttpRequestBytes test: a listener that never answers, two that
    // drip every 100 ms without end, and one that stops ten bytes into a hundred-byte body.
    const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
    RecordingServer dripHead(Always(Reply{"HTTP/1.1 200 OK\r\n", false, "X-Drip: 1\r\n", 100}));
    RecordingServer dripBody(
        Always(Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, std::string(512, 'b'), 100}));
    RecordingServer stall(Always(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true}));
    struct Case {
        const char* name;
        std::string url;
        int method;
        std::string postData;
        Text status;
        RequestPhase phase;
        bool bodyKept;  // a body cut short is processed as it stands
    } cases[] = {
        {"TLS handshake never answered", "https://" + quiet + "/", 0, "", "711 发送请求失败!"_t, RequestPhase::Connect,
         false},
        {"request never read", "http://" + quiet + "/", 1, std::string(32 << 20, 'p'), "711 发送请求失败!"_t,
         RequestPhase::Send, false},
        {"answer never begins", "http://" + quiet + "/", 0, "", "712 服务器未响应!"_t, RequestPhase::FirstByte, false},
        {"head dripping without end", dripHead.Base() + "/", 0, "", "712 服务器未响应!"_t, RequestPhase::Total, false},
        {"body dripping without end", dripBody.Base() + "/", 0, "", "200 OK", RequestPhase::Total, true},
        {"body stalls", stall.Base() + "/", 0, "", "200 OK", RequestPhase::Body, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text status;
        RequestOutcome outcome;
        const Text body = HttpRequestText(c.url, {.method = c.method,
                                                  .postData = Text(c.postData),
                                                  .timeoutSeconds = 2,
                                                  .statusText = &status,
                                                  .outcome = &outcome});
        // A failure before the answer starts gives 711 for the connect and send phases and 712 for
        // the first byte or an endless head; once the status line is in, the status stays 200 OK
        // and whatever body came is returned.
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(outcome.failure, RequestFailure::TimedOut);
        EXPECT_EQ(outcome.phase, c.phase);
        // Phase limits are the two seconds given; the whole-exchange deadline is three times that.
        EXPECT_EQ(outcome.limitMs, c.phase == RequestPhase::Total ? 6000 : 2000);
        EXPECT_EQ(body.empty(), !c.bodyKept);
    }
}

TEST(HttpRequestText, AnswersAreCapped) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    // After a head with no length, sends 64 KiB pieces back to back until the cap stops them.
    RecordingServer endless(Always(Reply{head, false, std::string(1 << 16, 'e'), 0}));
    RecordingServer declared(Always(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 17000000\r\n\r\n", true}));
    RecordingServer justOver(Always(Ok(std::string(kMaxAnswerBytes + 1, 'o'))));
    // 1024 bytes below the cap, which must come through whole.
    RecordingServer justUnder(Always(Ok(std::string(kMaxAnswerBytes - 1024, 'u'))));
    for (RecordingServer* server : {&endless, &declared, &justOver}) {
        Text status, headers("untouched");
        RequestOutcome outcome;
        EXPECT_EQ(HttpRequestText(server->Base() + "/",
                                  {.returnedHeaders = &headers, .statusText = &status, .outcome = &outcome}),
                  Text());
        // Any overflow of the cap gives the 713 text, whether caught from the declared length or
        // from the bytes counted.
        EXPECT_EQ(status, "713 读取数据失败!"_t);
        EXPECT_EQ(headers, Text("untouched"));  // a failed request: nothing of the answer is processed
        EXPECT_EQ(outcome.failure, RequestFailure::TooLarge);
    }
    RequestOutcome outcome;
    // The answer just under the cap comes back whole and counts as success.
    EXPECT_EQ(HttpRequestText(justUnder.Base() + "/", {.outcome = &outcome}).size(),
              static_cast<int>(kMaxAnswerBytes - 1024));
    EXPECT_TRUE(outcome.success());
    EXPECT_EQ(outcome.httpStatus, 200);
}

TEST(HttpRequestText, Failures) {
    RecordingServer closer(Always(Reply{""}));  // reads the request, closes without a word
    // Declares 100 bytes, sends ten, then closes.
    RecordingServer partial(Always(Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}));
    // A first line that is no HTTP status line.
    RecordingServer garbage(Always(Reply{"SSH-2.0-nope\r\n"}));
    const std::string refused = "http://127.0.0.1:" + std::to_string(qltest::RefusedPort()) + "/";
    struct Case {
        std::string url;
        Text extraHeaders;
        Text status;
        Text result;
        RequestFailure failure;
    } cases[] = {
        {"not a url", "", "701 解析URL地址失败!"_t, "", RequestFailure::Setup},
        {"http://", "", "701 解析URL地址失败!"_t, "", RequestFailure::Setup},
        {"ftp://127.0.0.1/x", "", "701 解析URL地址失败!"_t, "", RequestFailure::Setup},
        {refused, "", "711 发送请求失败!"_t, "", RequestFailure::Unreachable},
        {closer.Base() + "/", "", "712 服务器未响应!"_t, "", RequestFailure::NoAnswer},
        {garbage.Base() + "/", "", "712 服务器未响应!"_t, "", RequestFailure::NoAnswer},
        // A cut-off body is still processed; the status line replaces the read failure.
        {partial.Base() + "/", "", "200 OK", "0123456789", RequestFailure::Cut},
        {closer.Base() + "/", "no colon", "710 设置协议头失败!"_t, "", RequestFailure::Setup},
        {closer.Base() + "/", "X-A: 1\nX-Injected: 2", "710 设置协议头失败!"_t, "", RequestFailure::Setup},
    };
    // The outcome kind separates rows the status text groups: a bad URL and a bad header line are
    // both Setup but differ in text (701 against 710), while a closed connection and a non-HTTP
    // answer both give NoAnswer.
    for (const Case& c : cases) {
        Text status, headers("untouched"), cookies("untouched");
        RequestOutcome outcome;
        EXPECT_EQ(HttpRequestText(c.url, {.returnedCookies = &cookies,
                                          .extraHeaders = c.extraHeaders,
                                          .returnedHeaders = &headers,
                                          .timeoutSeconds = 5,
                                          .statusText = &status,
                                          .outcome = &outcome}),
                  c.result)
            << c.url;
        EXPECT_EQ(status, c.status) << c.url;
        EXPECT_EQ(outcome.failure, c.failure) << c.url;
        // A failure writes nothing but its text; a processed answer writes the headers (and extends the
        // cookie text it was handed).
        EXPECT_EQ(cookies, Text("untouched")) << c.url;
        // Only the cut-off row has a result, so only its header text starts with the status line;
        // its cookie text stays as handed in because that answer sets no cookie.
        EXPECT_EQ(TakeLeft(headers, 4), Text(c.result.empty() ? "unto" : "HTTP")) << c.url;
    }
}

TEST(HttpRequestText, BasicCredentials) {
    RecordingServer server(Always(Ok()));
    HttpRequestText(server.Base() + "/", {.userName = "user", .password = "pass"});
    // With both credentials one Basic Authorization line is built from them.
    EXPECT_EQ(server.Last().Header("Authorization"), "Basic dXNlcjpwYXNz");
    // Both are needed.
    HttpRequestText(server.Base() + "/", {.userName = "user"});
    // A user name alone sends none, unlike the proxy credentials of HttpRequestBytes.
    EXPECT_EQ(server.Last().Count("Authorization"), 0);
}

TEST(HttpRequestText, ThroughProxy) {
    RecordingServer proxy(Always(Ok("via proxy")));
    const Text url = "http://127.0.0.1:" + std::to_string(qltest::RefusedPort()) + "/far?q=1";
    EXPECT_EQ(
        HttpRequestText(
            url, {.proxy = "127.0.0.1:" + std::to_string(proxy.port()), .proxyUser = "pu", .proxyPassword = "pw"}),
        Text("via proxy"));
    // The target port refuses connections, so this body shows the request went to the proxy, the
    // full URL in its request line.
    EXPECT_EQ(proxy.Last().requestLine, "GET " + url.str() + " HTTP/1.1");
    // Proxy credentials travel as a Basic Proxy-Authorization line.
    EXPECT_EQ(proxy.Last().Header("Proxy-Authorization"), "Basic cHU6cHc=");

    // An https address goes through a tunnel; a proxy that refuses it leaves the request unsent.
    RecordingServer refusing(Always(Reply{HttpResponse(403, "Forbidden", {}, "")}));
    Text status;
    EXPECT_EQ(HttpRequestText("https://127.0.0.1:9/x",
                              {.proxy = "127.0.0.1:" + std::to_string(refusing.port()), .statusText = &status}),
              Text());
    EXPECT_EQ(refusing.Last().requestLine, "CONNECT 127.0.0.1:9 HTTP/1.1");
    // A refused tunnel is reported as a send failure, 711, with nothing returned.
    EXPECT_EQ(status, "711 发送请求失败!"_t);
}

TEST(HttpRequestText, CallsOnSeveralThreadsAreIndependent) {
    RecordingServer server([](const RecordedRequest& r) {
        // requestLine.substr(5, 2) skips the five characters of "GET /" and takes the
        // two-character id, so each answer's body and cookie echo the id that asked for it.
        return Ok("<meta charset=utf-8>" + r.requestLine.substr(5, 2) + "\xE4\xBD\xA0",
                  {"Set-Cookie: t=" + r.requestLine.substr(5, 2)});
    });
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own thread and read after every join.
    std::vector<int> right(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string id = std::to_string(t) + std::to_string(i);
                Text cookies;
                const Text body = HttpRequestText(server.Base() + "/" + id, {.returnedCookies = &cookies});
                // A call counts as right only if both the decoded body and the collected cookie
                // carry this call's id, so state mixed between concurrent calls shows as a count
                // below 5.
                right[t] += body == "<meta charset=utf-8>" + id + "你"_t && cookies == "t=" + id;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(right, (std::vector<int>{5, 5, 5, 5}));
}

// Counts handler calls; exchange(0) reads the count and resets it between checks.
std::atomic<int> g_yields{0};

TEST(HttpRequestText, YieldsToPendingEvents) {
    // The handler stays set for later calls until replaced, which is why the test clears it with
    // nullptr at the end.
    SetPendingEventsHandler([] { ++g_yields; });
    RecordingServer server(Always(Ok("x", {"X-A: 1"})));
    HttpRequestText(server.Base() + "/");
    // Status line, X-A, Content-Length, Connection, the empty line, and after the charset step.
    EXPECT_EQ(g_yields.exchange(0), 6);
    HttpRequestText("not a url");
    // A URL that fails to parse still yields once.
    EXPECT_EQ(g_yields.exchange(0), 1);
    SetPendingEventsHandler(nullptr);
    HttpRequestText(server.Base() + "/");
    // With the handler cleared, no call reaches the counter.
    EXPECT_EQ(g_yields.load(), 0);
}

TEST(HttpRequestText, SelfSignedCertificateIsRefused) {
    qltest::TlsServer server("secret");
    Text status;
    // With no trust set up, the self-signed certificate is refused and reported as 711.
    EXPECT_EQ(HttpRequestText(server.Base() + "/page", {.statusText = &status}), Text());
    EXPECT_EQ(status, "711 发送请求失败!"_t);
}

// Trusts one server's certificate while alive, the way a user names a private CA.
class TrustedCertificate {
public:
    // Sets SSL_CERT_FILE for the whole process, overwriting any value, so that verification in
    // HttpRequestText trusts the named certificate file.
    explicit TrustedCertificate(const std::string& path) { ::setenv("SSL_CERT_FILE", path.c_str(), 1); }
    // Unsets the variable on destruction rather than restoring an earlier value.
    ~TrustedCertificate() { ::unsetenv("SSL_CERT_FILE"); }
};

TEST(HttpRequestText, NoRedirectFromHttpsToHttp) {
    RecordingServer plain(Always(Ok("in the clear")));
    qltest::TlsServer secure("secret page", plain.Base() + "/landing");
    // Trust has to be in place before the requests, since without it the certificate is rejected.
    TrustedCertificate trust(secure.CertificatePath());
    Text status;
    EXPECT_EQ(HttpRequestText(secure.Base() + "/page", {.statusText = &status}), "secret page");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(HttpRequestText(secure.Base() + "/moved", {.statusText = &status}), Text());
    // With the certificate trusted, the https-to-http redirect on /moved is still not followed and
    // is reported as 712.
    EXPECT_EQ(status, "712 服务器未响应!"_t);
    EXPECT_TRUE(plain.Requests().empty());  // nothing went out in the clear
    // http to https is followed.
    RecordingServer toSecure(Always(Reply{HttpResponse(302, "Found", {"Location: " + secure.Base() + "/page"}, "")}));
    // The http-to-https hop is followed while the trust object lives.
    EXPECT_EQ(HttpRequestText(toSecure.Base() + "/", {.statusText = &status}), "secret page");
}

}  // namespace
}  // namespace ql
