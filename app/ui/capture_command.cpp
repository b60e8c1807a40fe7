/*
 * Lets a second start of the program with --capture (alone or with --last, --translate or
 * --translate-picture) hand its request to an already running program over a Unix stream socket
 * instead of starting again. RunCaptureCommand, in the starting process, connects, sends one
 * request line and waits for the accepted line. When no program listens, it returns -1 with a
 * CaptureAtStart so that the new program does the capture itself. ServeCaptureCommand, in the
 * running program, listens on the same path through QLocalServer, serves only peers of the same
 * user and runs the matching callback after answering. Both sides derive the path in the same way,
 * from the display and a folder that only this user owns.
 */
#include "app/ui/capture_command.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include "capture/last_region.h"

namespace ql {
namespace {

// A request is one short line; a peer that sends more, or nothing for this long, is dropped.
constexpr size_t kMaxRequest = 64;
// Counted from the connection's start, and stopped once a full request has been answered.
constexpr int kRequestTimeoutMs = 3000;
// How long the command waits for the running program's answer. The program answers from its event
// loop, which a modal box of its own keeps running.
constexpr int kAnswerTimeoutMs = 5000;

// The loop stops adding display characters once the name reaches 80 characters, before ".sock" is
// appended; with neither variable set, the name is "qinglan-capture.sock".
std::string SocketName() {
    // The display the program shows on, as a file name: ":0" -> "_0", "wayland-0" stays.
    const char* d = std::getenv("WAYLAND_DISPLAY");
    if (d == nullptr || *d == '\0') d = std::getenv("DISPLAY");
    std::string name = "qinglan-capture";
    if (d != nullptr && *d != '\0') {
        name += '-';
        for (const char* p = d; *p != '\0' && name.size() < 80; ++p) {
            const char c = *p;
            const bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
            name += plain ? c : '_';
        }
    }
    return name + ".sock";
}

// Compares the peer's user id, taken from SO_PEERCRED, with ours; a failed query counts as a
// stranger.
bool PeerIsUs(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // Rejects a path that would fill sun_path completely, keeping room for the terminating zero
    // left by the memset.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// What one connection has sent so far; goes with its socket.
class RequestBuffer : public QObject {
public:
    using QObject::QObject;
    std::string received;
};

// abort drops the connection at once without flushing; deletion is deferred because this can run
// inside the socket's own signal.
void Drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

// One connection of the server: reads the request line, answers, closes.
void Serve(QLocalSocket* socket, const std::function<void()>& onCapture, const std::function<void()>& onCaptureLast,
           const std::function<void()>& onCaptureTranslate, const std::function<void()>& onCaptureTranslatePicture) {
    // The buffer and the timer are children of the socket, so both vanish when the socket is
    // deleted and the timer cannot fire on a dead socket.
    auto* buffer = new RequestBuffer(socket);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { Drop(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [socket, buffer, timer, onCapture, onCaptureLast, onCaptureTranslate, onCaptureTranslatePicture] {
                         // Reads at most kMaxRequest bytes per signal and appends them, so a
                         // request split over several packets is joined before ReadRequest judges
                         // it.
                         buffer->received.append(socket->read(qint64(kMaxRequest)).toStdString());
                         const RequestState request = ReadRequest(buffer->received);
                         // Picked before the switch; for Incomplete and Invalid it falls back to
                         // onCapture, but it is never used in those cases.
                         const std::function<void()>& answer =
                             request == RequestState::CaptureLast               ? onCaptureLast
                             : request == RequestState::CaptureTranslate        ? onCaptureTranslate
                             : request == RequestState::CaptureTranslatePicture ? onCaptureTranslatePicture
                                                                                : onCapture;
                         switch (request) {
                             case RequestState::Incomplete: return;
                             case RequestState::Invalid: Drop(socket); return;
                             case RequestState::Capture:
                             case RequestState::CaptureLast:
                             case RequestState::CaptureTranslate:
                             case RequestState::CaptureTranslatePicture:
                                 // A request whose callback was not given is refused by dropping
                                 // the connection, so the asking command gets no accepted line and
                                 // fails.
                                 if (!answer) {
                                     Drop(socket);
                                     return;
                                 }
                                 timer->stop();
                                 socket->write(kCaptureAccepted);
                                 socket->flush();
                                 // The disconnected signal then deletes the socket. The callback
                                 // below is queued on the server, the socket's parent, so it still
                                 // runs after the socket is gone.
                                 socket->disconnectFromServer();
                                 // After the answer has gone: the overlay's opening runs the event loop once itself.
                                 QTimer::singleShot(0, socket->parent(), answer);
                                 return;
                         }
                     });
    timer->start(kRequestTimeoutMs);
}

}  // namespace

// Accepts exactly four forms: --capture, --capture --last, --capture --translate and --capture
// --translate-picture; any other argument list is not a capture command.
bool IsCaptureCommand(int argc, char** argv) {
    return (argc == 2 && std::strcmp(argv[1], "--capture") == 0) || IsCaptureLastCommand(argc, argv) ||
           (argc == 3 && std::strcmp(argv[1], "--capture") == 0 &&
            (std::strcmp(argv[2], "--translate") == 0 || std::strcmp(argv[2], "--translate-picture") == 0));
}

bool IsCaptureLastCommand(int argc, char** argv) {
    return argc == 3 && std::strcmp(argv[1], "--capture") == 0 && std::strcmp(argv[2], "--last") == 0;
}

bool IsPrivateFolder(const std::string& path, std::string* why) {
    struct stat st {};
    if (path.empty() || path[0] != '/') {
        if (why) *why = "not an absolute path";
        return false;
    }
    // lstat does not follow links, so a symbolic link to a folder is refused as not a folder.
    if (lstat(path.c_str(), &st) != 0) {
        if (why) *why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = "not a folder";
        return false;
    }
    if (st.st_uid != getuid()) {
        if (why) *why = "owned by another user";
        return false;
    }
    // Any read, write or search bit for the group or for others disqualifies the folder.
    if ((st.st_mode & 077) != 0) {
        if (why) *why = "open to other users";
        return false;
    }
    return true;
}

std::string PrivateTemporaryFolder(const std::string& base, std::string* error) {
    const std::string dir = base + "/qinglan-" + std::to_string(getuid());
    // errno is kept at once, before IsPrivateFolder can change it; it decides which error message
    // is written below.
    const bool made = mkdir(dir.c_str(), 0700) == 0;
    const int mkdirError = errno;
    std::string why;
    if (IsPrivateFolder(dir, &why)) return dir;
    // The name is taken by something that is not ours alone (another user may have planted it, to
    // listen in our place or to keep the command from reaching the program): a folder beside it that
    // only we can have made, found again by the program and the command alike, the first by name.
    const std::string prefix = "qinglan-" + std::to_string(getuid()) + "-";
    std::vector<std::string> ours;
    if (DIR* d = opendir(base.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // Six characters after the prefix match what mkdtemp puts in place of XXXXXX, e.g.
            // qinglan-1000-Ab3xYz under uid 1000; each candidate must itself be private.
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                IsPrivateFolder(base + "/" + name))
                ours.push_back(name);
        }
        closedir(d);
    }
    // Takes the smallest name in byte order, so the program and a later command pick the same
    // folder when several exist.
    if (!ours.empty()) return base + "/" + *std::min_element(ours.begin(), ours.end());
    std::string tmpl = dir + "-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr && IsPrivateFolder(tmpl)) return tmpl;
    // When the folder exists but is not private, the message gives IsPrivateFolder's reason;
    // otherwise it reports mkdir's own failure.
    if (error)
        *error = made || mkdirError == EEXIST ? dir + " is " + why + ", and no private folder can be made beside it"
                                              : "cannot make " + dir + " (" + std::strerror(mkdirError) + ")";
    return std::string();
}

std::string CaptureSocketPath(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it, too, is private to this user.
    if (runtime != nullptr && *runtime != '\0' && IsPrivateFolder(runtime))
        return std::string(runtime) + "/" + SocketName();
    // No usable runtime folder: one of our own under the temporary folder.
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; trailing slashes are then trimmed, so
    // "/tmp//" becomes "/tmp" while "/" stays.
    std::string base = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string dir = PrivateTemporaryFolder(base, error);
    return dir.empty() ? dir : dir + "/" + SocketName();
}

RequestState ReadRequest(const std::string& received) {
    const size_t end = received.find('\n');
    // Without a line end, the request is Invalid once kMaxRequest bytes have come, and otherwise
    // it waits for more.
    if (end == std::string::npos)
        return received.size() >= kMaxRequest ? RequestState::Invalid : RequestState::Incomplete;
    // With a line end, the whole buffer must equal one request exactly, so any bytes after the
    // line end also make it Invalid.
    if (received == kCaptureRequest) return RequestState::Capture;
    if (received == kCaptureTranslateRequest) return RequestState::CaptureTranslate;
    if (received == kCaptureTranslatePictureRequest) return RequestState::CaptureTranslatePicture;
    return received == kCaptureLastRequest ? RequestState::CaptureLast : RequestState::Invalid;
}

AskResult AskRunningProgram(const std::string& socketPath, std::string* error, const char* request) {
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) {
        if (error) *error = "the socket path is too long: " + socketPath;
        return AskResult::Failed;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("no socket: ") + std::strerror(errno);
        return AskResult::Failed;
    }
    // Closes the socket on every return below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // Only the two errors below mean that no program listens; any other connect error is reported
    // as a failure, not as a reason to start.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        // Nobody there, or a socket file left behind by a program that has gone.
        if (errno == ENOENT || errno == ECONNREFUSED) return AskResult::NoProgram;
        if (error) *error = "cannot reach " + socketPath + " (" + std::strerror(errno) + ")";
        return AskResult::Failed;
    }
    const std::string line = request;
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a short send counts as a
    // failure.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        if (error) *error = "the running program took no request (" + std::string(std::strerror(errno)) + ")";
        return AskResult::Failed;
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    // Reads until a line end, kMaxRequest bytes, the deadline, end of stream or an error; the time
    // left is recomputed each round, so an interrupted poll keeps the same deadline.
    while (answer.find('\n') == std::string::npos && answer.size() < kMaxRequest) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[64];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
    }
    // Only the exact accepted line counts; when nothing was received (a timeout, or a close
    // without an answer) the not-in-time message is given.
    if (answer == kCaptureAccepted) return AskResult::Accepted;
    if (error)
        *error = answer.empty() ? "the running program did not answer in time"
                                : "unexpected answer from the running program";
    return AskResult::Failed;
}

