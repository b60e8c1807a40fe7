#include "localservices/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ql::localsvc {

namespace {

// cpp-httplib parses multipart bodies itself and keeps no raw copy; the upload handler parses the raw
// bytes with our own parser, so the request's Content-Type is kept under this name instead.
constexpr const char* kRawContentType = "X-Qinglan-Raw-Content-Type";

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
    return r;
}

void LogRequest(const httplib::Request& req, const httplib::Response& res) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The path only: queries carry the secret key and tokens.
    std::fprintf(stderr, "%s %s:%d %s %s %d %zu\n", stamp, req.remote_addr.c_str(), req.remote_port, req.method.c_str(),
                 req.path.c_str(), res.status, res.body.size());
}

}  // namespace

struct HttpServer::Impl {
    httplib::Server http;
    int listenSocket = -1;
    bool catchAllAdded = false;
};

HttpServer::HttpServer(bool logRequests) : impl_(std::make_unique<Impl>()) {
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
