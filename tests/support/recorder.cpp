/*
 * Implements the recording HTTP listener and the port helpers. The constructor binds a loopback
 * socket on a port the kernel picks and starts a thread running Run, which polls for connections
 * and hands each to Serve, one at a time. Serve reads the head up to the blank line and splits it
 * into request line and headers. It then reads the body by Content-Length and appends the request
 * under mutex_ before calling the handler, and writes the reply. RefusedPort and
 * ReleaseRefusedPort keep bound but never listening sockets in a process-wide map with its own
 * mutex.
 */
#include "tests/support/recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace qltest {

namespace {

// Lowercases ASCII only; every other byte, UTF-8 bytes included, passes unchanged, so header names
// match without case only in ASCII.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Port 0 lets the kernel choose a free port, which getsockname reads back into *port; on a bind or
// listen failure the descriptor is closed before the throw.
int ListenLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// Compares the lowercased start of each line with "name:", then skips spaces after the colon; e.g.
// "content-length:  12" asked for as "Content-Length" gives "12". Trailing spaces stay, and only
// the first matching line counts.
std::string RecordedRequest::Header(const std::string& name) const {
    const std::string key = Lower(name) + ":";
    for (const std::string& h : headers) {
        if (Lower(h.substr(0, key.size())) == key) {
            size_t b = key.size();
            while (b < h.size() && h[b] == ' ') ++b;
            return h.substr(b);
        }
    }
    return "";
}

// Uses the same prefix match as Header, so a repeated header such as two "Accept:" lines gives 2.
int RecordedRequest::Count(const std::string& name) const {
    const std::string key = Lower(name) + ":";
    int n = 0;
    for (const std::string& h : headers)
        if (Lower(h.substr(0, key.size())) == key) ++n;
    return n;
}

// Content-Length is taken from body.size() and is written, with "Connection: close", after the
// caller's headers; e.g. body "{}" gives "Content-Length: 2".
std::string HttpResponse(int code, const std::string& reason, const std::vector<std::string>& headers,
                         const std::string& body) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

// deadline_ is fixed here, and the thread starts last because Run reads listenFd_ and port_.
RecordingServer::RecordingServer(Handler handler, std::chrono::seconds lifetime)
    : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
    listenFd_ = ListenLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
}

// Run and Serve see stop_ within one 50 ms poll, so the join returns soon; the listening socket
// closes only after the thread has ended, so Run never polls a closed descriptor.
RecordingServer::~RecordingServer() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

// Returns a copy under the lock, because the server thread may be appending at the same time.
std::vector<RecordedRequest> RecordingServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

RecordedRequest RecordingServer::Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void RecordingServer::Run() {
    // Connections are served one after another, so a hanging or streaming reply keeps later
    // clients waiting in the backlog until it ends.
    while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
    }
}

// Reads one request, records it, answers it. False when the client went away or time ran out.
bool RecordingServer::Serve(int fd) {
    std::string data;
    // Waits in 50 ms polls and appends the bytes of one recv; false on a poll error, a closed or
    // failed peer, a stop or the deadline.
    auto fill = [&]() {
        while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (r == 0) continue;
            if (r < 0) return false;
            char buf[8192];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    size_t headEnd;
    // A client that leaves before the blank line after the head is never recorded.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return false;

    RecordedRequest req;
    size_t pos = 0;
    bool first = true;
    while (pos < headEnd) {
        size_t e = data.find("\r\n", pos);
        const std::string line = data.substr(pos, e - pos);
        if (first)
            req.requestLine = line;
        else
            req.headers.push_back(line);
        first = false;
        pos = e + 2;
    }
    const std::string length = req.Header("Content-Length");
    // Without a Content-Length header the body is taken as empty.
    const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    // Sends 100 Continue only when the body has not all arrived yet, i.e. while data holds fewer
    // than headEnd + 4 + bodyLength bytes.
    if (Lower(req.Header("Expect")) == "100-continue" && data.size() < headEnd + 4 + bodyLength) {
        const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(fd, go.data(), go.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(go.size())) return false;
    }
    // If the client stops early, the body recorded is whatever arrived, because substr clips at
    // the end of data.
    while (data.size() < headEnd + 4 + bodyLength)
        if (!fill()) break;
    req.body = data.substr(headEnd + 4, bodyLength);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the handler runs, so Requests includes it even when the reply later
        // fails.
        requests_.push_back(req);
    }
    const Reply reply = handler_(req);
    // Writes all of `bytes`, waiting at most 50 ms at a time so that a client that stopped reading cannot
    // hold the server past its stop.
    auto write = [&](const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            if (stop_ || std::chrono::steady_clock::now() >= deadline_) return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) return false;
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    };
    if (!write(reply.bytes)) return false;
    if (!reply.stream.empty()) {
        // Until the client leaves: a piece, then a pause in which a close by the client is noticed.
        while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
            if (!write(reply.stream)) return false;
            pollfd p{fd, POLLIN, 0};
            // Pauses streamEveryMs between pieces; data that arrives from the client is thrown
            // away, and a recv of zero or an error means it has left.
            if (::poll(&p, 1, reply.streamEveryMs) > 0) {
                char buf[4096];
                if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return false;
            }
        }
        // A stream ends only with the client leaving, a stop or the deadline, so this branch
        // always returns false.
        return false;
    }
    if (reply.hang) {
        // Wait until the client gives up (it closes) or the server stops.
        while (fill()) {}
        return false;
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket closes.
    while (fill()) {}
    // True only after the client has closed or the wait ended; the caller closes fd.
    return true;
}

// The answer is built once and copied into every Reply.
RecordingServer::Handler AnswerAlways(std::string body, int code, std::string reason) {
    const std::string reply = HttpResponse(code, reason, {"Content-Type: application/json"}, body);
    return [reply](const RecordedRequest&) { return Reply{reply}; };
}

// Listens with a backlog of 16 and never accepts, so connections complete in the kernel.
SilentListener::SilentListener() { fd_ = ListenLoopback(&port_); }

SilentListener::~SilentListener() { ::close(fd_); }

namespace {

// The ports RefusedPort holds, with their sockets.
std::mutex& HeldMutex() {
    static std::mutex m;
    return m;
}
// Maps each held port to the socket bound on it.
std::map<int, int>& Held() {
    static std::map<int, int> held;
    return held;
}

}  // namespace

// The kernel picks the port because sin_port stays 0.
int RefusedPort() {
    // Bound and never listening, for the rest of the process: a connection to it is refused, and no
    // program running beside the test can take the port meanwhile (a port found free and let go could be
    // anyone's a moment later). Without SO_REUSEADDR no other socket binds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    std::lock_guard<std::mutex> lock(HeldMutex());
    Held()[port] = fd;
    return port;
}

// A port not held here is ignored; closing the socket lets another one bind the port.
void ReleaseRefusedPort(int port) {
    std::lock_guard<std::mutex> lock(HeldMutex());
    const auto it = Held().find(port);
    if (it == Held().end()) return;
    ::close(it->second);
    Held().erase(it);
}

}  // namespace qltest
