#include "app/history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "state/app_state.h"

namespace ql {

namespace {

std::mutex g_writerMutex;
HistoryWriter g_writer;

constexpr int kLockWaitStepUs = 10000;
constexpr int kLockWaits = 500;  // 5 s

// The log opened (made empty when missing) and locked exclusively. Another program may have renamed a
// new log into place while this one waited: the lock then holds a file that is no longer the log, and
// the log is opened again. -1 with errno set when it cannot be opened or locked.
int OpenLocked(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) return -1;
        // Another program holds the lock only while it writes; one that keeps it this long is stuck.
        int r;
        for (int wait = 0; (r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && wait < kLockWaits; ++wait) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            ::usleep(kLockWaitStepUs);
        }
        struct stat held {
        }, named{};
        if (r == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        const int e = errno;
        ::close(fd);
        if (r != 0) {
            errno = e;
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

// The whole file behind fd, from its start; false on a read error.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool ok = ReadAll(fd, out);
    ::close(fd);
    return ok;
}

std::string NotUpdated(const std::string& path, int error) {
    const std::string why = error == EWOULDBLOCK ? "another program keeps it locked"
                            : error != 0         ? std::string(std::strerror(error))
                                                 : "it cannot be written";
    return "the history log " + path + " was not updated (" + why + "); the earlier log is kept";
}

}  // namespace

std::string HistoryLogPath() { return DataDirectory() + "/" + kHistoryLogName; }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

Text FileNameOfPath(const Text& path) {
    // "/" is never part of another character in UTF-8, so a byte search is safe.
    size_t slash = path.str().rfind('/');
    if (slash == std::string::npos) return path;
    return Text(path.str().substr(slash + 1));
}

void SetHistoryWriter(HistoryWriter writer) {
    std::lock_guard<std::mutex> l(g_writerMutex);
    g_writer = std::move(writer);
}

std::string RecordHistory(const Text& runStamp, const Text& fileName, int32_t uploadId) {
    AppState& app = App();
    const std::string path = HistoryLogPath();
    Text entry = fileName + "-->" + Text(std::to_string(uploadId)) + "\r\n";
    app.LogEntry.set(entry);
    // A log the user made read-only stays as it is (renaming over it would still be allowed).
    const bool readOnly = ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
    const int fd = readOnly ? -1 : OpenLocked(path);
    const int lockError = errno;
    std::string old;
    const bool read = fd >= 0 ? ReadAll(fd, old) : ReadWholeFile(path, old);
    if (!read) old.clear();
    // LogSnapshot is a text and ends at a zero byte; the file keeps every old byte all the same.
    app.LogSnapshot.set(Text(GbkToUtf8Bytes(old)));
    if (readOnly) return std::string();
    if (fd < 0) return NotUpdated(path, lockError);
    // Written while the lock is held: no other program reads the log between this read and the rename.
    std::string failure;
    if (!read) {
        failure = NotUpdated(path, EIO);  // rewriting it would lose what could not be read
    } else {
        // The log is GBK, as other tools read it; what GBK has no place for is escaped, never lost.
        const std::string content = Utf8ToGbkEscaped((runStamp + "|" + entry).str()) + old;
        HistoryWriter writer;
        {
            std::lock_guard<std::mutex> l(g_writerMutex);
            writer = g_writer;
        }
        int error = 0;
        const bool written = writer ? writer(path, content) : ReplaceFileContent(path, content, &error);
        if (!written) failure = NotUpdated(path, error);
    }
    ::close(fd);  // releases the lock
    return failure;
}

}  // namespace ql
