// Characters that GBK has no place for, through every path a user meets them: the OCR service's answer
// (its JSON escapes and raw UTF-8) shown in the window's result box, copied, saved, sent for translation
// (the request's q and its sign) and the translation's answer (escaped and raw) shown; the picture's name
// in the history log; and `qinglan --recognize --json` and `qinglan --translate --json` run as a user
// runs them. Real HTTP servers on 127.0.0.1, the real window (offscreen), the real program.
//
// Each path counts the cases that arrive exactly and prints the counts: built against another tree of the
// program (QINGLAN_BIN_DIR and the libraries of that tree), the same source measures it.
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>

#include <QAction>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/main_window.h"
#include "app/ui/shell_commands.h"
#include "services/config.h"
#include "state/app_state.h"
#include "tests/app/shell_gui_util.h"
#include "tests/support/recording_dialogs.h"

// The test's environment, copied and filtered for the program it runs.
extern char** environ;

namespace ql {
namespace {

using test::TempDir;

// Shared by the fake translation service and the program's configuration, so the service can work
// out the sign the program should have sent.
constexpr char kAppId[] = "20991231000000042";
constexpr char kSignKey[] = "characters-key";

// Strings outside GBK, each beside Chinese text.
struct Case {
    const char* name;
    std::string text;
};
// Built once and kept for every test, in a fixed order that the command-line test's line numbers
// rely on.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"German ß", "识别 Straße"},
        {"diaeresis", "识别 naïve"},
        {"fraction", "识别 ½ 杯"},
        {"Korean", "识别 한국어"},
        {"emoji", "识别 😀"},
        {"CJK extension B", "识别 𠀀"},
        {"combining mark", "识别 e\xCC\x81t\xCC\x81"},
    };
    return cases;
}

// The text as a JSON string's characters: every character outside ASCII as \u escapes (a surrogate pair
// above U+FFFF), as the services write it; or raw UTF-8.
std::string JsonString(const std::string& utf8, bool escaped) {
    if (!escaped) return utf8;
    const QString s = QString::fromStdString(utf8);
    std::string out;
    // Room for a backslash, 'u', four hex digits and the terminator.
    char unit[8];
    for (QChar c : s) {
        if (c.unicode() < 0x80) {
            out += static_cast<char>(c.unicode());
            continue;
        }
        std::snprintf(unit, sizeof unit, "\\u%04x", c.unicode());
        out += unit;
    }
    return out;
}

// The history log's GBK read back: the GBK decoded, then \u{hex}, \x{hex} and \\ undone.
std::string ReadHistoryName(const std::string& gbk) {
    // One GBK byte never grows into more than three UTF-8 bytes, so three times the size is
    // enough.
    std::string utf8(gbk.size() * 3 + 16, '\0');
    iconv_t cd = iconv_open("UTF-8", "CP936");
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* out = utf8.data();
    size_t outLeft = utf8.size();
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // Drops the unused tail, leaving only what iconv wrote.
    utf8.resize(utf8.size() - outLeft);
    std::string plain;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\' && i + 1 < utf8.size() && utf8[i + 1] == '\\') {
            plain += '\\';
            ++i;
        } else if (utf8[i] == '\\' && i + 2 < utf8.size() && (utf8[i + 1] == 'u' || utf8[i + 1] == 'x') &&
                   utf8[i + 2] == '{' && utf8.find('}', i) != std::string::npos) {
            const size_t close = utf8.find('}', i);
            // The hex digits between the brace after the escape letter and the closing brace.
            const unsigned value = std::stoul(utf8.substr(i + 3, close - i - 3), nullptr, 16);
            if (utf8[i + 1] == 'x')
                plain += static_cast<char>(value);
            else
                plain += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1).toStdString();
            i = close;
        } else {
            plain += utf8[i];
        }
    }
    return plain;
}

