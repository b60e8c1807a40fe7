// The PP-OCR engine through the real services: browser-rendered screen text read exactly, words keeping
// their spaces, columns kept apart, a large picture answered, and the fall-back to Tesseract when the
// models are missing. The models come from the folder the program uses by default (scripts/models.sh).
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "localservices/ocr/onnx_runtime.h"
#include "localservices/ocr/ppocr/engine.h"
#include "tests/localservices/http_helpers.h"
#include "tests/support/local_services.h"

namespace ql::localsvc::testing {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An 8-bit greyscale PNG of the given rows (filter 0).
std::string EncodePng(int width, int height, const std::vector<uint8_t>& grey) {
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        for (int i = 3; i >= 0; --i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        const std::string body = std::string(type, 4) + data;
        out += body;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        for (int i = 3; i >= 0; --i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    };
    auto be32 = [](uint32_t v) {
        std::string s;
        for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(grey.data()) + static_cast<size_t>(y) * width,
                   static_cast<size_t>(width));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR",
          be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height)) +
              std::string("\x08\x00\x00\x00\x00", 5));
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

class Services {
public:
    explicit Services(std::vector<std::string> args = {})
        : errPath_(std::filesystem::temp_directory_path() /
                   ("ppocr_test_stderr_" + std::to_string(getpid()) + "_" + std::to_string(++serial_))),
          server_(std::move(args), {}, errPath_.string()),
          cli_("127.0.0.1", server_.port()) {
        cli_.set_read_timeout(300, 0);
        if (server_.running()) token_ = FetchToken(cli_);
    }
    ~Services() {
        server_.Stop();
        std::error_code ec;
        std::filesystem::remove(errPath_, ec);
    }

    bool ready() const { return server_.running() && !token_.empty(); }
    std::string Stderr() const { return ReadAll(errPath_); }

    // The whole answer of the OCR service for the picture.
    std::string Ocr(const std::string& picture) {
        const std::string name = std::to_string(++photo_);
        auto up = Upload(cli_, UploadBody(name, picture));
        if (!up || up->status != 200) return "upload failed";
        auto res =
            Recognize(cli_, token_, "http://127.0.0.1:" + std::to_string(server_.port()) + "/photo/" + name + ".png");
        return res ? res->body : "no answer";
    }

private:
    static inline int serial_ = 0;
    std::filesystem::path errPath_;
    qltest::LocalServices server_;
    httplib::Client cli_;
    std::string token_;
    int photo_ = 41000;
};

std::string Sample(const char* name) {
    return ReadAll(std::filesystem::path(QINGLAN_SOURCE_DIR) / "tests/localservices/data" / name);
}

class PpocrServices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services_ = new Services(); }
    static void TearDownTestSuite() {
        delete services_;
        services_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(services_->ready());
        ASSERT_NE(services_->Stderr().find("OCR with ppocr"), std::string::npos)
            << "the services do not read with PP-OCR; scripts/models.sh prepares the models in " << DefaultModelFolder()
            << "\n"
            << services_->Stderr();
    }
    static inline Services* services_ = nullptr;
};

TEST_F(PpocrServices, RenderedSamplesAreReadLineByLine) {
    struct Case {
        const char* picture;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Chinese read exactly, full-width punctuation included.
        {"chinese-lines.png",
         {"青岚识文把图片中的文字变成文本", "今天天气很好，我们去公园散步。", "屏幕截图后按下快捷键即可识别"}},
        // English words keep their spaces.
        {"english-lines.png",
         {"Open the file menu and choose export", "Your password must contain eight characters",
          "Click the button below to continue"}},
        // Monospace code: the blank beside a narrow letter or a colon is no word space.
        {"monospace-code.png",
         {"#include <string> // fill in defaults", "find /backup -name config -mtime +14 -delete",
          "for line in settings: print(line, file=log)"}},
        // Two columns of a row are two lines, in reading order.
        {"two-columns.png", {"左边的一列文字", "右边的另一列", "第二行左边", "第二行右边"}},
    };
    for (const Case& c : cases) {
        const std::string answer = services_->Ocr(Sample(c.picture));
        EXPECT_EQ(Words(answer), c.lines) << c.picture << ": " << answer;
    }
}

