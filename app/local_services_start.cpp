/*
 * Finds, starts and watches the local services process. EnsureLocalServices first decides whether
 * a start is needed: a default address is in use, none of the user's own services answer, and the
 * port is not held by another user with no socket to fall back on. It then finds the executable,
 * Spawn forks it with its standard output on a pipe, and WaitUntilListening reads that pipe for a
 * single "listening on" line. StartedServices keeps the child's pid, the pipe's read end and
 * whether the child was reaped, all under one mutex used by Stop, Ours and the wait. The
 * destructor stops the child and closes the pipe.
 */
#include "app/local_services_start.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "services/config.h"
#include "services/local_route.h"
#include "state/data_folder.h"
#include "web/server_owner.h"

namespace ql {
namespace {

// Bounds each wait for the child to end. Stop can wait twice (after SIGTERM, then after SIGKILL),
// so a stop takes up to about ten seconds.
constexpr std::chrono::seconds kStopLimit{5};

bool Runnable(const std::string& file) {
    struct stat st {};
    // Needs a regular file that the caller may execute. An empty name fails before any system call
    // is made.
    return !file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// The last line the copy wrote on its standard error, to say why it ended.
std::string LastLogLine(const std::string& logPath) {
    // No log folder means no log, so there is nothing to quote.
    if (logPath.empty()) return std::string();
    std::ifstream in(logPath, std::ios::binary);
    std::string line, last;
    // Keeps the last non-empty line, so a trailing newline or blank lines at the end do not leave
    // the result empty.
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    // Capped at 300 bytes so the reason stays one short line.
    if (last.size() > 300) last.resize(300);
    return last;
}

// Rounds up to whole seconds: 1500 ms gives "2 s", 120000 ms gives "120 s".
std::string Seconds(std::chrono::milliseconds d) { return std::to_string((d.count() + 999) / 1000) + " s"; }

}  // namespace

int LocalServicesPortFor(const std::vector<Text>& bases) {
    // Compares exactly against the compiled-in defaults. The first match decides, and every
    // default maps to the same port.
    for (const Text& base : bases)
        if (base == Text(kDefaultOcrServiceBase) || base == Text(kDefaultImageHostBase) ||
            base == Text(kDefaultTranslateServiceBase))
            return kLocalServicesPort;
    return 0;
}

bool SomethingListens(int port) {
    // SOCK_CLOEXEC keeps this short-lived socket out of any child forked while it is open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback the answer is immediate: accepted, or refused when nobody listens.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string FindLocalServicesExecutable(const std::string& programDir, const char* path) {
    if (!programDir.empty()) {
        const std::string beside = programDir + "/" + kLocalServicesProgram;
        if (Runnable(beside)) return beside;
    }
    const std::string dirs = path != nullptr ? path : "";
    size_t from = 0;
    // Walks the colon-separated PATH; `<=` lets the last entry be visited. With "/usr/bin:/bin"
    // (13 bytes), from takes 0, then 9, then 14, and the loop stops.
    while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        const std::string dir = dirs.substr(from, to - from);
        // Only absolute folders: an empty or relative entry would mean the current folder.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + kLocalServicesProgram;
            if (Runnable(candidate)) return candidate;
        }
        from = to + 1;
    }
    return std::string();
}

std::string PortHeldByAnotherUser(int port) {
    // Only the default port is checked, and only when the user has no socket path; with one, the
    // services can serve there whoever holds the port.
    if (port != kLocalServicesPort || !LocalServicesSocketPath().empty()) return std::string();
    const std::optional<uid_t> holder = LoopbackListenerUid(port);
    // Nobody is listening, or the listener runs as this user: there is nothing to report.
    if (!holder || *holder == ::geteuid()) return std::string();
    return "127.0.0.1:" + std::to_string(port) + " is held by another user (uid " + std::to_string(*holder) +
           "), and your local services have no socket of their own to serve on (XDG_RUNTIME_DIR is unset or not "
           "a folder of yours alone): nothing was sent there";
}

std::string NoLocalServicesReason(int port) {
    return std::string("the local services do not answer at 127.0.0.1:") + std::to_string(port) + ", and no " +
           kLocalServicesProgram + " was found beside the program or on the PATH to start them";
}

std::string LocalServicesLogPath(const std::string& folder) {
    return folder.empty() ? std::string() : folder + "/local-services.log";
}

std::unique_ptr<StartedServices> StartedServices::Spawn(const std::string& executable, int port,
                                                        const std::string& logPath, std::string* error) {
    // The pipe carries the child's standard output back here. O_CLOEXEC keeps both ends out of the
    // executed program, except the write end that dup2 places on its stdout.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot start ") + executable + ": " + std::strerror(errno);
        return nullptr;
    }
    // If the log cannot be opened, log stays negative and the child keeps this program's standard
    // error.
    const int log = logPath.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                    : ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The argument strings are built before fork so the child needs nothing but system calls. argv
    // points into these locals.
    std::string portText = std::to_string(port);
    std::string exe = executable;
    char portOption[] = "--port";
    char* argv[] = {exe.data(), portOption, portText.data(), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls from here on. The copy ends with this program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, the death signal would never arrive, so
        // the child quits at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        if (log >= 0) ::dup2(log, STDERR_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    // errno is saved before the closes below can change it, for the message when fork failed.
    const int forkError = errno;
    ::close(out[1]);
    if (log >= 0) ::close(log);
    if (pid < 0) {
        ::close(out[0]);
        if (error) *error = "cannot start " + executable + ": " + std::strerror(forkError);
        return nullptr;
    }
    // The constructor is private, so instances are made here, with pid_ and out_ set together.
    std::unique_ptr<StartedServices> s(new StartedServices());
    s->pid_ = pid;
    s->out_ = out[0];
    s->port_ = port;
    s->executable_ = executable;
    s->logPath_ = logPath;
    return s;
}

