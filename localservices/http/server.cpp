#include "localservices/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "localservices/http/form.h"
#include "localservices/http/log_text.h"
#include "localservices/http/peer.h"

namespace ql::localsvc {

namespace {

// cpp-httplib parses multipart bodies itself and keeps no raw copy; the upload handler parses the raw
// bytes with our own parser, so the request's Content-Type is kept under this name instead.
constexpr const char* kRawContentType = "X-Qinglan-Raw-Content-Type";
// Handed to the routes by the server itself (any such header of the client's is dropped first): the
// connection's socket, for the handlers that ask whether their client is still there.
constexpr const char* kSocketHeader = "X-Qinglan-Connection-Socket";

// A connection holds its worker while it waits for a request (the keep-alive limit, 5 s) and while a
// request trickles in. With a fixed pool a few hundred silent or slow clients would queue every other
// connection behind them, so the pool grows as connections come and shrinks when they have gone.
// The ceiling keeps a flood from exhausting memory: past it connections wait their turn.
constexpr size_t kMaxWorkers = 512;
// Workers kept waiting when there is nothing to do, and how long a surplus worker waits for work.
constexpr size_t kKeptWorkers = 8;
constexpr auto kSurplusIdle = std::chrono::seconds(10);

// Connections waiting to be accepted (cpp-httplib's own 5 overflows under a burst).
constexpr int kListenBacklog = 1024;

// A chunked body past the limit is read on to its end and dropped (as cpp-httplib does for a too long
// Content-Length), so that the 413 answer reaches the client and the connection stays usable. A body
// that does not end by this many bytes is given up.
constexpr uint64_t kMaxDrainBytes = 1024ull * 1024u * 1024u;

class ConnectionPool : public httplib::TaskQueue {
public:
    ~ConnectionPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(fn));
        ReapLocked();
        if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) {
            try {
                const uint64_t id = nextId_++;
                workers_.emplace(id, std::thread([this, id] { Work(id); }));
            } catch (const std::system_error&) {
                // No thread to be had now: the job waits for one of the workers there are.
            }
        }
        lock.unlock();
        wake_.notify_one();
    }

    void shutdown() override {
        std::map<uint64_t, std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Workers still running may not leave the map while it is joined; take them all at once and
        // let each finish its jobs first.
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (auto& [id, t] : workers_) workers.emplace(id, std::move(t));
                workers_.clear();
                finished_.clear();
            }
            if (workers.empty()) break;
            for (auto& [id, t] : workers) t.join();
            workers.clear();
        }
    }

private:
    void Work(uint64_t id) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool woken = wake_.wait_for(lock, kSurplusIdle, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (stopping_) return;
            if (!woken && workers_.size() - finished_.size() > kKeptWorkers) {
                // Joined by the next enqueue or by shutdown; the thread object stays in the map until then.
                finished_.push_back(id);
                return;
            }
        }
    }

    // Joins the workers that have left (they no longer touch anything but their own ending).
    void ReapLocked() {
        for (uint64_t id : finished_) {
            auto it = workers_.find(id);
            if (it == workers_.end()) continue;
            it->second.join();
            workers_.erase(it);
        }
        finished_.clear();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::map<uint64_t, std::thread> workers_;
    std::vector<uint64_t> finished_;
    size_t idle_ = 0;
    uint64_t nextId_ = 0;
    bool stopping_ = false;
};

// Reads the request body through the handler's reader, held to the body limit whatever its framing.
// False with the answer's status set when the body was refused.
bool ReadBody(const httplib::ContentReader& reader, std::string& body, httplib::Response& res) {
    uint64_t seen = 0;
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, size_t n) {
        seen += n;
        if (tooLarge || body.size() + n > kMaxBodyBytes) {
            tooLarge = true;
            body.clear();
            body.shrink_to_fit();
            return seen <= kMaxDrainBytes;
        }
        body.append(data, n);
        return true;
    });
    if (tooLarge || res.status == 413) {
        res.status = 413;
        return false;
    }
    if (!complete) {
        if (res.status < 400) res.status = 400;
        return false;
    }
    return true;
}

void Send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
}

