/*
 * Parses and normalises http and https URLs, picks a proxy from a list, and sets the method and
 * body on a libcurl easy handle. Exchange then records one transfer through libcurl callbacks.
 * OnPrereq, OnHeader, OnBody and OnProgress share its phase flags and last-activity time to
 * enforce per-phase pauses, a total deadline, an answer cap, a refused https-to-http step and an
 * optional check of the server's owner. Attach must run before curl_easy_perform and Outcome after
 * it. The Exchange must outlive the transfer, because every callback gets it as its data pointer.
 */
#include "web/curl_transfer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "web/server_owner.h"

namespace ql::detail {

namespace {

// One URL handle of libcurl's parser, released with the scope.
struct UrlHandle {
    // curl_url can fail and leave h null, so each caller checks h.h before using it.
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    // Gives nullopt when the part is absent or libcurl reports an error; otherwise it copies the
    // text and frees libcurl's buffer.
    std::optional<std::string> Get(CURLUPart part, unsigned flags = 0) const {
        char* out = nullptr;
        if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// Percent-escapes what may not stand in a request target as it is: spaces, controls and every byte of a
// non-ASCII character (the URL is in UTF-8 by then). Existing escapes stay as they are.
std::string EscapeTarget(const std::string& s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // Space and controls are at or below 0x20, and DEL and every UTF-8 lead or continuation
        // byte are at or above 0x7F. '%' is 0x25 and passes unchanged, so "%20" stays as written.
        // Example: "é" is C3 A9, giving "%C3%A9".
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

bool CurlReady() {
    // The function-local static runs curl_global_init once, even across threads, and keeps its
    // result, so a failure is not retried.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::optional<HttpUrl> ParseHttpUrl(const Text& url) {
    std::string u = url.str();
    const size_t schemeEnd = u.find("://");
    // A text without "://", or one starting with it, has no scheme.
    if (schemeEnd == std::string::npos || schemeEnd == 0) return std::nullopt;
    const size_t authorityEnd = u.find_first_of("/?#", schemeEnd + 3);
    if (authorityEnd != std::string::npos) u = u.substr(0, authorityEnd) + EscapeTarget(u.substr(authorityEnd));

    UrlHandle h;
    if (!h.h || curl_url_set(h.h, CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) return std::nullopt;
    HttpUrl out;
    out.scheme = AsciiLower(h.Get(CURLUPART_SCHEME).value_or(""));
    // libcurl parses other schemes too; they are refused here.
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    out.secure = out.scheme == "https";
    out.host = h.Get(CURLUPART_HOST).value_or("");
    if (out.host.empty()) return std::nullopt;
    // CURLU_DEFAULT_PORT fills in the scheme's port when none is written, e.g. "443" for https.
    out.port = h.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    std::string path = h.Get(CURLUPART_PATH).value_or("");
    if (path.empty()) path = "/";
    const std::optional<std::string> query = h.Get(CURLUPART_QUERY);
    out.objectName = query ? path + "?" + *query : path;
    // Credentials written into the URL are not sent, and a fragment never goes on the wire.
    curl_url_set(h.h, CURLUPART_USER, nullptr, 0);
    curl_url_set(h.h, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(h.h, CURLUPART_FRAGMENT, nullptr, 0);
    // The URL is rebuilt from the handle after the credentials and fragment are removed above.
    out.forCurl = h.Get(CURLUPART_URL).value_or("");
    if (out.forCurl.empty()) return std::nullopt;
    return out;
}

std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme) {
    std::string chosen;
    size_t i = 0;
    // Entries are separated by ';', space or tab, and the first entry that applies wins.
    while (i < proxyList.size() && chosen.empty()) {
        const size_t end = proxyList.find_first_of("; \t", i);
        const std::string entry = proxyList.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? proxyList.size() : end + 1;
        // Consecutive separators give empty entries, which are skipped.
        if (entry.empty()) continue;
        const size_t eq = entry.find('=');
        const size_t sep = entry.find("://");
        // An '=' before any "://" marks a scheme-keyed entry. Example: for "http=a:1;https=b:2"
        // and scheme "https", "http" does not match and "b:2" is chosen. An entry without such a
        // key applies to every scheme.
        if (eq != std::string::npos && (sep == std::string::npos || eq < sep)) {
            if (AsciiLower(entry.substr(0, eq)) == AsciiLower(scheme)) chosen = entry.substr(eq + 1);
        } else {
            chosen = entry;
        }
    }
    if (chosen.empty()) return std::string();
    if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
    UrlHandle h;
    if (!h.h || curl_url_set(h.h, CURLUPART_URL, chosen.c_str(), 0) != CURLUE_OK) return chosen;
    // A proxy named without a port listens on 80, not on libcurl's 1080.
    if (!h.Get(CURLUPART_PORT)) curl_url_set(h.h, CURLUPART_PORT, "80", 0);
    return h.Get(CURLUPART_URL).value_or(chosen);
}

CURLcode SetMethodAndBody(CURL* curl, int method, const std::string& body) {
    static const char* const kNames[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    CURLcode rc = CURLE_OK;
    // Keeps the first failing code while the remaining options are still set.
    auto set = [&](CURLcode r) {
        if (rc == CURLE_OK) rc = r;
    };
    auto setBody = [&] {
        set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        set(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data()));
    };
    switch (method) {
        // libcurl does not copy a POSTFIELDS body, so it must stay alive until the transfer ends.
        case 1:  // a POST always states its length, even of an empty body
            setBody();
            break;
        case 2: set(curl_easy_setopt(curl, CURLOPT_NOBODY, 1L)); break;
        default:
            // A GET, or any method without a body, resets the handle to a plain GET. A body makes
            // libcurl send POST unless the verb is named.
            if (body.empty()) {
                set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
            } else {
                setBody();
            }
            // The custom verb overrides POST for a body-carrying method, including a GET with a
            // body, e.g. "PUT" with a form body.
            if (method != 0 || !body.empty()) set(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, kNames[method]));
    }
    return rc;
}

CURLcode Exchange::Attach(CURL* curl, const TransferLimits& limits, size_t bodySize, const ServerRoute& route) {
    curl_ = curl;
    ownOnly_ = route.ownOnly;
    limits_ = limits;
    bodySize_ = bodySize;
    // The total deadline and the first pause are both measured from here.
    start_ = lastActivity_ = Clock::now();
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLcode r) {
        if (rc == CURLE_OK) rc = r;
    };
    set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader));
    set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::OnBody));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Exchange::OnPrereq));
    set(curl_easy_setopt(curl, CURLOPT_PREREQDATA, this));
    set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_));
    set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs));
    // The progress callback watches the phases and the total; libcurl's own total deadline, a little
    // later, stays as a backstop.
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.TotalMs() + 1000));
    set(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxAnswerBytes)));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::OnProgress));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this));
    set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    if (ownOnly_) {
        // The connection's socket, to ask whose server is at its other end before anything is sent
        // (libcurl names its active socket only after the transfer).
        set(curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &Exchange::OnSocket));
        set(curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this));
    }
    set(curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH,
                         route.unixSocket.empty() ? nullptr : route.unixSocket.c_str()));
    // The first failing setopt code, or CURLE_OK.
    return rc;
}

