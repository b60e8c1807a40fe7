// The local services over HTTP: the real executable on a free port, requests as the program sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/localservices/http_helpers.h"
#include "tests/localservices/raw_connection.h"
#include "tests/support/local_services.h"

namespace ql::localsvc::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory of its own and a server started on a free port with a store inside it
// and a dictionary path that does not exist. TearDown stops the server and fails if anything else
// appeared beside the store.
class LocalServicesHttp : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and a random number keep parallel and repeated runs in separate
        // directories.
        root_ = fs::temp_directory_path() /
                ("qinglan-localsvc-test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        store_ = root_ / "store";
        fs::create_directories(store_);
        // The translations below are the built-in table's: the prepared dictionary is not read here.
        server_ = std::make_unique<qltest::LocalServices>(
            std::vector<std::string>{"--store", store_.string(), "--dictionary", (root_ / "no-dictionary").string()});
        // An ASSERT in SetUp skips the test body when the server did not start.
        ASSERT_TRUE(server_->running());
        // 30 seconds leaves room for recognitions and for uploads near the size limit.
        cli_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        cli_->set_read_timeout(30, 0);
    }
    void TearDown() override {
        // The client goes before the server stops, so none of its connections is still open when
        // Stop runs.
        cli_.reset();
        if (server_) {
            // Stop returns the server's exit status; only 0 passes.
            EXPECT_EQ(server_->Stop(), 0) << "the server must end cleanly on SIGTERM";
        }
        // Nothing may appear beside the store.
        std::vector<std::string> beside;
        // Runs after the server has stopped, so any file it left next to the store, such as a
        // temporary file, is listed here and fails the test.
        for (const auto& e : fs::directory_iterator(root_)) beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"store"});
        fs::remove_all(root_);
    }
    std::vector<std::string> StoreFiles() const {
        // Sorted so that comparisons with expected lists do not depend on the order the directory
        // is read in.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(store_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The Host field of a request to the services, as a client that named their address sends it.
    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }
    // The raw text of a token request for RawConnection tests, with the trailing '&' the program's
    // query carries.
    std::string TokenRequest() const {
        return "GET /oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
               "&client_secret=" + kSecretKey + "& HTTP/1.1\r\n" + HostLine() + "\r\n";
    }
    // The address a recognition request names for an uploaded picture: the services' own /photo
    // path under the id.
    std::string Address(const std::string& id) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + "/photo/" + id + ".png";
    }

    fs::path root_, store_;
    std::unique_ptr<qltest::LocalServices> server_;
    std::unique_ptr<httplib::Client> cli_;
};

TEST_F(LocalServicesHttp, TokenWithTheRightKeysComesFirstInItsObject) {
    auto res = cli_->Get("/oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
                         "&client_secret=" + kSecretKey + "&");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // rfind with position 0 matches only at the start, so access_token must be the first key of
    // the object.
    EXPECT_EQ(res->body.rfind("{\"access_token\":\"", 0), 0u) << res->body;
    const std::string token = FetchToken(*cli_);
    EXPECT_GT(token.size(), 20u);
    // A quote, comma or '&' inside the token would break its extraction by TextBetween and its use
    // in a query string.
    EXPECT_EQ(token.find_first_of("\",&"), std::string::npos);
    // Two fetches in a row must not return the same token.
    EXPECT_NE(token, FetchToken(*cli_)) << "each request gets a token of its own";
}

TEST_F(LocalServicesHttp, TokenWithWrongKeysIsAnErrorWithoutAToken) {
    // A wrong secret, a wrong id or a missing secret is a 401; a grant type other than
    // client_credentials, or no query at all, is a 400.
    const struct {
        std::string query;
        int status;
    } cases[] = {
        {"grant_type=client_credentials&client_id=" + kApiKey + "&client_secret=wrong&", 401},
        {"grant_type=client_credentials&client_id=wrong&client_secret=" + kSecretKey + "&", 401},
        {"grant_type=client_credentials&client_id=" + kApiKey + "&", 401},
        {"grant_type=password&client_id=" + kApiKey + "&client_secret=" + kSecretKey + "&", 400},
        {"", 400},
    };
    for (const auto& c : cases) {
        auto res = cli_->Get("/oauth/2.0/token?" + c.query);
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(res->status, c.status) << c.query;
        // No refused request may receive a token, even an empty one.
        EXPECT_EQ(res->body.find("access_token"), std::string::npos) << c.query;
        // Each refusal names its reason as one of the two error values.
        EXPECT_TRUE(res->body.find("\"error\":\"invalid_client\"") != std::string::npos ||
                    res->body.find("\"error\":\"unsupported_grant_type\"") != std::string::npos)
            << res->body;
    }
}

TEST_F(LocalServicesHttp, UploadedBytesComeBackUnchanged) {
    // Bytes that look like the multipart framing must not confuse the parser.
    std::string data = std::string("\x89PNG\r\n\x1a\n\0\0", 10) + "\r\n--" + kBoundary.substr(0, 20) + "\r\n\r\n--x";
    // 37 is odd and so shares no factor with 256: the first 256 bytes take each byte value exactly
    // once, and the pattern repeats after that.
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 37 % 256);
    auto up = Upload(*cli_, UploadBody("23456", data));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200) << up->body;
    // The store holds the id with ".png" appended, and nothing else.
    EXPECT_EQ(StoreFiles(), std::vector<std::string>{"23456.png"});

    auto photo = cli_->Get("/photo/23456.png");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->status, 200);
    // Served back byte for byte, so neither the parser nor the store may change the data.
    EXPECT_EQ(photo->body, data);

    // A second upload under the same id does not replace it (the recognition it was uploaded for reads it).
    EXPECT_EQ(Upload(*cli_, UploadBody("23456", "second"))->status, 409);
    EXPECT_EQ(cli_->Get("/photo/23456.png")->body, data);

    // The program uploads a missing file as an empty part; it is stored empty.
    ASSERT_EQ(Upload(*cli_, UploadBody("7", ""))->status, 200);
    EXPECT_EQ(cli_->Get("/photo/7.png")->body, "");
}

