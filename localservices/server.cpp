/*
 * Routes the local HTTP endpoints to LocalServices and turns each Reply into an httplib response.
 * The constructor registers every route and hook, so a server is fully set up before Bind (or
 * Adopt) and Run. A pre-routing hook keeps multipart uploads as raw bytes for the upload route. An
 * error hook gives bare error statuses a JSON body, and an exception hook answers 500. The routes
 * hold references to the services in Impl, which outlives the httplib server.
 */
#include "localservices/server.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>

namespace ql::localsvc {

namespace {

// cpp-httplib parses multipart bodies itself and keeps no raw copy; the upload handler parses the raw
// bytes with our own parser, so the request's Content-Type is kept under this name instead.
constexpr const char* kRawContentType = "X-Qinglan-Raw-Content-Type";

// Status, body and content type all come from the Reply, so each route's answer is decided
// entirely by LocalServices.
void Send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
}

// Everything after the first '?' of the raw target, still URL-encoded;
// "/oauth/2.0/token?grant_type=x" gives "grant_type=x", and a target without '?' gives "".
std::string QueryOf(const httplib::Request& req) {
    const size_t q = req.target.find('?');
    return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

// One line per request: UTC time, peer address:port, method, path, status and body size in bytes.
void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's tm rather than a shared one, so handler threads logging at once
    // do not overwrite each other's time.
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The path only: queries carry the secret key and tokens.
    std::fprintf(stderr, "%s %s:%d %s %s %d %zu\n", stamp, req.remote_addr.c_str(), req.remote_port,
                 req.method.c_str(), req.path.c_str(), res.status, res.body.size());
}

}  // namespace

// services is declared before http, so http is destroyed first and no route lambda holding
// &services can run after the services are gone.
struct LocalServer::Impl {
    explicit Impl(ServiceConfig config) : services(std::move(config)) {}
    LocalServices services;
    httplib::Server http;
};

LocalServer::LocalServer(ServiceConfig config, bool logRequests) : impl_(std::make_unique<Impl>(std::move(config))) {
    httplib::Server& http = impl_->http;
    LocalServices& svc = impl_->services;
    // Larger bodies are refused before routing; the error hook below turns that status into JSON.
    http.set_payload_max_length(kMaxBodyBytes);

    http.set_pre_routing_handler([](const httplib::Request& creq, httplib::Response&) {
        // The Request object is the server's own, mutable one, handed out as const.
        auto& req = const_cast<httplib::Request&>(creq);
        // Removing Content-Type keeps httplib from treating the body as a form, so req.body stays
        // the raw multipart bytes that Upload parses.
        if (req.is_multipart_form_data()) {
            const std::string type = req.get_header_value("Content-Type");
            req.headers.erase("Content-Type");
            // The old value is erased first because headers is a multimap: a client-sent header of
            // that name would otherwise sit beside the real type.
            req.headers.erase(kRawContentType);
            req.headers.emplace(kRawContentType, type);
        }
        // Unhandled lets routing go on to the matching route.
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto token = [&svc](const httplib::Request& req, httplib::Response& res) {
        std::string query = QueryOf(req);
        // For POST, form fields in the body are appended to the query after '&', so the client id
        // and secret may be sent either way.
        if (req.method == "POST" && !req.body.empty()) query += "&" + req.body;
        Send(res, svc.Token(query));
    };
    http.Get("/oauth/2.0/token", token);
    http.Post("/oauth/2.0/token", token);

    http.Post("/uploadheadimg.php", [&svc](const httplib::Request& req, httplib::Response& res) {
        // Falls back to the plain header for requests the hook left alone, i.e. ones not seen as
        // multipart.
        const std::string type = req.has_header(kRawContentType) ? req.get_header_value(kRawContentType)
                                                                  : req.get_header_value("Content-Type");
        Send(res, svc.Upload(type, req.body));
    });

    // The pattern accepts 1 to 18 digits, and matches[1] is those digits; other photo paths end in
    // 404 through the error hook.
    http.Get(R"(/photo/(\d{1,18})\.png)", [&svc](const httplib::Request& req, httplib::Response& res) {
        Send(res, svc.Photo(req.matches[1].str()));
    });

    http.Post("/rest/2.0/ocr/v1/general_basic", [&svc](const httplib::Request& req, httplib::Response& res) {
        Send(res, svc.Ocr(QueryOf(req), req.body));
    });

    const auto translate = [&svc](const httplib::Request& req, httplib::Response& res) {
        Send(res, svc.Translate(QueryOf(req), req.method == "POST" ? req.body : std::string()));
    };
    http.Post("/api/trans/vip/translate", translate);
    http.Get("/api/trans/vip/translate", translate);

    // A body already set means a route's own Reply, which is kept; only bare statuses get the
    // JSON, e.g. 404 becomes {"code":404,"msg":"not found"}.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* what = res.status == 404   ? "not found"
                           : res.status == 413 ? "request body too large"
                                               : "bad request";
        res.set_content(std::string("{\"code\":") + std::to_string(res.status) + ",\"msg\":\"" + what + "\"}",
                        "application/json;charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Any exception a route throws becomes a fixed 500 JSON answer.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"code\":500,\"msg\":\"internal error\"}", "application/json;charset=utf-8");
    });
    if (logRequests) http.set_logger(LogRequest);
}

LocalServer::~LocalServer() = default;

int LocalServer::Bind(int port) {
    // With port 0 the system picks a free port, and the port bound or -1 is returned.
    if (port == 0) return impl_->http.bind_to_any_port("127.0.0.1");
    return impl_->http.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks until Stop is called from another thread; Bind must have succeeded first.
bool LocalServer::Run() { return impl_->http.listen_after_bind(); }

void LocalServer::Stop() { impl_->http.stop(); }

}  // namespace ql::localsvc
