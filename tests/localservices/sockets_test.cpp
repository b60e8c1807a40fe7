// Where the services listen and keep their pictures, through the real executable: a Unix socket of the
// user's alone beside 127.0.0.1 (only one copy serves there, a socket left by a killed copy is replaced,
// another user is refused there too), the port taken by another user (they serve on the socket alone), and
// the store (made private; a temporary one left by a killed copy removed at the next start).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/localservices/http_helpers.h"
#include "tests/localservices/raw_connection.h"
#include "tests/support/local_services.h"

namespace ql::localsvc::testing {
namespace {

namespace fs = std::filesystem;

// Services that load fast: Tesseract, no dictionary.
std::vector<std::string> Light(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--ocr-engine", "tesseract", "--dictionary", "/nonexistent/dictionary"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class ServicesSockets : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("qinglan-sockets-test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        folder_ = root_ / "run" / "qinglan";
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        socket_ = (folder_ / "local-services.sock").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string TokenRequest(int port = 17650) const {
        return "GET /oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
               "&client_secret=" + kSecretKey + "& HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    }
    // The token's answer over the Unix socket.
    int TokenStatusOverSocket(const std::string& path) const {
        RawConnection conn(path);
        if (!conn.connected() || !conn.Send(TokenRequest())) return 0;
        return conn.Receive(std::chrono::seconds(30)).status;
    }
    std::string ReadLog(const fs::path& file) const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_, folder_;
    std::string socket_;
};

// The program talks to the services on their Unix socket, in a folder only the user can enter, the socket
// itself 0600; its requests name the services' usual address. The socket goes with the services.
TEST_F(ServicesSockets, TheServicesListenOnASocketOfTheUsersAlone) {
    {
        qltest::LocalServices server(Light({"--socket", socket_}));
        ASSERT_TRUE(server.running());
        EXPECT_GT(server.port(), 0);
        EXPECT_EQ(server.socketPath(), socket_);
        struct stat st {};
        ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(TokenStatusOverSocket(socket_), 200);
        // The Host of the program's address is served through TCP too, whatever port the services have.
        RawConnection tcp(server.port());
        ASSERT_TRUE(tcp.Send(TokenRequest()));
        EXPECT_EQ(tcp.Receive().status, 200);
        // A page cannot reach the socket; a request with a foreign Host is still refused there.
        RawConnection foreign(socket_);
        ASSERT_TRUE(foreign.Send("GET /photo/1.png HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
        EXPECT_EQ(foreign.Receive().status, 421);

        // A second copy for the same socket ends at once and leaves it to the first.
        const fs::path err = root_ / "second.log";
        qltest::LocalServices second(Light({"--socket", socket_}), {}, err.string());
        EXPECT_FALSE(second.running());
        EXPECT_EQ(second.Stop(), 1);
        EXPECT_NE(ReadLog(err).find("another copy of the services serves in " + folder_.string() + " already"),
                  std::string::npos)
            << ReadLog(err);
        EXPECT_EQ(TokenStatusOverSocket(socket_), 200);
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_FALSE(fs::exists(socket_)) << "the socket is left behind";

    // One left by a copy that was killed (nobody listens on it) is replaced.
    {
        qltest::LocalServices killed(Light({"--socket", socket_}));
        ASSERT_TRUE(killed.running());
        kill(killed.pid(), SIGKILL);
        killed.Stop();
    }
    ASSERT_TRUE(fs::exists(socket_));
    qltest::LocalServices next(Light({"--socket", socket_}));
    ASSERT_TRUE(next.running());
    EXPECT_EQ(TokenStatusOverSocket(socket_), 200);

    // A folder others may change is refused (another user could put a socket of theirs there).
    fs::permissions(folder_, fs::perms::others_write, fs::perm_options::add);
    const fs::path err = root_ / "open.log";
    qltest::LocalServices open(Light({"--socket", (folder_ / "other.sock").string()}), {}, err.string());
    EXPECT_FALSE(open.running());
    EXPECT_NE(ReadLog(err).find("nobody else may change"), std::string::npos) << ReadLog(err);
}

// Runs a Python client as another user (nobody), where the test runs as root; its standard output, or
// nullopt where there is no other user to be.
std::optional<std::string> AsAnotherUser(const std::string& script, const std::vector<std::string>& args,
                                         FILE** running = nullptr) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    std::string command =
        "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -u -c '" + script + "' 2>&1";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string("popen failed");
    if (running) {
        // The caller reads on and closes it.
        *running = pipe;
        return std::string();
    }
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Another user who holds the port (a program of theirs listening there first) keeps nobody from the
// services: they serve on their socket alone and say who holds the port. Another user who reaches the
// socket (its folder opened on purpose here) is refused as on TCP.
TEST_F(ServicesSockets, AnotherUsersProgramOnThePortOrTheSocket) {
    // A free port, then held by another user's listener until its standard input closes.
    int port = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        close(probe);
    }
    FILE* squatter = nullptr;
    const std::optional<std::string> started = AsAnotherUser(
        "import socket, sys, time\n"
        "s = socket.socket()\n"
        "s.bind((\"127.0.0.1\", int(sys.argv[1])))\n"
        "s.listen(8)\n"
        "print(\"listening\", flush=True)\n"
        "for i in range(1200):\n"
        "    time.sleep(0.1)\n"
        "    print(\".\", flush=True)\n",
        {std::to_string(port)}, &squatter);
    if (!started) GTEST_SKIP() << "needs root, setpriv and python3 to be another user";
    char line[64] = "";
    ASSERT_TRUE(std::fgets(line, sizeof line, squatter));
    ASSERT_EQ(std::string(line), "listening\n");

    const fs::path err = root_ / "taken.log";
    {
        qltest::LocalServices server(Light({"--port", std::to_string(port), "--socket", socket_}), {}, err.string());
        ASSERT_TRUE(server.running()) << ReadLog(err);
        EXPECT_EQ(server.port(), 0);
        EXPECT_EQ(server.socketPath(), socket_);
        EXPECT_EQ(TokenStatusOverSocket(socket_), 200);
        EXPECT_NE(ReadLog(err).find("127.0.0.1:" + std::to_string(port) +
                                    " is taken by another user (uid 65534); serving on " + socket_ + " alone"),
                  std::string::npos)
            << ReadLog(err);

        // The socket opened to others on purpose: another user's connection is refused all the same.
        fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(root_ / "run", fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(folder_, fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(socket_, fs::perms::all);
        const std::optional<std::string> answer = AsAnotherUser(
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect(sys.argv[1])\n"
            "try:\n"
            "    s.sendall(sys.argv[2].encode())\n"
            "except OSError:\n"
            "    pass  # closed before it could send: the refusal is there to read\n"
            "data = b\"\"\n"
            "while True:\n"
            "    part = s.recv(4096)\n"
            "    if not part: break\n"
            "    data += part\n"
            "print(data.decode().split(\"\\r\\n\")[0])\n",
            {socket_, TokenRequest()});
        EXPECT_EQ(answer, "HTTP/1.1 403 Forbidden\n");
        EXPECT_EQ(server.Stop(), 0);
    }
    // Its next line finds no reader and it ends.
    pclose(squatter);
}

// The store: folders made for it are the user's alone; a temporary store left by a copy that was killed
// (the user's pictures) is removed when the next copy starts, one still in use is not.
TEST_F(ServicesSockets, StoresAreThePrivateAndNoneIsLeftBehind) {
    const fs::path store = root_ / "made" / "store";
    {
        qltest::LocalServices server(Light({"--store", store.string()}));
        ASSERT_TRUE(server.running());
        for (const fs::path& f : {root_ / "made", store}) {
            struct stat st {};
            ASSERT_EQ(stat(f.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
        }
    }

    const fs::path tmp = root_ / "tmp";
    fs::create_directory(tmp);
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    const auto stores = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    qltest::LocalServices running(Light());
    ASSERT_TRUE(running.running());
    const std::vector<std::string> inUse = stores();
    ASSERT_EQ(inUse.size(), 1u);
    {
        qltest::LocalServices killed(Light());
        ASSERT_TRUE(killed.running());
        kill(killed.pid(), SIGKILL);
        killed.Stop();
    }
    EXPECT_EQ(stores().size(), 2u) << "the killed copy's store is there until the next start";
    {
        qltest::LocalServices next(Light());
        ASSERT_TRUE(next.running());
        const std::vector<std::string> now = stores();
        EXPECT_EQ(now.size(), 2u);
        EXPECT_TRUE(std::find(now.begin(), now.end(), inUse[0]) != now.end()) << "the store in use was removed";
    }
    EXPECT_EQ(stores(), inUse);
    if (saved)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ql::localsvc::testing
