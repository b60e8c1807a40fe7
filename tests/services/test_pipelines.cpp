// Recognition and translation end to end against the local services: the values of their steps, shown
// in recording controls as the window shows them (each worker's value on the window thread in turn).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/translation.h"
#include "state/app_state.h"
#include "test_support.h"
#include "web/charset.h"

using namespace ql;
using qltest::RecordingControls;

namespace {

const std::string kPicture = QINGLAN_SOURCE_DIR "/tests/services/data/ocr_lines.png";

// An upload id of its own for each recognition: the services keep a picture under its id for minutes.
int32_t NextUploadId() {
    static std::atomic<int32_t> next{606060};
    return next++;
}
const Text kRecognised = "今天天气很好。\r\n    我们去公园Hello World"_t;

// A recognition as the window runs it, its workers' values shown one after the other: the upload, then
// the OCR step with the context's token (renewed where needed, and then kept and noted). The text shown.
Text RecognizeInSteps(PipelineContext& context, const Picture& picture, int32_t uploadId) {
    const ServiceResult<Text> uploaded = UploadPicture(context.config, picture, uploadId);
    if (!ShowUpload(*context.controls, context.record, HostedImageAddress(context.config, uploadId), uploaded))
        return Text();
    const RenewedRecognition r = RecognizeRenewingToken(context.config, context.accessToken, uploaded.value());
    if (r.accessToken != context.accessToken && context.record) context.record->AccessToken.set(r.accessToken);
    context.accessToken = r.accessToken;
    return ShowOcrStep(*context.controls, context.record, r.result);
}

class Pipelines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services_ = new qltest::LocalServices; }
    static void TearDownTestSuite() {
        delete services_;
        services_ = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(services_->port(), 0) << "local services did not start";
        context_.config = qltest::ServicesAt(services_->base());
        context_.accessToken = FetchAccessToken(context_.config).value_or(Text());
        ASSERT_FALSE(context_.accessToken.empty());
        context_.record = &recorded_;
        NewControls();
    }

public:
    // Fresh controls for what comes next.
    void NewControls() {
        controls_ = std::make_shared<RecordingControls>();
        context_.controls = controls_;
    }
    void PointAtClosedPort() {
        context_.config = qltest::ServicesAt("http://127.0.0.1:" + std::to_string(qltest::RefusedPort()));
    }
    // Translates `source` in `dir` as the window does (the last note taken away as it starts, the value
    // shown when it comes); the result box's text after.
    Text Translate(TranslateDirection dir, const Text& source) {
        controls_->PresetResult(source);
        controls_->SetResultNote(std::string());
        ShowTranslationResult(*controls_, source, ql::Translate(context_.config, dir, source));
        return controls_->ResultText();
    }

    Text Recognize(const Picture& picture, int32_t uploadId) { return RecognizeInSteps(context_, picture, uploadId); }

    static qltest::LocalServices* services_;
    std::shared_ptr<RecordingControls> controls_;
    AppState recorded_;
    PipelineContext context_;
    std::string picture_;
};
qltest::LocalServices* Pipelines::services_ = nullptr;

}  // namespace

TEST_F(Pipelines, RecognisesAPictureChosenInTheMainWindow) {
    controls_->PresetResult("old result");
    Recognize(Picture::FromFile(kPicture), 424242);

    EXPECT_EQ(controls_->ResultText(), kRecognised);
    EXPECT_EQ(recorded_.ImageUrl.get(), Text(services_->base() + "/photo/424242.png"));
    EXPECT_NE(SearchText(recorded_.OcrAnswer.get(), "{\"words\": \""), -1);
    const std::vector<std::string> expected = {
        "label:" + "正在进行识别……"_t.str(), "picture:show", "label:show", "note:", "set:",
        // one block: the second line continues the first
        "append:" + "今天天气很好。\r\n    我们去公园Hello World"_t.str(), "note:", "picture:hide", "label:hide"};
    EXPECT_EQ(controls_->log(), expected);
}