// The token, upload, OCR and translation services. The OCR service answers with `ocrLines`, the
// translation service with each line of q in brackets; both as JSON escapes or raw UTF-8.
class Services {
public:
    Services() {
        server_.Get("/oauth/2.0/token", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"access_token\":\"24.characters\",\"expires_in\":2592000}", "application/json");
        });
        // Reads the whole multipart body and drops it, then answers ok.
        server_.Post("/uploadheadimg.php", [](const httplib::Request&, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
            reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
            res.status = 200;
            res.set_content("ok", "text/plain");
        });
        // Each OCR line becomes one words_result entry, escaped or raw as Answer last asked.
        server_.Post("/rest/2.0/ocr/v1/general_basic", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> l(m_);
            std::string words;
            for (const std::string& line : ocrLines)
                words += std::string(words.empty() ? "" : ", ") + "{\"words\": \"" + JsonString(line, escaped) + "\"}";
            // Raw answers come without a charset: UTF-8 is what JSON is.
            res.set_content("{\"log_id\": 7, \"words_result_num\": " + std::to_string(ocrLines.size()) +
                                ", \"words_result\": [" + words + "]}",
                            escaped ? "application/json; charset=utf-8" : "application/json");
        });
        // Records q and whether the sign matches the MD5 hex of app id + q + salt + key. It then
        // answers each line of q. For q "a\nb", the line "a" ends at 1 and "b" at 3, and pos 4
        // stops the loop. For q "a\n", a final empty line follows, because pos 2 equals the size.
        server_.Post("/api/trans/vip/translate", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> l(m_);
            const std::string q = req.get_param_value("q"), salt = req.get_param_value("salt");
            queries.push_back(q);
            const QByteArray sign = QCryptographicHash::hash(QByteArray::fromStdString(kAppId + q + salt + kSignKey),
                                                             QCryptographicHash::Md5)
                                        .toHex();
            signsRight.push_back(sign.toStdString() == req.get_param_value("sign"));
            std::string results;
            size_t pos = 0;
            while (pos <= q.size()) {
                const size_t end = std::min(q.find('\n', pos), q.size());
                const std::string line = q.substr(pos, end - pos);
                results += std::string(results.empty() ? "" : ",") + "{\"src\":\"" + JsonString(line, true) +
                           "\",\"dst\":\"" + JsonString("[" + line + "]", escaped) + "\"}";
                pos = end + 1;
            }
            res.set_content("{\"from\":\"zh\",\"to\":\"en\",\"trans_result\":[" + results + "]}", "application/json");
        });
        // Any free port on loopback. The constructor waits until the server runs, so Base() can be
        // used at once.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // Stopping ends listen_after_bind, which lets the thread be joined.
    ~Services() {
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sets the next answers and forgets earlier requests, so each case is judged only by its own
    // requests.
    void Answer(std::vector<std::string> lines, bool asEscapes) {
        std::lock_guard<std::mutex> l(m_);
        ocrLines = std::move(lines);
        escaped = asEscapes;
        queries.clear();
        signsRight.clear();
    }
    std::vector<std::string> Queries() {
        std::lock_guard<std::mutex> l(m_);
        return queries;
    }
    // False when no request arrived at all, as well as when any sign was wrong.
    bool SignsRight() {
        std::lock_guard<std::mutex> l(m_);
        for (bool right : signsRight)
            if (!right) return false;
        return !signsRight.empty();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> ocrLines;
    bool escaped = true;
    std::vector<std::string> queries;
    std::vector<bool> signsRight;
};

// How many cases arrived exactly through each path, printed at the end.
class Tally {
public:
    // The first count for a path creates its pair at 0 of 0.
    void Count(const std::string& path, bool exact) {
        auto& [right, all] = counts_[path];
        right += exact ? 1 : 0;
        ++all;
    }
    // Runs at program exit, because the tally lives in a function-local static, so the table
    // covers every test.
    ~Tally() {
        std::printf("\nstrings outside GBK arriving exactly, by path:\n");
        for (const auto& [path, count] : counts_)
            std::printf("  %-44s %d of %d\n", path.c_str(), count.first, count.second);
    }

private:
    std::map<std::string, std::pair<int, int>> counts_;
};
// Function-local static: made on first use and destroyed after the tests.
Tally& Counts() {
    static Tally tally;
    return tally;
}

// EXPECT_EQ that also counts the path.
#define EXPECT_ARRIVES(path, got, expected)             \
    do {                                                \
        const bool exact_ = (got) == (expected);        \
        Counts().Count(path, exact_);                   \
        EXPECT_TRUE(exact_) << (path) << ": " << (got); \
    } while (false)

// code stays -1 when the program did not exit normally, for example when it was killed at the
// deadline.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// The program as a user runs it, without a display, the services at `base`; bounded.
Outcome RunQinglan(const std::vector<std::string>& args, const std::string& input, const std::string& base,
                   const TempDir& scratch) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            kv.rfind("QT_QPA_PLATFORM=", 0) == 0 || kv.rfind("QINGLAN_", 0) == 0 ||
            kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("XDG_DATA_HOME=", 0) == 0)
            continue;
        env.push_back(kv);
    }
    for (const char* var : {"QINGLAN_OCR_BASE=", "QINGLAN_IMAGE_HOST_BASE=", "QINGLAN_TRANSLATE_BASE="})
        env.push_back(var + base);
    env.push_back(std::string("QINGLAN_TRANSLATE_APP_ID=") + kAppId);
    env.push_back(std::string("QINGLAN_TRANSLATE_SIGN_KEY=") + kSignKey);
    env.push_back("XDG_CONFIG_HOME=" + scratch.Sub("config"));
    env.push_back("XDG_DATA_HOME=" + scratch.Sub("data"));
    // The program under QINGLAN_BIN_DIR, followed by the given arguments.
    std::vector<std::string> argv = {QINGLAN_BIN_DIR "/qinglan"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    test::WriteFile(in, input);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened and moved onto descriptors 0, 1 and 2 in the child only, before execve.
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        // _exit if execve returns, so the child runs none of the test's exit code; the parent sees
        // 127.
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls with WNOHANG every 10 ms so the deadline can be checked between polls.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Outcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = test::ReadFile(out);
    o.err = test::ReadFile(err);
    return o;
}