TEST_F(LocalServicesHttp, RefusedUploadsWriteNothing) {
    const std::string good = UploadBody("123", "data");
    // Refused names include letters, paths, an empty name, an extension, a sign and a 19-digit id;
    // then a wrong field name, a missing filename, broken framing, a wrong or missing boundary and
    // a type that is not multipart.
    const struct {
        const char* why;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"letters", "multipart/form-data; boundary=" + kBoundary, UploadBody("abc", "data")},
        {"path", "multipart/form-data; boundary=" + kBoundary, UploadBody("../x", "data")},
        {"path of digits", "multipart/form-data; boundary=" + kBoundary, UploadBody("../123", "data")},
        {"empty name", "multipart/form-data; boundary=" + kBoundary, UploadBody("", "data")},
        {"with extension", "multipart/form-data; boundary=" + kBoundary, UploadBody("123.png", "data")},
        {"signed", "multipart/form-data; boundary=" + kBoundary, UploadBody("-123", "data")},
        {"19 digits", "multipart/form-data; boundary=" + kBoundary, UploadBody("1234567890123456789", "data")},
        {"other field", "multipart/form-data; boundary=" + kBoundary,
         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"1\"\r\n\r\nx\r\n--" +
             kBoundary + "--"},
        {"no filename", "multipart/form-data; boundary=" + kBoundary,
         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"myfile\"\r\n\r\nx\r\n--" + kBoundary + "--"},
        {"truncated", "multipart/form-data; boundary=" + kBoundary, good.substr(0, good.size() - 10)},
        {"no closing dashes", "multipart/form-data; boundary=" + kBoundary, good.substr(0, good.size() - 2) + "\r\n"},
        {"other boundary", "multipart/form-data; boundary=zzz", good},
        {"no boundary", "multipart/form-data", good},
        {"not multipart", "application/octet-stream", good},
    };
    for (const auto& c : cases) {
        auto res = cli_->Post("/uploadheadimg.php", c.body, c.contentType.c_str());
        ASSERT_TRUE(res) << c.why;
        // Each refusal must be a client error, from 400 up to 499.
        EXPECT_GE(res->status, 400) << c.why;
        EXPECT_LT(res->status, 500) << c.why;
    }
    // The store stays empty after all cases, so every refusal comes before any file is created.
    EXPECT_TRUE(StoreFiles().empty());
}

TEST_F(LocalServicesHttp, BodiesPastTheLimitAreRefused) {
    // The data alone is 20 MiB plus one byte, so the whole body, framing included, is over the
    // limit.
    const std::string big(20u * 1024u * 1024u + 1, 'x');
    auto res = Upload(*cli_, UploadBody("9", big));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_TRUE(StoreFiles().empty());
    // Still serving.
    EXPECT_FALSE(FetchToken(*cli_).empty());
}

