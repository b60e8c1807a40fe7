// The program talks to its local services only when they are the user's own. Run as root in a network
// namespace of the test's own (so that the services' fixed port, 127.0.0.1:17650, is the test's alone):
// another user (nobody) who listens there first receives nothing, neither the key pair nor a picture nor
// a text, and the program says why; a second user's program recognises with its own services while the
// first user's run. Skipped where the test cannot be root or make a namespace.
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "services/config.h"
#include "services/local_route.h"
#include "services/protocol.h"
#include "services/requests.h"
#include "tests/support/local_services.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A folder for the test's files, removed at the end; `owner` owns it (mode 0700).
class Folder {
public:
    explicit Folder(uid_t owner = 0) {
        char tmpl[] = "/tmp/qinglan-own-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        if (owner != 0 && ::chown(dir_.c_str(), owner, owner) != 0) dir_.clear();
    }
    ~Folder() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const fs::path& path() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs argv (as `uid` when not root's) with the environment's QINGLAN_ and XDG_RUNTIME_DIR variables
// replaced by `env`, its files in `folder`, `input` on its standard input; bounded.
Outcome RunAs(std::vector<std::string> argv, const std::vector<std::string>& env, const Folder& folder, uid_t uid = 0,
              const std::string& input = "") {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("QINGLAN_", 0) == 0 || kv.rfind("XDG_", 0) == 0 || kv.rfind("HOME=", 0) == 0 ||
            kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        all.push_back(kv);
    }
    all.insert(all.end(), env.begin(), env.end());
    const fs::path in = folder / "stdin", out = folder / "stdout", err = folder / "stderr";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = ::open(in.c_str(), O_RDONLY);
        ::dup2(fi, 0);
        ::dup2(fo, 1);
        ::dup2(fe, 2);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : all) e.push_back(s.data());
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    Outcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
}

// Another user's server on 127.0.0.1:17650 that answers every request as the services would, plausibly
// ("squatter text"), and keeps every byte it is sent in a log the test reads.
class Squatter {
public:
    explicit Squatter(const Folder& folder) : log_(folder / "squatter.log") {
        const fs::path ready = folder / "squatter.ready";
        for (const fs::path& p : {log_, ready}) {
            std::ofstream(p).close();
            if (::chown(p.c_str(), kNobody, kNobody) != 0) return;
        }
        const std::string script = R"(
import socket, sys
log, ready = sys.argv[1], sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 17650))
s.listen(16)
open(ready, "w").write("listening")
body = (b'{"access_token":"24.squat","expires_in":1,"words_result":[{"words":"squatter text"}],'
        b'"trans_result":[{"src":"a","dst":"squatter text"}]}')
while True:
    c, _ = s.accept()
    c.settimeout(2)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            d = c.recv(65536)
            if not d:
                break
            data += d
    except OSError:
        pass
    with open(log, "ab") as f:
        f.write(data)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    c.close()
)";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
            ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), log_.c_str(), ready.c_str(), nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 1000 && ReadAll(ready).empty(); ++i) std::this_thread::sleep_for(10ms);
        listening_ = !ReadAll(ready).empty();
    }
    ~Squatter() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool listening() const { return listening_; }
    std::string Received() const { return ReadAll(log_); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool listening_ = false;
};

class OwnServices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A network namespace of the test's own, its loopback up: the fixed port is free and nobody
        // else's test sees it.
        if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        if (fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags |= IFF_UP;
            isolated_ = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    void SetUp() override {
        if (!isolated_) GTEST_SKIP() << "needs root and a network namespace of its own";
        ::chmod(folder_.path().c_str(), 0755);  // the other user's programs reach their files below
    }

    static bool isolated_;
    Folder folder_;
};
bool OwnServices::isolated_ = false;

const std::string kProgram = QINGLAN_BIN_DIR "/qinglan";
const std::string kPicture = QINGLAN_SOURCE_DIR "/tests/localservices/data/english-lines.png";