bool Exchange::Admit(size_t n) {
    // Header and body bytes count together against the cap. Example: cap 1000, 900 received and
    // 200 more are refused. A refused chunk is not counted.
    if (received_ + n > limits_.maxAnswerBytes) {
        tooLarge = true;
        return false;
    }
    received_ += n;
    return true;
}

size_t Exchange::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* ex = static_cast<Exchange*>(self);
    const size_t n = size * count;
    // Returning anything other than n makes libcurl abort the transfer.
    if (!ex->Admit(n)) return 0;
    ex->lastActivity_ = Clock::now();
    ex->anyResponseByte = true;
    ex->answerStarted_ = true;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new response: an interim or followed one before it is forgotten.
        ex->headerBlock.clear();
        ex->headersComplete = false;
        const char* space = static_cast<const char*>(std::memchr(data, ' ', n));
        // A status code starting with '1', as in "HTTP/1.1 100 Continue", is interim and is not
        // counted as final.
        const bool interim = space && space + 1 < data + n && space[1] == '1';
        if (!interim) ++ex->finalResponses;
    }
    ex->headerBlock.append(data, n);
    // The empty line ends a header block, whether it ends in CR LF or in a bare LF.
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) ex->headersComplete = true;
    return n;
}

size_t Exchange::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* ex = static_cast<Exchange*>(self);
    const size_t n = size * count;
    if (!ex->Admit(n)) return 0;
    ex->lastActivity_ = Clock::now();
    ex->anyResponseByte = true;
    ex->answerStarted_ = true;
    if (ex->body.empty()) {
        // One allocation of the announced size instead of repeated growth.
        curl_off_t length = -1;
        // libcurl reports -1 when no length was announced. An announced length beyond the cap is
        // not reserved.
        if (curl_easy_getinfo(ex->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
            static_cast<size_t>(length) <= ex->limits_.maxAnswerBytes)
            ex->body.reserve(static_cast<size_t>(length));
    }
    ex->body.append(data, n);
    return n;
}

