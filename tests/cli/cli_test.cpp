// qinglan --recognize / --translate / --help / --version as a user runs them: the real program, without
// a display, against the real local services on a free port (and against a stopped one).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/code_pictures.h"
#include "tests/support/local_services.h"
#include "tests/support/recorder.h"

// The process environment, copied by RunQinglan to build the child's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The result of one run: code is the exit status, or -1 when the child ended by a signal
// (including the kill at the time limit). out and err hold the whole captured output.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads the file whole and in binary; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A folder of its own for the test's files, removed at the end.
class Scratch {
public:
    // mkdtemp replaces the X's with characters of its own and creates the folder, so each Scratch
    // is distinct. Concurrent runs therefore never share their stdin, stdout or stderr files.
    Scratch() {
        char tmpl[] = "/tmp/qinglan-cli-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    // Removes the whole tree, including the fifos, sockets and pictures the tests leave in it.
    ~Scratch() { fs::remove_all(dir_); }
    // scratch_ / "" yields the folder's path with a trailing separator; the refusal test uses it
    // as its folder argument.
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

// Runs the installed-style program with no display at all and the services at `base`; bounded.
// `extraEnv` ("NAME=value") replaces what the environment and the bases above say.
Outcome RunQinglan(const std::vector<std::string>& args, const std::string& input, const std::string& base,
                   const Scratch& scratch, const std::vector<std::string>& extraEnv = {}) {
    // The child's standard streams go through files: the input is written in full before the child
    // starts, and the output is read after it ends, so no pipe can fill up and stall either side.
    const fs::path in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> env;
    // Copies the parent's environment, leaving out the display variables so the program has no
    // display, and every QINGLAN_ variable so only the values set below apply.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("QT_QPA_PLATFORM=", 0) == 0 || kv.rfind("QINGLAN_", 0) == 0)
            continue;
        env.push_back(kv);
    }
    // All three service bases point at the same server; the local services answer every path
    // there.
    for (const char* var : {"QINGLAN_OCR_BASE=", "QINGLAN_IMAGE_HOST_BASE=", "QINGLAN_TRANSLATE_BASE="})
        env.push_back(var + base);
    for (const std::string& kv : extraEnv) {
        const std::string name = kv.substr(0, kv.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(kv);
    }
    std::vector<std::string> argv = {QINGLAN_BIN_DIR "/qinglan"};
    argv.insert(argv.end(), args.begin(), args.end());

    // In the child, the three files become descriptors 0, 1 and 2 before execve. execve takes an
    // explicit path and environment, with no PATH search. If it fails, _exit(127) ends the child
    // without returning into the test framework's copy of the process.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fi = open(in.c_str(), O_RDONLY);
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    // Polls without blocking every 20 ms. Past 240 s the child is killed with SIGKILL and reaped,
    // so its status reports a signal and the code becomes -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // WIFEXITED is false for a child ended by a signal; WEXITSTATUS is read only when it is true.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
}

// A white picture with two black lines of 24 px text, saved as PNG.
void RenderPicture(const fs::path& file, const QString& first, const QString& second) {
    QImage image(420, 110, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(24);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 42, first);
    p.drawText(20, 86, second);
    p.end();
    // An ASSERT in a void helper returns only from the helper; the calling test goes on and then
    // fails on the missing file.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Counts newline characters: a message of one line ending in a newline counts 1, and text without
// a final newline counts one less.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class CommandLine : public ::testing::Test {
protected:
    // One set of local services serves every test of the suite; base() gives each test that
    // server's port.
    static void SetUpTestSuite() {
        services_ = new qltest::LocalServices;
        ASSERT_TRUE(services_->running());
    }
    static void TearDownTestSuite() {
        delete services_;
        services_ = nullptr;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(services_->port()); }

    static qltest::LocalServices* services_;
    // A new folder for each test, because the fixture is constructed once per test.
    Scratch scratch_;
};
qltest::LocalServices* CommandLine::services_ = nullptr;

TEST_F(CommandLine, RecognizePrintsTheTextOfARenderedPicture) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QString::fromUtf8("今天天气很好。我们去公园"), QStringLiteral("Hello World"));
    const Outcome o = RunQinglan({"--recognize", picture.string()}, "", base(), scratch_);
    // The expected text: the first line ends at "。", and the rest, four spaces in, carries "Hello
    // World" on without a break, since the two drawn lines are read as one paragraph.
    EXPECT_EQ(o.code, 0) << o.err;
    // The result box's text: "。" breaks the line and indents the next by four spaces.
    EXPECT_EQ(o.out, "今天天气很好。\n    我们去公园Hello World\n");
    EXPECT_EQ(o.err, "");
}

// The argument is the file's name in the file system's bytes: names without a GBK form, and bytes that
// are not UTF-8, are read and recognised like any other.
TEST_F(CommandLine, RecognizesPicturesWhateverTheirNames) {
    const fs::path rendered = scratch_ / "rendered.png";
    RenderPicture(rendered, QStringLiteral("Hello World"), QString());
    const std::string names[] = {
        "caf\u00e9.png",        "Stra\u00dfe.png",   "\ud55c\uad6d\uc5b4.png",
        "emoji-\U0001F600.png", "no\u00a0break.png", "raw-\xff\xfe.png",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path picture = scratch_ / name;
        // Each name is a copy of the same picture, so every run must print the same text whatever
        // bytes the name holds.
        fs::copy_file(rendered, picture, fs::copy_options::overwrite_existing);
        const Outcome o = RunQinglan({"--recognize", picture.string()}, "", base(), scratch_);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, "Hello World\n");
        EXPECT_EQ(o.err, "");
    }
}

