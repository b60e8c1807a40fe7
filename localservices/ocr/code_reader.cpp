/*
 * Reads codes from pictures in a child process that runs the same executable, talking to it over a
 * Unix socket pair with a little-endian protocol. CodeReader spawns the child in --read-codes mode
 * with its end of the socket on fd 3. Under one deadline it sends each picture as a request
 * (magic, width, height, scale, luminance bytes) and reads back an answer (magic, body length,
 * codes), which ParseCodeAnswer checks field by field. On the child's side, RunCodeReader and
 * ServeCodeReading read requests with blocking calls and write answers until the input ends.
 * mutex_ guards pid_ and socket_. A reader that stalls, answers nonsense or dies is killed and
 * replaced on a later picture.
 */
#include "localservices/ocr/code_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace ql::localsvc {

namespace {

constexpr char kRequestMagic[] = "QLCR";
constexpr char kAnswerMagic[] = "QLCA";
// An answer is a few codes; their contents are bounded by what a symbol holds (a few KB each).
constexpr uint32_t kMaxAnswerBytes = 4u << 20;
// Bounds the count field, so the parser never loops over billions of codes announced by a few
// bytes.
constexpr uint32_t kMaxCodes = 1000;
// The child finds its socket here, the first fd after standard error.
constexpr int kReaderFd = 3;
// Read compares why with these by content to choose between retrying, giving a longer message and
// giving up.
constexpr const char* kTooLong = "it took too long";
constexpr const char* kEnded = "it ended";

// Low byte first, matching Cursor::U32 on both sides of the socket.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Reads protocol fields from the front of a view and consumes them. Each read returns nullopt
// instead of reading past the end.
class Cursor {
public:
    explicit Cursor(std::string_view data) : d_(data) {}
    std::optional<uint32_t> U32() {
        if (d_.size() < 4) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(d_[i])) << (8 * i);
        d_.remove_prefix(4);
        return v;
    }
    std::optional<int> Int() {
        const std::optional<uint32_t> v = U32();
        if (!v) return std::nullopt;
        // The 32 bits are taken as signed, so 0xFFFFFFFF reads as -1; this is how corners just
        // outside the picture travel.
        return static_cast<int>(static_cast<int32_t>(*v));
    }
    // A length prefix followed by that many bytes; refused when the length exceeds limit or what
    // remains.
    std::optional<std::string> Bytes(uint32_t limit) {
        const std::optional<uint32_t> n = U32();
        if (!n || *n > limit || *n > d_.size()) return std::nullopt;
        std::string s(d_.substr(0, *n));
        d_.remove_prefix(*n);
        return s;
    }
    bool Skip(std::string_view expected) {
        if (d_.substr(0, expected.size()) != expected) return false;
        d_.remove_prefix(expected.size());
        return true;
    }
    bool empty() const { return d_.empty(); }

private:
    std::string_view d_;
};

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd until the deadline; false when it passes first.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is recomputed on each pass, so a poll cut short by a signal does not
        // stretch the deadline. Each poll waits at most 60 s to keep its int argument small.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
        if (n > 0) return true;
        // An interrupted poll is retried; any other poll error is reported like a passed deadline.
        if (n < 0 && errno != EINTR) return false;
    }
}

