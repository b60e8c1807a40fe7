// Who is at the other end of a connection. On a Unix socket the kernel says it (SO_PEERCRED). On loopback
// TCP it knows the user that owns the client's socket, the one whose local and remote addresses are the
// connection's seen from the other side; Linux tells it through its socket diagnostics (netlink, one
// lookup) and in its socket tables (/proc/net/tcp and tcp6, the uid column), which serve where the
// diagnostics are not to be had (web/socket_owner.h).
#pragma once

#include <sys/types.h>

#include <optional>

#include "web/socket_owner.h"

namespace ql::localsvc {

// The user owning the client's end of an accepted connection, Unix or loopback TCP; nullopt when it is not
// found (the client has gone, or it is not on this machine's loopback).
std::optional<uid_t> PeerUid(int connectedSocket);

// The same for a loopback TCP connection alone.
std::optional<uid_t> LoopbackPeerUid(int connectedSocket);

// The socket lookups this rests on (web/socket_owner.h), by the names the services use.
using ql::FindInSocketTable;
using ql::LoopbackListenerUid;
using ql::TableSocket;
using ql::UidInSocketTable;

// Whether the client of an accepted connection has closed it (it will read no answer): what it still sent
// before is not looked at, and a client that has only ended its sending (a half-close) is still there.
bool ClientGone(int connectedSocket);

}  // namespace ql::localsvc