// Only regular files are read, and none larger than the image host accepts: each is refused at once
// with one line naming it, before any service is asked (the services here are not even running).
TEST_F(CommandLine, RefusesWhatIsNotAPictureFile) {
    const fs::path fifo = scratch_ / "fifo.png";
    // Opening a fifo for reading blocks until a writer comes, so a program that opened it would
    // hang until the 240 s limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = scratch_ / "socket.png";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket file at that path, so it exists in the folder like any other
    // entry.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const fs::path huge = scratch_ / "huge.png";  // sparse: 21 MB by its size, nothing on the disk
    std::ofstream(huge).close();
    // 21 * 1024 * 1024 = 22020096, the byte count the expected message names.
    fs::resize_file(huge, 21u * 1024u * 1024u);
    struct Case {
        std::string path;
        std::string mentions;
    } cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo.string(), "not a regular file"},
        {socketPath.string(), "not a regular file"},
        {scratch_ / "", "a folder"},
        {huge.string(), "the picture is 22020096 bytes; the image host accepts at most"},
    };
    // Nothing is expected to answer at port 9 on the loopback address, so a run that reached for a
    // service would fail differently from the refusal checked here.
    const std::string nowhere = "http://127.0.0.1:9";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome o = RunQinglan({"--recognize", c.path}, "", nowhere, scratch_);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        // rfind with position 0 tests a prefix: the one line must begin with "qinglan: ", the path
        // and ": ".
        EXPECT_EQ(o.err.rfind("qinglan: " + c.path + ": ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    }
    ::close(sock);
}

TEST_F(CommandLine, TranslateBothWaysFromStandardInput) {
    struct Case {
        const char* direction;
        std::string input;
        std::string expected;
    };
    // The length is given explicitly so the zero bytes inside the literal are kept; a const char*
    // constructor would stop at the first one.
    const Case cases[] = {
        {"en-zh", "hello\n", "你好\n"},
        {"zh-en", "你好\n", "Hello\n"},
        // A zero byte separates items (find -print0): nothing after it is lost.
        {"en-zh", std::string("hello\0world\0", 13), "你好\n世界\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const Outcome o = RunQinglan({"--translate", c.direction}, c.input, base(), scratch_);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, c.expected);
    }
}

// Eight recognitions at once against one copy of the services, each of its own picture: each prints its
// own text (upload ids drawn in the same millisecond once named one picture for two of them).
TEST_F(CommandLine, ConcurrentRecognitionsEachReadTheirOwnPicture) {
    // Each run gets its own Scratch, so the eight children never share stream files. outcomes is
    // sized beforehand, so each thread writes its own element without reallocation.
    constexpr int kCount = 8;
    std::vector<std::unique_ptr<Scratch>> scratches;
    std::vector<Outcome> outcomes(kCount);
    for (int i = 0; i < kCount; ++i) {
        scratches.push_back(std::make_unique<Scratch>());
        RenderPicture(*scratches[i] / "p.png", QStringLiteral("Picture %1").arg(i + 1), QString());
    }
    std::vector<std::thread> runs;
    for (int i = 0; i < kCount; ++i)
        runs.emplace_back([&, i] {
            outcomes[i] = RunQinglan({"--recognize", (*scratches[i] / "p.png").string()}, "", base(), *scratches[i]);
        });
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(outcomes[i].code, 0) << outcomes[i].err;
        // Run i must print "Picture i" from its own file; two runs reading the same picture would
        // print the same number twice.
        EXPECT_EQ(outcomes[i].out, "Picture " + std::to_string(i + 1) + "\n");
    }
}

// Recognised and translated in one step: the text, an empty line, its translation, in the direction the
// text suggests or the one given.
TEST_F(CommandLine, RecognizeAndTranslateInOneStep) {
    const fs::path english = scratch_ / "english.png", chinese = scratch_ / "chinese.png";
    RenderPicture(english, QStringLiteral("Hello"), QString());
    RenderPicture(chinese, QString::fromUtf8("你好"), QString());
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Without a direction the program chooses one from the text (English to Chinese, Chinese to
    // English); the third case names it outright.
    const Case cases[] = {
        {{"--recognize", english.string(), "--translate"}, "Hello\n\n你好\n"},
        {{"--recognize", chinese.string(), "--translate"}, "你好\n\nHello\n"},
        {{"--recognize", english.string(), "--translate", "en-zh"}, "Hello\n\n你好\n"},
    };
    for (const Case& c : cases) {
        // The trace names the picture and, when given, the direction.
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
        const Outcome o = RunQinglan(c.args, "", base(), scratch_);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out, c.expected);
    }
}

TEST_F(CommandLine, FailuresPrintOneLineAndExitNonZero) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QStringLiteral("Hello World"), QString());
    const fs::path blank = scratch_ / "blank.png";
    RenderPicture(blank, QString(), QString());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int code;
        std::string mentions;
    };
    // Failures of input or services exit with 1, and wrong usage exits with 2. Only code-1 cases
    // are held to a single line of standard error below, since the usage text may span several.
    const Case cases[] = {
        {"missing picture", {"--recognize", (scratch_ / "none.png").string()}, "", 1, "none.png"},
        {"nothing in the picture", {"--recognize", blank.string()}, "", 1, "no text was recognised"},
        {"empty input", {"--translate", "en-zh"}, "\n", 1, "nothing to translate"},
        {"unknown direction", {"--translate", "en-fr"}, "hello", 2, "en-fr"},
        {"unknown direction after a picture",
         {"--recognize", picture.string(), "--translate", "en-fr"},
         "",
         2,
         "en-fr"},
        {"missing argument", {"--recognize"}, "", 2, "usage"},
        // Options it does not know: the usage, never the window program.
        {"misspelt option", {"--recognise", picture.string()}, "", 2, "unknown option --recognise"},
        {"short option", {"-v"}, "", 2, "usage"},
        {"a bare word", {picture.string()}, "", 2, "usage"},
        {"capture with more", {"--capture", "now"}, "", 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = RunQinglan(c.args, c.input, base(), scratch_);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        if (c.code == 1) {
            EXPECT_EQ(Lines(o.err), 1) << o.err;
        }
    }
}