Request RequestOf(const httplib::Request& req, std::string body) {
    Request r;
    const size_t q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.body = std::move(body);
    r.contentType = req.get_header_value(req.has_header(kRawContentType) ? kRawContentType : "Content-Type");
    if (req.matches.size() > 1) r.match = req.matches[1].str();
    if (req.has_header(kSocketHeader)) {
        const int sock = std::atoi(req.get_header_value(kSocketHeader).c_str());
        r.clientGone = [sock] { return ClientGone(sock); };
    }
    return r;
}

void LogLine(const std::string& client, std::string_view method, std::string_view decodedPath, int status,
             size_t bytes) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The path only (queries carry the secret key and tokens), without secrets and escaped: it is the
    // client's text.
    std::fprintf(stderr, "%s %s %s %s %d %zu\n", stamp, client.c_str(), EscapeForLog(method).c_str(),
                 LoggedPath(decodedPath).c_str(), status, bytes);
}

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    LogLine(req.remote_addr + ":" + std::to_string(req.remote_port), req.method, req.path, res.status, res.body.size());
}

// A request head may hold this many bytes and header fields; past either the request is answered 431 and
// the connection closed. cpp-httplib bounds a line (8 KB) but neither the number of lines nor their sum.
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxHeaderFields = 100;
// A head must be whole this long after its first byte came (a head that trickles in holds a worker).
constexpr auto kHeadTime = std::chrono::seconds(30);
// A refused request's remaining bytes are read and dropped up to this many, so that the answer reaches
// a client still sending rather than being lost to the reset a close with unread bytes gives.
constexpr size_t kMaxRefusedDrainBytes = 16u * 1024u * 1024u;
// Requests served on one connection before it is closed.
constexpr size_t kRequestsPerConnection = 100;

using Clock = std::chrono::steady_clock;

std::string AddressText(const sockaddr_storage& a, int* port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        *port = ntohs(in.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        *port = ntohs(in6.sin6_port);
    }
    return text;
}

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Whether a Host header names this service: the loopback address or localhost with the port the
// connection came to. A page that reaches the port through a name of its own (DNS rebinding) sends that
// name.
bool HostAllowed(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || name == "[::1]" || IEquals(name, "localhost");
}

// One client connection as cpp-httplib's stream: bytes read ahead stay here for the next request, so
// that pipelined requests are all served (a stream of the library's own per request would drop them).
class Connection final : public httplib::Stream {
public:
    Connection(int sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    enum class Head { Ready, Gone, TooLarge };

    // Reads until the bytes at hand begin with a whole request head. Gone when the client closes, nothing
    // comes within idleLimit (or the head does not come in time), or the server stops.
    Head ReadHead(const std::atomic<int>& listening, std::chrono::milliseconds idleLimit) {
        const auto idleDeadline = Clock::now() + idleLimit;
        std::optional<Clock::time_point> headDeadline;
        size_t scanned = 0;  // bytes from off_ on that hold no end of the head
        for (;;) {
            if (off_ < buf_.size()) {
                if (!headDeadline) headDeadline = Clock::now() + kHeadTime;
                const size_t end = buf_.find("\r\n\r\n", off_ + (scanned >= 3 ? scanned - 3 : 0));
                if (end != std::string::npos) {
                    headEnd_ = end + 4;
                    if (headEnd_ - off_ > kMaxHeadBytes) return Head::TooLarge;
                    const auto lines = std::count(buf_.begin() + static_cast<ptrdiff_t>(off_),
                                                  buf_.begin() + static_cast<ptrdiff_t>(headEnd_), '\n');
                    return static_cast<size_t>(lines) > kMaxHeaderFields + 2 ? Head::TooLarge : Head::Ready;
                }
                scanned = buf_.size() - off_;
                if (scanned > kMaxHeadBytes) {
                    headEnd_ = buf_.size();
                    return Head::TooLarge;
                }
            }
            const auto deadline = headDeadline ? std::min(*headDeadline, Clock::now() + readTimeout_) : idleDeadline;
            if (!WaitReadable(listening, deadline)) return Head::Gone;
            if (Fill(kMaxHeadBytes + 4 - (buf_.size() - off_)) <= 0) return Head::Gone;
        }
    }

    // The head found by ReadHead, its blank line included (what there is of it when it was too large).
    std::string_view HeadText() const { return std::string_view(buf_).substr(off_, headEnd_ - off_); }

    // Takes the Range fields that ask for more than one range out of the head: such a request is answered
    // whole. (cpp-httplib would build every range asked for, however many, in memory.)
    void DropMultipleRanges() {
        size_t at = buf_.find("\r\n", off_) + 2;
        while (at < headEnd_ - 2) {
            const size_t eol = buf_.find("\r\n", at);
            const std::string_view line = std::string_view(buf_).substr(at, eol - at);
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos && IEquals(TrimSpaces(line.substr(0, colon)), "Range") &&
                line.find(',', colon) != std::string_view::npos) {
                buf_.erase(at, eol + 2 - at);
                headEnd_ -= eol + 2 - at;
                continue;
            }
            at = eol + 2;
        }
    }