bool StartCaptureServer(QObject* parent, const std::string& socketPath, std::function<void()> onCapture,
                        std::string* error, std::function<void()> onCaptureLast,
                        std::function<void()> onCaptureTranslate, std::function<void()> onCaptureTranslatePicture) {
    if (socketPath.empty()) {
        if (error) *error = "no socket path";
        return false;
    }
    // Another running program serves the command already: leave its socket alone.
    {
        sockaddr_un addr;
        if (!FillAddress(socketPath, addr)) {
            if (error) *error = "the socket path is too long";
            return false;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            // A successful connect means a live listener; a refused or missing socket means the
            // file, if there is one, is stale and can be removed.
            const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
            close(fd);
            if (live) {
                if (error) *error = "another running program answers the capture command";
                return false;
            }
        }
    }
    const QString path = QString::fromStdString(socketPath);
    QLocalServer::removeServer(path);  // a socket file left behind
    auto* server = new QLocalServer(parent);
    // UserAccessOption restricts the socket file to this user, on top of the peer check made for
    // each connection.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        if (error) *error = server->errorString().toStdString();
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server,
                     [server, onCapture, onCaptureLast, onCaptureTranslate, onCaptureTranslatePicture] {
                         // Takes every pending connection in one signal; a connection from another
                         // user is dropped before a byte is read.
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             if (!PeerIsUs(int(socket->socketDescriptor()))) {
                                 Drop(socket);
                                 continue;
                             }
                             Serve(socket, onCapture, onCaptureLast, onCaptureTranslate, onCaptureTranslatePicture);
                         }
                     });
    return true;
}

}  // namespace ql