TEST_F(CommandLine, StoppedServicesNameTheServiceAndItsAddress) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QStringLiteral("Hello World"), QString());
    // Started to learn a port, then stopped, so the address points at a port where nothing listens
    // any more.
    qltest::LocalServices stopped;
    ASSERT_TRUE(stopped.running());
    const std::string gone = "http://127.0.0.1:" + std::to_string(stopped.port());
    stopped.Stop();

    const Outcome r = RunQinglan({"--recognize", picture.string()}, "", gone, scratch_);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    // Recognition's first request goes to the token path, so the failure names that address.
    EXPECT_NE(r.err.find("OCR service at " + gone + "/oauth/2.0/token"), std::string::npos) << r.err;

    const Outcome t = RunQinglan({"--translate", "en-zh"}, "hello", gone, scratch_);
    EXPECT_EQ(t.code, 1);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(Lines(t.err), 1) << t.err;
    EXPECT_NE(t.err.find("translation service at " + gone + "/api/trans/vip/translate"), std::string::npos) << t.err;
}

// A stand-in for the three services whose every answer the case chooses.
struct Answers {
    // By default every service answers with success; each case replaces only the answer it fails
    // on.
    qltest::Reply token{qltest::HttpResponse(200, "OK", {}, R"({"access_token":"24.t","expires_in":1})")};
    qltest::Reply upload{qltest::HttpResponse(200, "OK", {}, "stored")};
    qltest::Reply ocr{qltest::HttpResponse(200, "OK", {}, R"({"words_result": [{"words": "Hi"}]})")};
    qltest::Reply translation{qltest::HttpResponse(200, "OK", {}, R"({"trans_result":[{"src":"a","dst":"b"}]})")};
};

// The request line has the form "METHOD target HTTP/1.1"; everything after the first space is
// matched by prefix. For example "POST /rest/2.0/x HTTP/1.1" gives "/rest/2.0/x HTTP/1.1" and so
// the OCR answer. Any other path gets 404.
qltest::Reply ByPath(const Answers& a, const qltest::RecordedRequest& r) {
    const std::string target = r.requestLine.substr(r.requestLine.find(' ') + 1);
    if (target.rfind("/oauth/", 0) == 0) return a.token;
    if (target.rfind("/uploadheadimg.php", 0) == 0) return a.upload;
    if (target.rfind("/rest/", 0) == 0) return a.ocr;
    if (target.rfind("/api/trans/", 0) == 0) return a.translation;
    return qltest::Reply{qltest::HttpResponse(404, "Not Found", {}, "")};
}

