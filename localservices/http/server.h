// An HTTP server on 127.0.0.1 for the local services: cpp-httplib with a pool that grows with the
// connections, connections of its own (request heads bounded, pipelined requests kept, only the user who
// runs it and requests for its own address served), every request body held to kMaxBodyBytes whatever
// its framing, JSON error answers and one log line per request on stderr, escaped and without secrets.
// It knows no service: the routes are given to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "localservices/http/reply.h"

namespace ql::localsvc {

// Request bodies past this size are refused with 413 before they are read whole.
inline constexpr size_t kMaxBodyBytes = 20u * 1024u * 1024u;

class HttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    explicit HttpServer(bool logRequests = true);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Routes, before Bind: a pattern is a regular expression over the whole path. A GET has an empty body.
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler);

    // Binds 127.0.0.1:port (0 picks a free port); returns the bound port, or -1.
    int Bind(int port);
    // Serves on a socket that is already listening on 127.0.0.1 (socket activation) instead of binding
    // one; takes it over and returns its port, or -1 when it is not such a socket.
    int Adopt(int socket);
    // Serves until Stop(); returns false when it could not serve at all.
    bool Run();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
