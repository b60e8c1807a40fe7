#include "localservices/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
#include "localservices/http/request_head.h"
#include "services/protocol.h"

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

// A request head may hold this many bytes and header fields; past either the request is answered 431 and
// the connection closed. cpp-httplib bounds a line (8 KB) but neither the number of lines nor their sum.
constexpr HeadLimits kHeadLimits{64 * 1024, 100, 8 * 1024};
// A head must be whole this long after its first byte came (a head that trickles in holds a worker).
constexpr auto kHeadTime = std::chrono::seconds(30);
// A refused request's remaining bytes are read and dropped up to this many, so that the answer reaches
// a client still sending rather than being lost to the reset a close with unread bytes gives.
constexpr size_t kMaxRefusedDrainBytes = 16u * 1024u * 1024u;
// What a connection of another user may have sent by the time it is refused, read without waiting.
constexpr size_t kMaxForeignDrainBytes = 64u * 1024u;
// Requests served on one connection before it is closed.
constexpr size_t kRequestsPerConnection = 100;

using Clock = std::chrono::steady_clock;

std::string AddressText(const sockaddr_storage& a, int* port) {
    char text[INET6_ADDRSTRLEN] = "";
    *port = 0;
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        *port = ntohs(in.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        *port = ntohs(in6.sin6_port);
    } else if (a.ss_family == AF_UNIX) {
        return "unix";
    }
    return text;
}

std::string ClientText(const std::string& ip, int port) { return port ? ip + ":" + std::to_string(port) : ip; }

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    LogLine(ClientText(req.remote_addr, req.remote_port), req.method, req.path, res.status, res.body.size());
}

bool IEquals(std::string_view a, std::string_view b) { return SameFieldName(a, b); }

// The names of this machine's loopback under which the services are asked for.
bool LoopbackName(std::string_view name) {
    return name == "127.0.0.1" || name == "[::1]" || IEquals(name, "localhost");
}

// Whether "<name>:<port>" is a loopback name with one of the services' ports.
bool OwnAuthority(std::string_view authority, const std::vector<int>& ports) {
    const size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || !LoopbackName(authority.substr(0, colon))) return false;
    const std::string_view port = authority.substr(colon + 1);
    for (int p : ports)
        if (p > 0 && port == std::to_string(p)) return true;
    return false;
}

// Whether a Host field names this service: a loopback name with the services' port. A page that reaches
// the port through a name of its own (DNS rebinding) sends that name.
bool HostAllowed(std::string_view host, const std::vector<int>& ports) { return OwnAuthority(host, ports); }

// Whether a request comes from a web page, which the services never serve (a page may send a form to any
// address without asking): an Origin other than the services' own (a page's "null" included), or a
// browser's word that the request crosses from another site. Clients that are no browser send neither.
bool FromWebPage(const RequestHead& head, const std::vector<int>& ports) {
    for (const HeadField& f : head.fields) {
        if (IEquals(f.name, "Origin")) {
            constexpr std::string_view scheme = "http://";
            if (f.value.size() <= scheme.size() || !IEquals(f.value.substr(0, scheme.size()), scheme) ||
                !OwnAuthority(f.value.substr(scheme.size()), ports))
                return true;
        } else if (IEquals(f.name, "Sec-Fetch-Site")) {
            if (!IEquals(f.value, "same-origin") && !IEquals(f.value, "none")) return true;
        }
    }
    return false;
}

// Why a request's body framing is refused: two lengths, a length and a transfer coding, or a coding other
// than chunked (which cpp-httplib would ignore, reading what follows as the next request). Empty if none.
std::string FramingProblem(const RequestHead& head) {
    const size_t lengths = head.Count("Content-Length"), codings = head.Count("Transfer-Encoding");
    if (lengths > 1) return "more than one Content-Length";
    if (lengths && codings) return "both Content-Length and Transfer-Encoding";
    if (codings > 1 || (codings && !IEquals(head.Find("Transfer-Encoding")->value, "chunked")))
        return "a transfer coding other than chunked";
    return {};
}