// The failure of the first attempt is what the user reads; nothing is sent a second time to find out.
TEST_F(CommandLine, FailuresOfTheFirstAttemptAreReported) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QStringLiteral("Hello World"), QString());
    auto status = [](int code, const char* reason, const std::string& body = "") {
        return qltest::Reply{qltest::HttpResponse(code, reason, {}, body)};
    };
    // The reply used where a service never answers; each case using it also sets the 1 s timeout.
    const qltest::Reply hang{"", true};
    // A 200 header without Content-Length, with 65536 bytes of 'x' given as its further data; the
    // case using it expects the 16 MB limit failure.
    const qltest::Reply endless{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, std::string(1 << 16, 'x'), 0};
    // The image host moved to a port that refuses connections while the other services stay on the
    // recording server, so only the token request reaches it.
    const std::string closed = "QINGLAN_IMAGE_HOST_BASE=http://127.0.0.1:" + std::to_string(qltest::RefusedPort());
    // Shortens the program's wait, so the cases where nothing answers end in about a second.
    const std::string oneSecond = "QINGLAN_TIMEOUT_SECONDS=1";
    struct Case {
        const char* what;
        bool recognize;  // else: translate
        std::function<void(Answers&)> arrange;
        std::vector<std::string> env;
        std::string service;  // the failure line names it and its address
        std::string mentions;
        // Requests are made in order (token, upload, OCR), so the count shows which step failed
        // and that no step was retried: 1 for the token, 2 for the upload, 3 for the OCR.
        size_t requests;  // as many as the steps up to the failing one
    };
    const Case cases[] = {
        {"token refused",
         true,
         [&](Answers& a) { a.token = status(503, "Service Unavailable"); },
         {},
         "OCR service at",
         "no access token: answered HTTP 503 Service Unavailable",
         1},
        {"token not the format",
         true,
         [&](Answers& a) { a.token = status(200, "OK", "<html>hello</html>"); },
         {},
         "OCR service at",
         "no access token: the answer is not the service's format: <html>hello</html>",
         1},
        {"token too large",
         true,
         [&](Answers& a) { a.token = endless; },
         {},
         "OCR service at",
         "no access token: the answer is larger than 16 MB",
         1},
        {"token never answered",
         true,
         [&](Answers& a) { a.token = hang; },
         {oneSecond},
         "OCR service at",
         "no access token: timed out: no answer within 1 s",
         1},
        {"upload refused",
         true,
         [&](Answers& a) { a.upload = status(500, "Internal Server Error"); },
         {},
         "image host at",
         "the upload failed: answered HTTP 500 Internal Server Error",
         2},
        {"image host down", true, [](Answers&) {}, {closed}, "image host at", "the upload failed: cannot reach it", 1},
        {"OCR never answers",
         true,
         [&](Answers& a) { a.ocr = hang; },
         {oneSecond},
         "OCR service at",
         "timed out: no answer within 1 s",
         3},
        {"OCR error document",
         true,
         [&](Answers& a) { a.ocr = status(200, "OK", R"({"error_code":110,"error_msg":"Access token invalid"})"); },
         {},
         "OCR service at",
         "refused it: {\"error_code\":110",
         3},
        {"OCR not the format",
         true,
         [&](Answers& a) { a.ocr = status(200, "OK", "<html>busy</html>"); },
         {},
         "OCR service at",
         "the answer is not the service's format: <html>busy</html>",
         3},
        {"translation refused",
         false,
         [&](Answers& a) { a.translation = status(500, "Internal Server Error"); },
         {},
         "translation service at",
         "answered HTTP 500 Internal Server Error",
         1},
        {"translation never answers",
         false,
         [&](Answers& a) { a.translation = hang; },
         {oneSecond},
         "translation service at",
         "timed out: no answer within 1 s",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        c.arrange(answers);
        // answers is captured by copy, so the server's handler keeps its own copy for as long as
        // the server lives.
        qltest::RecordingServer server([answers](const qltest::RecordedRequest& r) { return ByPath(answers, r); });
        const Outcome o = c.recognize
                              ? RunQinglan({"--recognize", picture.string()}, "", server.Base(), scratch_, c.env)
                              : RunQinglan({"--translate", "en-zh"}, "hello", server.Base(), scratch_, c.env);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        EXPECT_NE(o.err.find(c.service), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        EXPECT_EQ(server.Requests().size(), c.requests) << o.err;
    }
}

// What a service says reaches the terminal without its control characters: a reason phrase with the
// terminal's escapes (the window's title, the screen cleared), 90 KB long, gives one line of reasonable
// length; a recognised or translated text keeps its tabs and line breaks and nothing else of C0 or C1.
TEST_F(CommandLine, NoControlCharactersReachTheTerminal) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QStringLiteral("Hello World"), QString());
    // Counts C0 characters other than newline and tab, DEL, and C1 characters, which UTF-8 writes
    // as 0xC2 followed by a byte from 0x80 to 0x9F. For example U+009B arrives as C2 9B and is
    // counted.
    auto controls = [](const std::string& s) {
        int n = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) ++n;
            if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) ++n;
        }
        return n;
    };
    {
        Answers answers;
        // A reason phrase that sets the terminal's title and clears the screen, followed by 90 KiB
        // of 'x'; the line printed must stay under 400 bytes.
        const std::string reason = "\x1b]0;owned\x07\x1b[2J" + std::string(90 * 1024, 'x');
        answers.token = qltest::Reply{"HTTP/1.1 500 " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
        qltest::RecordingServer server([answers](const qltest::RecordedRequest& r) { return ByPath(answers, r); });
        const Outcome o = RunQinglan({"--recognize", picture.string()}, "", server.Base(), scratch_);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(Lines(o.err), 1);
        EXPECT_EQ(controls(o.err), 0) << o.err.substr(0, 300);
        EXPECT_LT(o.err.size(), 400u);
        // In a reason phrase each control character becomes a space: ESC, "]0;owned", BEL, ESC,
        // "[2J" reads " ]0;owned  [2J", after the single space that follows the status code.
        EXPECT_NE(o.err.find("answered HTTP 500  ]0;owned  [2Jxxx"), std::string::npos) << o.err.substr(0, 300);
    }
    {
        Answers answers;
        answers.ocr = qltest::Reply{qltest::HttpResponse(
            200, "OK", {}, R"({"words_result": [{"words": "a\u001b]0;t\u0007b\u001b[2Jc\u0001d\u009b31me\tf"}]})")};
        answers.translation = qltest::Reply{
            qltest::HttpResponse(200, "OK", {}, R"({"trans_result":[{"src":"a","dst":"x\u001b[2Jy\ru\u007fv"}]})")};
        qltest::RecordingServer server([answers](const qltest::RecordedRequest& r) { return ByPath(answers, r); });
        const Outcome o =
            RunQinglan({"--recognize", picture.string(), "--translate", "en-zh"}, "", server.Base(), scratch_);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(controls(o.out), 0) << o.out;
        // In recognised and translated text, control characters are dropped rather than replaced:
        // ESC, BEL, U+0001 and U+009B vanish and the tab stays, giving "a]0;tb[2Jcd31me\tf". In
        // the translation the carriage return becomes a line break and DEL vanishes, giving
        // "x[2Jy\nuv".
        EXPECT_EQ(o.out, "a]0;tb[2Jcd31me\tf\n\nx[2Jy\nuv\n");
    }
}

// The chat engine chosen: the same command, the translation from a chat-completions server.
TEST_F(CommandLine, TranslateWithAChatModel) {
    // Builds a reply with a JSON content type, as a chat-completions server answers.
    auto completion = [](int code, const char* reason, const std::string& body) {
        qltest::Reply r;
        r.bytes = qltest::HttpResponse(code, reason, {"Content-Type: application/json"}, body);
        return r;
    };
    struct Case {
        const char* direction;
        std::string input;
        qltest::Reply reply;
        int code;
        std::string out;
        std::string err;  // what standard error begins with, after "qinglan: "
    };
    const Case cases[] = {
        {"zh-en", "今天天气很好。\n我们去公园\n",
         completion(200, "OK",
                    R"({"choices":[{"message":{"role":"assistant","content":"It is fine today.\nLet's go"}}]})"),
         0, "It is fine today.\nLet's go\n", ""},
        {"en-zh", "Hello\n", completion(200, "OK", R"({"choices":[{"message":{"content":"\u4f60\u597d"}}]})"), 0,
         "你好\n", ""},
        {"en-zh", "Hello\n",
         completion(401, "Unauthorized", R"({"error":{"message":"Invalid API Key","type":"authentication_error"}})"), 1,
         "", "translation service at {base}/v1/chat/completions: answered HTTP 401 Unauthorized: Invalid API Key\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction + (" " + c.input));
        // c is captured by reference; it outlives the server, which is destroyed at the end of
        // each iteration.
        qltest::RecordingServer server([&](const qltest::RecordedRequest&) { return c.reply; });
        // Selects the chat engine and points its base at the recording server under "/v1"; the
        // other service bases still point at the local services.
        const Outcome o = RunQinglan({"--translate", c.direction}, c.input, base(), scratch_,
                                     {"QINGLAN_TRANSLATE_ENGINE=chat", "QINGLAN_CHAT_BASE=" + server.Base() + "/v1",
                                      "QINGLAN_CHAT_MODEL=llama3.1:8b", "QINGLAN_CHAT_KEY=sk-test"});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
        std::string err = c.err.empty() ? "" : "qinglan: " + c.err;
        // "{base}" is 6 characters long; it is replaced with the recording server's address, which
        // is known only once the server runs.
        if (const size_t at = err.find("{base}"); at != std::string::npos) err.replace(at, 6, server.Base());
        EXPECT_EQ(o.err, err);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requestLine, "POST /v1/chat/completions HTTP/1.1");
        EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-test");
        // The request must use the chat path, carry the key as a bearer token and name the
        // configured model in its body.
        EXPECT_NE(requests[0].body.find(R"("model":"llama3.1:8b")"), std::string::npos) << requests[0].body;
    }
}

// --json: the lines with their boxes, the blocks with their lines, the text; for a translation each line
// of the query beside its translation.
TEST_F(CommandLine, JsonForScripts) {
    const fs::path picture = scratch_ / "lines.png";
    RenderPicture(picture, QString::fromUtf8("今天天气很好。我们去公园"), QStringLiteral("Hello World"));
    // --json is accepted both before and after the file name; both orders must give the same
    // document.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--recognize", "--json", picture.string()},
                                                 std::vector<std::string>{"--recognize", picture.string(), "--json"}}) {
        const Outcome o = RunQinglan(args, "", base(), scratch_);
        EXPECT_EQ(o.code, 0) << o.err;
        // The document is printed on a single line, ending in a newline.
        EXPECT_EQ(Lines(o.out), 1) << o.out;
        const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
        const QJsonArray lines = doc["lines"].toArray();
        ASSERT_EQ(lines.size(), 2) << o.out;
        EXPECT_EQ(lines[1].toObject()["text"].toString(), "Hello World");
        for (const QJsonValue& line : lines) {
            const QJsonObject box = line.toObject()["location"].toObject();
            EXPECT_GT(box["width"].toInt(), 50) << o.out;
            EXPECT_GT(box["height"].toInt(), 10) << o.out;
            EXPECT_GE(box["left"].toInt(), 10) << o.out;
        }
        EXPECT_LT(lines[0].toObject()["location"].toObject()["top"].toInt(),
                  lines[1].toObject()["location"].toObject()["top"].toInt());
        const QJsonArray blocks = doc["blocks"].toArray();
        ASSERT_EQ(blocks.size(), 1) << o.out;  // the second line continues the first
        EXPECT_EQ(blocks[0].toObject()["kind"].toString(), "paragraph");
        // The block lists its lines by their index in "lines".
        EXPECT_EQ(blocks[0].toObject()["lines"].toArray(), (QJsonArray{0, 1}));
        EXPECT_EQ(blocks[0].toObject()["text"].toString().toStdString(), "今天天气很好。我们去公园Hello World");
        // "text" is the same text the plain output prints: the break after "。" and the four-space
        // indent.
        EXPECT_EQ(doc["text"].toString().toStdString(), "今天天气很好。\n    我们去公园Hello World");
    }

    // The input splits into three segments. "before" holds the separator that precedes each one:
    // none, a tab, a newline. The final newline is not a segment, and "text" rejoins the
    // translations with the same separators: "Hello\tThank you\nHello".
    const Outcome t = RunQinglan({"--translate", "zh-en", "--json"}, "你好\t谢谢\n你好\n", base(), scratch_);
    EXPECT_EQ(t.code, 0) << t.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(t.out)).object();
    const QJsonArray segments = doc["segments"].toArray();
    ASSERT_EQ(segments.size(), 3) << t.out;
    const char* expected[][3] = {{"你好", "Hello", ""}, {"谢谢", "Thank you", "\t"}, {"你好", "Hello", "\n"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject s = segments[i].toObject();
        EXPECT_EQ(s["source"].toString().toStdString(), expected[i][0]) << t.out;
        EXPECT_EQ(s["translation"].toString().toStdString(), expected[i][1]) << t.out;
        EXPECT_EQ(s["before"].toString().toStdString(), expected[i][2]) << t.out;
    }
    EXPECT_EQ(doc["text"].toString().toStdString(), "Hello\tThank you\nHello") << t.out;

    // --json alone, with --capture or with --version is wrong usage and exits with 2.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--json"}, {"--json", "--capture"}, {"--version", "--json"}}) {
        const Outcome o = RunQinglan(wrong, "", base(), scratch_);
        EXPECT_EQ(o.code, 2) << wrong[0];
        EXPECT_EQ(o.out, "");
    }
}