StartedServices::~StartedServices() {
    Stop();
    if (out_ >= 0) ::close(out_);
}

// Polls every 20 ms instead of blocking, so the wait stays bounded. ECHILD means there is no such
// child left to wait for; it counts as ended with status -1.
bool StartedServices::ReapedWithin(std::chrono::milliseconds limit) {
    if (reaped_) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            // A child ended by a signal gets -1, the same as one that could not be waited for.
            status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void StartedServices::Stop() {
    std::lock_guard<std::mutex> l(m_);
    // Does nothing when no child was started or it was already reaped. SIGKILL follows only when
    // SIGTERM did not end the child within kStopLimit.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGTERM);
    if (ReapedWithin(kStopLimit)) return;
    ::kill(pid_, SIGKILL);
    ReapedWithin(kStopLimit);
}

bool StartedServices::Ours() const {
    std::lock_guard<std::mutex> l(m_);
    return ours_;
}

std::string StartedServices::WaitUntilListening(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    bool ended = false;
    // Reads until a newline or 256 bytes, because the first line is all that is needed.
    while (received.find('\n') == std::string::npos && received.size() < 256) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out_, POLLIN, 0};
        // Polls in slices of at most 200 ms so the deadline is rechecked. An interrupted poll
        // simply loops again.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;  // the copy has gone (or closed its output): it will not say more
            break;
        }
        received.append(buf, static_cast<size_t>(n));
    }
    // On the port, or on the user's socket alone (another user holds the port): the program reaches them
    // on the socket either way.
    if (received.rfind("listening on 127.0.0.1:" + std::to_string(port_) + "\n", 0) == 0 ||
        (received.rfind("listening on /", 0) == 0 && received.find('\n') != std::string::npos))
        return std::string();
    // From here on the copy did not report listening. The reason depends on whether its output
    // ended, it printed some other line, or time ran out.
    const std::string where = "127.0.0.1:" + std::to_string(port_);
    std::string why;
    if (ended) {
        // The lock is taken here rather than inside ReapedWithin, and released before Stop, which
        // takes the same non-recursive mutex again.
        std::unique_lock<std::mutex> l(m_);
        const bool gone = ReapedWithin(kStopLimit);
        // A copy that exited while the user's own services answer has lost the race for the port.
        // This counts as success, with Ours() false.
        if (gone && OwnLocalServicesAnswer(port_)) {
            // Another copy took the port first (two programs starting at once): that one serves.
            ours_ = false;
            return std::string();
        }
        l.unlock();
        if (gone) {
            why = executable_ + " ended before it listened on " + where + " (exit status " + std::to_string(status_) +
                  ")";
        } else {
            Stop();
            why = executable_ + " closed its output without listening on " + where + "; it was stopped";
        }
    } else if (received.find('\n') != std::string::npos || received.size() >= 256) {
        // A first line other than the expected one, or 256 bytes with no newline. The copy is
        // stopped and at most its first 80 bytes are quoted.
        Stop();
        why = executable_ + " said \"" + received.substr(0, std::min<size_t>(received.find('\n'), 80)) +
              "\" instead of listening on " + where + "; it was stopped";
    } else {
        // Time ran out while the copy was still running and silent.
        Stop();
        why = executable_ + " did not listen on " + where + " within " + Seconds(limit) + "; it was stopped";
    }
    // The last line the copy wrote to its log, when there is one, is appended to the reason.
    const std::string last = LastLogLine(logPath_);
    if (!last.empty()) why += ": " + last;
    return why;
}

std::unique_ptr<StartedServices> EnsureLocalServices(const std::vector<Text>& bases, const std::string& programDir,
                                                     const std::string& logFolder, std::chrono::milliseconds limit,
                                                     std::string* error) {
    // Cleared first, so a null return with an empty error means nothing was needed.
    if (error) error->clear();
    const int port = LocalServicesPortFor(bases);
    // Only the user's own count: another user's program on the port gets nothing from this one.
    if (port == 0 || OwnLocalServicesAnswer(port)) return nullptr;
    // Another user holds the port and this user has no socket of their own, so a start could not
    // serve this user; it fails with the reason instead.
    if (const std::string held = PortHeldByAnotherUser(port); !held.empty()) {
        if (error) *error = held;
        return nullptr;
    }
    // getenv may return null; FindLocalServicesExecutable treats that as an empty PATH.
    const std::string exe = FindLocalServicesExecutable(programDir, std::getenv("PATH"));
    if (exe.empty()) {
        if (error) *error = NoLocalServicesReason(port);
        return nullptr;
    }
    // Made when missing; an existing folder (the run directory itself, in a portable copy) keeps its mode.
    if (!logFolder.empty() && !std::filesystem::is_directory(logFolder)) MakePrivateFolder(logFolder);
    std::unique_ptr<StartedServices> started =
        StartedServices::Spawn(exe, port, LocalServicesLogPath(logFolder), error);
    if (!started) return nullptr;
    // Blocks this thread for up to `limit`. On failure the copy has already been stopped, and
    // returning null destroys it.
    const std::string why = started->WaitUntilListening(limit);
    if (!why.empty()) {
        if (error) *error = "the local services could not be started: " + why;
        return nullptr;
    }
    return started;  // Ours() false: another copy serves, and this one has already ended
}

}  // namespace ql
