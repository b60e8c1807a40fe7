#include "localservices/http/peer.h"

#include <poll.h>
#include <sys/socket.h>

namespace ql::localsvc {

namespace {

// The client's socket of an accepted loopback TCP connection: its local address is our peer's, its remote
// one ours.
std::optional<TableSocket> ClientSocket(int connectedSocket) {
    sockaddr_storage ours{}, theirs{};
    socklen_t size = sizeof ours;
    if (getsockname(connectedSocket, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return std::nullopt;
    size = sizeof theirs;
    if (getpeername(connectedSocket, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) return std::nullopt;
    return FindSocket(theirs, ours);
}

int Family(int sock) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    return getsockname(sock, reinterpret_cast<sockaddr*>(&a), &size) == 0 ? a.ss_family : AF_UNSPEC;
}

}  // namespace

std::optional<uid_t> LoopbackPeerUid(int connectedSocket) {
    const std::optional<TableSocket> client = ClientSocket(connectedSocket);
    return client ? std::optional<uid_t>(client->uid) : std::nullopt;
}

std::optional<uid_t> PeerUid(int connectedSocket) {
    if (Family(connectedSocket) != AF_UNIX) return LoopbackPeerUid(connectedSocket);
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(connectedSocket, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool ClientGone(int connectedSocket) {
    pollfd p{connectedSocket, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    if (!(p.revents & POLLRDHUP) && recv(connectedSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0) return false;
    // It sends no more. A Unix client that closed its end leaves ours hung up (above); one that only ended
    // its sending is still there. A TCP client's socket that no process holds any more (no inode) has gone.
    if (Family(connectedSocket) == AF_UNIX) return false;
    const std::optional<TableSocket> client = ClientSocket(connectedSocket);
    return !client || client->inode == 0;
}

}  // namespace ql::localsvc
