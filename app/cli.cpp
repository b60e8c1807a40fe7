// Command-line use: the same pipeline steps as the window program, with the result box replaced by a
// buffer. The pipelines report the end of their work by hiding the busy indicator; we wait for that.
#include "app/cli.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include "app/history.h"
#include "services/config.h"
#include "services/main_controls.h"
#include "services/protocol.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/translation.h"
#include "services/workers.h"
#include "state/app_state.h"
#include "state/random.h"
#include "web/http_text.h"
#include "web/request_limits.h"
#include "web/text.h"

#ifndef QINGLAN_VERSION
#define QINGLAN_VERSION "unknown"
#endif

namespace ql {

namespace {

// The result box and busy indicator of a window that is not there.
class BufferControls : public MainControls {
public:
    explicit BufferControls(Text imagePath = Text(), Text result = Text())
        : path_(std::move(imagePath)), result_(std::move(result)) {}

    Text ImagePath() override {
        std::lock_guard<std::mutex> l(m_);
        return path_;
    }
    Text ResultText() override {
        std::lock_guard<std::mutex> l(m_);
        return result_;
    }
    void SetResultText(const Text& text) override {
        std::lock_guard<std::mutex> l(m_);
        result_ = text;
        replaced_ = true;
    }
    void AppendResultText(const Text& text) override {
        std::lock_guard<std::mutex> l(m_);
        result_ += text;
    }
    void SetBusyLabelText(const Text&) override {}
    void SetBusyLabelVisible(bool) override {}
    // The pipelines end by hiding the busy indicator (a recognition whose upload failed never shows it).
    void SetBusyPictureVisible(bool visible) override {
        std::lock_guard<std::mutex> l(m_);
        if (!visible) done_ = true;
        cv_.notify_all();
    }