// File names are the file system's bytes: names without a GBK form, and bytes that are not UTF-8 at
// all, reach the upload like any other.
TEST_F(Pipelines, RecognisesPicturesWhateverTheirNames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qinglan-names-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string names[] = {
        "caf\u00e9.png",        "Stra\u00dfe.png",   "\ud55c\uad6d\uc5b4.png",
        "emoji-\U0001F600.png", "no\u00a0break.png", "raw-\xff\xfe.png",
    };
    int32_t id = 800000;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path picture = dir / name;
        std::filesystem::copy_file(kPicture, picture, std::filesystem::copy_options::overwrite_existing);
        NewControls();
        EXPECT_EQ(Recognize(Picture::FromFile(picture), ++id), kRecognised);
    }
    std::filesystem::remove_all(dir);
}

// An id under which the host keeps another picture of these minutes (another recognition drew it too):
// the picture goes under another id, and its own text is read, never the other picture's.
TEST_F(Pipelines, AnIdHoldingAnotherPictureIsNotReadInItsPlace) {
    const Bytes other = ReadImageFile(QINGLAN_SOURCE_DIR "/tests/localservices/data/english-lines.png");
    ASSERT_TRUE(UploadImage(context_.config, 737373, other).outcome.success());
    EXPECT_EQ(Recognize(Picture::FromFile(kPicture), 737373), kRecognised);
    EXPECT_NE(recorded_.ImageUrl.get(), Text(services_->base() + "/photo/737373.png"));
    EXPECT_EQ(SearchText(recorded_.ImageUrl.get(), Text(services_->base() + "/photo/")), 1);
}

// A failure empties the result and says, beside it, what the command line says: which service, its
// address and what went wrong.
TEST_F(Pipelines, RecognitionFailuresEmptyTheResultAndSayWhy) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(qltest::RefusedPort());
    struct Case {
        const char* name;
        std::function<void(Pipelines&)> arrange;
        std::string note;  // how the note begins
    } cases[] = {
        {"services down", [&](Pipelines& t) { t.context_.config = qltest::ServicesAt(unreachable); },
         "识别失败：image host at " + unreachable + "/uploadheadimg.php: the upload failed: cannot reach it ("},
        // A refused token is renewed, here in vain: the service does not know the keys.
        {"bad token, wrong keys",
         [](Pipelines& t) {
             t.context_.accessToken = Text("not-a-token");
             t.context_.config.OcrSecretKey = "wrong";
         },
         "识别失败：OCR service at " + services_->base() + "/"},
        {"empty token, wrong keys",
         [](Pipelines& t) {
             t.context_.accessToken = Text();
             t.context_.config.OcrSecretKey = "wrong";
         },
         "识别失败：OCR service at " + services_->base() + "/"},
        {"missing file", [](Pipelines& t) { t.picture_ = "/nonexistent/picture.png"; },
         "识别失败：OCR service at " + services_->base() + "/rest/2.0/ocr/v1/general_basic: refused it: "},
        {"not a picture", [](Pipelines& t) { t.picture_ = QINGLAN_SOURCE_DIR "/README.md"; },
         "识别失败：OCR service at " + services_->base() + "/rest/2.0/ocr/v1/general_basic: refused it: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewControls();
        context_.config = qltest::ServicesAt(services_->base());
        picture_ = kPicture;
        controls_->PresetResult("old result");
        context_.accessToken = FetchAccessToken(context_.config).value_or(Text());
        c.arrange(*this);
        Recognize(Picture::FromFile(picture_), NextUploadId());
        EXPECT_EQ(controls_->ResultText(), Text());
        EXPECT_EQ(controls_->note().rfind(c.note, 0), 0u) << controls_->note();
        EXPECT_EQ(controls_->note().find('\n'), std::string::npos) << "one line";
        EXPECT_FALSE(controls_->pictureVisible());
        EXPECT_FALSE(controls_->labelVisible());
    }
}