// A screen capture stands straight, however its short words' boxes lean: the menu bar is one row, left to
// right, not tilted into the rows below it.
TEST_F(PpocrServices, AScreenCaptureIsReadInStraightRows) {
    const std::vector<std::string> words = Words(services_->Ocr(Sample("ribbon.png")));
    const std::vector<std::string> menu = {"File",       "Home",     "Insert", "Design", "Layout",
                                           "References", "Mailings", "Review", "View",   "Help"};
    ASSERT_GE(words.size(), menu.size());
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + static_cast<long>(menu.size())), menu);
}

TEST_F(PpocrServices, BlankAndLargePicturesAreAnswered) {
    // A blank page has no lines.
    const std::string blank = services_->Ocr(EncodePng(640, 200, std::vector<uint8_t>(640 * 200, 255)));
    EXPECT_NE(blank.find("\"words_result_num\": 0, \"words_result\": []"), std::string::npos) << blank;
    EXPECT_EQ(blank.find("fallback"), std::string::npos) << blank;

    // 4000 x 3000 of dark bars on white, many boxes: answered, and the services live on.
    const int w = 4000, h = 3000;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 255);
    for (int y = 40; y + 20 < h; y += 60) {
        for (int x = 40 + (y / 60 % 7) * 13; x + 300 < w; x += 420) {
            for (int yy = y; yy < y + 20; ++yy) {
                for (int xx = x; xx < x + 300; ++xx) {
                    if ((xx / 9) % 3 != 2) grey[static_cast<size_t>(yy) * w + xx] = 20;
                }
            }
        }
    }
    const std::string large = services_->Ocr(EncodePng(w, h, grey));
    EXPECT_NE(large.find("\"words_result\": ["), std::string::npos) << large.substr(0, 300);
    const std::string after = services_->Ocr(Sample("chinese-lines.png"));
    EXPECT_EQ(Words(after).size(), 3u) << after;
}

TEST(PpocrFallback, MissingOrUnfitModelsAreSaidOnceAndTesseractReads) {
    // An empty folder; one whose recognizer is another graph (the detector), as models prepared for another
    // version of the services would be; and one whose detectors are the recognizers copied over them (a
    // model that runs, but is not the detector).
    using Files = std::vector<std::pair<const char*, const char*>>;  // from the real folder, to the test's
    const struct {
        const char* what;
        Files files;
        const char* why;
    } cases[] = {
        {"no models", {}, "no "},
        {"unfit recognizer",
         {{kDetectorFile, kDetectorFile}, {kDetectorFile, kRecognizerFile}, {kKeysFile, kKeysFile}},
         "does not fit"},
        {"recognizers over the detectors",
         {{kRecognizerFile, kDetectorFile},
          {kRecognizerFile, kRecognizerFile},
          {kOrtRecognizerFile, kOrtDetectorFile},
          {kOrtRecognizerFile, kOrtRecognizerFile},
          {kKeysFile, kKeysFile}},
         "is not PP-OCR's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ppocr_test_models_" + std::to_string(getpid()) + "_" + c.what);
        std::filesystem::create_directories(folder);
        const std::filesystem::path real = DefaultModelFolder();
        for (const auto& [from, to] : c.files)
            std::filesystem::copy_file(real / from, folder / to, std::filesystem::copy_options::overwrite_existing);
        Services services({"--models", folder.string()});
        ASSERT_TRUE(services.ready());
        const std::string answer = services.Ocr(Sample("english-lines.png"));
        const std::string err = services.Stderr();
        std::filesystem::remove_all(folder);
        const size_t said = err.find("PP-OCR unavailable");
        ASSERT_NE(said, std::string::npos) << err;
        EXPECT_EQ(err.find("PP-OCR unavailable", said + 1), std::string::npos) << err;
        const std::string line = err.substr(said, err.find('\n', said) - said);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_NE(err.find("OCR with tesseract"), std::string::npos) << err;
        // The answer says so too, for the program to tell its user.
        const size_t fallback = answer.find("\"fallback\": \"Tesseract, as PP-OCR is unavailable (");
        ASSERT_NE(fallback, std::string::npos) << answer;
        EXPECT_NE(answer.find(c.why, fallback), std::string::npos) << answer;
        const std::vector<std::string> words = Words(answer);
        ASSERT_EQ(words.size(), 3u) << answer;
        EXPECT_NE(words[0].find("file menu"), std::string::npos) << answer;
    }
}