// A recognition's --json document read back: the lines' texts, the blocks, the text's lines.
struct JsonRecognition {
    struct Code {
        std::string format, text;
        // The defaulted equality lets EXPECT_EQ compare whole vectors of codes.
        friend bool operator==(const Code&, const Code&) = default;
    };
    std::vector<std::string> lines;
    std::vector<Code> codes;
    std::vector<std::string> textLines;  // the lines of the text's (not the codes') blocks, in order
    std::vector<std::string> shown;      // the lines of "text", as printed without --json
    std::vector<int> codeAt;             // where each code's line is in `shown`
};
// Code blocks are kept apart, and each must name exactly one line. The line indices of other
// blocks are looked up in "lines" with at(), so a bad index throws. "shown" is "text" split at
// every newline.
JsonRecognition ReadRecognition(const std::string& out) {
    JsonRecognition r;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    for (const QJsonValue& l : doc["lines"].toArray()) r.lines.push_back(l.toObject()["text"].toString().toStdString());
    for (const QJsonValue& v : doc["blocks"].toArray()) {
        const QJsonObject b = v.toObject();
        const QJsonArray lines = b["lines"].toArray();
        if (b["kind"].toString() == "code") {
            r.codes.push_back({b["format"].toString().toStdString(), b["text"].toString().toStdString()});
            EXPECT_EQ(lines.size(), 1) << out;  // a line of its own: its content on one line
            continue;
        }
        for (const QJsonValue& i : lines) r.textLines.push_back(r.lines.at(static_cast<size_t>(i.toInt())));
    }
    for (const QString& line : doc["text"].toString().split('\n')) r.shown.push_back(line.toStdString());
    // Each code's content is searched for in "shown" after the place of the previous code, so
    // codes must appear in their order. For shown = {"a", "URL", "SN"}, a first code "URL" is
    // found at 1, and the search for the next starts at 2. Once a code is not found (-1), every
    // later search starts at the end and also gives -1.
    size_t from = 0;
    for (const JsonRecognition::Code& c : r.codes) {
        // min keeps the starting iterator within the vector when from is already past its end.
        const auto at =
            std::find(r.shown.begin() + static_cast<long>(std::min(from, r.shown.size())), r.shown.end(), c.text);
        r.codeAt.push_back(at == r.shown.end() ? -1 : static_cast<int>(at - r.shown.begin()));
        from = at == r.shown.end() ? r.shown.size() : static_cast<size_t>(at - r.shown.begin()) + 1;
    }
    return r;
}