// The fields the services do not hand on: a Range of more than one range (such a request is answered
// whole: cpp-httplib would build every range asked for, however many, in memory), every Range when there
// are several, and the server's own fields (X-Qinglan-…), which a client may not set.
bool DroppedField(const RequestHead& head, const HeadField& f) {
    if (IEquals(f.name, "Range")) return head.Count("Range") > 1 || f.value.find(',') != std::string_view::npos;
    constexpr std::string_view own = "X-Qinglan-";
    return f.name.size() >= own.size() && IEquals(f.name.substr(0, own.size()), own);
}

// The method and target of a head's first line, for the log of a refused one.
std::pair<std::string_view, std::string_view> FirstLine(std::string_view head) {
    const std::string_view line = head.substr(0, std::min(head.find('\n'), head.find('\r')));
    const size_t sp1 = line.find(' ');
    std::string_view method = line.substr(0, std::min<size_t>(sp1, 16)), target;
    if (sp1 != std::string_view::npos) {
        const size_t sp2 = line.find(' ', sp1 + 1);
        target = line.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1);
    }
    return {method, target};
}

// One client connection as cpp-httplib's stream: bytes read ahead stay here for the next request, so
// that pipelined requests are all served (a stream of the library's own per request would drop them).
class Connection final : public httplib::Stream {
public:
    Connection(int sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    enum class Head { Ready, Gone, TooLarge, Malformed };

    // Reads until the bytes at hand begin with a whole request head, and parses it into *parsed. Gone when
    // the client closes, nothing comes within idleLimit (or the head does not come in time), or the server
    // stops.
    Head ReadHead(const std::atomic<bool>& stopping, std::chrono::milliseconds idleLimit, RequestHead* parsed) {
        const auto idleDeadline = Clock::now() + idleLimit;
        std::optional<Clock::time_point> headDeadline;
        size_t scanned = 0;  // bytes from off_ on in which no end of the head begins
        size_t skipped = 0;  // empty lines before the request line
        for (;;) {
            // Empty lines before a request line (a client may send one after a body) are not its end.
            while (off_ < buf_.size() && (buf_[off_] == '\n' || buf_.compare(off_, 2, "\r\n") == 0)) {
                const size_t n = buf_[off_] == '\n' ? 1 : 2;
                off_ += n;
                skipped += n;
                scanned = 0;
            }
            if (skipped > kHeadLimits.maxBytes) {
                headEnd_ = off_;
                return Head::TooLarge;
            }
            if (off_ < buf_.size()) {
                if (!headDeadline) headDeadline = Clock::now() + kHeadTime;
                const size_t end = HeadEnd(off_ + (scanned >= 2 ? scanned - 2 : 0));
                const size_t have = buf_.size() - off_;
                if (end != std::string::npos || have > kHeadLimits.maxBytes) {
                    headEnd_ = end != std::string::npos ? end : buf_.size();
                    *parsed = ParseRequestHead(std::string_view(buf_).substr(off_, headEnd_ - off_), kHeadLimits);
                    switch (parsed->status) {
                        case RequestHead::Status::Complete: return Head::Ready;
                        case RequestHead::Status::Malformed: return Head::Malformed;
                        case RequestHead::Status::TooLarge:
                        case RequestHead::Status::Incomplete: return Head::TooLarge;
                    }
                }
                scanned = have;
            }
            const auto deadline = headDeadline ? std::min(*headDeadline, Clock::now() + readTimeout_) : idleDeadline;
            if (!WaitReadable(stopping, deadline)) return Head::Gone;
            if (Fill(kHeadLimits.maxBytes + 4 - (buf_.size() - off_)) <= 0) return Head::Gone;
        }
    }

    // The head found by ReadHead (what there is of it when it was refused).
    std::string_view HeadText() const { return std::string_view(buf_).substr(off_, headEnd_ - off_); }

    // Puts `head` in the place of the head read, for cpp-httplib to read.
    void ReplaceHead(const std::string& head) {
        buf_.replace(off_, headEnd_ - off_, head);
        headEnd_ = off_ + head.size();
    }

    // Ends the sending side and reads what the client still sends, within bounds, so that an answer
    // written just before reaches it.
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

    // The end of the head (past its blank line) when one begins at or after `from`: a line end (LF, or
    // CR LF) followed by an empty line.
    size_t HeadEnd(size_t from) const {
        for (size_t p = buf_.find('\n', from); p != std::string::npos; p = buf_.find('\n', p + 1)) {
            if (p + 1 < buf_.size() && buf_[p + 1] == '\n') return p + 2;
            if (p + 2 < buf_.size() && buf_[p + 1] == '\r' && buf_[p + 2] == '\n') return p + 3;
        }
        return std::string::npos;
    }

    bool Wait(short events, std::chrono::milliseconds limit) const {
        pollfd p{sock_, events, 0};
        for (;;) {
            const int n = poll(&p, 1, static_cast<int>(limit.count()));
            if (n >= 0 || errno != EINTR) return n > 0;
        }
    }

    // Waits in short steps, so that a stopping server is seen.
    bool WaitReadable(const std::atomic<bool>& stopping, Clock::time_point deadline) const {
        for (;;) {
            if (stopping.load()) return false;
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

const char* Reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 421: return "Misdirected Request";
        default: return "Request Header Fields Too Large";
    }
}

std::string RefusalAnswer(int status, const std::string& message) {
    const std::string body = "{\"code\":" + std::to_string(status) + ",\"msg\":\"" + message + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
           "\r\nContent-Type: application/json;charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

constexpr const char* kOtherUser = "this service serves only the user who runs it";

// cpp-httplib's request handling on connections of our own: each request head is read whole under the
// limits above and checked before the library parses it, and answered here when it is refused.
class Server final : public httplib::Server {
public:
    explicit Server(bool logRequests) : logRequests_(logRequests) {}

    // The ports a request may name (Host, Origin): the TCP port listened on and the one given besides.
    void SetPorts(std::vector<int> ports) { ports_ = std::move(ports); }

    void Serve(int sock, const std::atomic<bool>& stopping) {
        Connection conn(sock, Millis(read_timeout_sec_, read_timeout_usec_),
                        Millis(write_timeout_sec_, write_timeout_usec_));
        for (size_t served = 0; served < kRequestsPerConnection; ++served) {
            RequestHead head;
            const Connection::Head got = conn.ReadHead(stopping, std::chrono::seconds(keep_alive_timeout_sec_), &head);
            if (got == Connection::Head::Gone) break;
            if (got == Connection::Head::TooLarge) {
                Refuse(conn, 431, "request header fields too large");
                break;
            }
            if (got == Connection::Head::Malformed) {
                Refuse(conn, 400, "malformed request head: " + head.problem);
                break;
            }
            if (head.Count("Host") != 1 || !HostAllowed(head.Find("Host")->value, ports_)) {
                Refuse(conn, 421,
                       "this service answers requests for 127.0.0.1:" + std::to_string(ports_.front()) + " only");
                break;
            }
            if (FromWebPage(head, ports_)) {
                Refuse(conn, 403, "this service answers no requests from web pages");
                break;
            }
            if (const std::string problem = FramingProblem(head); !problem.empty()) {
                Refuse(conn, 400, "malformed request head: " + problem);
                break;
            }
            conn.ReplaceHead(CanonicalHead(head, [&head](const HeadField& f) { return DroppedField(head, f); }));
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
    }

    // Another user's connection, refused as it is accepted: the answer goes out without waiting (a fresh
    // connection has room for it), what the client sent by now is read so that the close does not reset
    // the answer away, and the connection is closed.
    void RefuseOtherUser(int sock, std::optional<uid_t> uid) {
        const std::string answer = RefusalAnswer(403, kOtherUser);
        const ssize_t sent = send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(sock, SHUT_WR);
        char scrap[16384];
        for (size_t dropped = 0; dropped < kMaxForeignDrainBytes;) {
            const ssize_t n = recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n <= 0) break;
            dropped += static_cast<size_t>(n);
        }
        if (logRequests_) {
            std::string ip;
            int port = 0;
            sockaddr_storage a{};
            socklen_t size = sizeof a;
            if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0) ip = AddressText(a, &port);
            const std::string who =
                uid ? "(a connection of uid " + std::to_string(*uid) + ")" : "(a connection of unknown owner)";
            const size_t body = answer.size() - answer.find("\r\n\r\n") - 4;
            LogLine(ClientText(ip, port), "-", who, 403, sent == static_cast<ssize_t>(answer.size()) ? body : 0);
        }
        close(sock);
    }

private:
    static std::chrono::milliseconds Millis(time_t sec, time_t usec) {
        return std::chrono::milliseconds(sec * 1000 + usec / 1000);
    }

    void Refuse(Connection& conn, int status, const std::string& message) {
        const std::string answer = RefusalAnswer(status, message);
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = conn.write(answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (logRequests_) {
            std::string ip;
            int port = 0;
            conn.get_remote_ip_and_port(ip, port);
            const auto [method, target] = FirstLine(conn.HeadText());
            // A refused head may be long: its first bytes name it well enough.
            const std::string_view shown = target.substr(0, std::min<size_t>(target.find('?'), 512));
            LogLine(ClientText(ip, port), method, PercentDecode(shown), status,
                    answer.size() - answer.find("\r\n\r\n") - 4);
        }
        conn.Drain();
    }

    const bool logRequests_;
    std::vector<int> ports_{0};
};

// A listening socket made non-blocking, so that the accepting loop takes every waiting connection and
// then waits again.
bool NonBlocking(int sock) {
    const int flags = fcntl(sock, F_GETFL);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(bool logRequests) : http(logRequests) {}
    ~Impl() {
        for (const Open& l : listeners) close(l.sock);
        if (wake[0] >= 0) close(wake[0]);
        if (wake[1] >= 0) close(wake[1]);
    }
    struct Open {
        int sock = -1;
        Listener where;
        bool madeHere = false;  // a Unix socket file of ours, removed at the end
        dev_t device = 0;
        ino_t inode = 0;
    };
    Server http;
    std::vector<Open> listeners;
    int alsoPort = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    bool catchAllAdded = false;
    const uid_t owner = geteuid();
};

HttpServer::HttpServer(bool logRequests) : impl_(std::make_unique<Impl>(logRequests)) {
    httplib::Server& http = impl_->http;
    http.set_payload_max_length(kMaxBodyBytes);
    if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) impl_->wake[0] = impl_->wake[1] = -1;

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

void HttpServer::AlsoAnswerPort(int port) { impl_->alsoPort = port; }

int HttpServer::Bind(int port) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    // Reusable at once after a restart (a connection of the copy before may linger in TIME_WAIT), but
    // never shared: a second copy, or another user's program, cannot listen on the same port.
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    // A burst of connections must not overflow the queue (the kernel would drop the next SYNs, which
    // costs a client a retransmission, 1 s or more).
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(sock, kListenBacklog) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0 || !NonBlocking(sock)) {
        const int error = errno;
        close(sock);
        errno = error;
        return -1;
    }
    const int bound = ntohs(address.sin_port);
    impl_->listeners.push_back(Impl::Open{sock, Listener{bound, {}}});
    return bound;
}

bool HttpServer::BindUnix(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return fail(path + ": too long for a socket's name");
    std::memcpy(address.sun_path, path.data(), path.size());
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    const auto bindIt = [&] { return bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; };
    if (!bindIt()) {
        struct stat st {};
        if (errno != EADDRINUSE || lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
            st.st_uid != impl_->owner) {
            const std::string why = std::strerror(errno);
            close(sock);
            return fail("cannot listen on " + path + ": " +
                        (errno == EADDRINUSE ? "something else has that name" : why));
        }
        // A socket of ours by that name: in use by another copy, or left by one that has ended.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answers = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) close(probe);
        if (answers) {
            close(sock);
            return fail("another copy of the services listens on " + path + " already");
        }
        unlink(path.c_str());
        if (!bindIt()) {
            const std::string why = std::strerror(errno);
            close(sock);
            return fail("cannot listen on " + path + ": " + why);
        }
    }
    // Nobody can connect before listen(): the mode is set first (the folder is the user's alone anyway).
    struct stat st {};
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || listen(sock, kListenBacklog) != 0 ||
        !NonBlocking(sock)) {
        const std::string why = std::strerror(errno);
        close(sock);
        unlink(path.c_str());
        return fail("cannot listen on " + path + ": " + why);
    }
    impl_->listeners.push_back(Impl::Open{sock, Listener{0, path}, true, st.st_dev, st.st_ino});
    return true;
}

