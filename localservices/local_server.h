// The local services on HTTP: each endpoint of services/protocol.h routed to its handler.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "localservices/http/server.h"
#include "localservices/services.h"

namespace ql::localsvc {

class LocalServer {
public:
    explicit LocalServer(ServiceConfig config, bool logRequests = true);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port); returns the bound port, or -1 with errno set.
    int Bind(int port);
    // Listens on a Unix socket at `path` as well (see HttpServer::BindUnix).
    bool BindUnix(const std::string& path, std::string* error);
    // Serves on a socket that is already listening (socket activation): TCP on 127.0.0.1 or a Unix socket;
    // nullopt when it is neither.
    std::optional<Listener> Adopt(int socket);
    // The port requests may name besides the TCP port listened on (see HttpServer::AlsoAnswerPort).
    void AlsoAnswerPort(int port);
    // Serves until Stop(); returns false when it could not serve at all.
    bool Run();
    void Stop();
    // The services behind the server (which OCR engine serves, say).
    LocalServices& Services();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
