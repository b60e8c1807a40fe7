#include "web/http_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <cstdlib>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "web/charset.h"
#include "web/cookies.h"
#include "web/curl_transfer.h"
#include "web/request_limits.h"

namespace ql {

// Where each step of the exchange can fail on libcurl, and the text it then reports:
//   700  curl_global_init fails, or the library speaks no HTTP at all (the platform check)
//   701  curl_url cannot parse the URL, its scheme is not http or https, or it has no host
//   702  curl_easy_init fails, or a session-wide option (proxy, protocol version, redirect policy) is refused
//   703  CURLOPT_URL (the host and port to connect to) is refused
//   704  the method, body or certificate options are refused
//   705  CURLOPT_CONNECTTIMEOUT_MS or the idle-timeout progress callback is refused
//   707  the Basic server or proxy credential options are refused
//   708  switching the per-call cookie store on (CURLOPT_COOKIEFILE "") is refused
//   709  CURLOPT_FOLLOWLOCATION 0 is refused
//   710  a header line is not "Name: value", would put a raw CR or LF on the wire, or CURLOPT_HTTPHEADER is
//        refused
//   711  curl_easy_perform fails before the request went out: no name resolution, connection refused or
//        timed out, TLS handshake or certificate verification failed, proxy tunnel refused, or the send
//        itself failed (CURLE_SEND_ERROR, or the body stalled past the timeout)
//   712  the request went out but no complete response header block arrived: timeout waiting for it,
//        connection closed (CURLE_GOT_NOTHING, CURLE_RECV_ERROR), a reply that is not HTTP, a followed
//        redirect that could not be fetched, or too many redirects
//   713  the transfer failed while the body was being read (CURLE_PARTIAL_FILE, CURLE_RECV_ERROR, a stalled
//        body past the timeout); the partial body is still processed and the status line replaces the text
// 706 does not occur.

namespace {

std::atomic<PendingEventsHandler> g_pendingEvents{nullptr};

void YieldToEvents() {
    if (PendingEventsHandler h = g_pendingEvents.load(std::memory_order_acquire)) h();
}

Text FailureText(int number) {
    switch (number) {
        case 700: return "700 当前系统不支持WinHttp服务!"_t;
        case 701: return "701 解析URL地址失败!"_t;
        case 702: return "702 创建WinHttp会话失败!"_t;
        case 703: return "703 创建WinHttp连接失败!"_t;
        case 704: return "704 创建WinHttp请求失败!"_t;
        case 705: return "705 设置超时时间失败!"_t;
        case 707: return "707 设置代理凭证失败!"_t;
        case 708: return "708 禁止自动设置Cookies失败!"_t;
        case 709: return "709 重定向设置失败!"_t;
        case 710: return "710 设置协议头失败!"_t;
        case 711: return "711 发送请求失败!"_t;
        case 712: return "712 服务器未响应!"_t;
        default: return "713 读取数据失败!"_t;
    }
}

bool PlatformSupportsHttp() {
    if (!detail::CurlReady()) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->protocols) return false;
    for (const char* const* p = info->protocols; *p; ++p)
        if (std::string(*p) == "http") return true;
    return false;
}

const pcre2_code* CharsetPattern() {
    static pcre2_code* const code = [] {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);  // the dot stops at a line feed only
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("<meta.+?charset=[^\\w]?([-\\w]+)"),
                                      PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &error, &offset, context);
        pcre2_compile_context_free(context);
        return c;
    }();
    return code;
}

// The character-set name a page's head declares within the given text, or empty.
Text DeclaredCharset(const Text& head) {
    const pcre2_code* code = CharsetPattern();
    if (!code) return Text();
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!match) return Text();
    Text name;
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(head.c_str()), head.str().size(), 0, 0, match, nullptr);
    if (rc >= 2) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
        name = Text(head.str().substr(ov[2], ov[3] - ov[2]));
    }
    pcre2_match_data_free(match);
    return name;
}