// "" when all was sent, otherwise why not.
std::string SendAll(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return kTooLong;
        // MSG_NOSIGNAL turns a closed peer into kEnded instead of SIGPIPE. MSG_DONTWAIT keeps a
        // send after POLLOUT from blocking past the deadline.
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return kEnded;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// Fills out with exactly size bytes. A peer that closes first gives kEnded; one that stalls gives
// kTooLong.
std::string ReceiveExactly(int fd, size_t size, std::string& out, Clock::time_point deadline) {
    out.resize(size);
    size_t got = 0;
    while (got < size) {
        if (!WaitFor(fd, POLLIN, deadline)) return kTooLong;
        const ssize_t n = recv(fd, out.data() + got, size - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return kEnded;
        got += static_cast<size_t>(n);
    }
    return {};
}

// Blocking, for the reader's side: false at the end of the input (or a failure).
bool ReadBlocking(int fd, char* into, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteBlocking(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Turns a waitpid status into log text; a signalled exit names the signal number and its strsignal
// text.
std::string DescribeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return "it died of signal " + std::to_string(sig) + " (" + (strsignal(sig) ? strsignal(sig) : "?") + ")";
    }
    if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    return kEnded;
}

}  // namespace

// A 16-byte header (magic and three 32-bit fields) then the luminance bytes, which
// ServeCodeReading expects to number width*height.
std::string CodeRequest(const CodeImage& image) {
    std::string out(kRequestMagic, 4);
    PutU32(out, static_cast<uint32_t>(image.width));
    PutU32(out, static_cast<uint32_t>(image.height));
    PutU32(out, static_cast<uint32_t>(image.scale));
    out.append(reinterpret_cast<const char*>(image.luminance.data()), image.luminance.size());
    return out;
}

// The body is built first so that its length can go in the 8-byte header ahead of it. Each code is
// its format, its text, four box ints and two ints per corner.
std::string CodeAnswer(const std::vector<OcrCode>& codes) {
    std::string body;
    PutU32(body, static_cast<uint32_t>(codes.size()));
    for (const OcrCode& c : codes) {
        PutU32(body, static_cast<uint32_t>(c.format.size()));
        body += c.format;
        PutU32(body, static_cast<uint32_t>(c.text.size()));
        body += c.text;
        for (int v : {c.box.x, c.box.y, c.box.width, c.box.height}) PutU32(body, static_cast<uint32_t>(v));
        for (const OcrPoint& p : c.corners)
            PutU32(body, static_cast<uint32_t>(p.x)), PutU32(body, static_cast<uint32_t>(p.y));
    }
    std::string out(kAnswerMagic, 4);
    PutU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

std::optional<std::vector<OcrCode>> ParseCodeAnswer(std::string_view answer, int width, int height) {
    Cursor in(answer);
    if (!in.Skip(std::string_view(kAnswerMagic, 4))) return std::nullopt;
    const std::optional<uint32_t> length = in.U32();
    // The length must equal the rest exactly, so both trailing and missing bytes are refused.
    if (!length || *length != answer.size() - 8) return std::nullopt;
    const std::optional<uint32_t> count = in.U32();
    if (!count || *count > kMaxCodes) return std::nullopt;
    const std::vector<std::string>& formats = CodeFormatNames();
    std::vector<OcrCode> codes;
    for (uint32_t i = 0; i < *count; ++i) {
        OcrCode c;
        // The format is limited to 64 bytes and must be one of CodeFormatNames, and the text must
        // give a non-empty CodeLine.
        std::optional<std::string> format = in.Bytes(64), text = in.Bytes(kMaxAnswerBytes);
        if (!format || !text || std::find(formats.begin(), formats.end(), *format) == formats.end() ||
            CodeLine(*text).empty())
            return std::nullopt;
        c.format = std::move(*format);
        c.text = std::move(*text);
        std::optional<int> box[4];
        for (std::optional<int>& v : box) v = in.Int();
        for (const std::optional<int>& v : box)
            if (!v) return std::nullopt;
        // In a 100-wide picture, x 90 with width 20 is refused because 20 > 100-90.
        c.box = OcrBox{*box[0], *box[1], *box[2], *box[3]};
        // Inside the picture, without overflowing on the way.
        if (c.box.x < 0 || c.box.y < 0 || c.box.width <= 0 || c.box.height <= 0 || c.box.x > width ||
            c.box.y > height || c.box.width > width - c.box.x || c.box.height > height - c.box.y)
            return std::nullopt;
        for (OcrPoint& p : c.corners) {
            const std::optional<int> x = in.Int(), y = in.Int();
            // A symbol's corners may lie a little outside the picture, not far.
            if (!x || !y || *x < -width || *x > 2 * width || *y < -height || *y > 2 * height) return std::nullopt;
            p = OcrPoint{*x, *y};
        }
        codes.push_back(std::move(c));
    }
    // Bytes left after the last code make the whole answer invalid.
    if (!in.empty()) return std::nullopt;
    return codes;
}

CodeReader::CodeReader(std::filesystem::path executable, std::chrono::milliseconds limit)
    : executable_(std::move(executable)), limit_(limit) {}

CodeReader::~CodeReader() {
    std::lock_guard lock(mutex_);
    Stop();
}

// Spawns ahead of time; otherwise Read spawns on the first picture.
void CodeReader::Start() {
    std::lock_guard lock(mutex_);
    if (pid_ < 0) Spawn();
}

pid_t CodeReader::Pid() {
    std::lock_guard lock(mutex_);
    return pid_;
}

// Expects mutex_ to be held. On success it sets pid_ and socket_; on failure it logs the reason
// and leaves both unchanged.
bool CodeReader::Spawn() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "qinglan-local-services: the code reader cannot be started: %s\n", std::strerror(errno));
        return false;
    }
    // Above the reader's fd, so that moving it there always clears its close-on-exec flag.
    const int end = fcntl(pair[1], F_DUPFD_CLOEXEC, kReaderFd + 1);
    // The original child end is closed once its duplicate exists, so only the copy above fd 3
    // remains.
    close(pair[1]);
    if (end < 0) {
        close(pair[0]);
        std::fprintf(stderr, "qinglan-local-services: the code reader cannot be started: %s\n", std::strerror(errno));
        return false;
    }
    pair[1] = end;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null as standard input and output, fd 3 as its socket, and nothing above
    // fd 3.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output is where the services say that they listen; the reader's standard error stays theirs.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kReaderFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kReaderFd + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals and default handling of SIGPIPE, SIGTERM and
    // SIGINT, whatever the service had set for them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string exe = executable_.string(), mode = "--read-codes";
    char* argv[] = {exe.data(), mode.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent drops its copy of the child's end, so recv sees the end of input once the child
    // exits.
    close(pair[1]);
    if (failed != 0) {
        close(pair[0]);
        std::fprintf(stderr, "qinglan-local-services: the code reader %s cannot be started: %s\n", exe.c_str(),
                     std::strerror(failed));
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    return true;
}

// Expects mutex_ to be held. Closing the socket first also ends the input of a live reader. The
// return value describes how the reader ended, and is empty when it had to be killed or no status
// was collected.
std::string CodeReader::Stop(bool ending) {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ < 0) return {};
    int status = 0;
    // A reader that has ended by itself tells how (one that closed its end is given a moment to end); one
    // that still runs is ended.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    // Only when ending: up to 100 checks 2 ms apart, about 200 ms in all.
    for (int i = 0; ending && done == 0 && i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done = waitpid(pid_, &status, WNOHANG);
    }
    const bool ranOn = done == 0;
    if (ranOn) {
        kill(pid_, SIGKILL);
        // The blocking waitpid reaps the killed reader, so no zombie is left behind.
        done = waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return done > 0 && !ranOn ? DescribeStatus(status) : std::string();
}

// One deadline of limit_ covers sending, the header and the body, so a slow send leaves less time
// for the answer. Each step runs only while why is empty, which keeps the first reason for
// failure.
std::optional<std::vector<OcrCode>> CodeReader::Exchange(const CodeImage& image, const Picture& picture,
                                                         std::string& why) {
    const Clock::time_point deadline = Clock::now() + limit_;
    why = SendAll(socket_, CodeRequest(image), deadline);
    std::string head, body;
    if (why.empty()) why = ReceiveExactly(socket_, 8, head, deadline);
    std::optional<uint32_t> length;
    if (why.empty()) {
        Cursor c(head);
        // The length is bounded before ReceiveExactly resizes body, so a bad header cannot make
        // the service allocate gigabytes.
        if (!c.Skip(std::string_view(kAnswerMagic, 4)) || !(length = c.U32()) || *length > kMaxAnswerBytes)
            why = "it answered nonsense";
    }
    if (why.empty()) why = ReceiveExactly(socket_, *length, body, deadline);
    std::optional<std::vector<OcrCode>> codes;
    // Head and body are parsed together, so ParseCodeAnswer checks the magic and the length again.
    if (why.empty() && !(codes = ParseCodeAnswer(head + body, picture.width, picture.height)))
        why = "it answered nonsense";
    return codes;
}

// mutex_ is held through the whole exchange, so pictures reach the reader one at a time.
std::vector<OcrCode> CodeReader::Read(const Picture& picture) {
    const std::optional<CodeImage> image = CodeImageOf(picture);
    if (!image) return {};
    std::lock_guard lock(mutex_);
    for (;;) {
        // A reader that has gone since the last picture (killed, or its spawning thread ended) is replaced.
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            Stop();
        }
        const bool fresh = pid_ < 0;
        if (fresh && !Spawn()) return {};
        std::string why;
        if (std::optional<std::vector<OcrCode>> codes = Exchange(*image, picture, why)) return std::move(*codes);
        // The message gets the limit, e.g. 2500 ms reads "it took longer than 2.5 s".
        if (why == kTooLong) {
            char longer[64];
            std::snprintf(longer, sizeof longer, "it took longer than %.1f s",
                          static_cast<double>(limit_.count()) / 1000);
            why = longer;
        }
        // Only a reader that ended is given time to exit and report its status. One that timed out
        // or answered nonsense is killed at once.
        const std::string status = Stop(why == kEnded);
        // A reader that was there before this picture may have gone just before it came: once more with a
        // new one. A new one that ends on it has ended on the picture.
        if (why == kEnded && !fresh) continue;
        // For an ended reader, its exit status, when known, says more than kEnded.
        std::fprintf(stderr,
                     "qinglan-local-services: the code reader failed on a picture (%s); it is read without codes\n",
                     why == kEnded && !status.empty() ? status.c_str() : why.c_str());
        return {};
    }
}

