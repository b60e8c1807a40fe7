// Who is at the other end of a connection. On a Unix socket the kernel says it (SO_PEERCRED). On loopback
// TCP it knows the user that owns the client's socket, the one whose local and remote addresses are the
// connection's seen from the other side; Linux tells it through its socket diagnostics (netlink, one
// lookup) and in its socket tables (/proc/net/tcp and tcp6, the uid column), which serve where the
// diagnostics are not to be had.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ql::localsvc {

// The user owning the client's end of an accepted connection, Unix or loopback TCP; nullopt when it is not
// found (the client has gone, or it is not on this machine's loopback).
std::optional<uid_t> PeerUid(int connectedSocket);

// The same for a loopback TCP connection alone.
std::optional<uid_t> LoopbackPeerUid(int connectedSocket);

// The user owning the socket that listens on 127.0.0.1:port (or on every address at that port); nullopt
// when none is found.
std::optional<uid_t> LoopbackListenerUid(int port);

// A socket as a socket table writes it: its user, and its inode (0 once no process holds it any more).
struct TableSocket {
    uid_t uid = 0;
    uint64_t inode = 0;
};

// The socket of a socket table's text (the format of /proc/net/tcp or /proc/net/tcp6) whose local and
// remote address columns are given as the table writes them ("0100007F:D431").
std::optional<TableSocket> FindInSocketTable(std::string_view table, std::string_view local, std::string_view remote);
inline std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view clientLocal,
                                             std::string_view clientRemote) {
    const std::optional<TableSocket> s = FindInSocketTable(table, clientLocal, clientRemote);
    return s ? std::optional<uid_t>(s->uid) : std::nullopt;
}

// Whether the client of an accepted connection has closed it (it will read no answer): what it still sent
// before is not looked at, and a client that has only ended its sending (a half-close) is still there.
bool ClientGone(int connectedSocket);

}  // namespace ql::localsvc