// The character set of an answer: the charset parameter of its Content-Type, else the one an HTML page
// declares in its first 1024 bytes, else UTF-8.
Text AnswerCharset(const std::string& headerBlock, const Bytes& body) {
    for (const Text& line : SplitByText(Text(headerBlock), "\r\n")) {
        const Text name = HeaderName(line);
        if (name.size() != 12 || SearchText(name, "Content-Type", 1, true) != 1) continue;
        const Text value = HeaderValue(line);
        const int at = SearchText(value, "charset=", 1, true);
        if (at < 1) break;
        std::string charset = value.str().substr(static_cast<size_t>(at - 1 + 8));
        charset = charset.substr(0, charset.find_first_of("; \t"));
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
            charset = charset.substr(1, charset.size() - 2);
        if (!charset.empty()) return Text(charset);
        break;
    }
    const Text declared = DeclaredCharset(BytesToText(Bytes(body.data().substr(0, 1024))));
    return declared.empty() ? Text("utf-8") : declared;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void SetPendingEventsHandler(PendingEventsHandler handler) {
    g_pendingEvents.store(handler, std::memory_order_release);
}

Text HttpRequestText(const Text& url, const HttpTextRequest& r) {
    const Text cookieText = r.cookies;
    const int method = r.method >= 0 && r.method <= 7 ? r.method : 0;
    // Failures before the exchange are failures to make the request at all.
    RequestOutcome outcome;
    outcome.failure = RequestFailure::Setup;
    auto fail = [&](int number) {
        if (r.statusText) *r.statusText = FailureText(number);
        if (r.outcome) *r.outcome = outcome;
        YieldToEvents();
        return Text();
    };
    auto ok = [](CURLcode c) { return c == CURLE_OK; };

    // Set-up.
    if (!PlatformSupportsHttp()) return fail(700);
    const std::optional<detail::HttpUrl> target = detail::ParseHttpUrl(url);
    if (!target) return fail(701);
    std::string proxyName;
    if (!r.proxy.empty()) proxyName = target->secure ? r.proxy.str() : "http=" + r.proxy.str();

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(702);
    CURL* h = curl.get();
    // The session: direct unless a proxy was named (the environment's proxy settings do not apply), HTTP/1.1,
    // redirects followed by the layer (up to 10, http and https only), no signals from worker threads.
    const std::string proxyUrl = detail::ProxyForScheme(proxyName, target->scheme);
    if (!ok(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L)) || !ok(curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.c_str())) ||
        !ok(curl_easy_setopt(h, CURLOPT_NOPROXY, "")) ||
        !ok(curl_easy_setopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE))) ||
        !ok(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))) ||
        !ok(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L)) || !ok(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L)) ||
        !ok(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https")) ||
        !ok(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")))
        return fail(702);
    if (!ok(curl_easy_setopt(h, CURLOPT_URL, target->forCurl.c_str()))) return fail(703);

    const std::string body = r.postData.str();
    if (!ok(detail::SetMethodAndBody(h, method, body)) || !ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L)) ||
        !ok(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L)))
        return fail(704);
    // Certificates are checked against the system's store, or against the one named the way OpenSSL
    // programs name it (a private CA of a company or a test), so that such a server can be trusted.
    for (const auto& [variable, option] :
         {std::pair{"SSL_CERT_FILE", CURLOPT_CAINFO}, std::pair{"SSL_CERT_DIR", CURLOPT_CAPATH}}) {
        const char* value = std::getenv(variable);
        if (value && *value && !ok(curl_easy_setopt(h, option, value))) return fail(704);
    }

    // The same limit for connecting, sending and waiting for the answer; the exchange as a whole gets their sum.
    const long timeoutMs = r.timeoutSeconds > 0 ? static_cast<long>(r.timeoutSeconds) * 1000 : 30000;
    const size_t bodySize = method == 2 ? 0 : body.size();
    detail::Exchange exchange;
    if (!ok(exchange.Attach(h, TransferLimits::Uniform(timeoutMs), bodySize, r.route))) return fail(705);

    if (!r.userName.empty() && !r.password.empty()) {
        if (!ok(curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))) ||
            !ok(curl_easy_setopt(h, CURLOPT_USERNAME, r.userName.c_str())) ||
            !ok(curl_easy_setopt(h, CURLOPT_PASSWORD, r.password.c_str())))
            return fail(707);
    }
    if (!r.proxyUser.empty() && !r.proxyPassword.empty()) {
        if (!ok(curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC))) ||
            !ok(curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str())) ||
            !ok(curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str())))
            return fail(707);
    }
    // Without cookies to send the layer keeps no cookies (libcurl's store is off unless asked for). With
    // cookies, a per-call store carries what redirects set on to the next hop.
    if (!cookieText.empty() && !ok(curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""))) return fail(708);
    if (r.noRedirect && !ok(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L))) return fail(709);

    // Request headers: one line per name. The caller's lines come first, a later one replacing an earlier
    // one of the same name; then each default line whose name the caller did not use (ASCII case ignored).
    std::vector<Text> requestLines;
    auto indexOf = [&](const Text& name) -> int {
        for (size_t i = 0; i < requestLines.size(); ++i) {
            const Text n = HeaderName(requestLines[i]);
            if (n.size() == name.size() && SearchText(n, name, 1, true) == 1) return static_cast<int>(i);
        }
        return -1;
    };
    for (const Text& line : SplitByText(r.extraHeaders, "\r\n")) {
        if (line.empty()) continue;
        const int colon = SearchText(line, ":");
        if (colon < 1 || TrimSpaces(TakeLeft(line, colon - 1)).empty() || !detail::SafeHeaderLine(line.str()))
            return fail(710);
        const int at = indexOf(HeaderName(line));
        if (at >= 0)
            requestLines[static_cast<size_t>(at)] = line;
        else
            requestLines.push_back(line);
    }
    auto byDefault = [&](const Text& name, const Text& value) {
        if (indexOf(name) < 0) requestLines.push_back(name + ": " + value);
    };
    byDefault("User-Agent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    byDefault("Accept", "text/html, application/xhtml+xml, */*");
    byDefault("Accept-Encoding", "gbk, GB2312");
    byDefault("Accept-Language", "zh-cn");
    if (method == 1) byDefault("Content-Type", "application/x-www-form-urlencoded");
    byDefault("Cache-Control", "no-cache");
    if (!cookieText.empty()) byDefault("Cookie", cookieText);

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) return false;
        list.release();
        list.reset(grown);
        return true;
    };
    // While the per-call cookie store is on, the Cookie line goes through it, so that a redirected request
    // carries one Cookie line with both the stored and the given cookies rather than two requestLines.
    std::string cookieLine;
    for (const Text& line : requestLines) {
        if (!cookieText.empty() && HeaderName(line).size() == 6 &&
            SearchText(HeaderName(line), "Cookie", 1, true) == 1) {
            cookieLine = HeaderValue(line).str();
            continue;
        }
        if (!append(line.str())) return fail(710);
    }
    if (!cookieLine.empty() && !ok(curl_easy_setopt(h, CURLOPT_COOKIE, cookieLine.c_str()))) return fail(710);
    // libcurl would add requestLines of its own that this request does not carry.
    if ((indexOf("Accept") < 0 && !append("Accept:")) || (indexOf("Expect") < 0 && !append("Expect:")) ||
        (indexOf("Content-Type") < 0 && !append("Content-Type:")) ||
        !ok(curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get())))
        return fail(710);

    // Send, wait for the response, read the body.
    const CURLcode rc = curl_easy_perform(h);
    outcome = exchange.Outcome(h, rc);
    if (r.outcome) *r.outcome = outcome;
    if (outcome.failure == RequestFailure::Downgrade) return fail(712);
    if (outcome.failure == RequestFailure::Foreign) return fail(711);
    // An answer past the cap is a failed request: nothing of it is processed.
    if (outcome.failure == RequestFailure::TooLarge) return fail(713);
    if (rc != CURLE_OK) {
        switch (exchange.FailureStage(h, rc, bodySize)) {
            case detail::Exchange::Stage::Connect:
            case detail::Exchange::Stage::Send: return fail(711);
            case detail::Exchange::Stage::Receive: return fail(712);
            case detail::Exchange::Stage::Body:
                if (r.statusText) *r.statusText = FailureText(713);
                break;
        }
    }
    if (exchange.headerBlock.empty()) return Text();

    // Response processing.
    const Text block = BytesToText(Bytes(exchange.headerBlock));
    if (r.returnedHeaders) *r.returnedHeaders = block;
    if (r.statusText) {
        const int lineEnd = SearchText(block, "\r\n", 10);
        *r.statusText = lineEnd > 0 ? TakeMiddle(block, 10, lineEnd - 10) : TakeMiddle(block, 10, block.size());
    }
    const std::vector<Text> lines = SplitByText(block, "\r\n");
    Text collected = CollectSetCookies(lines, r.returnedCookies ? *r.returnedCookies : Text());
    for (const Text& line : lines) {
        if (SearchText(TakeLeft(line, 10), "Location: ", 1, true) == 1 && line.size() >= 10 && r.redirectLocation)
            *r.redirectLocation = TakeMiddle(line, 11, line.size() - 10);
        YieldToEvents();
    }
    if (r.mergeCookies && !cookieText.empty()) collected = MergeCookies(cookieText, collected);
    if (r.returnedCookies) *r.returnedCookies = collected;

    // The body is decoded by the character set it is written in (AnswerCharset).
    Bytes bodyBytes(std::move(exchange.body));
    const Text charset = AnswerCharset(exchange.headerBlock, bodyBytes);
    std::optional<Text> decoded = DecodeCharset(bodyBytes, charset);
    Text bodyText = decoded ? std::move(*decoded) : Text(ValidUtf8(BytesToText(bodyBytes).str()));
    if (r.responseBytes) *r.responseBytes = std::move(bodyBytes);
    YieldToEvents();
    return bodyText;
}

Text HttpRequestText(const Text& url, int method, const Text& postData, const Text& cookies, Text* returnedCookies,
                     const Text& extraHeaders, Text* returnedHeaders, bool noRedirect, const Text& userName,
                     const Text& password, const Text& proxy, const Text& proxyUser, const Text& proxyPassword,
                     int timeoutSeconds, Text* redirectLocation, Text* statusText, Bytes* responseBytes,
                     bool mergeCookies) {
    HttpTextRequest r;
    r.method = method;
    r.postData = postData;
    r.cookies = cookies;
    r.returnedCookies = returnedCookies;
    r.extraHeaders = extraHeaders;
    r.returnedHeaders = returnedHeaders;
    r.noRedirect = noRedirect;
    r.userName = userName;
    r.password = password;
    r.proxy = proxy;
    r.proxyUser = proxyUser;
    r.proxyPassword = proxyPassword;
    r.timeoutSeconds = timeoutSeconds;
    r.redirectLocation = redirectLocation;
    r.statusText = statusText;
    r.responseBytes = responseBytes;
    r.mergeCookies = mergeCookies;
    return HttpRequestText(url, r);
}

}  // namespace ql
