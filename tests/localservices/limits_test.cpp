// What keeps the local services to their user and within their means, in-process: the log's escaping and
// its secrets left out, the peer of a loopback connection from the kernel's socket table, a client that
// has gone, and the OCR queue (order, bound, dropped requests) over an engine the test holds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "localservices/http/log_text.h"
#include "localservices/http/peer.h"
#include "localservices/ocr/queue.h"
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

TEST(Peer, AClientThatClosedHasGone) {
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    EXPECT_FALSE(ClientGone(pair.server));
    // Bytes it sent (a pipelined request) do not make it gone.
    ASSERT_EQ(send(pair.client, "GET", 3, MSG_NOSIGNAL), 3);
    EXPECT_FALSE(ClientGone(pair.server));
    close(pair.client);
    pair.client = -1;
    EXPECT_TRUE(ClientGone(pair.server));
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