TEST(PpocrFallback, OpenCvRunsWhereOnnxRuntimeRefusesItsGraphs) {
    // ONNX Runtime's detector is its recognizer: OpenCV's graphs read, and one line says why.
    const std::filesystem::path real = DefaultModelFolder();
    std::error_code ec;
    if (!std::filesystem::exists(real / kOrtRecognizerFile, ec)) GTEST_SKIP() << "no " << kOrtRecognizerFile;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ppocr_test_models_" + std::to_string(getpid()) + "_ort");
    std::filesystem::create_directories(folder);
    for (const auto& [from, to] : {std::pair{kDetectorFile, kDetectorFile},
                                   {kRecognizerFile, kRecognizerFile},
                                   {kOrtRecognizerFile, kOrtDetectorFile},
                                   {kOrtRecognizerFile, kOrtRecognizerFile},
                                   {kKeysFile, kKeysFile}})
        std::filesystem::copy_file(real / from, folder / to, std::filesystem::copy_options::overwrite_existing);
    Services services({"--models", folder.string()});
    ASSERT_TRUE(services.ready());
    const std::string answer = services.Ocr(Sample("english-lines.png"));
    const std::string err = services.Stderr();
    std::filesystem::remove_all(folder);
    EXPECT_NE(err.find("PP-OCR runs on OpenCV"), std::string::npos) << err;
    EXPECT_NE(err.find("ONNX Runtime does not: the detector"), std::string::npos) << err;
    EXPECT_NE(err.find("OCR with ppocr"), std::string::npos) << err;
    EXPECT_EQ(Words(answer).size(), 3u) << answer;
}

TEST(PpocrFallback, WithoutTheDirectionClassifierOneLineSaysSo) {
    // ONNX Runtime's graphs but not the classifier: PP-OCR reads on ONNX Runtime, lines as they stand.
    const std::filesystem::path real = DefaultModelFolder();
    std::error_code ec;
    if (!std::filesystem::exists(real / kOrtClassifierFile, ec)) GTEST_SKIP() << "no " << kOrtClassifierFile;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ppocr_test_models_" + std::to_string(getpid()) + "_cls");
    std::filesystem::create_directories(folder);
    for (const char* f : {kDetectorFile, kRecognizerFile, kOrtDetectorFile, kOrtRecognizerFile, kKeysFile})
        std::filesystem::copy_file(real / f, folder / f, std::filesystem::copy_options::overwrite_existing);
    Services services({"--models", folder.string()});
    ASSERT_TRUE(services.ready());
    const std::string answer = services.Ocr(Sample("english-lines.png"));
    const std::string err = services.Stderr();
    std::filesystem::remove_all(folder);
    EXPECT_NE(err.find("PP-OCR runs on ONNX Runtime"), std::string::npos) << err;
    EXPECT_NE(err.find("without its direction classifier (no " + (folder / kOrtClassifierFile).string()),
              std::string::npos)
        << err;
    EXPECT_EQ(Words(answer).size(), 3u) << answer;
    EXPECT_EQ(answer.find("fallback"), std::string::npos) << answer;
}

}  // namespace
}  // namespace ql::localsvc::testing