// Returns 0 when the input ends between requests, and 1 for a malformed request, a cut-off picture
// or a failed write. The 16-byte header makes the three U32 reads below always succeed.
int ServeCodeReading(int fd) {
    for (;;) {
        char head[16];
        if (!ReadBlocking(fd, head, sizeof head)) return 0;
        Cursor c(std::string_view(head, sizeof head));
        if (!c.Skip(std::string_view(kRequestMagic, 4))) return 1;
        CodeImage image;
        image.width = static_cast<int>(*c.U32());
        image.height = static_cast<int>(*c.U32());
        image.scale = static_cast<int>(*c.U32());
        // All bounds are checked before the allocation, and the pixel count is multiplied in 64
        // bits so that it cannot overflow first.
        if (image.width < kMinCodeSide || image.height < kMinCodeSide || image.width > kMaxCodeSide ||
            image.height > kMaxCodeSide || static_cast<int64_t>(image.width) * image.height > kMaxCodePixels ||
            image.scale < 1 || image.scale > 1 << 16)
            return 1;
        image.luminance.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
        if (!ReadBlocking(fd, reinterpret_cast<char*>(image.luminance.data()), image.luminance.size())) return 1;
        if (!WriteBlocking(fd, CodeAnswer(DecodeCodes(image)))) return 1;
    }
}

int RunCodeReader() {
    // Ends with the services: a reader busy with a picture would not see its socket close.
    const pid_t parent = getppid();
    // When the parent ends, the reader is given a new parent, getppid changes, and the reader
    // exits within about half a second.
    std::thread([parent] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (getppid() != parent) _exit(0);
        }
    }).detach();
#ifndef QINGLAN_SANITIZED
    // A bound on what a huge code may take (the sanitizers reserve far more address space than this).
    const rlimit memory{rlim_t{2} << 30, rlim_t{2} << 30};
    // 2 << 30 bytes is 2 GiB, set as both the soft and the hard limit so the reader cannot raise
    // it.
    setrlimit(RLIMIT_AS, &memory);
#endif
    // Spawn placed the socket on this fd.
    return ServeCodeReading(kReaderFd);
}

}  // namespace ql::localsvc
