// Whose is the server at the other end of a connection on this machine: on a Unix socket the kernel says
// it (SO_PEERCRED); on loopback TCP the owner of the server's socket, the one whose addresses are the
// connection's seen from the other side, found in the kernel's socket diagnostics (netlink) or, where
// those are not to be had, in its socket table (/proc/net/tcp).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace ql {

// The user owning the server's end of a connected socket (Unix, or TCP over 127.0.0.0/8); nullopt when it
// is not found (the connection is to another machine, or the server has gone).
std::optional<uid_t> ServerUid(int connectedSocket);

// The user owning the socket that listens on 127.0.0.1:port (or on every address at that port); nullopt
// when none listens.
std::optional<uid_t> LoopbackListenerUid(int port);

// The uid of the socket in a socket table's text (the format of /proc/net/tcp) whose local and remote
// address columns are as given ("0100007F:44C2"); a remote of "00000000:0000" finds a listening one.
std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view local, std::string_view remote);

}  // namespace ql