long Exchange::LimitOf(RequestPhase phase) const {
    switch (phase) {
        case RequestPhase::Connect: return limits_.connectMs;
        case RequestPhase::Send: return limits_.sendMs;
        case RequestPhase::FirstByte:
        // Waiting for the first byte and pauses within the answer share receiveMs.
        case RequestPhase::Body: return limits_.receiveMs;
        case RequestPhase::Total: return limits_.TotalMs();
        case RequestPhase::None: break;
    }
    return 0;
}

int Exchange::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* ex = static_cast<Exchange*>(self);
    const Clock::time_point now = Clock::now();
    // Any change in either counter counts as activity, so the phase limits measure idle time, not
    // phase length.
    if (dlnow != ex->lastDown_ || ulnow != ex->lastUp_) {
        ex->lastDown_ = dlnow;
        ex->lastUp_ = ulnow;
        ex->lastActivity_ = now;
    }
    // With bodySize_ 0, the request counts as sent at the first progress call after OnPrereq.
    if (ex->requestStarted_ && !ex->requestSent_ && static_cast<size_t>(ulnow) >= ex->bodySize_) {
        ex->requestSent_ = true;
        ex->lastActivity_ = now;  // the wait for the answer starts here
    }
    RequestPhase over = RequestPhase::None;
    // The total deadline from Attach is checked before any phase.
    if (now - ex->start_ > std::chrono::milliseconds(ex->limits_.TotalMs())) {
        over = RequestPhase::Total;
    } else if (ex->requestStarted_) {
        const RequestPhase phase = !ex->requestSent_     ? RequestPhase::Send
                                   : !ex->answerStarted_ ? RequestPhase::FirstByte
                                                         : RequestPhase::Body;
        // Example: receiveMs 5000 and the request fully sent at 2 s; with no answer byte by 7.1 s,
        // FirstByte is over.
        if (now - ex->lastActivity_ > std::chrono::milliseconds(ex->LimitOf(phase))) over = phase;
    }
    if (over == RequestPhase::None) return 0;
    ex->timedOutIn = over;
    // A nonzero return makes libcurl abort the transfer; timedOutIn lets Outcome tell this apart
    // from other aborts.
    return 1;
}

int Exchange::OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
    // Only the main connection socket is kept, for OnPrereq's owner check.
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Exchange*>(self)->socket_ = fd;
    return CURL_SOCKOPT_OK;
}