// The token tests translate nothing: their services start without the dictionary, which takes most of a
// start under the sanitizers.
const std::vector<std::string> kNoDictionary = {"--dictionary", "/nonexistent/dictionary"};

std::vector<std::string> OnPortWithoutDictionary(int port) {
    std::vector<std::string> args = kNoDictionary;
    args.insert(args.end(), {"--port", std::to_string(port)});
    return args;
}

// The services restarted on the same port know none of the tokens they gave before: the window's token is
// renewed by the first recognition after the restart, and kept by the next.
TEST(TokenRenewal, AfterTheServicesRestartTheNextRecognitionRenewsTheToken) {
    auto services = std::make_unique<qltest::LocalServices>(kNoDictionary);
    ASSERT_TRUE(services->running());
    const int port = services->port();
    AppState recorded;
    PipelineContext context;
    context.config = qltest::ServicesAt(services->base());
    context.accessToken = FetchAccessToken(context.config).value_or(Text());
    context.record = &recorded;
    const Text first = context.accessToken;
    ASSERT_FALSE(first.empty());

    // One recognition with each service: before the restart, after it, and once more.
    const auto recognise = [&](int32_t id) {
        context.controls = std::make_shared<RecordingControls>();
        return RecognizeInSteps(context, Picture::FromFile(kPicture), id);
    };
    EXPECT_EQ(recognise(910001), kRecognised);
    EXPECT_EQ(context.accessToken, first);

    services.reset();
    services = std::make_unique<qltest::LocalServices>(OnPortWithoutDictionary(port));
    ASSERT_TRUE(services->running()) << "the services did not start again on port " << port;
    ASSERT_EQ(services->port(), port);
    EXPECT_EQ(recognise(910002), kRecognised);
    const Text renewed = context.accessToken;
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(recorded.AccessToken.get(), renewed);
    EXPECT_EQ(recognise(910003), kRecognised);
    EXPECT_EQ(context.accessToken, renewed) << "a token the service accepts is kept";
}

// A window started before the services: its token is empty, and its first recognition once they are up
// fetches one.
TEST(TokenRenewal, AStartBeforeTheServicesRecoversAtTheFirstRecognition) {
    const int port = qltest::RefusedPort();
    PipelineContext context;
    context.config = qltest::ServicesAt("http://127.0.0.1:" + std::to_string(port));
    context.accessToken = FetchAccessToken(context.config).value_or(Text());  // as the window's creation does
    ASSERT_TRUE(context.accessToken.empty());
    context.controls = std::make_shared<RecordingControls>();

    qltest::LocalServices services(OnPortWithoutDictionary(port));
    ASSERT_TRUE(services.running()) << "the services did not start on port " << port;
    EXPECT_EQ(RecognizeInSteps(context, Picture::FromFile(kPicture), 920001), kRecognised);
    EXPECT_FALSE(context.accessToken.empty());
}

// The window's workers run recognitions and translations side by side: each gives its own value, with
// a token fetched by each of those started without one (the steps share nothing but the services).
TEST_F(Pipelines, StepsOnSeveralWorkersAtOnceGiveEachItsOwnValue) {
    constexpr int kWorkers = 4;
    struct Outcome {
        ServiceResult<Recognition> recognition = ServiceFailure{};
        Text token;
        ServiceResult<Translation> translation = ServiceFailure{};
    };
    std::vector<Outcome> outcomes(kWorkers);
    std::vector<std::thread> workers;
    const ServiceConfig config = context_.config;
    const Text token = context_.accessToken;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            const int32_t id = 930001 + i;
            const ServiceResult<Text> uploaded = UploadPicture(config, Picture::FromFile(kPicture), id);
            if (!uploaded.ok()) return;
            RenewedRecognition r = RecognizeRenewingToken(config, i % 2 ? token : Text(), uploaded.value());
            outcomes[i].recognition = std::move(r.result);
            outcomes[i].token = r.accessToken;
            outcomes[i].translation = ql::Translate(config, i % 2 ? ZhToEn : EnToZh, i % 2 ? "你好"_t : "hello"_t);
        });
    }
    for (std::thread& w : workers) w.join();
    for (int i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(outcomes[i].recognition.ok()) << DescribeFailure(outcomes[i].recognition.failure());
        Text shown;
        for (const Text& piece : ResultBoxPieces(outcomes[i].recognition.value())) shown += piece;
        EXPECT_EQ(shown, kRecognised);
        EXPECT_FALSE(outcomes[i].token.empty());
        if (i % 2) {
            EXPECT_EQ(outcomes[i].token, token) << "a token the service accepts is kept";
        }
        ASSERT_TRUE(outcomes[i].translation.ok()) << DescribeFailure(outcomes[i].translation.failure());
        Text translated;
        for (const Text& piece : ResultBoxPieces(outcomes[i].translation.value())) translated += piece;
        EXPECT_EQ(translated, i % 2 ? "Hello"_t : "你好"_t);
    }
}