// A real window against the fake services, with dialogs recorded instead of shown.
class CharactersTest : public ::testing::Test {
protected:
    // Clears state left by earlier tests, and sets the run folder where ImgCode.log is written and
    // the desktop where results are saved. It then points every service at the fake and builds the
    // window, showing it last.
    void SetUp() override {
        test::TheApp();
        App().Clear();
        SetRunDirectory(run.path());
        test::SetDesktopFolder(config, desktop.path());
        ServiceConfig c = ServiceConfigFromEnvironment();
        c.OcrServiceBase = c.ImageHostBase = c.TranslateServiceBase = services.Base();
        c.TranslateAppId = kAppId;
        c.TranslateSignKey = kSignKey;
        c.TranslateEngine = "service";
        SetServiceConfig(c);
        window = std::make_unique<MainWindow>();
        commands = new ShellCommands(*window);
        window->show();
    }
    void TearDown() override {
        // Whatever still runs ends against the server before it goes.
        test::SpinUntil([&] { return !window->BusyLabel()->isVisible(); });
        window.reset();
    }

    // The text the window currently shows in its result box.
    QString Shown() const { return window->ResultEdit()->toPlainText(); }
    // True once the busy label is hidden, which these tests treat as no request still running.
    bool Settled() const { return !window->BusyLabel()->isVisible(); }

    // Fresh folders per test: run directory, configuration, desktop, and the pictures that are
    // chosen.
    TempDir run, config, desktop, pictures;
    Services services;
    ScopedRecordingDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    ShellCommands* commands = nullptr;  // owned by the window
};