// Runs before each request goes out, including every followed redirect.
int Exchange::OnPrereq(void* self, char*, char*, int, int) {
    auto* ex = static_cast<Exchange*>(self);
    // A followed redirect from an https address to an http one would send the request in the clear.
    char* url = nullptr;
    if (curl_easy_getinfo(ex->curl_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
        const std::string scheme = AsciiLower(std::string(url).substr(0, 6));
        if (scheme == "https:") {
            // sawSecure_ never clears, so every later hop to a non-https URL is aborted.
            ex->sawSecure_ = true;
        } else if (ex->sawSecure_) {
            ex->downgradeRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
    }
    if (ex->ownOnly_) {
        // The connection is made, nothing has gone out yet: whose is the server at its other end?
        std::optional<uid_t> owner;
        // When OnSocket saw no socket in this exchange, the owner is unknown and the request is
        // refused.
        if (ex->socket_ != CURL_SOCKET_BAD) owner = ServerUid(static_cast<int>(ex->socket_));
        if (!owner || *owner != ::geteuid()) {
            ex->foreignServer = true;
            ex->foreignUid = owner ? static_cast<long>(*owner) : -1;
            return CURL_PREREQFUNC_ABORT;
        }
    }
    ++ex->requestsSent;
    ex->requestStarted_ = true;
    // Each hop starts again in the Send phase with a fresh answer.
    ex->requestSent_ = false;
    ex->answerStarted_ = false;
    ex->lastActivity_ = Clock::now();  // sending has a phase of its own
    return CURL_PREREQFUNC_OK;
}

Exchange::Stage Exchange::FailureStage(CURL* curl, CURLcode code, size_t bodySize) const {
    // No request ever started, so the failure happened while connecting.
    if (requestsSent == 0) return Stage::Connect;
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    if (!anyResponseByte && redirects == 0) {
        curl_off_t uploaded = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        // Nothing came back and the upload fell short of the body, or the send failed.
        if (code == CURLE_SEND_ERROR || static_cast<size_t>(uploaded) < bodySize) return Stage::Send;
    }
    // The latest response's header arrived and it was not a followed redirect, so the body was
    // cut. Example: one redirect, finalResponses 2 gives Body; only the 302 seen gives Receive.
    if (headersComplete && finalResponses > redirects && code != CURLE_TOO_MANY_REDIRECTS) return Stage::Body;
    return Stage::Receive;
}

RequestOutcome Exchange::Outcome(CURL* curl, CURLcode code) const {
    RequestOutcome o;
    // headerBlock holds only the latest response, so its status line is the final one; atoi stops
    // at the space before the reason.
    if (headersComplete) {
        // "HTTP/1.1 200 OK": the code after the first space, the reason after the second.
        const size_t lineEnd = headerBlock.find_first_of("\r\n");
        const std::string line = headerBlock.substr(0, lineEnd);
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) {
            o.httpStatus = std::atoi(line.c_str() + sp + 1);
            const size_t sp2 = line.find(' ', sp + 1);
            if (sp2 != std::string::npos) o.reason = line.substr(sp2 + 1);
        }
    }
    if (code == CURLE_OK) return o;
    o.detail = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
    // The exchange's own flags come first, because libcurl reports callback aborts with its own
    // generic codes.
    if (foreignServer) {
        o.failure = RequestFailure::Foreign;
        o.serverUid = foreignUid;
    } else if (downgradeRefused) {
        o.failure = RequestFailure::Downgrade;
    } else if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        o.failure = RequestFailure::TooLarge;
    } else if (timedOutIn != RequestPhase::None || code == CURLE_OPERATION_TIMEDOUT) {
        o.failure = RequestFailure::TimedOut;
        o.phase = timedOutIn != RequestPhase::None ? timedOutIn
                  : requestsSent == 0              ? RequestPhase::Connect
                                                   : RequestPhase::Total;
        o.limitMs = LimitOf(o.phase);
    } else if ((code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) && requestsSent == 0) {
        o.failure = RequestFailure::Setup;
    } else {
        switch (FailureStage(curl, code, bodySize_)) {
            case Stage::Connect:
            case Stage::Send: o.failure = RequestFailure::Unreachable; break;
            case Stage::Receive: o.failure = RequestFailure::NoAnswer; break;
            case Stage::Body: o.failure = RequestFailure::Cut; break;
        }
    }
    return o;
}

bool SafeHeaderLine(const std::string& line) {
    // The explicit length keeps the zero byte in the set; a plain "\r\n\0" literal would stop at
    // it.
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool HasHeaderLine(const std::string& headerText, const std::string& name) {
    const std::string want = AsciiLower(name);
    size_t start = 0;
    // Using <= checks a final line without CR LF, and a final empty line after a trailing CR LF.
    // start = end + 2 then passes the size and ends the loop.
    while (start <= headerText.size()) {
        size_t end = headerText.find("\r\n", start);
        if (end == std::string::npos) end = headerText.size();
        const std::string line = headerText.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string n = line.substr(0, colon);
            while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
            size_t b = 0;
            while (b < n.size() && (n[b] == ' ' || n[b] == '\t')) ++b;
            if (AsciiLower(n.substr(b)) == want) return true;
        }
        start = end + 2;
    }
    return false;
}

}  // namespace ql::detail
