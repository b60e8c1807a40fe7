// Whose is the server at the other end of a connection on this machine: on a Unix socket the kernel says
// it (SO_PEERCRED); on loopback TCP the owner of the server's socket, the one whose addresses are the
// connection's seen from the other side (web/socket_owner.h).
#pragma once

#include <sys/types.h>

#include <optional>

#include "web/socket_owner.h"

namespace ql {

// The user owning the server's end of a connected socket (Unix, or TCP over 127.0.0.0/8); nullopt when it
// is not found (the connection is to another machine, or the server has gone).
std::optional<uid_t> ServerUid(int connectedSocket);

}  // namespace ql