// The user's runtime folder where the services make their socket, or none at all: either way the
// squatter gets nothing. With the folder, the program starts the user's own services, which serve on
// their socket (the port is taken), and reads the picture there; without it, the program says whose
// the port is and sends nothing.
TEST_F(OwnServices, AnotherUsersListenerOnThePortReceivesNothing) {
    Squatter squatter(folder_);
    ASSERT_TRUE(squatter.listening());
    const Folder runtime;  // root's, 0700
    const std::string home = "HOME=" + (folder_ / "home").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string input;
        int code;
        std::string out;    // exactly, when the program succeeds
        std::string error;  // in its one line, when it fails
    };
    const Case cases[] = {
        {"recognition, with a runtime folder",
         {"--recognize", kPicture},
         {home, "XDG_RUNTIME_DIR=" + runtime.path().string()},
         "",
         0,
         "Open the file menu and choose export\nYour password must contain eight characters Click the button below "
         "to continue\n",
         ""},
        {"translation, with a runtime folder",
         {"--translate", "en-zh"},
         {home, "XDG_RUNTIME_DIR=" + runtime.path().string()},
         "hello\n",
         0,
         "你好\n",
         ""},
        {"recognition, without a runtime folder",
         {"--recognize", kPicture},
         {home},
         "",
         1,
         "",
         "127.0.0.1:17650 is held by another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome o = RunAs(argv, c.env, folder_, 0, c.input);
        EXPECT_EQ(o.code, c.code) << o.err;
        if (c.code == 0) {
            EXPECT_EQ(o.out, c.out) << o.err;
        }
        if (!c.error.empty()) {
            EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
        }
        EXPECT_EQ(o.out.find("squatter"), std::string::npos) << o.out;
    }
    EXPECT_EQ(squatter.Received(), "");
}

// The requests themselves: to the services' address, while the squatter holds the port and the user's
// services have no socket, each step fails before a byte is sent, naming the other user.
TEST_F(OwnServices, RequestsRefuseAnotherUsersServer) {
    Squatter squatter(folder_);
    ASSERT_TRUE(squatter.listening());
    ::unsetenv("XDG_RUNTIME_DIR");
    ql::ServiceConfig config = ql::ServiceConfigFrom({}, [](const char*) -> const char* { return nullptr; });
    ASSERT_TRUE(ql::IsLocalServicesBase(config.OcrServiceBase));
    const ql::ServiceResult<ql::Text> token = ql::FetchAccessToken(config);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.failure().outcome.failure, ql::RequestFailure::Foreign);
    EXPECT_EQ(token.failure().outcome.serverUid, static_cast<long>(kNobody));
    EXPECT_NE(ql::DescribeFailure(token.failure()).find("another user (uid 65534) listens there"), std::string::npos)
        << ql::DescribeFailure(token.failure());
    const ql::ServiceReply upload = ql::UploadImage(config, 20000, ql::Bytes(std::string("\x89PNG", 4)));
    EXPECT_EQ(upload.outcome.failure, ql::RequestFailure::Foreign);
    EXPECT_FALSE(ql::OwnLocalServicesAnswer(ql::kLocalServicesPort));
    EXPECT_EQ(squatter.Received(), "");
}

// Two users, one machine: the first user's services run on the port and on their socket; the second
// user's program (nobody's, with a runtime folder of its own) starts its own services, which serve on
// their socket alone, and recognises the picture while the first user's program does the same.
TEST_F(OwnServices, TwoUsersEachUseTheirOwnServices) {
    const Folder runtime;  // root's
    const fs::path socket = runtime / ql::kLocalServicesSocketFolder;
    ASSERT_EQ(::mkdir(socket.c_str(), 0700), 0);
    qltest::LocalServices first({"--port", std::to_string(ql::kLocalServicesPort), "--socket",
                                 (socket / ql::kLocalServicesSocketName).string()});
    ASSERT_TRUE(first.running());
    const Folder otherRuntime(kNobody), otherHome(kNobody);
    ASSERT_FALSE(otherRuntime.path().empty());
    ::chmod(otherRuntime.path().c_str(), 0700);
    const Folder otherOut(kNobody);
    ::chmod(otherOut.path().c_str(), 0755);

    Outcome second;
    std::thread other([&] {
        second = RunAs({kProgram, "--recognize", kPicture},
                       {"HOME=" + otherHome.path().string(), "XDG_RUNTIME_DIR=" + otherRuntime.path().string()},
                       otherOut, kNobody);
    });
    const Outcome mine =
        RunAs({kProgram, "--recognize", kPicture},
              {"HOME=" + (folder_ / "home").string(), "XDG_RUNTIME_DIR=" + runtime.path().string()}, folder_);
    other.join();
    EXPECT_EQ(mine.code, 0) << mine.err;
    EXPECT_NE(mine.out.find("password"), std::string::npos) << mine.out;
    // Nobody's services read with what they find (Tesseract, without the models in root's cache).
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("password"), std::string::npos) << second.out << second.err;
}

}  // namespace