    // Waits until a pipeline hid the busy indicator; false when the time ran out.
    bool WaitUntilIdle(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return done_; });
    }
    bool Replaced() {
        std::lock_guard<std::mutex> l(m_);
        return replaced_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    Text path_;
    Text result_;
    bool done_ = false;
    bool replaced_ = false;
};

// Longer than the pipeline's requests may take: the upload's and the OCR request's total deadlines (three
// phase limits each), with room to spare.
std::chrono::seconds PipelineLimit() {
    const int phase = RequestTimeoutSeconds();
    return std::chrono::seconds(3 * (phase > 0 ? phase : 15) + 3 * (phase > 0 ? phase : 30) + 30);
}

std::string Utf8(const Text& gbk) { return GbkToUtf8Bytes(gbk.str()); }

// A failure line: "qinglan: <service> at <address>: <what went wrong>".
int Fail(const std::string& service, const Text& address, const std::string& what) {
    std::fprintf(stderr, "qinglan: %s at %s: %s\n", service.c_str(), Utf8(address).c_str(), what.c_str());
    return 1;
}

// A short, single-line excerpt of an answer for an error message.
std::string Excerpt(const Text& answer) {
    std::string s = Utf8(TakeLeft(answer, 200));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string Seconds(long ms) { return std::to_string((ms + 999) / 1000) + " s"; }

// What went wrong with a request that did not come back with a 2xx answer, in a few words.
std::string Describe(const RequestOutcome& o) {
    switch (o.failure) {
        case RequestFailure::Setup: return "the request cannot be made (" + o.detail + ")";
        case RequestFailure::Unreachable: return "cannot reach it (" + o.detail + ")";
        case RequestFailure::TimedOut:
            switch (o.phase) {
                case RequestPhase::Connect: return "timed out: no connection within " + Seconds(o.limitMs);
                case RequestPhase::Send: return "timed out: sending the request stalled for " + Seconds(o.limitMs);
                case RequestPhase::FirstByte: return "timed out: no answer within " + Seconds(o.limitMs);
                case RequestPhase::Body: return "timed out: the answer stalled for " + Seconds(o.limitMs);
                default: return "timed out: no complete answer within " + Seconds(o.limitMs);
            }
        case RequestFailure::TooLarge:
            return "the answer is larger than " + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB";
        case RequestFailure::NoAnswer: return "no answer (" + o.detail + ")";
        case RequestFailure::Cut: return "the answer broke off (" + o.detail + ")";
        case RequestFailure::Downgrade: return "it redirected from https to http, which is not followed";
        case RequestFailure::None: break;
    }
    return "answered HTTP " + std::to_string(o.httpStatus) + (o.reason.empty() ? "" : " " + o.reason);
}

// Why a 2xx answer held nothing usable: an error document of the service, or something else entirely.
std::string Unusable(const Text& answer) {
    if (answer.empty()) return "answered with an empty body";
    if (SearchText(answer, "error", 1, true) > 0) return "refused it: " + Excerpt(answer);
    return "the answer is not the service's format: " + Excerpt(answer);
}

// The printed form of a result box's text: its CR LF line breaks as the terminal's, ending in one.
void PrintResult(const Text& text) {
    std::string out = Utf8(ReplaceText(text, "\r\n", "\n"));
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

bool FetchToken() {
    ServiceReply reply;
    App().AccessToken.set(FetchAccessToken(&reply));
    if (!App().AccessToken.get().empty()) return true;
    Fail("OCR service", OcrServiceBase() + kTokenPath,
         "no access token: " + (reply.outcome.success() ? Unusable(reply.answer) : Describe(reply.outcome)));
    return false;
}

int Recognize(const std::string& file) {
    // The argument's bytes are the file's name, whatever its encoding; GBK only for what is shown.
    const std::filesystem::path picture(file);
    const PictureFileCheck check = CheckPictureFile(picture);
    std::string refusal;
    switch (check.kind) {
        case PictureFileCheck::Readable: break;
        case PictureFileCheck::Missing: refusal = "no such picture file"; break;
        case PictureFileCheck::Folder: refusal = "a folder, not a picture file"; break;
        case PictureFileCheck::Special:
            refusal = "not a regular file (a device, FIFO or socket); only picture files are read";
            break;
        case PictureFileCheck::TooLarge:
            refusal = "the picture is " + std::to_string(check.size) + " bytes; the image host accepts at most " +
                      std::to_string(kMaxPictureBytes);
            break;
    }
    if (!refusal.empty()) {
        std::fprintf(stderr, "qinglan: %s: %s\n", file.c_str(), refusal.c_str());
        return 1;
    }
    const Text path = Utf8ToGbk(Text(file));
    if (ReadImageFile(picture).empty()) {
        std::fprintf(stderr, "qinglan: %s: the picture cannot be read (or is empty)\n", file.c_str());
        return 1;
    }
    if (!FetchToken()) return 1;

    // What the window's chosen-picture command sets up, then the pipeline from its entry.
    const int32_t id = RandomInRange(19999, 999999);
    App().UploadId.set(id);
    App().CurrentFileName.set(FileNameOfPath(path));
    BufferControls box(path);
    SetMainControls(&box);
    UploadAndRecognize(picture, id);
    const bool finished = box.WaitUntilIdle(PipelineLimit());
    WaitForWorkers(std::chrono::seconds(5));
    SetMainControls(nullptr);
    const Text ocrAddress = OcrServiceBase() + kOcrPath;
    if (!finished)
        return Fail("OCR service", ocrAddress, "no result within " + std::to_string(PipelineLimit().count()) + " s");

    const Text result = box.ResultText();
    if (!result.empty()) {
        PrintResult(result);
        return 0;
    }
    // Nothing recognised: what the pipeline's requests came to says which step failed.
    const RecognitionReport report = LastRecognitionReport();
    if (!report.uploaded)
        return Fail("image host", ImageHostBase() + kUploadPath,
                    "the upload failed: " + Describe(report.upload.outcome));
    if (!report.ocr.outcome.success()) return Fail("OCR service", ocrAddress, Describe(report.ocr.outcome));
    const Text answer = App().OcrAnswer.get();
    if (SearchText(answer, "error", 1, true) < 1 && SearchText(answer, "\"words_result\"", 1, true) > 0) {
        std::fprintf(stderr, "qinglan: no text was recognised in %s\n", file.c_str());
        return 1;
    }
    return Fail("OCR service", ocrAddress, Unusable(answer));
}

int Translate(TranslateDirection dir) {
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The result box holds CR LF line breaks; a final line break of the input is not part of the text.
    std::string text = input;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const Text source = ReplaceText(ReplaceText(Utf8ToGbk(Text(text)), "\r\n", "\n"), "\n", "\r\n");

    BufferControls box(Text(), source);
    SetMainControls(&box);
    bool empty = false;
    TranslateCommand(dir, [&](const Text&, const Text&) { empty = true; });
    if (empty) {
        SetMainControls(nullptr);
        std::fprintf(stderr, "qinglan: nothing to translate: standard input is empty\n");
        return 1;
    }
    const bool finished = box.WaitUntilIdle(PipelineLimit());
    WaitForWorkers(std::chrono::seconds(5));
    SetMainControls(nullptr);
    const Text address = TranslateServiceBase() + kTranslatePath;
    if (!finished)
        return Fail("translation service", address,
                    "no result within " + std::to_string(PipelineLimit().count()) + " s");
    // The pipeline replaces the box only when the answer held translated segments.
    const Text result = box.ResultText();
    if (box.Replaced() && !result.empty()) {
        PrintResult(result);
        return 0;
    }
    const ServiceReply reply = LastTranslationReply();
    return Fail("translation service", address,
                reply.outcome.success() ? Unusable(reply.answer) : Describe(reply.outcome));
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: qinglan                         the window program\n"
                 "       qinglan --capture               opens the screen capture in the running program\n"
                 "                                       (starts the program when none runs)\n"
                 "       qinglan --recognize FILE        prints the text recognised in a JPG, PNG or BMP picture\n"
                 "       qinglan --translate zh-en|en-zh translates standard input and prints the translation\n"
                 "       qinglan --help | --version\n"
                 "Services: QINGLAN_OCR_BASE, QINGLAN_IMAGE_HOST_BASE, QINGLAN_TRANSLATE_BASE (default %s)\n"
                 "and the keys QINGLAN_OCR_API_KEY, QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID,\n"
                 "QINGLAN_TRANSLATE_SIGN_KEY. Exit status: 0 done, 1 a service step failed, 2 wrong arguments.\n",
                 kDefaultOcrServiceBase);
}

}  // namespace

bool IsCommandLineUse(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string a = argv[1];
    return a == "--recognize" || a == "--translate" || a == "--help" || a == "-h" || a == "--version";
}

int RunCommandLine(int argc, char** argv) {
    SetRunDirectory(ExecutableDirectory());
    const std::string a = argv[1];
    if (a == "--help" || a == "-h") {
        Usage(stdout);
        return 0;
    }
    if (a == "--version") {
        std::printf("qinglan %s\nrun directory: %s\n", QINGLAN_VERSION, RunDirectory().c_str());
        return 0;
    }
    if (argc != 3) {
        Usage(stderr);
        return 2;
    }
    const std::string value = argv[2];
    if (a == "--recognize") return Recognize(value);
    if (value == "zh-en") return Translate(ZhToEn);
    if (value == "en-zh") return Translate(EnToZh);
    std::fprintf(stderr, "qinglan: --translate takes zh-en or en-zh, not %s\n", value.c_str());
    return 2;
}

}  // namespace ql