    // After a refusal: what the client still sends is read and dropped (bounded), then the connection ends.
    void Drain() {
        shutdown(sock_, SHUT_WR);
        buf_.clear();
        off_ = 0;
        size_t dropped = 0;
        char scrap[16384];
        while (dropped < kMaxRefusedDrainBytes) {
            pollfd p{sock_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(readTimeout_.count())) <= 0) return;
            const ssize_t n = recv(sock_, scrap, sizeof scrap, 0);
            if (n <= 0) return;
            dropped += static_cast<size_t>(n);
        }
    }

    bool is_readable() const override { return off_ < buf_.size() || Wait(POLLIN, readTimeout_); }
    bool is_writable() const override { return Wait(POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ == buf_.size()) {
            if (!Wait(POLLIN, readTimeout_)) return -1;
            // Small reads (a line at a time) go through the buffer; large ones straight to the caller.
            if (size >= kReadAhead) return Recv(ptr, size);
            const ssize_t n = Fill(kReadAhead);
            if (n <= 0) return n;
        }
        const size_t n = std::min(size, buf_.size() - off_);
        std::memcpy(ptr, buf_.data() + off_, n);
        off_ += n;
        if (off_ == buf_.size()) {
            buf_.clear();
            off_ = 0;
        }
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &size) == 0) ip = AddressText(a, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &size) == 0) ip = AddressText(a, &port);
    }
    int socket() const override { return sock_; }

private:
    static constexpr size_t kReadAhead = 16384;

    bool Wait(short events, std::chrono::milliseconds limit) const {
        pollfd p{sock_, events, 0};
        for (;;) {
            const int n = poll(&p, 1, static_cast<int>(limit.count()));
            if (n >= 0 || errno != EINTR) return n > 0;
        }
    }

    // Waits in short steps, so that a stopping server is seen.
    bool WaitReadable(const std::atomic<int>& listening, Clock::time_point deadline) const {
        for (;;) {
            if (listening.load() == INVALID_SOCKET) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (Wait(POLLIN, std::min(left, std::chrono::milliseconds(100)))) return true;
        }
    }

    ssize_t Recv(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = recv(sock_, ptr, size, 0);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    // Appends what the socket has, at most `most` bytes.
    ssize_t Fill(size_t most) {
        if (off_ == buf_.size()) {
            buf_.clear();
            off_ = 0;
        } else if (off_ > kReadAhead) {
            buf_.erase(0, off_);
            headEnd_ -= std::min(headEnd_, off_);
            off_ = 0;
        }
        const size_t before = buf_.size();
        buf_.resize(before + std::min(most, kReadAhead));
        const ssize_t n = Recv(buf_.data() + before, buf_.size() - before);
        buf_.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        return n;
    }

    const int sock_;
    const std::chrono::milliseconds readTimeout_, writeTimeout_;
    std::string buf_;  // bytes read and not yet taken, from off_ on
    size_t off_ = 0;
    size_t headEnd_ = 0;
};

// A request line and the fields of a head that the connection itself looks at.
struct HeadFields {
    std::string_view method, target;
    std::optional<std::string_view> host;
    bool hostTwice = false;
};

