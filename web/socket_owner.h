// Whose is a TCP socket of this machine: the kernel knows the user owning each socket and tells it through
// its socket diagnostics (netlink, one exact lookup) and in its socket tables (/proc/net/tcp and tcp6, the
// uid column), which serve where the diagnostics are not to be had. The program asks it of the server it
// reaches, the local services of the client they accept.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ql {

// A socket as a socket table writes it: its user, and its inode (0 once no process holds it any more).
struct TableSocket {
    uid_t uid = 0;
    uint64_t inode = 0;
};

// The TCP socket of this machine whose own address is `local` and whose other end is `remote` (both IPv4,
// or both IPv6); an IPv4 connection is also found on an IPv6 socket (::ffff:a.b.c.d). nullopt when no such
// socket is found.
std::optional<TableSocket> FindSocket(const sockaddr_storage& local, const sockaddr_storage& remote);

// The user owning the socket that listens on 127.0.0.1:port (or on every address at that port); nullopt
// when none is found.
std::optional<uid_t> LoopbackListenerUid(int port);

// The socket of a socket table's text (the format of /proc/net/tcp or /proc/net/tcp6) whose local and
// remote address columns are given as the table writes them ("0100007F:D431"); a remote of
// "00000000:0000" finds a listening one.
std::optional<TableSocket> FindInSocketTable(std::string_view table, std::string_view local, std::string_view remote);
inline std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view local, std::string_view remote) {
    const std::optional<TableSocket> s = FindInSocketTable(table, local, remote);
    return s ? std::optional<uid_t>(s->uid) : std::nullopt;
}

}  // namespace ql
