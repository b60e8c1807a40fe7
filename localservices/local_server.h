// The local services on HTTP: each endpoint of services/protocol.h routed to its handler.
#pragma once

#include <memory>

#include "localservices/services.h"

namespace ql::localsvc {

class LocalServer {
public:
    explicit LocalServer(ServiceConfig config, bool logRequests = true);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port); returns the bound port, or -1.
    int Bind(int port);
    // Serves on a socket that is already listening on 127.0.0.1 (socket activation) instead of binding
    // one; takes it over and returns its port, or -1 when it is not such a socket.
    int Adopt(int socket);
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