std::optional<Listener> HttpServer::Adopt(int socket) {
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return std::nullopt;
    size = sizeof listening;
    if (getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) return std::nullopt;
    sockaddr_storage address{};
    size = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    Listener where;
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        if (in.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return std::nullopt;
        where.port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_UNIX) {
        const auto& un = reinterpret_cast<const sockaddr_un&>(address);
        const size_t length = size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
        where.path.assign(un.sun_path, strnlen(un.sun_path, length));
        if (where.path.empty()) return std::nullopt;  // an abstract socket: anyone may reach it by name
    } else {
        return std::nullopt;
    }
    if (!NonBlocking(socket)) return std::nullopt;
    fcntl(socket, F_SETFD, FD_CLOEXEC);
    impl_->listeners.push_back(Impl::Open{socket, where});
    return where;
}

bool HttpServer::Run() {
    if (impl_->listeners.empty() || impl_->wake[0] < 0) return false;
    std::vector<int> ports;
    for (const Impl::Open& l : impl_->listeners)
        if (l.where.port) ports.push_back(l.where.port);
    if (impl_->alsoPort) ports.push_back(impl_->alsoPort);
    if (ports.empty()) ports.push_back(kLocalServicesPort);
    impl_->http.SetPorts(ports);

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

    std::vector<pollfd> watched;
    for (const Impl::Open& l : impl_->listeners) watched.push_back(pollfd{l.sock, POLLIN, 0});
    watched.push_back(pollfd{impl_->wake[0], POLLIN, 0});
    {
        ConnectionPool pool;
        while (!impl_->stopping.load()) {
            for (pollfd& p : watched) p.revents = 0;
            if (poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (size_t i = 0; i + 1 < watched.size(); ++i) {
                if (!(watched[i].revents & POLLIN)) continue;
                for (;;) {
                    const int sock = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (sock < 0) {
                        // Out of descriptors: the connection stays queued; the next round takes it.
                        if (errno == EMFILE || errno == ENFILE)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        break;
                    }
                    // The pictures are the user's: only the user who runs the services is served (the
                    // program runs as that user). Asked here, so that no connection of another user waits
                    // for a worker or holds one.
                    const std::optional<uid_t> uid = PeerUid(sock);
                    if (uid != impl_->owner) {
                        impl_->http.RefuseOtherUser(sock, uid);
                        continue;
                    }
                    pool.enqueue([this, sock] { impl_->http.Serve(sock, impl_->stopping); });
                }
            }
        }
        pool.shutdown();
    }
    for (Impl::Open& l : impl_->listeners) {
        close(l.sock);
        l.sock = -1;
        // Removed only while it is still the socket made here (not one a later copy made by that name).
        struct stat st {};
        if (l.madeHere && lstat(l.where.path.c_str(), &st) == 0 && st.st_dev == l.device && st.st_ino == l.inode)
            unlink(l.where.path.c_str());
    }
    impl_->listeners.clear();
    return true;
}

void HttpServer::Stop() {
    impl_->stopping.store(true);
    if (impl_->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(impl_->wake[1], &byte, 1);
    }
}

}  // namespace ql::localsvc
