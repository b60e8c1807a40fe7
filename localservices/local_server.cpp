/*
 * Routes the local services over HTTP. LocalServer owns a LocalServices and an HttpServer, and its
 * constructor registers one handler per endpoint of services/protocol.h. Its other methods are
 * passed straight through to the HTTP server, so binding, adopting, serving and stopping all
 * behave as HttpServer's do. Routes must exist before Run, so all of them are added at
 * construction.
 */
#include "localservices/local_server.h"

#include <string>
#include <string_view>

#include "localservices/http/server.h"
#include "services/protocol.h"

namespace ql::localsvc {

namespace {

// The photo route as a pattern: the shared prefix and suffix, literally, around 1 to 18 digits.
std::string PhotoRoutePattern() {
    // Puts a backslash before every regular-expression metacharacter, so the shared path pieces
    // match only themselves; a '.' in the prefix would otherwise match any character.
    const auto literal = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
        return out;
    };
    return literal(kPhotoPathPrefix) + R"((\d{1,18}))" + literal(kPhotoPathSuffix);
}

}  // namespace

struct LocalServer::Impl {
    // services is declared before http, so it is built first and destroyed last: no handler, which
    // holds a reference to it, can run after it is gone.
    Impl(ServiceConfig config, bool logRequests) : services(std::move(config)), http(logRequests) {}
    LocalServices services;
    HttpServer http;
};

LocalServer::LocalServer(ServiceConfig config, bool logRequests)
    : impl_(std::make_unique<Impl>(std::move(config), logRequests)) {
    HttpServer& http = impl_->http;
    LocalServices& svc = impl_->services;

    // The token is asked for with its fields in the query; a POST may carry them in its body too.
    const auto token = [&svc](const Request& req) {
        std::string query = req.query;
        // A query "a=1" and a body "b=2" give "a=1&b=2"; with an empty query the result starts
        // with '&', and a GET adds nothing since its body is empty.
        if (!req.body.empty()) query += "&" + req.body;
        return svc.Token(query);
    };
    http.Get(kTokenPath, token);
    http.Post(kTokenPath, token);
    http.Post(kUploadPath, [&svc](const Request& req) { return svc.Upload(req.contentType, req.body); });
    http.Get(PhotoRoutePattern(), [&svc](const Request& req) { return svc.Photo(req.match); });
    http.Post(kOcrPath, [&svc](const Request& req) { return svc.Ocr(req.query, req.body, req.clientGone); });
    const auto translate = [&svc](const Request& req) { return svc.Translate(req.query, req.body); };
    http.Post(kTranslatePath, translate);
    http.Get(kTranslatePath, translate);
}

LocalServer::~LocalServer() = default;

LocalServices& LocalServer::Services() { return impl_->services; }

int LocalServer::Bind(int port) { return impl_->http.Bind(port); }

bool LocalServer::BindUnix(const std::string& path, std::string* error) { return impl_->http.BindUnix(path, error); }

std::optional<Listener> LocalServer::Adopt(int socket) { return impl_->http.Adopt(socket); }

void LocalServer::AlsoAnswerPort(int port) { impl_->http.AlsoAnswerPort(port); }

bool LocalServer::Run() { return impl_->http.Run(); }

void LocalServer::Stop() { impl_->http.Stop(); }

}  // namespace ql::localsvc