// A white picture: read, and nothing found in it, which is said as such.
TEST_F(Pipelines, APictureWithoutTextIsSaidAsSuch) {
    std::string bmp = "BM";
    const auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const uint32_t w = 64, h = 32, pixels = w * h * 4;
    put32(54 + pixels);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);
    put32(1 | (32u << 16));  // planes, bits per pixel
    for (int i = 0; i < 6; ++i) put32(i == 1 ? pixels : 0);
    bmp.append(pixels, '\xff');
    controls_->PresetResult("old result");
    Recognize(Picture::FromBytes(Bytes(bmp)), 626262);
    EXPECT_EQ(controls_->ResultText(), Text());
    EXPECT_EQ(controls_->note(), "未识别到文字");
}

TEST_F(Pipelines, TranslatesBothWays) {
    struct Case {
        TranslateDirection dir;
        const char* source;    // UTF-8
        const char* expected;  // UTF-8
    } cases[] = {
        {ZhToEn, "你好", "Hello"},
        {ZhToEn, "你好。谢谢", "Hello.\r\nThank you"},
        {ZhToEn, "你好。\r\n    谢谢", "Hello.\r\nThank you"},  // two segments, nothing between
        {EnToZh, "hello", "你好"},
        {EnToZh, "hello.\r\nthank you", "你好。\r\n谢谢"},  // a block a line
        {ZhToEn, "谢谢&你好", "Thank you & hello"},
        {EnToZh, "x &=+% y", "x &=+% y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translate(c.dir, Text(c.source)), Text(c.expected)) << c.source;
    }
}

// Numbers and versions come through a translation whole, in both directions (whatever the words around
// them become).
TEST_F(Pipelines, NumbersAndVersionsAreNotBroken) {
    for (TranslateDirection dir : {ZhToEn, EnToZh}) {
        const Text source =
            dir == ZhToEn ? "耗时 2.4 秒。版本 v3.1.4。"_t : Text("It took 2.4 s. Version v3.1.4 is out.");
        const Text result = Translate(dir, source);
        EXPECT_NE(SearchText(result, "2.4"), -1) << result.str();
        EXPECT_NE(SearchText(result, "v3.1.4"), -1) << result.str();
    }
}

TEST_F(Pipelines, SignCheckPassesForEveryCharacter) {
    // The service answers "Invalid Sign" when q does not arrive as it was signed, and echoes what it
    // received as src.
    for (const char* source :
         {"谢谢", "a&b", "a=b", "a+b", "100%", "x &=+% y", "谢谢&你好=+%", "Straße naïve ½", "한국어 😀 𠀀 e\xCC\x81"}) {
        const Text text = Text(source);
        for (TranslateDirection dir : {ZhToEn, EnToZh}) {
            const Text answer =
                RequestTranslation(context_.config, BuildTranslateBody(context_.config, dir, text)).answer;
            EXPECT_EQ(SearchText(answer, "error_code"), -1) << source << ": " << answer.str();
            EXPECT_FALSE(ParseTranslation(answer).empty()) << source;
            EXPECT_EQ(DecodeUnicodeEscapes(TextBetween(answer, "\"src\":\"", "\",\"dst\"")), text) << source;
        }
    }
}

TEST_F(Pipelines, TranslationFailuresKeepTheTextAndSayWhy) {
    const Text source = "你好"_t;
    {
        PointAtClosedPort();
        EXPECT_EQ(Translate(ZhToEn, source), source);
        EXPECT_EQ(controls_->note().rfind("翻译失败：translation service at " +
                                              std::string(context_.config.TranslateServiceBase.str()) +
                                              "/api/trans/vip/translate: cannot reach it (",
                                          0),
                  0u)
            << controls_->note();
    }
    {
        context_.config = qltest::ServicesAt(services_->base());
        context_.config.TranslateSignKey = "wrong-key";  // the service answers with an error document
        EXPECT_EQ(Translate(ZhToEn, source), source);
        EXPECT_EQ(
            controls_->note().rfind(
                "翻译失败：translation service at " + services_->base() + "/api/trans/vip/translate: refused it: ", 0),
            0u)
            << controls_->note();
    }
    EXPECT_FALSE(controls_->labelVisible());
    EXPECT_FALSE(controls_->pictureVisible());
    // The next translation takes the note away.
    context_.config = qltest::ServicesAt(services_->base());
    Translate(ZhToEn, source);
    EXPECT_EQ(controls_->note(), "");
}

// A translation shown: the busy indicator hidden, a lone space sent like any text.
TEST_F(Pipelines, ATranslationShownHidesTheBusyIndicator) {
    Translate(EnToZh, " ");
    const std::vector<std::string> log = controls_->log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "picture:hide");
    EXPECT_EQ(log.back(), "label:hide");
}

