// The requests as a loopback server receives them, byte for byte.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "test_support.h"
#include "tests/support/recorder.h"

using namespace ql;
using qltest::AnswerAlways;
using qltest::RawRecorder;
using qltest::RecordingServer;

namespace {

// Writes `content` in binary to the temp directory and returns the path. The name is
// "qinglan-req-", then the process id, then `name`, with no separator; for example "upload.png"
// becomes "qinglan-req-<pid>upload.png". The same name in the same process overwrites the file,
// and callers remove it themselves.
std::string TempFile(const std::string& name, const std::string& content) {
    const auto path = std::filesystem::temp_directory_path() / ("qinglan-req-" + std::to_string(::getpid()) + name);
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// Counts only an exact whole-line match, so a header with other spacing or trailing text does not
// count as present.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// The part head expected for upload id 23456: its filename field carries the id, not the file's
// name, so every test here expects the same head whatever the file is called. The boundary here
// has two more leading dashes than the one in the Content-Type header, as multipart framing
// requires.
const char kHead23456[] =
    "------WebKitFormBoundary4C4GSVIylEQB11fE\r\n"
    "Content-Disposition: form-data; name=\"myfile\"; filename=\"23456\"\r\n"
    "Content-Type: image/png\r\n"
    "\r\n";
// A CRLF, then the boundary with the closing "--". An upload that carries no file bytes is this
// head followed directly by this text.
const char kClosing[] = "\r\n------WebKitFormBoundary4C4GSVIylEQB11fE--";

// An empty fixture that only groups these tests under one name.
class Requests : public ::testing::Test {};

}  // namespace

TEST_F(Requests, UploadSendsHeadFileBytesAndClosingText) {
    RecordingServer server(AnswerAlways("ok"));
    const ServiceConfig config = qltest::ServicesAt(server.Base());
    // The explicit length keeps the embedded NUL bytes; built from the literal alone, the string
    // would stop at the first "\0".
    const std::string file("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-6-6-", 20);
    const std::string path = TempFile("upload.png", file);

    UploadPicture(config, Picture::FromFile(path), 23456);

    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Last().requestLine, "POST /uploadheadimg.php HTTP/1.1");
    EXPECT_TRUE(HasLine(server.Last().headers,
                        "Content-Type: multipart/form-data; boundary=----WebKitFormBoundary4C4GSVIylEQB11fE"));
    // The multipart type must replace the form type, not be sent beside it.
    EXPECT_FALSE(HasLine(server.Last().headers, "Content-Type: application/x-www-form-urlencoded"));
    // The body must match byte for byte: head, the raw file bytes unchanged (NULs, CR and LF
    // included), then the closing text.
    EXPECT_EQ(server.Last().body, std::string(kHead23456) + file + kClosing);
    // The address comes from the base and the id alone: base + "/photo/" + "23456" + ".png".
    EXPECT_EQ(HostedImageAddress(config, 23456), Text(server.Base() + "/photo/23456.png"));
    std::filesystem::remove(path);
}

