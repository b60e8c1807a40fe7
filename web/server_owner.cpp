#include "web/server_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace ql {
namespace {

enum class Lookup { Found, Missing, Unavailable };

// One exact lookup in the kernel's socket diagnostics: the IPv4 TCP socket whose local and remote
// addresses are given (a remote port of 0 finds the one listening on the local address).
Lookup Diagnostics(const sockaddr_in& local, const sockaddr_in& remote, uid_t* uid) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return Lookup::Unavailable;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = local.sin_port;
    ask.request.id.idiag_dport = remote.sin_port;
    ask.request.id.idiag_src[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Lookup result = Lookup::Unavailable;
    if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask) {
        alignas(nlmsghdr) char answer[8192];
        ssize_t n;
        do {
            n = ::recv(nl, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n))) {
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                if (e->error == -ENOENT) result = Lookup::Missing;
            } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (m->id.idiag_sport == local.sin_port &&
                    (remote.sin_port == 0 || m->id.idiag_dport == remote.sin_port)) {
                    *uid = m->idiag_uid;
                    result = Lookup::Found;
                } else {
                    result = Lookup::Missing;
                }
            }
        }
    }
    ::close(nl);
    return result;
}

// An address as the socket table writes it: the address's bytes read as a 32-bit word of this machine
// (127.0.0.1 is 0100007F here), ":" and the port in hex.
std::string TableAddress(const sockaddr_in& a) {
    char out[32];
    std::snprintf(out, sizeof out, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(a.sin_port)));
    return out;
}

std::string ReadTable() {
    std::string text;
    const int fd = ::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string_view Column(std::string_view line, int index) {
    size_t at = 0;
    for (int i = 0;; ++i) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (i == index || at == line.size()) return line.substr(at, end - at);
        at = end;
    }
}

std::optional<uid_t> Owner(const sockaddr_in& local, const sockaddr_in& remote) {
    uid_t uid = 0;
    switch (Diagnostics(local, remote, &uid)) {
        case Lookup::Found: return uid;
        case Lookup::Missing: return std::nullopt;
        case Lookup::Unavailable: break;
    }
    return UidInSocketTable(ReadTable(), TableAddress(local), TableAddress(remote));
}

bool Loopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

}  // namespace

std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view local, std::string_view remote) {
    size_t at = 0;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        if (end == std::string_view::npos) end = table.size();
        const std::string_view line = table.substr(at, end - at);
        at = end + 1;
        // sl local remote st tx:rx tr:when retrnsmt uid ...
        if (Column(line, 1) != local || Column(line, 2) != remote) continue;
        const std::string_view uidText = Column(line, 7);
        if (uidText.empty() || uidText.size() > 10) return std::nullopt;
        unsigned long long v = 0;
        for (char c : uidText) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<uid_t>(v);
    }
    return std::nullopt;
}

std::optional<uid_t> ServerUid(int fd) {
    sockaddr_storage mine{}, theirs{};
    socklen_t mineLen = sizeof mine, theirsLen = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLen) != 0) return std::nullopt;
    if (mine.ss_family == AF_UNIX) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid == 0) return std::nullopt;
        return cred.uid;
    }
    if (mine.ss_family != AF_INET || ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLen) != 0)
        return std::nullopt;
    const auto& local = reinterpret_cast<const sockaddr_in&>(mine);
    const auto& remote = reinterpret_cast<const sockaddr_in&>(theirs);
    if (!Loopback(remote)) return std::nullopt;
    // The server's socket: its local address is our remote one, and the other way round.
    return Owner(remote, local);
}

std::optional<uid_t> LoopbackListenerUid(int port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr_in any{AF_INET, 0, {0}, {}};
    if (std::optional<uid_t> uid = Owner(local, any)) return uid;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return Owner(local, any);
}

}  // namespace ql
