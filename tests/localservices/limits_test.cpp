// What keeps the local services to their user and within their means, in-process: the log's escaping and
// its secrets left out, the one parser of request heads, the peer of a loopback or Unix connection and the
// owner of a listening port from the kernel, a client that has gone (and one that only ended its sending),
// and the OCR queue (order, bound, dropped requests) over an engine the test holds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "localservices/http/log_text.h"
#include "localservices/http/peer.h"
#include "localservices/http/request_head.h"
#include "localservices/ocr/queue.h"
#include "localservices/store/photo_store.h"
#include "tests/localservices/bmp_fixture.h"

namespace ql::localsvc {
namespace {

TEST(LogText, ControlCharactersAreEscapedAndSecretsLeftOut) {
    const struct {
        const char* path;
        const char* logged;
    } cases[] = {
        {"/photo/1.png", "/photo/1.png"},
        {"/x\nGET /forged 200", "/x\\nGET /forged 200"},
        {"/x\x1b[2J\r\t\x7f\\", "/x\\x1b[2J\\r\\t\\x7f\\\\"},
        {"/\xe4\xbd\xa0", "/\\xe4\\xbd\\xa0"},
        // A query sent as part of the path ("%3F" for "?"), and fields after "&" or ";".
        {"/oauth/2.0/token?grant_type=client_credentials&client_id=k&client_secret=s3cr3t&",
         "/oauth/2.0/token?grant_type=client_credentials&client_id=k&client_secret=\xE2\x80\xA6&"},
        {"/oauth/2.0/tokenclient_secret=s3cr3t", "/oauth/2.0/tokenclient_secret=\xE2\x80\xA6"},
        {"/rest/2.0/ocr/v1/general_basic&access_token=24.abc",
         "/rest/2.0/ocr/v1/general_basic&access_token=\xE2\x80\xA6"},
        {"/api/trans/vip/translate?q=a;sign=0f0f&salt=1", "/api/trans/vip/translate?q=a;sign=\xE2\x80\xA6&salt=1"},
        {"/t?design=x&sign=y\n", "/t?design=\xE2\x80\xA6&sign=\xE2\x80\xA6"},
        {"/client_secret=a\x1b/b", "/client_secret=\xE2\x80\xA6/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoggedPath(c.path), c.logged) << EscapeForLog(c.path);
}

std::string FieldsText(const RequestHead& head) {
    std::string out;
    for (const HeadField& f : head.fields) out.append(f.name).append("=").append(f.value).append("|");
    return out;
}

// Every line ending, the refusals, and the bounds: what a check of the services reads is what the library
// behind them reads, since it reads the head as written again from the same parse.
TEST(RequestHead, OneParseForEveryLineEnding) {
    using namespace std::literals;
    using Status = RequestHead::Status;
    const std::string many100 = [] {
        std::string h;
        for (int i = 0; i < 100; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
        return h;
    }();
    const struct {
        const char* why;
        std::string head;  // Complete: the head's bytes; a next request follows them in the test
        Status status;
        std::string fields;  // Complete: name=value| each
    } cases[] = {
        {"CR LF", "GET /a HTTP/1.1\r\nHost: h:1\r\nRange: bytes=0-1\r\n\r\n", Status::Complete,
         "Host=h:1|Range=bytes=0-1|"},
        {"bare LF", "GET /a HTTP/1.1\nHost: h:1\nRange: bytes=0-1\n\n", Status::Complete, "Host=h:1|Range=bytes=0-1|"},
        // A field after a bare LF is a field of its own, not part of the line before it.
        {"a Range after a bare LF", "GET /a HTTP/1.1\r\nX: a\nRange: bytes=0-,0-\r\nHost: h:1\r\n\r\n",
         Status::Complete, "X=a|Range=bytes=0-,0-|Host=h:1|"},
        {"a blank line of LF after CR LF", "GET / HTTP/1.1\r\nHost: h\r\n\n", Status::Complete, "Host=h|"},
        {"a blank line of CR LF after LF", "GET / HTTP/1.1\nHost: h\n\r\n", Status::Complete, "Host=h|"},
        {"empty lines first", "\r\n\nGET / HTTP/1.1\nA:  spaced \t\n\n", Status::Complete, "A=spaced|"},
        {"no field", "GET / HTTP/1.1\r\n\r\n", Status::Complete, ""},
        {"100 fields", "GET / HTTP/1.1\r\n" + many100 + "\r\n", Status::Complete, ""},
        {"not all there", "GET / HTTP/1.1\r\nHost: h\r\n", Status::Incomplete, ""},
        {"a CR alone", "GET / HTTP/1.1\r\nX: a\rRange: bytes=0-,0-\r\n\r\n", Status::Malformed, ""},
        {"a zero byte", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"sv), Status::Malformed, ""},
        {"a folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", Status::Malformed, ""},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", Status::Malformed, ""},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Status::Malformed, ""},
        {"a control character in a value", "GET / HTTP/1.1\r\nX: a\x1b[2J\r\n\r\n", Status::Malformed, ""},
        {"two spaces in the request line", "GET  / HTTP/1.1\r\n\r\n", Status::Malformed, ""},
        {"no version", "GET /\r\n\r\n", Status::Malformed, ""},
        {"a bad version", "GET / HTTQ/1.1\r\n\r\n", Status::Malformed, ""},
        {"101 fields", "GET / HTTP/1.1\r\n" + many100 + "Y: v\r\n\r\n", Status::TooLarge, ""},
        {"a line of 8 KB", "GET / HTTP/1.1\r\nX: " + std::string(8200, 'v') + "\r\n\r\n", Status::TooLarge, ""},
        {"64 KB without an end", "GET / HTTP/1.1\r\n" + std::string(70000, 'v'), Status::TooLarge, ""},
        {"64 KB of lines",
         "GET / HTTP/1.1\r\n" +
             [] {
                 std::string h;
                 for (int i = 0; i < 20; ++i) h += "X: " + std::string(4000, 'v') + "\n";
                 return h;
             }() +
             "\n",
         Status::TooLarge, ""},
    };
    for (const auto& c : cases) {
        // A whole head is followed by the next request, which is not part of it.
        const std::string bytes = c.status == Status::Complete ? c.head + "GET /next HTTP/1.1\r\n" : c.head;
        const RequestHead head = ParseRequestHead(bytes);
        EXPECT_EQ(head.status, c.status) << c.why << ": " << head.problem;
        if (c.status == Status::Malformed) {
            EXPECT_FALSE(head.problem.empty()) << c.why;
        }
        if (c.status != Status::Complete) continue;
        if (!c.fields.empty()) {
            EXPECT_EQ(FieldsText(head), c.fields) << c.why;
        }
        EXPECT_EQ(head.size, c.head.size()) << c.why;
    }

    // Written again: CR LF after every line, the dropped fields left out.
    const RequestHead head = ParseRequestHead("POST /u?x=1 HTTP/1.1\nHost:h:1\nRange: 0-,0-\nX-Keep: k \n\n");
    ASSERT_EQ(head.status, Status::Complete);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/u?x=1");
    EXPECT_EQ(head.Count("range"), 1u);
    EXPECT_EQ(CanonicalHead(head, [](const HeadField& f) { return SameFieldName(f.name, "RANGE"); }),
              "POST /u?x=1 HTTP/1.1\r\nHost: h:1\r\nX-Keep: k\r\n\r\n");
}

// A listening socket on 127.0.0.1 and one connection to it, both ends.
struct LoopbackPair {
    int listener = -1, client = -1, server = -1;
    LoopbackPair() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        server = accept(listener, nullptr, nullptr);
    }
    ~LoopbackPair() {
        for (int fd : {listener, client, server})
            if (fd >= 0) close(fd);
    }
};

TEST(Peer, TheClientsUserComesFromTheSocketTable) {
    // Two client sockets of the table; the server's own end of the first (local and remote swapped) too.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:4252 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:D431 0100007F:4252 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:D432 0100007F:4252 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n";
    EXPECT_EQ(UidInSocketTable(table, "0100007F:D431", "0100007F:4252"), 1000u);
    EXPECT_EQ(UidInSocketTable(table, "0100007F:D432", "0100007F:4252"), 1001u);
    EXPECT_EQ(UidInSocketTable(table, "0100007F:4252", "0100007F:D431"), 0u);
    EXPECT_EQ(UidInSocketTable(table, "0100007F:D433", "0100007F:4252"), std::nullopt);
    EXPECT_EQ(UidInSocketTable("", "0100007F:D431", "0100007F:4252"), std::nullopt);

    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    EXPECT_EQ(LoopbackPeerUid(pair.server), geteuid());
}

// A connected pair of Unix sockets through a listening one, as the services accept them.
struct UnixPair {
    std::string path;
    int listener = -1, client = -1, server = -1;
    UnixPair() {
        path = "/tmp/qinglan-peer-test-" + std::to_string(getpid()) + ".sock";
        unlink(path.c_str());
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return;
        client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        server = accept(listener, nullptr, nullptr);
    }
    ~UnixPair() {
        for (int fd : {listener, client, server})
            if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
};

TEST(Peer, TheUserOfAUnixClientAndOfAListener) {
    UnixPair unixPair;
    ASSERT_GE(unixPair.server, 0);
    EXPECT_EQ(PeerUid(unixPair.server), geteuid());
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    EXPECT_EQ(PeerUid(pair.server), geteuid());
    // From the client's side the same lookup finds the listener's user: the accepted socket is its.
    EXPECT_EQ(LoopbackPeerUid(pair.client), geteuid());
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ASSERT_EQ(getsockname(pair.listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    EXPECT_EQ(LoopbackListenerUid(ntohs(a.sin_port)), geteuid());
    close(pair.listener);
    pair.listener = -1;
    EXPECT_EQ(LoopbackListenerUid(ntohs(a.sin_port)), std::nullopt);
}

// A client that closed has gone, on TCP and on a Unix socket; one that only ended its sending after its
// request (a half-close) still waits for the answer.
TEST(Peer, AClientThatClosedHasGoneOneThatHalfClosedHasNot) {
    const auto check = [](int client, int server, const char* kind) {
        EXPECT_FALSE(ClientGone(server)) << kind;
        // Bytes it sent (a pipelined request) do not make it gone.
        ASSERT_EQ(send(client, "GET", 3, MSG_NOSIGNAL), 3) << kind;
        EXPECT_FALSE(ClientGone(server)) << kind;
        ASSERT_EQ(shutdown(client, SHUT_WR), 0) << kind;
        EXPECT_FALSE(ClientGone(server)) << kind << ": half-closed";
        close(client);
        EXPECT_TRUE(ClientGone(server)) << kind << ": closed";
    };
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    check(pair.client, pair.server, "TCP");
    pair.client = -1;
    UnixPair unixPair;
    ASSERT_GE(unixPair.server, 0);
    check(unixPair.client, unixPair.server, "Unix");
    unixPair.client = -1;
}

// A fresh folder under the temporary folder, removed with the object.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("qinglan-store-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A picture is not replaced under its id for a while after it was stored, also by a store that finds it
// there at its start; one whose file has gone may be stored again.
TEST(PhotoStore, APictureIsKeptForMinutesUnderItsId) {
    using Put = PhotoStore::PutResult;
    TempFolder folder;
    {
        PhotoStore store(folder.path, 10, 1u << 20, 600);
        EXPECT_EQ(store.Put("1", "first"), Put::Stored);
        EXPECT_EQ(store.Put("1", "second"), Put::Taken);
        EXPECT_EQ(store.Get("1"), "first");
        EXPECT_EQ(store.Put("2", "other"), Put::Stored);
        std::filesystem::remove(folder.path / "2.png");
        EXPECT_EQ(store.Put("2", "again"), Put::Stored);
    }
    PhotoStore restarted(folder.path, 10, 1u << 20, 600);
    EXPECT_EQ(restarted.Put("1", "third"), Put::Taken);
    PhotoStore replacing(folder.path, 10, 1u << 20, 0);
    EXPECT_EQ(replacing.Put("1", "fourth"), Put::Stored);
    EXPECT_EQ(replacing.Get("1"), "fourth");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"1.png", "2.png"}));
}

// On a full disk (a 64 KB file system of the test's own, where it may mount one) the oldest pictures make
// room for a new one; a picture that could not fit even then leaves them all.
TEST(PhotoStore, AFullDiskMakesRoomFromTheOldestPictures) {
    using Put = PhotoStore::PutResult;
    TempFolder folder;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.path.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no file system of its own to fill here (needs root and a thread of its own): "
                     << strerror(errno);
    {
        PhotoStore store(folder.path, 100, 1u << 30, 600);
        const std::string picture(20000, 'p');
        for (const char* id : {"1", "2", "3"}) EXPECT_EQ(store.Put(id, picture), Put::Stored) << id;
        EXPECT_EQ(store.Put("4", picture), Put::Stored);
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"2.png", "3.png", "4.png"}));
        EXPECT_EQ(store.Put("5", std::string(200000, 'x')), Put::Failed);
        EXPECT_EQ(folder.Files(), (std::vector<std::string>{"2.png", "3.png", "4.png"}));
    }
    umount(folder.path.c_str());
}

// An engine that finishes no picture until the test lets it, and notes the pictures in the order it began
// them.
class HeldEngine : public OcrEngine {
public:
    std::string_view Name() const override { return "held"; }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits (bounded) until the engine is reading n pictures.
    bool WaitReading(int n = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reading_ >= n; });
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

protected:
    OcrResult Read(const Picture& picture) override {
        std::unique_lock lock(mutex_);
        ++reading_;
        order_.push_back(picture.width);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        --reading_;
        return OcrResult{};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int reading_ = 0;
    std::vector<int> order_;
};

// A picture file one pixel high, its width naming the request.
std::string BmpOfWidth(int width) {
    return testing::MakeBmp(width, 1, std::vector<uint32_t>(static_cast<size_t>(width), 0), 24);
}

// Waits (bounded) until n requests wait in the queue.
bool WaitForWaiting(const OcrQueue& queue, size_t n) {
    for (int i = 0; i < 6000; ++i) {
        if (queue.counts().waiting == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(OcrQueue, FirstComeFirstServedWithinItsBound) {
    HeldEngine engine;
    OcrQueue queue(engine, 1, 5);
    std::vector<std::thread> clients;
    std::vector<OcrQueue::Outcome> outcomes(7);
    // The first is read at once and held; five wait behind it, each having come after the one before.
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] { outcomes[i] = queue.Recognize(BmpOfWidth(i + 1), {}).outcome; });
        if (i == 0)
            ASSERT_TRUE(engine.WaitReading());
        else
            ASSERT_TRUE(WaitForWaiting(queue, static_cast<size_t>(i)));
    }
    // A seventh finds the line full and is answered at once, while the engine still holds the first.
    EXPECT_EQ(queue.Recognize(BmpOfWidth(7), {}).outcome, OcrQueue::Outcome::Busy);
    EXPECT_EQ(queue.counts().busy, 1u);
    engine.Release();
    for (auto& t : clients) t.join();
    EXPECT_EQ(engine.order(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(outcomes[i], OcrQueue::Outcome::Read) << i;
    EXPECT_EQ(queue.counts().read, 6u);
}

TEST(OcrQueue, ARequestWhoseClientHasGoneIsNotRead) {
    HeldEngine engine;
    OcrQueue queue(engine, 1, 4);
    std::atomic<bool> secondGone{false};
    OcrQueue::Outcome first{}, second{}, third{};
    std::thread a([&] { first = queue.Recognize(BmpOfWidth(1), [] { return false; }).outcome; });
    ASSERT_TRUE(engine.WaitReading());
    std::thread b([&] { second = queue.Recognize(BmpOfWidth(2), [&] { return secondGone.load(); }).outcome; });
    ASSERT_TRUE(WaitForWaiting(queue, 1));
    std::thread c([&] { third = queue.Recognize(BmpOfWidth(3), [] { return false; }).outcome; });
    ASSERT_TRUE(WaitForWaiting(queue, 2));
    secondGone.store(true);
    engine.Release();
    a.join(), b.join(), c.join();
    EXPECT_EQ(first, OcrQueue::Outcome::Read);
    EXPECT_EQ(second, OcrQueue::Outcome::Gone);
    EXPECT_EQ(third, OcrQueue::Outcome::Read);
    EXPECT_EQ(engine.order(), (std::vector<int>{1, 3}));
    const OcrQueue::Counts counts = queue.counts();
    EXPECT_EQ(counts.read, 2u);
    EXPECT_EQ(counts.gone, 1u);
}

TEST(OcrQueue, SeveralEnginesReadAtOnceInArrivalOrder) {
    HeldEngine engine;
    OcrQueue queue(engine, 2, 1);
    std::vector<std::thread> clients;
    clients.emplace_back([&] { queue.Recognize(BmpOfWidth(1), {}); });
    clients.emplace_back([&] { queue.Recognize(BmpOfWidth(2), {}); });
    // Both read at once: nothing waits, so a third may wait and a fourth is turned away.
    ASSERT_TRUE(engine.WaitReading(2));
    EXPECT_EQ(queue.counts().waiting, 0u);
    clients.emplace_back([&] { queue.Recognize(BmpOfWidth(3), {}); });
    ASSERT_TRUE(WaitForWaiting(queue, 1));
    EXPECT_EQ(queue.Recognize(BmpOfWidth(4), {}).outcome, OcrQueue::Outcome::Busy);
    engine.Release();
    for (auto& t : clients) t.join();
    std::vector<int> order = engine.order();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2], 3);
}

}  // namespace
}  // namespace ql::localsvc