HeadFields FieldsOf(std::string_view head) {
    HeadFields f;
    const size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    const size_t sp1 = line.find(' ');
    f.method = line.substr(0, std::min<size_t>(sp1, 16));
    if (sp1 != std::string_view::npos) {
        const size_t sp2 = line.find(' ', sp1 + 1);
        f.target = line.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1);
    }
    if (eol == std::string_view::npos) return f;
    for (size_t at = eol + 2; at < head.size();) {
        const size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos) break;
        const std::string_view field = head.substr(at, end - at);
        at = end + 2;
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos || !IEquals(TrimSpaces(field.substr(0, colon)), "Host")) continue;
        if (f.host) f.hostTwice = true;
        f.host = TrimSpaces(field.substr(colon + 1));
    }
    return f;
}

const char* Reason(int status) {
    switch (status) {
        case 403: return "Forbidden";
        case 421: return "Misdirected Request";
        default: return "Request Header Fields Too Large";
    }
}

// cpp-httplib's server with connections of our own: each request head is read whole under the limits
// above before the library parses it, and answered here when it is refused.
class Server final : public httplib::Server {
public:
    explicit Server(bool logRequests) : logRequests_(logRequests), owner_(geteuid()) {}

private:
    bool process_and_close_socket(int sock) override {
        Connection conn(sock, Millis(read_timeout_sec_, read_timeout_usec_),
                        Millis(write_timeout_sec_, write_timeout_usec_));
        std::optional<bool> fromOwner;  // asked once, at the first request
        int port = 0;
        std::string local;
        conn.get_local_ip_and_port(local, port);
        for (size_t served = 0; served < kRequestsPerConnection; ++served) {
            const Connection::Head head = conn.ReadHead(svr_sock_, std::chrono::seconds(keep_alive_timeout_sec_));
            if (head == Connection::Head::Gone) break;
            const HeadFields fields = FieldsOf(conn.HeadText());
            if (head == Connection::Head::TooLarge) {
                Refuse(conn, fields, 431, "request header fields too large");
                break;
            }
            // The pictures are the user's: only the user who runs the services is served (the program
            // runs as that user), not another user of the machine.
            if (!fromOwner) fromOwner = LoopbackPeerUid(sock) == owner_;
            if (!*fromOwner) {
                Refuse(conn, fields, 403, "this service serves only the user who runs it");
                break;
            }
            if (!fields.host || fields.hostTwice || !HostAllowed(*fields.host, port)) {
                Refuse(conn, fields, 421,
                       "this service answers requests for 127.0.0.1:" + std::to_string(port) + " only");
                break;
            }
            conn.DropMultipleRanges();
            bool closed = false;
            const bool ok =
                process_request(conn, served + 1 == kRequestsPerConnection, closed, [sock](httplib::Request& req) {
                    req.headers.erase(kSocketHeader);
                    req.headers.emplace(kSocketHeader, std::to_string(sock));
                });
            if (!ok || closed) break;
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return true;
    }

    static std::chrono::milliseconds Millis(time_t sec, time_t usec) {
        return std::chrono::milliseconds(sec * 1000 + usec / 1000);
    }

    void Refuse(Connection& conn, const HeadFields& fields, int status, const std::string& message) {
        const std::string body = "{\"code\":" + std::to_string(status) + ",\"msg\":\"" + message + "\"}";
        const std::string answer =
            "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
            "\r\nContent-Type: application/json;charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = conn.write(answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (logRequests_) {
            std::string ip;
            int port = 0;
            conn.get_remote_ip_and_port(ip, port);
            // A refused head may be long: its first bytes name it well enough.
            const std::string_view target = fields.target.substr(0, std::min<size_t>(fields.target.find('?'), 512));
            LogLine(ip + ":" + std::to_string(port), fields.method, PercentDecode(target), status, body.size());
        }
        conn.Drain();
    }

    const bool logRequests_;
    const uid_t owner_;
};

}  // namespace

struct HttpServer::Impl {
    explicit Impl(bool logRequests) : http(logRequests) {}
    Server http;
    int listenSocket = -1;
    bool catchAllAdded = false;
};

