// A plain TCP connection to a local port (or a connection to a Unix socket) for requests httplib::Client
// cannot shape: hand-made framing, connections that stay silent or send a byte at a time, or end their
// sending early. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ql::localsvc::testing {

struct RawResponse {
    int status = 0;  // 0: no complete answer
    std::string body;
};

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    explicit RawConnection(const std::string& unixSocket) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        unixSocket.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Ends the sending (a half-close): the other side reads the end, the answer can still come.
    void EndSending() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
    }

    // False when the bytes could not all be sent within the time.
    bool Send(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!bytes.empty() && fd_ >= 0) {
            if (!WaitFor(POLLOUT, deadline)) return false;
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return bytes.empty();
    }

    // One answer with a Content-Length (as the local services give every answer).
    RawResponse Receive(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        RawResponse r;
        size_t headEnd;
        while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!ReadSome(deadline)) return r;
        }
        const std::string head = pending_.substr(0, headEnd);
        size_t length = 0;
        for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                length = std::strtoul(line.c_str() + 15, nullptr, 10);
        }
        while (pending_.size() < headEnd + 4 + length) {
            if (!ReadSome(deadline)) return r;
        }
        if (head.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(head.c_str() + 9);
        r.body = pending_.substr(headEnd + 4, length);
        pending_.erase(0, headEnd + 4 + length);
        return r;
    }

private:
    bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, events, 0};
            const int n = poll(&p, 1, static_cast<int>(left.count()));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
        }
    }
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        if (fd_ < 0 || !WaitFor(POLLIN, deadline)) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
};

}  // namespace ql::localsvc::testing
