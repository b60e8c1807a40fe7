// Whose is a TCP socket of this machine: the kernel knows the user owning each socket and tells it through
// its socket diagnostics (netlink, one exact lookup) and in its socket tables (/proc/net/tcp and tcp6, the
// uid column), which serve where the diagnostics are not to be had. The program asks it of the server it
// reaches, the local services of the client they accept.
// Header-only: the program and the local services, which link nothing of each other, both include it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

// A socket as a socket table writes it: its user, and its inode (0 once no process holds it any more).
struct TableSocket {
    uid_t uid = 0;
    uint64_t inode = 0;
};

namespace socket_table {

// An address as the socket tables write it: the address's bytes as the kernel holds them, read as 32-bit
// words of this machine (so 127.0.0.1 is 0100007F here), then ":" and the port in hex.
inline std::string TableAddress(const sockaddr_storage& a) {
    char out[64];
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        std::snprintf(out, sizeof out, "%08X:%04X", static_cast<unsigned>(in.sin_addr.s_addr),
                      static_cast<unsigned>(ntohs(in.sin_port)));
    } else {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        uint32_t words[4];
        static_assert(sizeof words == sizeof in6.sin6_addr);
        std::memcpy(words, &in6.sin6_addr, sizeof words);
        std::snprintf(out, sizeof out, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                      static_cast<unsigned>(ntohs(in6.sin6_port)));
    }
    return out;
}

// The IPv4 address as an IPv6 socket holds it (::ffff:a.b.c.d).
inline sockaddr_storage MappedV6(const sockaddr_storage& v4) {
    sockaddr_storage out{};
    const auto& in = reinterpret_cast<const sockaddr_in&>(v4);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = in.sin_port;
    in6.sin6_addr.s6_addr[10] = 0xff;
    in6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&in6.sin6_addr.s6_addr[12], &in.sin_addr, 4);
    return out;
}

inline std::string ReadTable(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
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

// The whitespace-separated column `index` (0-based) of a line.
inline std::string_view Column(std::string_view line, int index) {
    size_t at = 0;
    for (int i = 0;; ++i) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (i == index || at == line.size()) return line.substr(at, end - at);
        at = end;
    }
}

inline bool ParseDecimal(std::string_view text, uint64_t* out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// The kernel's socket diagnostics for one IPv4 TCP socket given by its addresses: an exact lookup, where
// reading the socket table walks every socket of the machine (13 ms with 700). A remote port of 0 finds
// the socket listening on the local address.
enum class Lookup { Found, Missing, Unavailable };
inline Lookup Diagnostics(const sockaddr_in& local, const sockaddr_in& remote, TableSocket* found) {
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
                    found->uid = m->idiag_uid;
                    found->inode = m->idiag_inode;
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

}  // namespace socket_table

// The socket of a socket table's text (the format of /proc/net/tcp or /proc/net/tcp6) whose local and
// remote address columns are given as the table writes them ("0100007F:D431"); a remote of
// "00000000:0000" finds a listening one.
inline std::optional<TableSocket> FindInSocketTable(std::string_view table, std::string_view local,
                                                    std::string_view remote) {
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    for (size_t at = table.find('\n'); at != std::string_view::npos && at < table.size();) {
        const size_t next = table.find('\n', at + 1);
        const std::string_view line =
            table.substr(at + 1, (next == std::string_view::npos ? table.size() : next) - at - 1);
        at = next;
        if (socket_table::Column(line, 1) != local || socket_table::Column(line, 2) != remote) continue;
        uint64_t uid = 0, inode = 0;
        if (!socket_table::ParseDecimal(socket_table::Column(line, 7), &uid) || uid > static_cast<uid_t>(-1))
            return std::nullopt;
        TableSocket s;
        s.uid = static_cast<uid_t>(uid);
        if (socket_table::ParseDecimal(socket_table::Column(line, 9), &inode)) s.inode = inode;
        return s;
    }
    return std::nullopt;
}

inline std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view local, std::string_view remote) {
    const std::optional<TableSocket> s = FindInSocketTable(table, local, remote);
    return s ? std::optional<uid_t>(s->uid) : std::nullopt;
}

// The TCP socket of this machine whose own address is `local` and whose other end is `remote` (both IPv4,
// or both IPv6); an IPv4 connection is also found on an IPv6 socket (::ffff:a.b.c.d). nullopt when no such
// socket is found.
inline std::optional<TableSocket> FindSocket(const sockaddr_storage& local, const sockaddr_storage& remote) {
    if (local.ss_family != remote.ss_family) return std::nullopt;
    if (local.ss_family == AF_INET6)
        return FindInSocketTable(socket_table::ReadTable("/proc/net/tcp6"), socket_table::TableAddress(local),
                                 socket_table::TableAddress(remote));
    if (local.ss_family != AF_INET) return std::nullopt;
    TableSocket found;
    switch (socket_table::Diagnostics(reinterpret_cast<const sockaddr_in&>(local),
                                      reinterpret_cast<const sockaddr_in&>(remote), &found)) {
        case socket_table::Lookup::Found: return found;
        case socket_table::Lookup::Missing: return std::nullopt;
        case socket_table::Lookup::Unavailable: break;  // no socket diagnostics here: the tables say it
    }
    if (auto s = FindInSocketTable(socket_table::ReadTable("/proc/net/tcp"), socket_table::TableAddress(local),
                                   socket_table::TableAddress(remote)))
        return s;
    // An IPv4 connection may be held by an IPv6 socket.
    return FindInSocketTable(socket_table::ReadTable("/proc/net/tcp6"),
                             socket_table::TableAddress(socket_table::MappedV6(local)),
                             socket_table::TableAddress(socket_table::MappedV6(remote)));
}

// The user owning the socket that listens on 127.0.0.1:port (or on every address at that port); nullopt
// when none is found.
inline std::optional<uid_t> LoopbackListenerUid(int port) {
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    // It may listen on 127.0.0.1 or on every address.
    bool diagnosed = true;
    for (const in_addr_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
        local.sin_addr.s_addr = htonl(address);
        TableSocket found;
        const socket_table::Lookup l = socket_table::Diagnostics(local, remote, &found);
        if (l == socket_table::Lookup::Found) return found.uid;
        if (l == socket_table::Lookup::Unavailable) {
            diagnosed = false;
            break;
        }
    }
    if (diagnosed) return std::nullopt;
    // The table: a listener's remote address is all zeros.
    char port4[16];
    std::snprintf(port4, sizeof port4, ":%04X", static_cast<unsigned>(port));
    const std::string table = socket_table::ReadTable("/proc/net/tcp");
    for (const char* address : {"0100007F", "00000000"}) {
        if (auto s = FindInSocketTable(table, std::string(address) + port4, "00000000:0000")) return s->uid;
    }
    return std::nullopt;
}

}  // namespace ql