// A failure is recorded without ending the test, and the null image is returned; drawing a null
// image leaves the page as it was.
QImage MadeCode(const std::vector<std::string>& zintArgs) {
    std::string error;
    QImage code = qltest::Zint(zintArgs, &error);
    EXPECT_FALSE(code.isNull()) << error;
    return code;
}

// A screen with text on the left, a QR code on the right and a Code 128 barcode under it, the barcode's
// number printed under its bars as text (also without the codes).
QImage CodesScreen(bool codes) {
    // The serial number is drawn as text in both variants. The barcode is made with --notext, so
    // the only printed number is the one the painter draws. The QR code and the barcode are drawn
    // only when codes is true.
    QImage img(1000, 420, QImage::Format_RGB32);
    img.fill(QColor(0xf6, 0xf6, 0xf6));
    QPainter p(&img);
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::black);
    const char* lines[] = {"扫描右侧二维码完成支付", "Scan the code to pay", "金额 ¥128.00",
                           "请在十五分钟内完成付款。"};
    int y = 60;
    for (const char* line : lines) {
        p.drawText(40, y, QString::fromUtf8(line));
        y += 44;
    }
    p.drawText(600, 390, QStringLiteral("SN-2026-000451"));
    if (codes) {
        p.drawImage(640, 30, MadeCode({"-b", "QRCODE", "-d", "https://example.org/pay?id=42", "--scale=4"}));
        p.drawImage(580, 270, MadeCode({"-b", "CODE128", "-d", "SN-2026-000451", "--height=40", "--notext"}));
    }
    return img;
}