HttpServer::HttpServer(bool logRequests) : impl_(std::make_unique<Impl>(logRequests)) {
    httplib::Server& http = impl_->http;
    http.set_payload_max_length(kMaxBodyBytes);
    http.new_task_queue = [] { return new ConnectionPool(); };
    // cpp-httplib listens with a backlog of 5: a burst of connections overflows it and the kernel drops
    // the next SYNs, which costs an ordinary client a retransmission (1 s or more). The socket is noted
    // here (the default options kept) so that Bind can listen again with a longer queue.
    http.set_socket_options([impl = impl_.get()](int sock) {
        httplib::default_socket_options(sock);
        impl->listenSocket = sock;
    });

    http.set_pre_routing_handler([](const httplib::Request& creq, httplib::Response& res) {
        // The Request object is the server's own, mutable one, handed out as const.
        auto& req = const_cast<httplib::Request&>(creq);
        if (req.is_multipart_form_data()) {
            const std::string type = req.get_header_value("Content-Type");
            req.headers.erase("Content-Type");
            req.headers.erase(kRawContentType);
            req.headers.emplace(kRawContentType, type);
        }
        // The one other method whose body cpp-httplib reads itself, without a limit on a chunked one.
        if (req.method == "PRI") {
            res.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* what = res.status == 404   ? "not found"
                           : res.status == 413 ? "request body too large"
                                               : "bad request";
        res.set_content(std::string("{\"code\":") + std::to_string(res.status) + ",\"msg\":\"" + what + "\"}",
                        "application/json;charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"code\":500,\"msg\":\"internal error\"}", "application/json;charset=utf-8");
    });
    if (logRequests) http.set_logger(LogRequest);
}

HttpServer::~HttpServer() = default;

void HttpServer::Get(const std::string& pattern, Handler handler) {
    impl_->http.Get(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Send(res, handler(RequestOf(req, {})));
        // The one range asked for (a Range of several is taken out of the head) is what cpp-httplib sends.
        if (res.status == 200 && !req.ranges.empty()) res.status = 206;
    });
}

// Every POST reads its body through ReadBody; cpp-httplib's own reading would keep a chunked body of any
// size.
void HttpServer::Post(const std::string& pattern, Handler handler) {
    impl_->http.Post(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                             const httplib::ContentReader& reader) {
        std::string body;
        if (ReadBody(reader, body, res)) Send(res, handler(RequestOf(req, std::move(body))));
    });
}

int HttpServer::Bind(int port) {
    if (!impl_->catchAllAdded) {
        // After every route (the first matching one serves): any other request with a body has it read
        // under the same limit before its 404.
        impl_->catchAllAdded = true;
        const auto unknownWithBody = [](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
            std::string body;
            if (ReadBody(reader, body, res)) res.status = 404;
        };
        impl_->http.Post(".*", unknownWithBody);
        impl_->http.Put(".*", unknownWithBody);
        impl_->http.Patch(".*", unknownWithBody);
        impl_->http.Delete(".*", unknownWithBody);
    }
    const int bound = port == 0 ? impl_->http.bind_to_any_port("127.0.0.1")
                                : (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0 && impl_->listenSocket >= 0) listen(impl_->listenSocket, kListenBacklog);
    return bound;
}

int HttpServer::Adopt(int socket) {
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return -1;
    size = sizeof listening;
    if (getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) return -1;
    sockaddr_in address{};
    size = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET ||
        address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return -1;
    // cpp-httplib serves only a socket of its own making: it binds one on a free port, and the adopted
    // socket then takes over that one's descriptor, which the server accepts from and closes at Stop.
    if (Bind(0) <= 0 || impl_->listenSocket < 0) return -1;
    if (dup2(socket, impl_->listenSocket) < 0) return -1;
    fcntl(impl_->listenSocket, F_SETFD, FD_CLOEXEC);
    close(socket);
    return ntohs(address.sin_port);
}

bool HttpServer::Run() { return impl_->http.listen_after_bind(); }

void HttpServer::Stop() { impl_->http.stop(); }

}  // namespace ql::localsvc