namespace ql {

// Returns 0 when the running program took the request, 1 on an error already printed, and -1 when
// the caller should start normally; only in that last case does atStart say which capture to run
// once started.
int RunCaptureCommand(int argc, char** argv, CaptureAtStart& atStart) {
    atStart = CaptureAtStart::Nothing;
    if (!IsCaptureCommand(argc, argv)) return -1;
    const bool last = IsCaptureLastCommand(argc, argv);
    const bool picture = argc == 3 && std::strcmp(argv[2], "--translate-picture") == 0;
    // IsCaptureCommand has already allowed only --last, --translate and --translate-picture as the
    // second argument, so the remaining three-argument case is --translate.
    const bool translate = argc == 3 && !last && !picture;
    const char* command = last        ? "--capture --last"
                          : translate ? "--capture --translate"
                          : picture   ? "--capture --translate-picture"
                                      : "--capture";
    // A repeat needs a saved region; without one the command fails here, before any socket is
    // tried.
    if (last && !LoadLastRegion(LastRegionPath())) {
        std::fprintf(stderr,
                     "qinglan: %s: no region has been captured yet (%s holds none); capture one first with F7 or "
                     "qinglan --capture\n",
                     command, LastRegionPath().empty() ? "no config folder" : LastRegionPath().c_str());
        return 1;
    }
    std::string error;
    const std::string path = CaptureSocketPath(&error);
    if (!path.empty()) {
        switch (AskRunningProgram(path, &error,
                                  last        ? kCaptureLastRequest
                                  : translate ? kCaptureTranslateRequest
                                  : picture   ? kCaptureTranslatePictureRequest
                                              : kCaptureRequest)) {
            case AskResult::Accepted: return 0;
            // Falls through to start the program, which then opens the capture itself.
            case AskResult::NoProgram: break;
            case AskResult::Failed: std::fprintf(stderr, "qinglan: %s: %s\n", command, error.c_str()); return 1;
        }
    } else {
        // Without a socket path the error is printed, yet the program still starts and captures by
        // itself.
        std::fprintf(stderr, "qinglan: %s: no private folder for the socket: %s\n", command, error.c_str());
    }
    atStart = last        ? CaptureAtStart::LastRegion
              : translate ? CaptureAtStart::OverlayTranslate
              : picture   ? CaptureAtStart::OverlayTranslatePicture
                          : CaptureAtStart::Overlay;
    return -1;
}

void ServeCaptureCommand(QObject* parent, CaptureAtStart atStart, std::function<void()> openCapture,
                         std::function<void()> repeatLast, std::function<void()> openCaptureTranslate,
                         std::function<void()> openCaptureTranslatePicture) {
    std::string error;
    const std::string path = CaptureSocketPath(&error);
    // A failure to serve is only printed; the program runs on, and the at-start capture below is
    // still scheduled.
    if (path.empty() || !StartCaptureServer(parent, path, openCapture, &error, repeatLast, openCaptureTranslate,
                                            openCaptureTranslatePicture))
        std::fprintf(stderr, "qinglan: the capture command (qinglan --capture) is not served: %s\n", error.c_str());
    // The overlay's snapshot (and the region's) is taken once MainWindow has been drawn, not while it is
    // being mapped.
    if (atStart == CaptureAtStart::Overlay) QTimer::singleShot(300, parent, openCapture);
    // At most one of these fires, since atStart holds a single value; Nothing schedules none.
    if (atStart == CaptureAtStart::LastRegion) QTimer::singleShot(300, parent, repeatLast);
    if (atStart == CaptureAtStart::OverlayTranslate) QTimer::singleShot(300, parent, openCaptureTranslate);
    if (atStart == CaptureAtStart::OverlayTranslatePicture)
        QTimer::singleShot(300, parent, openCaptureTranslatePicture);
}

}  // namespace ql