// Each case goes through the window twice, once with escaped answers and once with raw ones.
TEST_F(CharactersTest, EveryCharacterThroughTheWindow) {
    for (const Case& c : Cases()) {
        for (const bool escaped : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (escaped ? ", escaped" : ", raw"));
            const std::string form = escaped ? " (escaped)" : " (raw)";
            const QString text = QString::fromStdString(c.text);
            services.Answer({c.text}, escaped);

            // A picture whose name holds the characters, chosen in the window and recognised.
            const std::string name = c.text + (escaped ? " 1.png" : " 2.png");
            ASSERT_TRUE(test::WriteFile(pictures / name, "picture"));
            // The recorded file dialog answers with this picture.
            dialogs.fileAnswers = {pictures / name};
            // Cleared so the wait below sees this pass's result, not the last one.
            window->ResultEdit()->setPlainText(QString());
            window->SelectImageButton()->click();
            ASSERT_TRUE(test::SpinUntil([&] { return !Shown().isEmpty() && Settled(); }));
            EXPECT_ARRIVES("window: OCR answer in the result box" + form, Shown().toStdString(), c.text);
            const std::string log = test::ReadFile(run / "ImgCode.log");
            // The first log line up to CRLF. After the '|' it holds the name, "-->" and the upload
            // id.
            const std::string line = ReadHistoryName(log.substr(0, log.find("\r\n")));
            EXPECT_ARRIVES("window: picture name in the history log", line.substr(line.find('|') + 1),
                           name + "-->" + std::to_string(App().UploadId.get()));

            // Copied and saved as shown.
            QGuiApplication::clipboard()->clear();
            window->CopyAllItem()->trigger();
            EXPECT_ARRIVES("window: clipboard", QGuiApplication::clipboard()->text().toStdString(), c.text);
            // Empties the desktop so the save leaves exactly one file to read.
            for (const auto& e : std::filesystem::directory_iterator(desktop.path())) std::filesystem::remove(e);
            window->SaveResultButton()->click();
            std::string saved;
            for (const auto& e : std::filesystem::directory_iterator(desktop.path())) saved = test::ReadFile(e.path());
            EXPECT_ARRIVES("window: saved file", saved, c.text);

            // Translated: sent as it is (the sign over the same characters), the answer shown.
            window->ChineseToEnglishItem()->trigger();
            // Done once the shown text has changed from the recognized text and nothing is
            // running.
            ASSERT_TRUE(test::SpinUntil([&] { return Shown() != text && Settled(); }));
            const std::vector<std::string> queries = services.Queries();
            EXPECT_ARRIVES(
                "window: translation request (q and its sign)",
                queries.size() == 1 && services.SignsRight() ? queries[0] : std::string("(no right request)"), c.text);
            EXPECT_ARRIVES("window: translation answer" + form, Shown().toStdString(), "[" + c.text + "]");
        }
    }
    // Copy and save each show a message, in each of the two passes, for every case.
    EXPECT_TRUE(dialogs.messages.size() == 2 * 2 * Cases().size()) << "a copy and a save message for each";
}

// Every case is one line of a single OCR answer, and one stdin for translation. The translation
// goes out as a single request with its lines joined by newlines.
TEST_F(CharactersTest, EveryCharacterThroughTheCommandLine) {
    std::vector<std::string> texts;
    std::string input;
    for (const Case& c : Cases()) {
        texts.push_back(c.text);
        input += c.text + "\n";
    }
    ASSERT_TRUE(test::WriteFile(pictures / "picture.png", "picture"));
    for (const bool escaped : {true, false}) {
        SCOPED_TRACE(escaped ? "escaped" : "raw");
        const std::string form = escaped ? " (escaped)" : " (raw)";
        services.Answer(texts, escaped);
        // A fresh scratch folder for each form gives the program empty configuration and data
        // folders.
        TempDir scratch;
        const Outcome recognized =
            RunQinglan({"--recognize", "--json", pictures / "picture.png"}, "", services.Base(), scratch);
        ASSERT_EQ(recognized.code, 0) << recognized.err;
        const QJsonArray lines =
            QJsonDocument::fromJson(QByteArray::fromStdString(recognized.out)).object().value("lines").toArray();
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_ARRIVES("--recognize --json: OCR answer" + form,
                           lines.at(static_cast<int>(i)).toObject().value("text").toString().toStdString(), texts[i]);

        const Outcome translated = RunQinglan({"--translate", "zh-en", "--json"}, input, services.Base(), scratch);
        ASSERT_EQ(translated.code, 0) << translated.err;
        const std::vector<std::string> queries = services.Queries();
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_TRUE(services.SignsRight());
        const QJsonArray segments =
            QJsonDocument::fromJson(QByteArray::fromStdString(translated.out)).object().value("segments").toArray();
        for (size_t i = 0; i < texts.size(); ++i) {
            size_t start = 0;
            // Skips i newlines to reach line i; for i = 2 that means two searches.
            for (size_t k = 0; k < i; ++k) start = queries[0].find('\n', start) + 1;
            EXPECT_ARRIVES("--translate --json: request (q and its sign)",
                           queries[0].substr(start, queries[0].find('\n', start) - start), texts[i]);
            EXPECT_ARRIVES("--translate --json: answer" + form,
                           segments.at(static_cast<int>(i)).toObject().value("translation").toString().toStdString(),
                           "[" + texts[i] + "]");
        }
    }
}

}  // namespace
}  // namespace ql
