// Who is at the other end of a loopback TCP connection: the kernel knows the user that owns the client's
// socket, the one whose local and remote addresses are the connection's seen from the other side. Linux
// tells it through its socket diagnostics (netlink, one lookup) and in its socket tables (/proc/net/tcp
// and tcp6, the uid column), which serve where the diagnostics are not to be had.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace ql::localsvc {

// The user owning the client's end of an accepted loopback connection; nullopt when it is not found (the
// client has gone, or it is not on this machine's loopback).
std::optional<uid_t> LoopbackPeerUid(int connectedSocket);

// The same, from a socket table's text (the format of /proc/net/tcp or /proc/net/tcp6), for the client
// end whose local and remote address columns are given as the table writes them ("0100007F:D431").
std::optional<uid_t> UidInSocketTable(std::string_view table, std::string_view clientLocal,
                                      std::string_view clientRemote);

// Whether the client of an accepted connection has closed its end (no more can come from it, nothing it
// would read): what it still sent before is not looked at.
bool ClientGone(int connectedSocket);

}  // namespace ql::localsvc
