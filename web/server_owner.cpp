#include "web/server_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace ql {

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
    const auto& remote = reinterpret_cast<const sockaddr_in&>(theirs);
    if ((ntohl(remote.sin_addr.s_addr) >> 24) != 127) return std::nullopt;  // not this machine's loopback
    // The server's socket: its local address is our remote one, and the other way round.
    const std::optional<TableSocket> server = FindSocket(theirs, mine);
    return server ? std::optional<uid_t>(server->uid) : std::nullopt;
}

}  // namespace ql
