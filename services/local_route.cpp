/*
 * Decides how requests to the local services travel and whether the user's own services are
 * running. RouteFor marks a request to the compiled-in base as own-only and attaches the user's
 * socket path when OwnLocalServicesSocket finds one; other bases get a default route. The socket
 * path is accepted only after the runtime folder, the socket's folder and the socket itself are
 * checked to belong to the effective user. OwnLocalServicesAnswer tries that socket first, then a
 * loopback TCP connection, but only once LoopbackListenerUid reports the listener as the user's.
 */
#include "services/local_route.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "services/config.h"
#include "services/protocol.h"
#include "web/server_owner.h"

namespace ql {
namespace {

// A folder (not a link) of this user's that nobody else may change.
bool PrivateFolder(const std::string& folder) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to someone else's folder fails the S_ISDIR
    // test.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool Connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // On loopback and on a Unix socket the answer is immediate: accepted, or refused when nobody listens.
    const bool ok = ::connect(fd, address, length) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool IsLocalServicesBase(const Text& base) {
    return base == Text(kDefaultOcrServiceBase) || base == Text(kDefaultImageHostBase) ||
           base == Text(kDefaultTranslateServiceBase);
}

std::string LocalServicesSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::string();
    struct stat st {};
    // The runtime folder must be absolute, a directory, owned by the effective user, and have no
    // group or other permissions at all (077).
    if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return std::string();
    std::string path = std::string(runtime) + "/" + kLocalServicesSocketFolder + "/" + kLocalServicesSocketName;
    // sun_path must hold the path plus its terminating NUL, hence the strict <. A longer path
    // gives empty rather than a cut one, which also keeps the size + 1 copy below in bounds.
    return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

std::string OwnLocalServicesSocket() {
    const std::string path = LocalServicesSocketPath();
    if (path.empty()) return path;
    struct stat st {};
    // The socket's folder is the path up to its last '/'.
    if (!PrivateFolder(path.substr(0, path.rfind('/'))) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::geteuid())
        return std::string();
    return path;
}

ServerRoute RouteFor(const Text& base) {
    ServerRoute route;
    if (!IsLocalServicesBase(base)) return route;
    route.ownOnly = true;
    route.unixSocket = OwnLocalServicesSocket();
    return route;
}

bool OwnLocalServicesAnswer(int port) {
    // The socket belongs to the services of the default port.
    const std::string socket = port == kLocalServicesPort ? OwnLocalServicesSocket() : std::string();
    if (!socket.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        if (Connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address)) return true;
    }
    const std::optional<uid_t> holder = LoopbackListenerUid(port);
    // An unknown listener owner, or one that is not the effective user, gives false without any
    // connection being tried.
    if (!holder || *holder != ::geteuid()) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Connects(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace ql