// Bodies sent by hand with either framing; after each answer the same connection must still serve a
// request, so a refused body has to be consumed, not left to be read as the next request.
TEST_F(LocalServicesHttp, BodiesAreHeldToTheLimitWhateverTheirFraming) {
    // 20 MiB: the "under" body holds half of it in data, the "over" body one byte more than all of
    // it.
    constexpr size_t kLimit = 20u * 1024u * 1024u;
    const std::string head = "POST /uploadheadimg.php HTTP/1.1\r\n" + HostLine() +
                             "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n";
    // Splits a body into 64 KiB chunks, each with its size in hex, 65536 as "10000\r\n", the last
    // one shorter, then the zero-sized chunk and an empty trailer.
    const auto chunked = [](const std::string& body) {
        std::string out;
        constexpr size_t kChunk = 1u << 16;
        char size[32];
        for (size_t at = 0; at < body.size(); at += kChunk) {
            const size_t n = std::min(kChunk, body.size() - at);
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            out += size;
            out.append(body, at, n);
            out += "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    const std::string under = UploadBody("41", std::string(kLimit / 2, 'u'));
    const std::string over = UploadBody("42", std::string(kLimit + 1, 'o'));
    const struct {
        const char* why;
        std::string request;
        int status;
        // With storedSize: the id the case must leave in the store and the length it must serve
        // back.
        const char* stored;  // the id stored, or nullptr
        size_t storedSize;
    } cases[] = {
        {"length under", head + "Content-Length: " + std::to_string(under.size()) + "\r\n\r\n" + under, 200, "41",
         kLimit / 2},
        {"length over", head + "Content-Length: " + std::to_string(over.size()) + "\r\n\r\n" + over, 413, nullptr, 0},
        {"chunked under", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(under), 200, "41", kLimit / 2},
        {"chunked over", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(over), 413, nullptr, 0},
        {"chunked over, unknown path",
         "POST /nowhere HTTP/1.1\r\n" + HostLine() + "Transfer-Encoding: chunked\r\n\r\n" + chunked(over), 413, nullptr,
         0},
    };
    for (const auto& c : cases) {
        // Emptying the store between cases lets both "under" cases store id 41 without the 409 a
        // second upload of that id would get.
        for (const auto& e : fs::directory_iterator(store_)) fs::remove(e.path());
        // A fresh connection per case, so the request sent after the answer tests this very
        // connection.
        RawConnection conn(server_->port());
        ASSERT_TRUE(conn.connected()) << c.why;
        ASSERT_TRUE(conn.Send(c.request)) << c.why;
        const RawResponse res = conn.Receive();
        EXPECT_EQ(res.status, c.status) << c.why << ": " << res.body;
        if (c.stored) {
            EXPECT_EQ(StoreFiles(), std::vector<std::string>{std::string(c.stored) + ".png"}) << c.why;
            EXPECT_EQ(cli_->Get("/photo/" + std::string(c.stored) + ".png")->body.size(), c.storedSize) << c.why;
        } else {
            EXPECT_TRUE(StoreFiles().empty()) << c.why;
            // Every refused case must answer with this exact JSON body.
            EXPECT_EQ(res.body, R"({"code":413,"msg":"request body too large"})") << c.why;
        }
        // A second request on the same connection: had the refused body been left unread, its
        // bytes would be taken as this request's head and the answer would not be 200.
        ASSERT_TRUE(conn.Send("GET /oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
                              "&client_secret=" + kSecretKey + "& HTTP/1.1\r\n" + HostLine() + "\r\n"))
            << c.why;
        const RawResponse next = conn.Receive();
        EXPECT_EQ(next.status, 200) << c.why << ": the connection is not usable after the answer";
        EXPECT_EQ(next.body.rfind("{\"access_token\":\"", 0), 0u) << c.why << ": " << next.body;
    }
}

// 200 connections that send nothing and a few that send a byte every two seconds, all open while
// ordinary requests come: each of those must still be answered. The bound only tells starvation from
// service; the latencies printed are the measure (bench/slow_clients_bench for more).
TEST_F(LocalServicesHttp, SilentAndTricklingConnectionsDoNotStarveOthers) {
    // 200 silent connections, 4 tricklers, and 5 ordinary requests timed beside them.
    constexpr int kSilent = 200, kTricklers = 4, kRequests = 5;
    std::vector<std::unique_ptr<RawConnection>> silent;
    const auto opening = std::chrono::steady_clock::now();
    // The silent connections open one after another and stay open, sending nothing, until `silent`
    // is cleared at the end.
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<RawConnection>(server_->port()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    std::printf("%d silent connections opened in %.1f ms\n", kSilent,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening).count());
    std::atomic<bool> stop{false};
    std::vector<std::thread> tricklers;
    for (int t = 0; t < kTricklers; ++t) {
        // Each trickler sends one byte, then sleeps 20 x 100 ms, looking at `stop` between sleeps
        // so the thread quits within 100 ms of it. A failed send within 5 s ends the thread.
        tricklers.emplace_back([&] {
            RawConnection conn(server_->port());
            // At one byte every two seconds this request head stays incomplete for the whole test.
            const std::string request = "GET /oauth/2.0/token?grant_type=client_credentials HTTP/1.1\r\n\r\n";
            for (size_t at = 0; at < request.size() && !stop.load(); ++at) {
                if (!conn.Send(request.substr(at, 1), std::chrono::seconds(5))) return;
                for (int i = 0; i < 20 && !stop.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // Let the tricklers' first bytes arrive, then ask.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A client of its own with 10-second timeouts: an answer later than that counts as starvation.
    httplib::Client cli("127.0.0.1", server_->port());
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(10, 0);
    double worst = 0;
    for (int r = 0; r < kRequests; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const std::string token = FetchToken(cli);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(token.empty()) << "request " << r << " not answered within 10 s";
        worst = std::max(worst, ms);
        std::printf("ordinary request %d beside %d silent and %d trickling connections: %.1f ms\n", r, kSilent,
                    kTricklers, ms);
        // stop closes the connection, so the next fetch opens a new one.
        cli.stop();  // a new connection each time, as a new client would
    }
    std::printf("worst: %.1f ms\n", worst);
    // The tricklers stop and join, and the silent connections close, before Stop is timed.
    stop.store(true);
    for (auto& t : tricklers) t.join();
    silent.clear();
    // The lambda stops the server, checks its exit status and returns how long that took.
    std::printf("closed; the server stopped in %.1f ms\n", [&] {
        const auto at = std::chrono::steady_clock::now();
        EXPECT_EQ(server_->Stop(), 0);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
    }());
}

TEST_F(LocalServicesHttp, UnknownPathsAre404) {
    // The picture with id 5 exists, so the 404s for its other spellings come from the path rules,
    // not from a missing file.
    ASSERT_EQ(Upload(*cli_, UploadBody("5", "five"))->status, 200);
    // Root, an empty id, letters, another extension, a missing id, upper case, a plain and an
    // encoded traversal, the store's own path, and GET on the upload endpoint: all 404.
    for (const char* path : {"/", "/photo/", "/photo/abc.png", "/photo/5.bmp", "/photo/6.png", "/photo/5.PNG",
                             "/photo/../store/5.png", "/photo/%2e%2e/5.png", "/store/5.png", "/uploadheadimg.php"}) {
        auto res = cli_->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    // POST to an unknown path is a 404 too.
    auto res = cli_->Post("/nowhere", "x", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(LocalServicesHttp, OcrErrorsCarryAnErrorCode) {
    const std::string token = FetchToken(*cli_);
    ASSERT_FALSE(token.empty());
    // Stored bytes that are not a picture, so a valid request gets as far as decoding and fails
    // there with 216201.
    ASSERT_EQ(Upload(*cli_, UploadBody("41", "not a picture"))->status, 200);
    // A missing or forged token is 110; an empty body 216101; a foreign host, or a path that
    // leaves /photo, 282111; an id not stored 282112; an undecodable picture 216201.
    const struct {
        std::string token;
        std::string body;
        const char* code;
    } cases[] = {
        {"", "url=" + Address("41"), "\"error_code\": 110"},
        {"24.forged", "url=" + Address("41"), "\"error_code\": 110"},
        {token, "", "\"error_code\": 216101"},
        {token, "url=http://example.com/picture.png", "\"error_code\": 282111"},
        {token, "url=" + Address("41") + "/../../x", "\"error_code\": 282111"},
        {token, "url=" + Address("42"), "\"error_code\": 282112"},
        {token, "url=" + Address("41"), "\"error_code\": 216201"},
    };
    for (const auto& c : cases) {
        auto res = cli_->Post("/rest/2.0/ocr/v1/general_basic?access_token=" + c.token, c.body,
                              "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << c.body;
        EXPECT_NE(res->body.find(c.code), std::string::npos) << c.body << " -> " << res->body;
        // No error answer may carry a words entry.
        EXPECT_EQ(res->body.find("{\"words\": \""), std::string::npos);
    }
}

// A translation answer without what it says of the built-in table these services translate with (their
// dictionary folder is empty on purpose): the wire form of the translation itself.
std::string WithoutFallback(std::string body) {
    // Removes everything from ",\"fallback\":" up to the final '}': {"a":1,"fallback":true}
    // becomes {"a":1}.
    const size_t at = body.find(",\"fallback\":");
    // A body without the key, or one not ending in '}', is returned unchanged.
    if (at != std::string::npos && body.back() == '}') body.erase(at, body.size() - 1 - at);
    return body;
}

TEST_F(LocalServicesHttp, TranslationAnswersInEscapedCompactJson) {
    const struct {
        std::string q, from, to, answer;
    } cases[] = {
        {"hello world", "en", "zh",
         R"({"from":"en","to":"zh","trans_result":[{"src":"hello world","dst":"\u4f60\u597d\u4e16\u754c"}]})"},
        {"你好世界", "zh", "en",
         R"({"from":"zh","to":"en","trans_result":[{"src":"\u4f60\u597d\u4e16\u754c","dst":"Hello world"}]})"},
        {"我爱你\r\n\r\n谢谢", "zh", "en",
         R"({"from":"zh","to":"en","trans_result":[{"src":"\u6211\u7231\u4f60","dst":"I love you"},{"src":"\u8c22\u8c22","dst":"Thank you"}]})"},
        {"Say \"hi\" & go", "en", "zh",
         R"({"from":"en","to":"zh","trans_result":[{"src":"Say \"hi\" & go","dst":"\u8bf4 \"hi\" & \u53bb"}]})"},
    };
    for (const auto& c : cases) {
        // A fixed salt: the sign is over the raw q, not its encoded form.
        const std::string salt = "54321";
        auto res = cli_->Post("/api/trans/vip/translate", TranslateBody(c.q, c.from, c.to, salt, SignOf(c.q, salt)),
                              "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(WithoutFallback(res->body), c.answer);
    }
}

TEST_F(LocalServicesHttp, TranslationUnderstandsUnencodedGbk) {
    // The GBK bytes of 你好 as they stand, signed over the UTF-8 form of the same text.
    const std::string salt = "50001";
    auto res = cli_->Post(
        "/api/trans/vip/translate",
        "q=\xC4\xE3\xBA\xC3&from=zh&to=en&appid=" + kAppId + "&salt=" + salt + "&sign=" + SignOf("你好", salt),
        "application/x-www-form-urlencoded");
    // The sign is checked against the UTF-8 text, so the GBK bytes must be converted before the
    // check; the src echoed in UTF-8 escapes shows the conversion.
    ASSERT_TRUE(res);
    EXPECT_EQ(WithoutFallback(res->body),
              R"({"from":"zh","to":"en","trans_result":[{"src":"\u4f60\u597d","dst":"Hello"}]})");
}

TEST_F(LocalServicesHttp, TranslationRefusesBadSignsAndAppIds) {
    const std::string q = "hello", salt = "60000";
    const struct {
        // A sign over other text, or with another salt, is 54001; an unknown app id is 52003 even
        // with a valid sign; a missing q, a missing from, or an empty body is 54000.
        std::string body, answer;
    } cases[] = {
        {TranslateBody(q, "en", "zh", salt, SignOf("hellp", salt)),
         R"({"error_code":"54001","error_msg":"Invalid Sign"})"},
        {TranslateBody(q, "en", "zh", "60001", SignOf(q, salt)),
         R"({"error_code":"54001","error_msg":"Invalid Sign"})"},
        {"q=hello&from=en&to=zh&appid=1&salt=" + salt + "&sign=" + SignOf(q, salt),
         R"({"error_code":"52003","error_msg":"UNAUTHORIZED USER"})"},
        {"from=en&to=zh&appid=" + kAppId + "&salt=1&sign=x",
         R"({"error_code":"54000","error_msg":"PARAM_FROM_TO_OR_Q_EMPTY"})"},
        {"q=hello&to=zh&appid=" + kAppId + "&salt=1&sign=x",
         R"({"error_code":"54000","error_msg":"PARAM_FROM_TO_OR_Q_EMPTY"})"},
        {"", R"({"error_code":"54000","error_msg":"PARAM_FROM_TO_OR_Q_EMPTY"})"},
    };
    for (const auto& c : cases) {
        auto res = cli_->Post("/api/trans/vip/translate", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        // Compared whole: an error answer carries exactly these two keys.
        EXPECT_EQ(res->body, c.answer) << c.body;
    }
}

TEST_F(LocalServicesHttp, ConcurrentClientsEachGetTheirOwnPicture) {
    // 6 threads x 8 rounds: 48 uploads, each under an id of its own.
    constexpr int kThreads = 6, kRounds = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has a client of its own; httplib clients are not shared between threads
            // here.
            httplib::Client cli("127.0.0.1", server_->port());
            cli.set_read_timeout(30, 0);
            for (int r = 0; r < kRounds; ++r) {
                // An id of its own each time, as every recognition draws one.
                const std::string id = std::to_string(1000 + t * 100 + r);
                const std::string data = "picture " + std::to_string(t) + " round " + std::to_string(r);
                auto up = Upload(cli, UploadBody(id, data));
                auto back = cli.Get("/photo/" + id + ".png");
                // Any failure, upload, read back, wrong bytes or missing token, adds one to the
                // single counter.
                if (!up || up->status != 200 || !back || back->body != data || FetchToken(cli).empty()) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // 48 files, one per upload.
    EXPECT_EQ(StoreFiles().size(), static_cast<size_t>(kThreads * kRounds));
}

// Requests made to cost the services memory or to break them, each on a connection of its own: every one
// gets a bounded answer, and the services answer the next client as before.
TEST_F(LocalServicesHttp, OversizedRequestsGetBoundedAnswersAndTheServicesLiveOn) {
    // A 1 MiB picture whose bytes follow i x 131 mod 251, so any misplaced range shows up in a
    // comparison.
    std::string picture(1u << 20, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 % 251);
    ASSERT_EQ(Upload(*cli_, UploadBody("31", picture))->status, 200);
    // A Range field of n copies of "0-0".
    const auto ranges = [](int n) {
        std::string r = "Range: bytes=0-0";
        for (int i = 1; i < n; ++i) r += ",0-0";
        return r + "\r\n";
    };
    // n header fields, each with a value of `size` bytes.
    const auto headers = [](int n, size_t size) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
        return out;
    };
    std::string flood;
    while (flood.size() < 20u * 1000u * 1000u) flood += "a&";
    const std::string photo = "GET /photo/31.png HTTP/1.1\r\n" + HostLine();
    const std::string translate = "POST /api/trans/vip/translate HTTP/1.1\r\n" + HostLine() +
                                  "Content-Type: application/x-www-form-urlencoded\r\n";
    const struct {
        const char* why;
        std::string request;
        int status;
        // Several ranges get the whole picture with 200; a single one gets 206 and its 10 bytes.
        // With the Host line, 99 fields pass and 101 are refused; a 70 KB head is refused too.
        size_t bodySize;  // of the answer; 0: not looked at
    } cases[] = {
        {"1500 ranges: the whole picture", photo + ranges(1500) + "\r\n", 200, picture.size()},
        {"two ranges: the whole picture", photo + "Range: bytes=0-9, 20-29\r\n\r\n", 200, picture.size()},
        {"one range is served", photo + "Range: bytes=10-19\r\n\r\n", 206, 10},
        {"100,000 header fields", photo + headers(100000, 1) + "\r\n", 431, 0},
        {"101 header fields", photo + headers(100, 1) + "\r\n", 431, 0},
        {"99 header fields", photo + headers(98, 1) + "\r\n", 200, picture.size()},
        {"a 70 KB head", photo + headers(10, 7000) + "\r\n", 431, 0},
        {"20 MB of empty form fields",
         translate + "Content-Length: " + std::to_string(flood.size()) + "\r\n\r\n" + flood, 200, 0},
    };
    for (const auto& c : cases) {
        RawConnection conn(server_->port());
        ASSERT_TRUE(conn.connected()) << c.why;
        // The request is sent whole before any answer is read.
        EXPECT_TRUE(conn.Send(c.request)) << c.why;
        const RawResponse res = conn.Receive();
        EXPECT_EQ(res.status, c.status) << c.why << ": " << res.body.substr(0, 200);
        if (c.bodySize) {
            EXPECT_EQ(res.body.size(), c.bodySize) << c.why;
        }
        // Every 431 carries this exact body.
        if (c.status == 431) {
            EXPECT_EQ(res.body, R"({"code":431,"msg":"request header fields too large"})") << c.why;
        }
        // After each case a request on the fixture's own client must still get a token.
        EXPECT_FALSE(FetchToken(*cli_).empty()) << c.why << ": the services no longer answer";
    }
    // None of the cases changed the stored picture.
    EXPECT_EQ(cli_->Get("/photo/31.png")->body, picture);
}

// Requests sent one after another without waiting for the answers are all answered, in order.
TEST_F(LocalServicesHttp, PipelinedRequestsAreAllAnswered) {
    ASSERT_EQ(Upload(*cli_, UploadBody("8", "eight"))->status, 200);
    const std::string q = "hello", salt = "5";
    const std::string form = TranslateBody(q, "en", "zh", salt, SignOf(q, salt));
    // Four requests in one send: token, picture, a translation with its body, then token again;
    // the form's exact length tells where the last one starts.
    const std::string requests =
        TokenRequest() + "GET /photo/8.png HTTP/1.1\r\n" + HostLine() + "\r\n" +
        "POST /api/trans/vip/translate HTTP/1.1\r\n" + HostLine() +
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
        "\r\n\r\n" + form + TokenRequest();
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.Send(requests));
    // Answers are read in the order sent; each must match its own request.
    const RawResponse token = conn.Receive(), photo = conn.Receive(), translation = conn.Receive(),
                      second = conn.Receive();
    EXPECT_EQ(token.status, 200);
    EXPECT_EQ(token.body.rfind("{\"access_token\":\"", 0), 0u) << token.body;
    EXPECT_EQ(photo.status, 200);
    EXPECT_EQ(photo.body, "eight");
    EXPECT_EQ(translation.status, 200);
    EXPECT_NE(translation.body.find("\"trans_result\""), std::string::npos) << translation.body;
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body.rfind("{\"access_token\":\"", 0), 0u) << second.body;
}

// A page that reaches the port under a name of its own (DNS rebinding) sends that name: only requests
// for the services' own address are served.
TEST_F(LocalServicesHttp, OnlyRequestsForTheServicesOwnAddressAreServed) {
    const std::string port = std::to_string(server_->port());
    // The refusal names the services' address and port.
    const std::string refused =
        R"({"code":421,"msg":"this service answers requests for 127.0.0.1:)" + port + R"( only"})";
    // Served: the numeric loopback address, localhost in any case, and IPv6 loopback, each with
    // the port. Refused: other names, no port, a longer port, another loopback address, no Host,
    // or two Host fields.
    const struct {
        std::string hostLines;
        int status;
    } cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", 200},
        {"Host: localhost:" + port + "\r\n", 200},
        {"host: LocalHost:" + port + "\r\n", 200},
        {"Host: [::1]:" + port + "\r\n", 200},
        {"Host: evil.example\r\n", 421},
        {"Host: evil.example:" + port + "\r\n", 421},
        {"Host: 127.0.0.1\r\n", 421},
        {"Host: 127.0.0.1:1" + port + "\r\n", 421},
        {"Host: 127.0.0.2:" + port + "\r\n", 421},
        {"", 421},
        {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", 421},
    };
    for (const auto& c : cases) {
        // A new connection per case, so one refusal cannot affect the next.
        RawConnection conn(server_->port());
        ASSERT_TRUE(conn.Send("GET /oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
                              "&client_secret=" + kSecretKey + "& HTTP/1.1\r\n" + c.hostLines + "\r\n"));
        const RawResponse res = conn.Receive();
        EXPECT_EQ(res.status, c.status) << c.hostLines;
        if (c.status == 421) {
            EXPECT_EQ(res.body, refused) << c.hostLines;
        }
    }
}

// Another user of the machine can neither read the user's picture nor replace it (as root, the test
// makes its client another user; otherwise there is no other user to be).
TEST_F(LocalServicesHttp, AnotherUserCanNeitherReadNorReplaceAPicture) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs root, setpriv and python3";
    ASSERT_EQ(Upload(*cli_, UploadBody("44", "the user's own"))->status, 200);
    // Three requests, each on a connection of its own: read the picture, replace it, get a token.
    // Status from the first line, body after the blank line, joined by '|'.
    const std::string client =
        "import socket, sys\n"
        "port = int(sys.argv[1])\n"
        "out = []\n"
        "for method, path, body, kind in [('GET', '/photo/44.png', None, None),\n"
        "        ('POST', '/uploadheadimg.php', sys.argv[2], 'multipart/form-data; boundary=' + sys.argv[3]),\n"
        "        ('GET', '/oauth/2.0/token?grant_type=client_credentials', None, None)]:\n"
        "    s = socket.create_connection(('127.0.0.1', port), timeout=60)\n"
        "    head = '%s %s HTTP/1.1\\r\\nHost: 127.0.0.1:%d\\r\\n' % (method, path, port)\n"
        "    if body is not None:\n"
        "        head += 'Content-Type: %s\\r\\nContent-Length: %d\\r\\n' % (kind, len(body))\n"
        // The services close another user's connection as they accept it: sending may find it closed.
        "    try:\n"
        "        s.sendall((head + '\\r\\n' + (body or '')).encode())\n"
        "    except OSError:\n"
        "        pass\n"
        "    data = b''\n"
        "    try:\n"
        "        while True:\n"
        "            part = s.recv(65536)\n"
        "            if not part: break\n"
        "            data += part\n"
        "    except OSError:\n"
        "        pass\n"
        "    status = data.split(b' ')[1].decode() if data else '0'\n"
        "    out.append('%s %s' % (status, data.split(b'\\r\\n\\r\\n', 1)[-1].decode()))\n"
        "    s.close()\n"
        "print('|'.join(out))\n";
    // setpriv runs python3 under another user and group id with no extra groups; the port, a
    // replacing upload body and the boundary go in as arguments.
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"" + client +
                                "\" " + std::to_string(server_->port()) + " '" + UploadBody("44", "replaced") + "' '" +
                                kBoundary + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose returns 0 only if python3 ran the script through and exited cleanly.
    EXPECT_EQ(pclose(pipe), 0) << out;
    const std::string refused = R"(403 {"code":403,"msg":"this service serves only the user who runs it"})";
    // All three requests, read, upload and token, got the same 403 on one line.
    EXPECT_EQ(out, refused + "|" + refused + "|" + refused + "\n");
    // The other user's upload replaced nothing.
    EXPECT_EQ(cli_->Get("/photo/44.png")->body, "the user's own");
}

// A bare LF ends a line as CR LF does: no field hides behind one from the Range, Host, size and framing
// checks, and what is checked is what is served. Each request on a connection of its own; the services
// answer the next client as before.
TEST_F(LocalServicesHttp, BareLineFeedsHideNoFieldFromTheChecks) {
    std::string picture(1u << 20, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 % 251);
    // The same 1 MiB pattern as before, stored under id 32.
    ASSERT_EQ(Upload(*cli_, UploadBody("32", picture))->status, 200);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port());
    // 101 fields, each ended by a bare LF; with the Host line the head carries 102.
    const std::string fields100 = [] {
        std::string f;
        for (int i = 0; i < 101; ++i) f += "X-" + std::to_string(i) + ": v\n";
        return f;
    }();
    const struct {
        const char* why;
        std::string request;
        int status;
        size_t bodySize;  // 0: not looked at
    } cases[] = {
        {"1000 ranges after a bare LF: the whole picture",
         "GET /photo/32.png HTTP/1.1\r\n" + host + "\r\nX: a\nRange: bytes=0-" +
             [] {
                 // 1000 ranges in all: "0-" then 999 more. If a bare LF did not end the X line,
                 // this Range would hide inside X's value.
                 std::string r;
                 for (int i = 0; i < 999; ++i) r += ",0-";
                 return r;
             }() +
             "\r\n\r\n",
         200, picture.size()},
        {"bare LF throughout, one range", "GET /photo/32.png HTTP/1.1\n" + host + "\nRange: bytes=10-19\n\n", 206, 10},
        {"two Range fields: the whole picture",
         "GET /photo/32.png HTTP/1.1\n" + host + "\nRange: bytes=0-0\nRange: bytes=1-1\n\n", 200, picture.size()},
        {"a second Host after a bare LF",
         "GET /photo/32.png HTTP/1.1\r\n" + host + "\r\nX: a\nHost: evil.example\r\n\r\n", 421, 0},
        {"a Host only after a bare LF", "GET /photo/32.png HTTP/1.1\r\nX: a\n" + host + "\r\n\r\n", 200,
         picture.size()},
        {"101 fields ending in bare LFs", "GET /photo/32.png HTTP/1.1\n" + host + "\n" + fields100 + "\n", 431, 0},
        {"a CR alone inside a line", "GET /photo/32.png HTTP/1.1\r\n" + host + "\r\nX: a\rRange: bytes=0-,0-\r\n\r\n",
         400, 0},
        {"a folded field", "GET /photo/32.png HTTP/1.1\r\n" + host + "\r\nX: a\r\n Range: bytes=0-,0-\r\n\r\n", 400, 0},
        {"a length and a transfer coding",
         "POST /nowhere HTTP/1.1\n" + host + "\nContent-Length: 3\nTransfer-Encoding: chunked\n\nabc", 400, 0},
        {"two lengths", "POST /nowhere HTTP/1.1\n" + host + "\nContent-Length: 3\nContent-Length: 30\n\nabc", 400, 0},
    };
    // Each request on its own connection; after it, a token fetch must still be answered.
    for (const auto& c : cases) {
        RawConnection conn(server_->port());
        ASSERT_TRUE(conn.Send(c.request)) << c.why;
        const RawResponse res = conn.Receive();
        EXPECT_EQ(res.status, c.status) << c.why << ": " << res.body.substr(0, 200);
        if (c.bodySize) {
            EXPECT_EQ(res.body.size(), c.bodySize) << c.why;
        }
        if (c.status == 400) {
            // Every 400 body starts with this prefix; the reason that follows is not compared.
            EXPECT_EQ(res.body.rfind(R"({"code":400,"msg":"malformed request head: )", 0), 0u) << res.body;
        }
        EXPECT_FALSE(FetchToken(*cli_).empty()) << c.why << ": the services no longer answer";
    }
}

// A web page may send a form to any address (browsers do it without asking): a request with a foreign
// Origin, or that a browser says crosses from another site, is refused on every endpoint, and nothing is
// stored or read. The services' own origin and clients that are no browser are served.
TEST_F(LocalServicesHttp, RequestsFromWebPagesAreRefusedOnEveryEndpoint) {
    // The user's own picture, id 60, which every read below asks for.
    ASSERT_EQ(Upload(*cli_, UploadBody("60", "the user's picture"))->status, 200);
    const std::string token = FetchToken(*cli_);
    const std::string port = std::to_string(server_->port());
    const std::string upload = UploadBody("61", "a page's picture");
    const std::string q = "hello", salt = "7";
    const std::string translate = TranslateBody(q, "en", "zh", salt, SignOf(q, salt));
    const std::string ocr = "url=" + Address("60");
    // Builds a POST head with its Content-Length but no blank line, so each case adds its own
    // fields, the blank line and the body.
    const auto post = [&](const std::string& path, const std::string& type, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\n" + HostLine() + "Content-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    };
    const std::string uploadHead = post("/uploadheadimg.php", "multipart/form-data; boundary=" + kBoundary, upload);
    const std::string tokenHead = "GET /oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
                                  "&client_secret=" + kSecretKey + "& HTTP/1.1\r\n" + HostLine();
    const std::string photoHead = "GET /photo/60.png HTTP/1.1\r\n" + HostLine();
    const std::string translateHead = post("/api/trans/vip/translate", "application/x-www-form-urlencoded", translate);
    const std::string ocrHead =
        post("/rest/2.0/ocr/v1/general_basic?access_token=" + token, "application/x-www-form-urlencoded", ocr);
    const struct {
        const char* why;
        std::string request;
        int status;
    } cases[] = {
        {"an upload from a foreign page", uploadHead + "Origin: https://evil.example\r\n\r\n" + upload, 403},
        {"an upload from the services' own origin",
         uploadHead + "Origin: http://127.0.0.1:" + port + "\r\n\r\n" + upload, 200},
        {"a token for a page across sites", tokenHead + "Sec-Fetch-Site: cross-site\r\n\r\n", 403},
        {"a picture for a page of the same site", photoHead + "Sec-Fetch-Site: same-site\r\n\r\n", 403},
        {"a picture for a page of no origin", photoHead + "Origin: null\r\n\r\n", 403},
        {"a picture asked for by hand in a browser", photoHead + "Sec-Fetch-Site: none\r\n\r\n", 200},
        {"a picture for the services' own page",
         photoHead + "Origin: http://localhost:" + port + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", 200},
        {"another port of loopback", photoHead + "Origin: http://127.0.0.1:1" + port + "\r\n\r\n", 403},
        {"https on the services' address", photoHead + "Origin: https://127.0.0.1:" + port + "\r\n\r\n", 403},
        {"a translation from a foreign page", translateHead + "Origin: https://evil.example\r\n\r\n" + translate, 403},
        {"a recognition from a foreign page", ocrHead + "Origin: http://evil.example:" + port + "\r\n\r\n" + ocr, 403},
    };
    for (const auto& c : cases) {
        RawConnection conn(server_->port());
        ASSERT_TRUE(conn.Send(c.request)) << c.why;
        const RawResponse res = conn.Receive();
        EXPECT_EQ(res.status, c.status) << c.why << ": " << res.body.substr(0, 200);
        if (c.status == 403) {
            EXPECT_EQ(res.body, R"({"code":403,"msg":"this service answers no requests from web pages"})") << c.why;
        }
        // The foreign upload stored nothing; the own one stored its picture under a new id.
        if (std::string(c.why) == "an upload from a foreign page") {
            EXPECT_EQ(StoreFiles(), std::vector<std::string>{"60.png"});
        }
    }
    // At the end only the user's picture and the one uploaded from the own origin are stored.
    EXPECT_EQ(StoreFiles(), (std::vector<std::string>{"60.png", "61.png"}));
    EXPECT_EQ(cli_->Get("/photo/60.png")->body, "the user's picture");
}

// Upload ids are drawn at random by every recognition: a picture stored under an id is not replaced by
// another upload under that id for minutes (the recognition it was uploaded for reads it then); the
// upload is told so, and the client draws another id.
TEST_F(LocalServicesHttp, APictureIsNotReplacedSoonAfterItsUpload) {
    ASSERT_EQ(Upload(*cli_, UploadBody("55", "first"))->status, 200);
    const httplib::Result again = Upload(*cli_, UploadBody("55", "second"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);
    // The 409 body tells the client why and what to do.
    EXPECT_EQ(
        again->body,
        R"({"code":409,"msg":"a picture was stored under this id within the last 10 minutes; upload it under another id"})");
    EXPECT_EQ(cli_->Get("/photo/55.png")->body, "first");
    EXPECT_EQ(StoreFiles(), std::vector<std::string>{"55.png"});
}

// A client that ends its sending after its OCR request (a half-close, as some clients do) still waits for
// the answer: its picture is read.
TEST_F(LocalServicesHttp, AClientThatHalfClosesGetsItsAnswer) {
    // The token is fetched before the upload and the recognition request below.
    const std::string token = FetchToken(*cli_);
    ASSERT_EQ(Upload(*cli_, UploadBody("62", "not a picture"))->status, 200);
    const std::string body = "url=" + Address("62");
    RawConnection conn(server_->port());
    ASSERT_TRUE(conn.Send("POST /rest/2.0/ocr/v1/general_basic?access_token=" + token + " HTTP/1.1\r\n" + HostLine() +
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
    // EndSending shuts the sending side only: the services read end of input but must still
    // answer.
    conn.EndSending();
    const RawResponse res = conn.Receive();
    EXPECT_EQ(res.status, 200);
    // 216201 shows the picture was read and its decoding tried.
    EXPECT_NE(res.body.find("\"error_code\": 216201"), std::string::npos) << res.body;
}

// Runs a Python client as another user (nobody), where the test runs as root; its standard output. Skips
// (returns nullopt) where there is no other user to be.
std::optional<std::string> AsAnotherUser(const std::string& script, const std::vector<std::string>& args) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    // The script and each argument are wrapped in single quotes for the shell.
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '" + script + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen returns text, not nullopt, so the caller fails on parsing instead of
    // skipping.
    if (!pipe) return std::string("popen failed");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = pclose(pipe);
    // A non-zero exit status is appended after the output, where sscanf does not reach it.
    if (status != 0) out += "(exit status " + std::to_string(status) + ")";
    return out;
}

// 700 connections of another user that each send a byte and wait (what once held the owner's requests back
// past 1.5 s, and some past 20 s): each is closed as it is accepted, with the refusal and before anything of
// it is read, and the owner's requests beside them are answered as usual.
TEST_F(LocalServicesHttp, AnotherUsersSlowSocketsAreClosedAtOnce) {
    // Opens n connections, sending one byte on each; then reads each until end or error, counting
    // 403 answers and closes, and prints both counts and the seconds the reads took.
    const std::string client =
        "import socket, sys, time\n"
        "port, n = int(sys.argv[1]), int(sys.argv[2])\n"
        "socks = []\n"
        "for i in range(n):\n"
        "    s = socket.create_connection((\"127.0.0.1\", port), timeout=30)\n"
        "    try:\n"
        "        s.sendall(b\"G\")\n"
        "    except OSError:\n"
        "        pass\n"
        "    socks.append(s)\n"
        "refused = closed = 0\n"
        "start = time.monotonic()\n"
        "for s in socks:\n"
        "    data = b\"\"\n"
        "    try:\n"
        "        while True:\n"
        "            part = s.recv(4096)\n"
        "            if not part:\n"
        "                closed += 1\n"
        "                break\n"
        "            data += part\n"
        "    except OSError:\n"
        "        closed += 1\n"
        "    if data.startswith(b\"HTTP/1.1 403 \"):\n"
        "        refused += 1\n"
        "    s.close()\n"
        "print(refused, closed, round(time.monotonic() - start, 2))\n";
    std::atomic<bool> done{false};
    std::vector<double> latencies;
    // The owner's thread fetches tokens, a new connection each time, up to 200 or until the other
    // user's client is done; an unanswered fetch records -1.
    std::thread owner([&] {
        httplib::Client cli("127.0.0.1", server_->port());
        cli.set_connection_timeout(10, 0);
        cli.set_read_timeout(10, 0);
        // `latencies` is written only by this thread and read by the main thread after join.
        while (!done.load() && latencies.size() < 200) {
            const auto start = std::chrono::steady_clock::now();
            const bool answered = !FetchToken(cli).empty();
            latencies.push_back(
                answered ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
                         : -1);
            cli.stop();
        }
    });
    const std::optional<std::string> out = AsAnotherUser(client, {std::to_string(server_->port()), "700"});
    done.store(true);
    owner.join();
    // Skips only after join, so the owner's thread never outlives the test.
    if (!out) GTEST_SKIP() << "needs root, setpriv and python3 to be another user";
    int refused = 0, closed = 0;
    double seconds = 0;
    // All three values must be parsed, or the output is reported as it stands.
    ASSERT_EQ(std::sscanf(out->c_str(), "%d %d %lf", &refused, &closed, &seconds), 3) << *out;
    EXPECT_EQ(refused, 700) << *out;
    EXPECT_EQ(closed, 700) << *out;
    ASSERT_FALSE(latencies.empty());
    std::sort(latencies.begin(), latencies.end());
    // Sorted ascending, any -1 comes first, so the front shows whether every request was answered.
    EXPECT_GE(latencies.front(), 0) << "an owner's request beside them was not answered within 10 s";
    // The median is the entry at index size / 2 of the sorted latencies.
    std::printf(
        "700 connections of another user: all refused and closed (read back in %.2f s); %zu requests of the "
        "owner beside them: median %.1f ms, worst %.1f ms\n",
        seconds, latencies.size(), latencies[latencies.size() / 2], latencies.back());
}

// The log: one line per request whatever its path holds, and no secret of a query in it.
TEST(LocalServicesLog, LinesAreEscapedAndCarryNoSecrets) {
    const fs::path err = fs::temp_directory_path() / ("qinglan-localsvc-log-" + std::to_string(getpid()));
    {
        // A server without a store argument, its log going to `err`, read back once it has
        // stopped.
        qltest::LocalServices server({"--dictionary", (fs::temp_directory_path() / "qinglan-no-dictionary").string()},
                                     {}, err.string());
        ASSERT_TRUE(server.running());
        const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
        // A query separator encoded so the secret lands in the path, an encoded newline and escape
        // byte building a forged line, and a token and sign after '&' and ';' instead of '?'.
        for (const char* target :
             {"/oauth/2.0/token%3Fgrant_type=client_credentials&client_secret=PLAINSECRET&",
              "/x%0a2030-01-01T00:00:00Z%201.2.3.4:5%20GET%20/forged%20200%200%1b[2J",
              "/rest/2.0/ocr/v1/general_basic&access_token=TOKENSECRET", "/api/trans/vip/translate;sign=SIGNSECRET"}) {
            RawConnection conn(server.port());
            ASSERT_TRUE(conn.Send(std::string("GET ") + target + " HTTP/1.1\r\n" + host));
            // None of these paths exists, so each is a 404 that still gets a log line.
            EXPECT_EQ(conn.Receive().status, 404) << target;
        }
        // Stopped inside the scope, so the log is complete before it is read.
        EXPECT_EQ(server.Stop(), 0);
    }
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(err);
    const std::string log = text.str();
    // Neither a secret, nor a raw escape byte, nor a raw newline before the forged text may
    // appear.
    for (const char* secret : {"PLAINSECRET", "TOKENSECRET", "SIGNSECRET", "\x1b", "\nx\n", "\n2030-"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
    // The forged text stays on one line: newline and escape byte as \n and \x1b, %20 decoded to
    // spaces, then the real status 404.
    EXPECT_NE(log.find("/x\\n2030-01-01T00:00:00Z 1.2.3.4:5 GET /forged 200 0\\x1b[2J 404"), std::string::npos) << log;
    // The secret's value is replaced by the log's marker, keeping the '&' after it.
    EXPECT_NE(log.find("client_secret=\xE2\x80\xA6&"), std::string::npos) << log;
}

}  // namespace
}  // namespace ql::localsvc::testing