TEST_F(Requests, UnreadableFileGivesHeadThenClosingText) {
    RecordingServer server(AnswerAlways("ok"));
    const ServiceConfig config = qltest::ServicesAt(server.Base());
    const std::string missing = (std::filesystem::temp_directory_path() / "qinglan-no-such-file.png").string();
    // A missing path and a directory still produce an upload each, which is why two requests are
    // expected. Both carry a body with no file bytes.
    for (const std::string& path : {missing, std::filesystem::temp_directory_path().string()}) {
        UploadPicture(config, Picture::FromFile(path), 23456);
    }
    ASSERT_EQ(server.Requests().size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(server.Requests()[i].body, std::string(kHead23456) + kClosing) << i;
}

// Only regular files within the image host's limit are read: a device, a FIFO without a writer and a
// socket give no bytes at once (no wait, no endless read), as does a picture too large to be accepted.
TEST_F(Requests, OnlyRegularFilesWithinTheLimitAreRead) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qinglan-kinds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo.png").string();
    // A FIFO that no process writes to. Reading it plainly could wait forever, so reaching the
    // checks below at all shows it is not read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (dir / "socket.png").string();
    // A Unix socket bound and listening, so the path exists as a socket node. It is closed near
    // the end, before the folder is removed.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts the path to fit sun_path and always ends it with a NUL.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 1), 0);
    // Sparse files: their size is what counts, not what they occupy.
    const std::string atLimit = (dir / "at-limit.png").string(), overLimit = (dir / "over-limit.png").string();
    std::ofstream(atLimit).close();
    // resize_file extends the empty file with holes, so the limit's size costs almost no disk.
    // Exactly kMaxPictureBytes must be Readable, and one byte more must be TooLarge.
    std::filesystem::resize_file(atLimit, kMaxPictureBytes);
    std::ofstream(overLimit).close();
    std::filesystem::resize_file(overLimit, kMaxPictureBytes + 1);
    const std::string small = TempFile("small.png", "PNG-bytes");

    struct Case {
        const char* what;
        std::string path;
        PictureFileCheck::Kind kind;
        size_t bytes;
    } cases[] = {
        {"regular file", small, PictureFileCheck::Readable, 9},
        {"exactly at the limit", atLimit, PictureFileCheck::Readable, size_t(kMaxPictureBytes)},
        {"over the limit", overLimit, PictureFileCheck::TooLarge, 0},
        {"device", "/dev/zero", PictureFileCheck::Special, 0},
        {"FIFO", fifo, PictureFileCheck::Special, 0},
        {"socket", socketPath, PictureFileCheck::Special, 0},
        {"folder", dir.string(), PictureFileCheck::Folder, 0},
        {"missing", (dir / "none.png").string(), PictureFileCheck::Missing, 0},
        {"empty path", "", PictureFileCheck::Missing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The kind and the bytes read must agree: only Readable files give bytes, and every other
        // kind gives none.
        EXPECT_EQ(CheckPictureFile(c.path).kind, c.kind);
        EXPECT_EQ(ReadImageFile(c.path).size(), c.bytes);
    }
    // TooLarge still reports the real size, here one byte over the limit.
    EXPECT_EQ(CheckPictureFile(overLimit).size, kMaxPictureBytes + 1);

    // The upload of a refused file carries no bytes, nor does a picture in hand larger than the limit.
    RawRecorder server("ok");
    const ServiceConfig config = qltest::ServicesAt(server.base());
    // Four uploads follow: /dev/zero, the FIFO, bytes in hand one over the limit, and a small
    // picture in hand. Only the last carries its bytes.
    UploadPicture(config, Picture::FromFile("/dev/zero"), 23456);
    UploadPicture(config, Picture::FromFile(fifo), 23456);
    UploadPicture(config, Picture::FromBytes(Bytes(std::string(size_t(kMaxPictureBytes) + 1, 'x'))), 23456);
    UploadPicture(config, Picture::FromBytes(Bytes(std::string("in hand"))), 23456);
    ASSERT_EQ(server.requests().size(), 4u);
    // The first three bodies are the head directly followed by the closing text.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(server.body(i), std::string(kHead23456) + kClosing) << i;
    EXPECT_EQ(server.body(3), std::string(kHead23456) + "in hand" + kClosing);
    ::close(sock);
    std::filesystem::remove_all(dir);
    std::filesystem::remove(small);
}

// The path is the file system's bytes: a name without a GBK form or not even UTF-8 is read whole.
TEST_F(Requests, UploadReadsFilesWhateverTheirNames) {
    RawRecorder server("ok");
    const ServiceConfig config = qltest::ServicesAt(server.base());
    const std::string names[] = {
        "caf\u00e9.png",        "Stra\u00dfe.png",   "\ud55c\uad6d\uc5b4.png",
        "emoji-\U0001F600.png", "no\u00a0break.png", "raw-\xff\xfe.png",
    };
    for (const std::string& name : names) {
        // Each file's content includes its own name, so an upload that read the wrong file shows
        // up in the body.
        const std::string path = TempFile(name, "bytes of " + name);
        UploadPicture(config, Picture::FromFile(path), 23456);
        // The latest request is at index size() - 1, because the one server records every name's
        // upload in turn.
        EXPECT_EQ(server.body(server.requests().size() - 1), std::string(kHead23456) + "bytes of " + name + kClosing)
            << name;
        std::filesystem::remove(path);
    }
}

TEST_F(Requests, HostedAddressIsFormedWhenTheHostIsDown) {
    const ServiceConfig config = qltest::ServicesAt("http://127.0.0.1:" + std::to_string(qltest::RefusedPort()));
    // The upload to a refused port fails, yet the hosted address below is still formed from the
    // id.
    EXPECT_FALSE(UploadPicture(config, Picture::FromFile("/nonexistent.png"), 77).ok());
    // "/photo/77.png" is 13 characters, so TakeRight(…, 13) checks only the part after the base.
    EXPECT_EQ(TakeRight(HostedImageAddress(config, 77), 13), Text("/photo/77.png"));
}

TEST_F(Requests, OcrRequestPostsTheAddressAndConvertsTheAnswer) {
    RecordingServer server(AnswerAlways("{\"words_result\": [{\"words\": \"你好\"}]}"));
    const Text answer =
        RequestOcr(qltest::ServicesAt(server.Base()), "24.tok-en", "http://127.0.0.1:17650/photo/5.png").answer;

    // The token goes into the query as given, dot and dash unescaped.
    EXPECT_EQ(server.Last().requestLine, "POST /rest/2.0/ocr/v1/general_basic?access_token=24.tok-en HTTP/1.1");
    const auto lines = server.Last().headers;
    for (const char* line :
         {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
          "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded", "Cache-Control: no-cache", "Content-Length: 67"})
        EXPECT_TRUE(HasLine(lines, line)) << line;
    // The blocks and the lines' boxes are asked for with every recognition.
    EXPECT_EQ(server.Last().body, "url=http://127.0.0.1:17650/photo/5.png&paragraph=true&location=true");
    // The answer must come back equal to the UTF-8 literal, so the Chinese text must arrive
    // intact.
    EXPECT_EQ(answer, "{\"words_result\": [{\"words\": \"你好\"}]}"_t);
}

TEST_F(Requests, OcrRequestWithEmptyToken) {
    RecordingServer server(AnswerAlways("{}"));
    RequestOcr(qltest::ServicesAt(server.Base()), "", "x");
    // An empty token still sends the parameter name with an empty value.
    EXPECT_EQ(server.Last().requestLine, "POST /rest/2.0/ocr/v1/general_basic?access_token= HTTP/1.1");
    EXPECT_EQ(server.Last().body, "url=x&paragraph=true&location=true");
}

TEST_F(Requests, TokenUrlEndsWithALoneAmpersand) {
    RecordingServer server(AnswerAlways("{\"access_token\":\"24.abc\",\"expires_in\":2592000}"));
    // A token is read only when the answer has "access_token" first, followed by a comma; here
    // "24.abc" is taken.
    EXPECT_EQ(FetchAccessToken(qltest::ServicesAt(server.Base())).value_or(Text()), Text("24.abc"));
    EXPECT_EQ(server.Last().requestLine,
              "GET /oauth/2.0/token?grant_type=client_credentials&client_id=Qd7nWk2LrPz9XbTc4HsVf6Jm"
              "&client_secret=h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E& HTTP/1.1");
    EXPECT_EQ(server.Last().body, "");
}

TEST_F(Requests, TokenNeedsBothMarkers) {
    struct Case {
        const char* answer;
        const char* token;
    } cases[] = {
        {"{\"access_token\":\"t1\",\"x\":1}", "t1"},
        {"{\"expires_in\":1,\"access_token\":\"t2\"}", ""},  // not the first key
        {"{\"access_token\":\"t3\"}", ""},                   // no "," after it
        {"{\"error\":\"invalid_client\"}", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        RecordingServer server(AnswerAlways(c.answer));
        const ServiceResult<Text> token = FetchAccessToken(qltest::ServicesAt(server.Base()));
        // value_or gives the empty text on failure. Only the first case yields a token; the others
        // fail because the key is not first, has no comma after it, is absent, or the answer is
        // empty.
        EXPECT_EQ(token.value_or(Text()), Text(c.token)) << c.answer;
        // No token is a failure, never an empty token: the service's answer without one.
        if (!token.ok()) EXPECT_EQ(token.failure().kind, ServiceFailure::UnusableAnswer) << c.answer;
    }
}

TEST_F(Requests, NoTokenWhenTheServiceIsDown) {
    const ServiceResult<Text> token =
        FetchAccessToken(qltest::ServicesAt("http://127.0.0.1:" + std::to_string(qltest::RefusedPort())));
    ASSERT_FALSE(token.ok());
    // No connection is RequestFailed with Unreachable, which tells it apart from UnusableAnswer.
    EXPECT_EQ(token.failure().kind, ServiceFailure::RequestFailed);
    EXPECT_EQ(token.failure().outcome.failure, RequestFailure::Unreachable);
}

TEST_F(Requests, TranslationBodyIsFormEncodedAndSigned) {
    RecordingServer server(AnswerAlways("{}"));
    const ServiceConfig config = qltest::ServicesAt(server.Base());
    // A fixed salt makes the body deterministic. q is the UTF-8 text percent-encoded, so "&=+%"
    // become %26%3D%2B%25 and cannot split the form.
    RequestTranslation(config, BuildTranslateBodyWithSalt(config, ZhToEn, "你好&=+%"_t, "60000"));
    EXPECT_EQ(server.Last().requestLine, "POST /api/trans/vip/translate HTTP/1.1");
    EXPECT_EQ(server.Last().body,
              "q=%E4%BD%A0%E5%A5%BD%26%3D%2B%25&from=zh&to=en&appid=30457182964015326&salt=60000"
              "&sign=02f4cb820355dea8e17ed71b60c770f2");
    // An ASCII word needs no escapes, and the order is q, from, to, appid, salt, sign.
    EXPECT_EQ(BuildTranslateBodyWithSalt(config, EnToZh, "apple", "60000"),
              Text("q=apple&from=en&to=zh&appid=30457182964015326&salt=60000&sign=469e87dcb789a62ea2ce1099e32d9ac9"));
}

TEST_F(Requests, SaltIsDrawnPerBodyWithinItsBounds) {
    const ServiceConfig config = ServiceConfigFromEnvironment();
    for (int i = 0; i < 20; ++i) {
        const Text body = BuildTranslateBody(config, ZhToEn, "a b");
        // The first 45 characters never change: q=a%20b (7), &from=zh (8), &to=en (6), &appid= (7)
        // and the 17 digits. The space is encoded as %20, not "+".
        ASSERT_EQ(TakeLeft(body, 45), Text("q=a%20b&from=zh&to=en&appid=30457182964015326"));
        const Text salt = TextBetween(body, "&salt=", "&sign=");
        const int n = std::atoi(salt.c_str());
        // The salt is drawn anew for each body, and both bounds are allowed.
        EXPECT_GE(n, 50000);
        EXPECT_LE(n, 100000);
        // sign is the body's last field, so appending "|" gives TextBetween an end marker. Each
        // sign must match the one computed from the text and that body's own salt.
        EXPECT_EQ(TextBetween(body + "|", "&sign=", "|"), TranslateSign(config, "a b", salt));
    }
}

TEST_F(Requests, UploadSaysWhetherTheHostTookThePicture) {
    struct Case {
        const char* status;
        bool taken;
        int httpStatus;
    } cases[] = {
        {"200 OK", true, 200},
        {"201 Created", true, 201},
        {"404 Not Found", false, 404},
        {"500 Internal Server Error", false, 500},
    };
    const std::string path = TempFile("taken.png", "png bytes");
    for (const Case& c : cases) {
        RawRecorder server("answer", c.status);
        // Each case uses a fresh server that answers with the given status.
        const ServiceReply reply = UploadImage(qltest::ServicesAt(server.base()), 5, ReadImageFile(path));
        EXPECT_EQ(reply.outcome.success(), c.taken) << c.status;
        EXPECT_EQ(reply.outcome.httpStatus, c.httpStatus) << c.status;
        // The answer is returned whatever the status, including 404 and 500.
        EXPECT_EQ(reply.answer, Text("answer")) << c.status;
    }
    const ServiceReply reply = UploadImage(
        qltest::ServicesAt("http://127.0.0.1:" + std::to_string(qltest::ClosedPort())), 5, ReadImageFile(path));
    EXPECT_FALSE(reply.outcome.success());
    EXPECT_EQ(reply.outcome.failure, RequestFailure::Unreachable);
    std::filesystem::remove(path);
}

// The window waits for the token before it appears: a service that drips its answer, or never ends it,
// is given up on once the phase limits have run out (here one second each, three in all).
TEST_F(Requests, TokenRequestEndsWithinItsLimits) {
    // One server keeps sending its answer's head slowly. The other starts the token's value and
    // never closes it, so neither may yield a token once the one-second limits run out.
    qltest::RecordingServer dripping([](const qltest::RecordedRequest&) {
        return qltest::Reply{"HTTP/1.1 200 OK\r\n", false, "X-Drip: 1\r\n", 300};
    });
    qltest::RecordingServer endless([](const qltest::RecordedRequest&) {
        return qltest::Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"access_token\":\"", false,
                             std::string(4096, 't'), 0};
    });
    for (qltest::RecordingServer* server : {&dripping, &endless}) {
        ServiceConfig c = qltest::ServicesAt(server->Base());
        // This one second applies to each phase of the request, not to the whole fetch.
        c.RequestTimeoutSeconds = 1;
        const ServiceResult<Text> token = FetchAccessToken(c);
        ASSERT_FALSE(token.ok());
        EXPECT_FALSE(token.failure().outcome.ok());
        // Exactly one request reaches each server: the fetch is not retried after it gives up.
        EXPECT_EQ(server->Requests().size(), 1u);
    }
}