// A failed upload is not followed by a recognition of whatever the host serves under the id: the failure
// is shown at once. Recognised lines are shown with their escapes decoded, one a line
// where the service does not group them.
TEST(RecognitionSteps, UploadOutcomeDecidesWhetherToRecognise) {
    const std::string ocrAnswer = R"({"words_result": [{"words": "Hello"}, {"words": "World"}, )"
                                  R"({"words": "say \"hi\" \u5f20"}]})";
    struct Case {
        const char* name;
        std::string hostStatus;  // empty: nothing listens
        bool recognised;
    } cases[] = {
        {"host down", "", false},
        {"host refuses", "500 Internal Server Error", false},
        {"host says not found", "404 Not Found", false},
        {"host took it", "200 OK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qltest::RawRecorder ocr(ocrAnswer);
        std::unique_ptr<qltest::RawRecorder> host;
        if (!c.hostStatus.empty()) host = std::make_unique<qltest::RawRecorder>("ok", c.hostStatus);
        PipelineContext context;
        context.config = ServiceConfigFromEnvironment();
        context.config.OcrServiceBase = Text(ocr.base());
        context.config.ImageHostBase =
            Text(host ? host->base() : "http://127.0.0.1:" + std::to_string(qltest::ClosedPort()));
        auto controls = std::make_shared<RecordingControls>();
        controls->PresetResult("old result");
        context.controls = controls;
        context.accessToken = Text("token");
        AppState recorded;
        context.record = &recorded;
        RecognizeInSteps(context, Picture::FromFile(kPicture), 818181);
        EXPECT_EQ(ocr.requests().size(), c.recognised ? 1u : 0u);
        EXPECT_EQ(controls->ResultText(), c.recognised ? "Hello\r\nWorld\r\nsay \"hi\" 张"_t : Text());
        EXPECT_FALSE(controls->pictureVisible());
        EXPECT_FALSE(controls->labelVisible());
        // The shared state keeps the spec's values: the address from the id, the answer only when one came.
        EXPECT_EQ(recorded.ImageUrl.get(), HostedImageAddress(context.config, 818181));
        EXPECT_EQ(recorded.OcrAnswer.get(), c.recognised ? Text(ocrAnswer) : Text());
    }
}