// QR codes and barcodes through `qinglan --recognize --json`: each a block of kind "code" with its format
// and content, a line of its own in the text at its place, the text's lines those of the picture without
// the codes; two codes, a turned one, a light one on dark, one of digits alone; a code alone is a result
// (not "no text"); a table of numbers holds no code.
TEST_F(CommandLine, CodesAreBlocksOfTheirOwnBesideTheText) {
    const auto recognize = [&](const QImage& picture, const std::string& name) {
        const fs::path file = scratch_ / name;
        EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
        const Outcome o = RunQinglan({"--recognize", "--json", file.string()}, "", base(), scratch_);
        EXPECT_EQ(o.code, 0) << name << ": " << o.err;
        EXPECT_EQ(o.err, "") << name;
        return ReadRecognition(o.out);
    };
    {
        const JsonRecognition with = recognize(CodesScreen(true), "with.png");
        const JsonRecognition without = recognize(CodesScreen(false), "without.png");
        const std::vector<JsonRecognition::Code> codes = {{"QRCode", "https://example.org/pay?id=42"},
                                                          {"Code128", "SN-2026-000451"}};
        EXPECT_EQ(with.codes, codes);
        EXPECT_TRUE(without.codes.empty());
        EXPECT_FALSE(without.textLines.empty());
        // The codes add nothing to the text's own blocks: the text lines are the same with and
        // without them.
        EXPECT_EQ(with.textLines, without.textLines);
        // In the text: after the text on their left, the QR code, the barcode, then its printed number.
        ASSERT_EQ(with.codeAt.size(), 2u);
        EXPECT_GT(with.codeAt[0], 0);
        EXPECT_EQ(with.codeAt[1], with.codeAt[0] + 1);
        ASSERT_LT(static_cast<size_t>(with.codeAt[1] + 1), with.shown.size());
        EXPECT_EQ(with.shown[static_cast<size_t>(with.codeAt[1] + 1)], "SN-2026-000451");
        // Each code adds exactly one line to the text, so there are two lines more than without
        // the codes.
        EXPECT_EQ(with.shown.size(), without.shown.size() + 2);
    }

    const auto onPage = [](QSize size, QColor background, const std::vector<std::pair<QImage, QPoint>>& codes) {
        QImage page(size, QImage::Format_RGB32);
        page.fill(background);
        QPainter p(&page);
        for (const auto& [code, at] : codes) p.drawImage(at, code);
        return page;
    };
    QImage light = MadeCode({"-b", "QRCODE", "-d", "light on dark", "--scale=4"});
    // Inverting turns the code's dark modules light, for the dark page it is placed on.
    light.invertPixels();
    // A 3 x 3 table of digit strings in a monospaced font, 180 px per column and 50 px per row,
    // some of them shaped like barcode contents; none of it may be read as a code.
    QImage table(520, 200, QImage::Format_RGB32);
    table.fill(Qt::white);
    {
        QPainter p(&table);
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(20);
        p.setFont(font);
        const char* rows[][3] = {{"4512 8890 1234", "0012345678", "998877"},
                                 {"6901234567892", "1111 2222", "40063813"},
                                 {"20260318", "123456789012", "00451"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.drawText(20 + c * 180, 50 + r * 50, QString::fromLatin1(rows[r][c]));
    }
    struct Case {
        const char* name;
        QImage picture;
        std::vector<JsonRecognition::Code> codes;
    } cases[] = {
        {"two QR codes",
         onPage(QSize(640, 260), Qt::white,
                {{MadeCode({"-b", "QRCODE", "-d", "https://example.org/one", "--scale=4"}), QPoint(40, 40)},
                 {MadeCode({"-b", "QRCODE", "-d", "WIFI:S:home;T:WPA;P:secret;;", "--scale=4"}), QPoint(380, 40)}}),
         {{"QRCode", "https://example.org/one"}, {"QRCode", "WIFI:S:home;T:WPA;P:secret;;"}}},
        {"a turned QR code",
         onPage(QSize(360, 360), Qt::white,
                {{qltest::Turned(MadeCode({"-b", "QRCODE", "-d", "https://example.org/turned", "--scale=4"}), 30,
                                 Qt::white),
                  QPoint(40, 40)}}),
         {{"QRCode", "https://example.org/turned"}}},
        {"a light QR code on dark",
         onPage(QSize(300, 300), QColor(0x20, 0x22, 0x28), {{light, QPoint(80, 80)}}),
         {{"QRCode", "light on dark"}}},
        {"a QR code of digits",
         onPage(QSize(300, 300), Qt::white,
                {{MadeCode({"-b", "QRCODE", "-d", "0123456789012", "--scale=4"}), QPoint(80, 80)}}),
         {{"QRCode", "0123456789012"}}},
        {"a table of numbers", table, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonRecognition r = recognize(c.picture, "case.png");
        EXPECT_EQ(r.codes, c.codes);
        if (c.codes.empty()) {
            EXPECT_GE(r.textLines.size(), 3u) << "the table's numbers are its text";
            continue;
        }
        // A picture of codes alone: their contents are the text, one line each.
        std::vector<std::string> contents;
        for (const JsonRecognition::Code& code : c.codes) contents.push_back(code.text);
        // With codes alone the text is their contents, one line each and in order, and the run
        // still exits with 0.
        EXPECT_EQ(r.shown, contents);
        EXPECT_TRUE(r.textLines.empty());
    }
}

// Lowercase letters, digits and Han characters of a text; spaces and punctuation left out.
std::u32string Letters(const QString& s) {
    std::u32string out;
    // Lowercases first, then keeps a-z, 0-9 and U+4E00..U+9FFF. For example "Save, 保存!" gives
    // "save保存".
    for (const char32_t c : s.toLower().toUcs4())
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || (c >= 0x4E00 && c <= 0x9FFF)) out += c;
    return out;
}

// How many of `want`'s characters `got` lacks or has in their place, in any order (a block read back
// may come in another order than it was sent).
size_t WrongCharacters(const std::u32string& want, const std::u32string& got) {
    // A multiset difference: want's characters count up and got's count down. Positive totals are
    // missing characters and negative ones are extra. For want "abc" and got "abd", c is +1 and d
    // is -1: one missing and one extra, so the result is 1.
    std::map<char32_t, long> count;
    for (char32_t c : want) ++count[c];
    for (char32_t c : got) --count[c];
    size_t missing = 0, extra = 0;
    for (const auto& [c, n] : count) (n > 0 ? missing : extra) += size_t(n > 0 ? n : -n);
    return std::max(missing, extra);
}

// A picture of our own: panels with text (a white one, a blue button, a grey bar) on fine diagonal
// stripes, which are never plain background: nothing may be drawn there.
struct PanelPicture {
    QImage image{720, 300, QImage::Format_RGB32};
    std::vector<QRect> panels = {QRect(30, 30, 390, 120), QRect(470, 40, 210, 54), QRect(30, 200, 660, 70)};
    PanelPicture(const QString& title, const QString& button, const QString& bar) {
        // (x + y) / 3 % 2 alternates two greys in diagonal stripes 3 px wide, so no stretch
        // outside the panels is a plain colour.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, (x + y) / 3 % 2 ? qRgb(205, 212, 220) : qRgb(192, 200, 210));
        QPainter p(&image);
        p.fillRect(panels[0], Qt::white);
        p.fillRect(panels[1], QColor(22, 119, 255));
        p.fillRect(panels[2], QColor(236, 236, 236));
        QFont font("WenQuanYi Micro Hei");
        font.setPixelSize(24);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(panels[0].adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        p.setPen(Qt::white);
        p.drawText(panels[1], Qt::AlignCenter, button);
        p.setPen(QColor(40, 40, 40));
        p.drawText(panels[2].adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, bar);
    }
    // True when the pixel lies in any of the three panels; only those pixels may change.
    bool InPanel(int x, int y) const {
        return std::any_of(panels.begin(), panels.end(), [&](const QRect& r) { return r.contains(x, y); });
    }
};

// --recognize FILE --translate DIR --picture OUT: the text printed as --translate prints it, and OUT the
// picture with each block's translation drawn over it: the same size, the stripes outside the panels
// untouched, the translation read back by the OCR with at most 20 % of its characters wrong and none of
// the source language left. An existing OUT is replaced (the user named it).
TEST_F(CommandLine, TranslatedPictureWrittenAndReadBack) {
    struct Case {
        const char* direction;
        QString title, button, bar;
        bool chineseSource;
    };
    const Case cases[] = {
        {"zh-en", QString::fromUtf8("系统设置"), QString::fromUtf8("保存设置"), QString::fromUtf8("网络连接已断开"),
         true},
        {"en-zh", QStringLiteral("Settings"), QStringLiteral("Save"), QStringLiteral("The network is down"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const PanelPicture drawn(c.title, c.button, c.bar);
        const fs::path in = scratch_ / "panels.png", out = scratch_ / "translated.png";
        ASSERT_TRUE(drawn.image.save(QString::fromStdString(in.string()), "PNG"));
        // An existing OUT with other content; the run must replace it with a picture.
        std::ofstream(out) << "an older file";
        const Outcome o = RunQinglan(
            {"--recognize", in.string(), "--translate", c.direction, "--picture", out.string()}, "", base(), scratch_);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.err, "") << "nothing but failures on standard error";
        // The recognised text, an empty line, the translation.
        const size_t gap = o.out.find("\n\n");
        ASSERT_NE(gap, std::string::npos) << o.out;
        const QString translation = QString::fromStdString(o.out.substr(gap + 2));
        // The translation must differ from the recognised text in its letters, so a copy of the
        // source does not pass.
        EXPECT_NE(Letters(QString::fromStdString(o.out.substr(0, gap))), Letters(translation)) << o.out;

        const QImage written(QString::fromStdString(out.string()));
        ASSERT_FALSE(written.isNull()) << "not a picture: " << ReadAll(out).substr(0, 20);
        ASSERT_EQ(written.size(), drawn.image.size());
        int changedOutside = 0, changedInside = 0;
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x) {
                // Colours are compared without alpha; no changed pixel may fall outside a panel,
                // and more than 500 must change inside them.
                const bool changed = (written.pixel(x, y) & 0xFFFFFF) != (drawn.image.pixel(x, y) & 0xFFFFFF);
                (drawn.InPanel(x, y) ? changedInside : changedOutside) += changed;
            }
        EXPECT_EQ(changedOutside, 0);
        EXPECT_GT(changedInside, 500);

        const Outcome read = RunQinglan({"--recognize", out.string()}, "", base(), scratch_);
        ASSERT_EQ(read.code, 0) << read.err;
        const QString readBack = QString::fromStdString(read.out);
        const std::u32string want = Letters(translation), got = Letters(readBack);
        const size_t wrong = WrongCharacters(want, got);
        std::printf("%s: sent \"%s\", read back \"%s\": %zu of %zu wrong\n", c.direction,
                    translation.simplified().toStdString().c_str(), readBack.simplified().toStdString().c_str(), wrong,
                    want.size());
        // wrong * 5 <= size allows at most one fifth wrong; for example 30 characters allow 6.
        EXPECT_LE(wrong * 5, want.size()) << "more than 20 % of the characters read back wrong";
        // For Chinese sources no Han character may be read back from the written picture.
        for (const char32_t ch : got)
            EXPECT_FALSE(c.chineseSource && ch >= 0x4E00 && ch <= 0x9FFF) << "Chinese left: " << read.out;
        if (!c.chineseSource) {
            // For English sources neither the title, the button nor "network" may be read back.
            for (const QString& word : {c.title, c.button, QStringLiteral("network")})
                EXPECT_FALSE(readBack.contains(word, Qt::CaseInsensitive)) << "English left: " << read.out;
        }
    }
}

// --picture that cannot be: wrong arguments (2), the picture read named as OUT (2, the picture kept), a
// folder that is not there or a translation that fails (1): no picture written, an older OUT kept.
TEST_F(CommandLine, TranslatedPictureFailures) {
    const PanelPicture drawn(QString::fromUtf8("系统设置"), QString::fromUtf8("保存设置"),
                             QString::fromUtf8("网络连接已断开"));
    const fs::path in = scratch_ / "panels.png", out = scratch_ / "translated.png";
    ASSERT_TRUE(drawn.image.save(QString::fromStdString(in.string()), "PNG"));
    const std::string inBytes = ReadAll(in);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string mentions;
    };
    const Case cases[] = {
        {"without --translate", {"--recognize", in.string(), "--picture", out.string()}, {}, 2, "--picture goes with"},
        {"without a file", {"--recognize", in.string(), "--translate", "--picture"}, {}, 2, "--picture needs"},
        {"the picture read",
         {"--recognize", in.string(), "--translate", "--picture", in.string()},
         {},
         2,
         "is the picture read"},
        {"no such folder",
         {"--recognize", in.string(), "--translate", "--picture", (scratch_ / "none" / "out.png").string()},
         {},
         1,
         "no such folder"},
        {"the translation fails",
         {"--recognize", in.string(), "--translate", "zh-en", "--picture", out.string()},
         {"QINGLAN_TRANSLATE_BASE=http://127.0.0.1:9"},
         1,
         "translation service at http://127.0.0.1:9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten before each case, because every case must leave the older OUT as it was and
        // the input picture byte for byte.
        std::ofstream(out) << "an older file";
        const Outcome o = RunQinglan(c.args, "", base(), scratch_, c.env);
        EXPECT_EQ(o.code, c.code);
        EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
        EXPECT_EQ(ReadAll(out), "an older file");
        EXPECT_EQ(ReadAll(in), inBytes);
        if (c.code == 1) {
            EXPECT_EQ(Lines(o.err), 1) << o.err;
        }
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    const Outcome h = RunQinglan({"--help"}, "", base(), scratch_);
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("--recognize FILE"), std::string::npos);
    EXPECT_NE(h.out.find("--recognize --json FILE"), std::string::npos);
    EXPECT_NE(h.out.find("QINGLAN_TRANSLATE_ENGINE=chat"), std::string::npos);
    EXPECT_NE(h.out.find("[--picture OUT.png]"), std::string::npos);
    EXPECT_NE(h.out.find("qinglan --capture --translate-picture"), std::string::npos);
    const Outcome v = RunQinglan({"--version"}, "", base(), scratch_);
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("qinglan ", 0), 0u) << v.out;
    // QINGLAN_BIN_DIR is a string literal joined to the text around it; the version output must
    // name the folder the program runs from.
    EXPECT_NE(v.out.find("run directory: " QINGLAN_BIN_DIR "\n"), std::string::npos) << v.out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // only for rendering the pictures; the program runs without one
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
