// An HTTP server for the local services, on 127.0.0.1 and on a Unix socket of the user's: cpp-httplib's
// request handling behind listeners and connections of our own. Only the user who runs it is served (the
// peer's user is asked when a connection is accepted, before anything is read); a request head is read
// whole and parsed once (localservices/http/request_head.h) under bounds; only requests for its own address
// and from no web page are served; pipelined requests are kept; every request body is held to
// kMaxBodyBytes whatever its framing; JSON error answers and one log line per request on stderr, escaped
// and without secrets. It knows no service: the routes are given to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "localservices/http/reply.h"

namespace ql::localsvc {

// Request bodies past this size are refused with 413 before they are read whole.
inline constexpr size_t kMaxBodyBytes = 20u * 1024u * 1024u;

// A socket the server listens on: TCP on 127.0.0.1 (its port) or a Unix socket (its path).
struct Listener {
    int port = 0;      // TCP
    std::string path;  // Unix
};

class HttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    explicit HttpServer(bool logRequests = true);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Routes, before Run: a pattern is a regular expression over the whole path. A GET has an empty body.
    void Get(const std::string& pattern, Handler handler);
    void Post(const std::string& pattern, Handler handler);

    // The port that requests name in their Host field besides the TCP port listened on (the program's
    // address for the services, which it may reach through the Unix socket or another port); 0: none.
    void AlsoAnswerPort(int port);

    // Listens on 127.0.0.1:port (0 picks a free port); returns the bound port, or -1 with errno set.
    int Bind(int port);
    // Listens on a Unix socket at `path`, made 0600, in a folder that must be the user's alone. A socket
    // file left there by a copy that has ended is replaced; one that answers is not (false, *error says
    // so), nor is anything else by that name.
    bool BindUnix(const std::string& path, std::string* error);
    // Serves on a socket that is already listening (socket activation): TCP on 127.0.0.1, or a Unix
    // socket. Takes it over; nullopt (the socket left alone) when it is neither.
    std::optional<Listener> Adopt(int socket);
    // Serves on every listener until Stop(); returns false when it has none. A Unix socket made by
    // BindUnix is removed when it ends.
    bool Run();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
