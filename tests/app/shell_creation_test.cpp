// MainWindow's creation handler with a real token / upload / OCR server on loopback and real skin
// libraries in temporary run directories.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "app/skin.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_creation.h"
#include "app/ui/picture_view.h"
#include "app/ui/shell_commands.h"
#include "capture/capture_export.h"
#include "services/config.h"
#include "state/app_state.h"
#include "state/dialogs.h"
#include "tests/app/shell_gui_util.h"
#include "tests/support/recording_dialogs.h"

namespace ql {
namespace {

using test::TempDir;

// The token, upload and OCR endpoints, on a free loopback port, for the length of one test.
class FakeServices {
public:
    FakeServices() {
        server_.Get("/oauth/2.0/token", [this](const httplib::Request&, httplib::Response& res) {
            ++tokenRequests;
            res.set_content("{\"access_token\":\"24.tok-from-test\",\"expires_in\":2592000}", "application/json");
        });
        // The multipart parts as the server's reader sees them: field name, file name, content.
        server_.Post("/uploadheadimg.php", [this](const httplib::Request&, httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
            ++uploadsBegun;
            {
                // Held while the test says so (bounded).
                std::unique_lock<std::mutex> l(m_);
                released_.wait_for(l, std::chrono::seconds(30), [this] { return !holdUploads_; });
            }
            std::vector<Upload> parts;
            reader(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back({part.name, part.filename, {}});
                    return true;
                },
                [&](const char* data, size_t n) {
                    if (!parts.empty()) parts.back().content.append(data, n);
                    return true;
                });
            std::lock_guard<std::mutex> l(m_);
            for (auto& p : parts) uploads.push_back(p);
            // The reader wants a line break after the closing boundary, which the program's upload (as the
            // image host takes it) does not send, and marks the request 400; the host takes it all the same.
            res.status = 200;
            res.set_content("ok", "text/plain");
        });
        server_.Post("/rest/2.0/ocr/v1/general_basic", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string picture = req.get_param_value("url");
            {
                std::unique_lock<std::mutex> l(m_);
                ocrTokens.push_back(req.get_param_value("access_token"));
                released_.wait_for(l, std::chrono::seconds(30),
                                   [&] { return heldKey_.empty() || picture.find(heldKey_) == std::string::npos; });
            }
            // With words by picture: the picture's id read ("picture 23456"), so that each shows its own.
            const std::string id = picture.substr(picture.rfind('/') + 1, picture.rfind('.') - picture.rfind('/') - 1);
            const std::string words = wordsByPicture ? "picture " + id : "识别出的文字";
            const std::string box =
                withBoxes ? ", \"location\": {\"left\": 10, \"top\": 10, \"width\": 120, \"height\": 24}" : "";
            res.set_content("{\"log_id\": 1, \"words_result_num\": 1, \"words_result\": [{\"words\": \"" + words +
                                "\"" + box + "}]}",
                            "application/json");
        });
        // Each line translated as "[line]".
        server_.Post("/api/trans/vip/translate", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string q = req.get_param_value("q");
            {
                std::unique_lock<std::mutex> l(m_);
                released_.wait_for(l, std::chrono::seconds(30), [&] { return heldKey_.empty() || q != heldKey_; });
            }
            res.set_content("{\"from\":\"zh\",\"to\":\"en\",\"trans_result\":[{\"src\":\"\",\"dst\":\"[" + q + "]\"}]}",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~FakeServices() {
        Release();
        WaitForWindowJobs(std::chrono::seconds(30));
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    struct Upload {
        std::string field, filename, content;
    };
    std::vector<Upload> Uploads() {
        std::lock_guard<std::mutex> l(m_);
        return uploads;
    }
    std::vector<std::string> OcrTokens() {
        std::lock_guard<std::mutex> l(m_);
        return ocrTokens;
    }

    // Uploads wait until Release.
    void HoldUploads() {
        std::lock_guard<std::mutex> l(m_);
        holdUploads_ = true;
    }
    // OCR requests of a picture whose address holds `key`, and translations of the text `key`, wait until
    // Release.
    void Hold(const std::string& key) {
        std::lock_guard<std::mutex> l(m_);
        heldKey_ = key;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> l(m_);
            holdUploads_ = false;
            heldKey_.clear();
        }
        released_.notify_all();
    }
    std::atomic<bool> wordsByPicture{false};
    std::atomic<bool> withBoxes{false};  // each line's box (location) in the OCR answer

    std::atomic<int> tokenRequests{0};
    std::atomic<int> uploadsBegun{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable released_;
    bool holdUploads_ = false;
    std::string heldKey_;
    std::vector<Upload> uploads;
    std::vector<std::string> ocrTokens;
};

int AttachCalls(const std::string& library) {
    void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return 0;  // never loaded
    auto count = reinterpret_cast<int (*)()>(dlsym(h, "VeltoAttachCount"));
    int n = count ? count() : -1;
    dlclose(h);
    return n;
}

// A finished capture as the overlay hands it over.
CapturedPicture Captured(const std::string& bytes, int32_t id, AfterCapture then = AfterCapture::Recognize,
                         std::string path = "") {
    CapturedPicture picture;
    picture.bytes = Bytes(bytes);
    picture.id = id;
    picture.path = std::move(path);
    picture.then = then;
    return picture;
}

// A white picture as a PNG file's bytes.
std::string WhitePng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class CreationTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TheApp();
        App().Clear();
        SetRunDirectory(run.path());
        SetSystemFolder(system.path());
        ServiceConfig config = ServiceConfigFromEnvironment();
        config.OcrServiceBase = services.Base();
        config.ImageHostBase = services.Base();
        config.TranslateServiceBase = services.Base();
        SetServiceConfig(config);
        qApp->setStyleSheet(QString());
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        services.Release();
        WaitForWindowJobs(std::chrono::seconds(30));
        window.reset();
        qApp->setStyleSheet(QString());
    }

    TempDir run, system, pictures;
    FakeServices services;
    ScopedRecordingDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};

TEST_F(CreationTest, WithoutTheLibraryTheMessageShowsAndNothingElseRuns) {
    test::CopyInto(VELTO_COUNTING_PATH, system.path());  // only in the system folder: not enough
    ShellCommands& commands = AttachShell(*window);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "缺少重要文件——‘VELTO.dll'，请到官网下载完整版或者'VELTO.dll'放到软件根目录即可！"_t);
    EXPECT_EQ(dialogs.messages[0].title, "错误！"_t);
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(AttachCalls(system / "VELTO.dll"), 0);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(services.tokenRequests.load(), 0);
    EXPECT_EQ(App().AccessToken.get(), Text());
    EXPECT_EQ(App().RunStamp.get(), Text());
    EXPECT_FALSE(commands.DropTargetBound());

    window->show();
    ASSERT_TRUE(test::WriteFile(pictures / "a.png", "PNGDATA"));
    EXPECT_FALSE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()),
                                   test::FileUrls({QString::fromStdString(pictures / "a.png")})));
    EXPECT_EQ(window->ImagePathText(), "<------请选择图片------>"_t);
    EXPECT_FALSE(test::Exists(run / "ImgCode.log"));
    EXPECT_EQ(dialogs.messages.size(), 1u) << "the message shows once";
}

TEST_F(CreationTest, WithTheLibraryTheSessionIsPreparedAndADropRecognises) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(App().SkinLibraryPath.get().str(), run / "VELTO.dll");
    EXPECT_EQ(AttachCalls(run / "VELTO.dll"), 1);
    EXPECT_EQ(qApp->styleSheet().toStdString(), std::string(reinterpret_cast<const char*>(EmbeddedSkin()), 3482));
    EXPECT_TRUE(commands.DropTargetBound());
    EXPECT_EQ(services.tokenRequests.load(), 1);
    EXPECT_EQ(App().AccessToken.get(), Text("24.tok-from-test"));
    const std::string stamp = App().RunStamp.get().str();
    EXPECT_TRUE(
        std::regex_match(stamp, std::regex(R"(\d{4}/[1-9]\d?/[1-9]\d? (0|[1-9]\d?):(0|[1-9]\d?) (0|[1-9]\d?)s)")))
        << stamp;

    // A real drop on the path box: the picture is logged, uploaded under its id and recognised.
    window->show();
    ASSERT_TRUE(test::WriteFile(pictures / "截图.png", "PNGDATA-bytes"));
    ASSERT_TRUE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()),
                                  test::FileUrls({QString::fromStdString(pictures / "截图.png")})));
    const int id = App().UploadId.get();
    EXPECT_EQ(App().CurrentFileName.get(), "截图.png"_t);
    EXPECT_EQ(test::ReadFile(run / "ImgCode.log"),
              stamp + Utf8ToGbkBytes("|截图.png-->") + std::to_string(id) + "\r\n");
    ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == "识别出的文字"_t; }))
        << window->ResultText().str();
    auto uploads = services.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].field, "myfile");
    EXPECT_EQ(uploads[0].filename, std::to_string(id));
    EXPECT_EQ(uploads[0].content, "PNGDATA-bytes");
    auto tokens = services.OcrTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], "24.tok-from-test");

    // Drops elsewhere in the window are still refused.
    EXPECT_FALSE(test::DragAndDrop(*window, test::CentreIn(*window, window->ResultEdit()),
                                   test::FileUrls({QString::fromStdString(pictures / "截图.png")})));

    // Names without a GBK form or not UTF-8 at all: the upload worker reads the very file dropped.
    size_t seen = uploads.size();
    for (const std::string name : {"\ud55c\uad6d\uc5b4-\U0001F600.png", "raw-\xff\xfe.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::WriteFile(pictures / name, "bytes of " + name));
        const QUrl url =
            QUrl::fromEncoded("file://" + QByteArray::fromStdString(pictures / name).toPercentEncoding("/"));
        ASSERT_TRUE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()), {url}));
        ASSERT_TRUE(test::SpinUntil([&] { return services.Uploads().size() == seen + 1; }));
        EXPECT_EQ(services.Uploads().back().content, "bytes of " + name);
        seen = services.Uploads().size();
    }
}

// A finished capture reaches the window's recognition: the busy indicator shows at once, the picture's
// bytes go up under the capture's id off the window thread (the file is not read again; the window goes
// on while the host takes its time), with the token the creation handler fetched.
TEST_F(CreationTest, ACaptureIsRecognisedFromItsBytes) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    window->show();
    window->SetResultText("old result");
    services.HoldUploads();
    commands.RecognizeCapture(
        Captured("BM-bytes-of-the-capture", 54321, AfterCapture::Recognize, pictures / "not-written.png"));
    // The upload under way, held by the host: the window still answers, the indicator shows.
    ASSERT_TRUE(test::SpinUntil([&] { return services.uploadsBegun.load() == 1; }));
    EXPECT_FALSE(window->BusyPicture()->isHidden());
    EXPECT_FALSE(window->BusyLabel()->isHidden());
    EXPECT_EQ(window->ResultText(), Text("old result"));
    services.Release();
    // The upload over and the OCR under way: the indicator shows what the recognition says.
    ASSERT_TRUE(test::SpinUntil([&] { return services.Uploads().size() == 1; }));
    EXPECT_EQ(services.Uploads()[0].filename, "54321");
    EXPECT_EQ(services.Uploads()[0].content, "BM-bytes-of-the-capture");
    ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == "识别出的文字"_t; }))
        << window->ResultText().str();
    ASSERT_TRUE(test::SpinUntil([&] { return window->BusyLabel()->isHidden(); }));
    EXPECT_TRUE(window->BusyPicture()->isHidden());
    EXPECT_EQ(services.OcrTokens(), (std::vector<std::string>{"24.tok-from-test"}));
    EXPECT_EQ(App().ImageUrl.get(), Text(services.Base() + "/photo/54321.png"));
}

// Two recognitions at once: the later one shows, whichever ends first; the earlier one's result is
// dropped when it comes last. (One overtaken before its upload is over is not sent to the OCR service.)
TEST_F(CreationTest, ALaterRecognitionTakesOverAnEarlierOne) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    AttachShell(*window);
    window->show();
    services.wordsByPicture = true;
    ASSERT_TRUE(test::WriteFile(pictures / "a.png", "a") && test::WriteFile(pictures / "b.png", "b"));
    const auto drop = [&](const char* name) {
        EXPECT_TRUE(test::DragAndDrop(*window, test::CentreIn(*window, window->ImagePathEdit()),
                                      test::FileUrls({QString::fromStdString(pictures / name)})));
        return std::to_string(App().UploadId.get());
    };
    const std::string first = drop("a.png");
    services.Hold("/photo/" + first + ".png");  // the first one's OCR answers last
    ASSERT_TRUE(test::SpinUntil([&] { return services.OcrTokens().size() == 1; }));
    const std::string second = drop("b.png");
    ASSERT_NE(first, second);
    ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == Text("picture " + second); }))
        << window->ResultText().str();
    EXPECT_TRUE(window->BusyLabel()->isHidden());
    services.Release();
    ASSERT_TRUE(WaitForWindowJobs(std::chrono::seconds(30)));
    test::Spin();
    EXPECT_EQ(window->ResultText(), Text("picture " + second)) << "the earlier one's result is dropped";
    EXPECT_TRUE(window->BusyLabel()->isHidden());
    EXPECT_EQ(App().ImageUrl.get(), Text(services.Base() + "/photo/" + second + ".png"));
    EXPECT_NE(SearchText(App().OcrAnswer.get(), Text("picture " + second)), -1);
    EXPECT_EQ(services.OcrTokens().size(), 2u);
}

// Recognised and translated in one step (the overlay's T, `qinglan --capture --translate`): the
// translation goes under the recognised text, made from the recognised text itself.
TEST_F(CreationTest, ACaptureRecognisedAndTranslatedInOneStep) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    window->show();
    commands.RecognizeCapture(Captured("BM", 65432, AfterCapture::Translate));
    ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == "识别出的文字\r\n\r\n[识别出的文字]"_t; }))
        << window->ResultText().str();
    ASSERT_TRUE(test::SpinUntil([&] { return window->BusyLabel()->isHidden(); }));
    EXPECT_EQ(window->BusyLabel()->text(), QStringLiteral("正在进行翻译……"));
    EXPECT_TRUE(window->HasOriginalText());
}

// Recognised and its picture translated (Shift+T, `qinglan --capture --translate-picture`), and "译图" for
// the last recognition: the recognition is kept with the bytes it read and its id, and the picture view
// opens with the translation drawn where the line was; where the OCR service gave no box, the view opens
// on the original and says why in its title.
TEST_F(CreationTest, ACapturesPictureTranslatedInPlace) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    std::vector<QPointer<PictureView>> views;
    commands.SetPictureViewListener([&](PictureView* view) { views.emplace_back(view); });
    window->show();
    EXPECT_FALSE(window->TranslatePictureItem()->isEnabled());
    const std::string png = WhitePng(200, 60);
    struct Case {
        bool boxes;
        AfterCapture then;
        bool viaMenu;
    } cases[] = {{true, AfterCapture::TranslatePicture, false},
                 {false, AfterCapture::TranslatePicture, false},
                 {true, AfterCapture::Recognize, true}};
    int32_t id = 65434;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boxes ? "boxes" : "no boxes") + (c.viaMenu ? ", the menu" : ", Shift+T"));
        services.withBoxes = c.boxes;
        views.clear();
        ++id;
        commands.RecognizeCapture(Captured(png, id, c.then));
        ASSERT_TRUE(test::SpinUntil([&] { return commands.ShownPicture() && commands.ShownPicture()->id == id; }));
        EXPECT_TRUE(window->TranslatePictureItem()->isEnabled());
        EXPECT_EQ(commands.ShownPicture()->picture.data(), png);
        EXPECT_EQ(window->ResultText(), "识别出的文字"_t) << "the text shows as with any recognition";
        if (c.viaMenu) window->TranslatePictureItem()->trigger();
        ASSERT_TRUE(test::SpinUntil([&] { return views.size() == 1; }));
        ASSERT_FALSE(views[0].isNull());
        PictureView& view = *views[0];
        EXPECT_TRUE(view.isVisible());
        EXPECT_TRUE(window->BusyLabel()->isHidden());
        if (c.boxes) {
            EXPECT_TRUE(view.ShowingTranslation());
            EXPECT_TRUE(view.Title().startsWith(QStringLiteral("青岚识文 · 译图 — 译文")))
                << view.Title().toStdString();
            // "[识别出的文字]" drawn where the line was.
            const QImage& shown = view.ShownImage();
            ASSERT_EQ(shown.size(), QSize(200, 60));
            int inked = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 200; ++x) inked += (shown.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
            EXPECT_GT(inked, 20);
        } else {
            EXPECT_FALSE(view.ShowingTranslation());
            EXPECT_TRUE(view.Title().contains(QStringLiteral("翻译失败：OCR 服务没有给出文字的位置")))
                << view.Title().toStdString();
        }
        view.close();
    }
}

// Two translations at once: the later one shows; an earlier one that ends after it is dropped.
TEST_F(CreationTest, ALaterTranslationTakesOverAnEarlierOne) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    AttachShell(*window);
    window->show();
    window->SetResultText("甲");
    window->SetResultNote(QStringLiteral("识别失败：an earlier note"));
    services.Hold("甲");
    window->ChineseToEnglishItem()->trigger();
    EXPECT_FALSE(window->BusyPicture()->isHidden());
    EXPECT_FALSE(window->BusyLabel()->isHidden());
    EXPECT_EQ(window->BusyLabel()->text(), QStringLiteral("正在进行翻译……"));
    EXPECT_TRUE(window->ResultNote().isEmpty()) << "a translation takes the last note away";
    window->SetResultText("乙");  // the user edits the text and asks again
    window->ChineseToEnglishItem()->trigger();
    ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == Text("[乙]"); })) << window->ResultText().str();
    services.Release();
    ASSERT_TRUE(WaitForWindowJobs(std::chrono::seconds(30)));
    test::Spin();
    EXPECT_EQ(window->ResultText(), Text("[乙]"));
    EXPECT_TRUE(window->BusyLabel()->isHidden());
}

// A translation of the text as it was, still under way when a recognition shows its new text: the
// translation is dropped when it comes (it would replace the new text with the old one's translation).
// One that comes while a recognition is under way shows, and the indicator stays for the recognition.
TEST_F(CreationTest, ARecognitionShownDropsATranslationOfTheOldText) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    window->show();
    for (const bool translationFirst : {false, true}) {
        SCOPED_TRACE(translationFirst ? "the translation comes first" : "the recognition comes first");
        window->SetResultText("甲");
        services.Hold(translationFirst ? "" : "甲");
        if (translationFirst) services.HoldUploads();
        window->ChineseToEnglishItem()->trigger();
        commands.RecognizeCapture(Captured("BM", 65433));
        if (translationFirst) {
            ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == Text("[甲]"); }))
                << window->ResultText().str();
            EXPECT_FALSE(window->BusyLabel()->isHidden()) << "the recognition is still under way";
            EXPECT_EQ(window->BusyLabel()->text(), QStringLiteral("正在进行识别……"));
        }
        const Text recognised = "识别出的文字"_t;
        if (!translationFirst) {
            ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == recognised; }))
                << window->ResultText().str();
        }
        services.Release();
        ASSERT_TRUE(test::SpinUntil([&] { return window->ResultText() == recognised; })) << window->ResultText().str();
        ASSERT_TRUE(WaitForWindowJobs(std::chrono::seconds(30)));
        test::Spin();
        EXPECT_EQ(window->ResultText(), recognised);
        EXPECT_TRUE(window->BusyLabel()->isHidden());
    }
}

// The window closed while its recognitions and translations are under way: their values come to
// nothing (no window, no commands), and the program goes on.
TEST_F(CreationTest, AWindowClosedWhileItsWorkersRunIsLeftAlone) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ShellCommands& commands = AttachShell(*window);
    window->show();
    window->SetResultText("甲");
    services.Hold("甲");
    window->ChineseToEnglishItem()->trigger();
    services.HoldUploads();
    commands.RecognizeCapture(Captured("BM", 65434));
    ASSERT_TRUE(test::SpinUntil([&] { return services.uploadsBegun.load() == 1; }));
    window.reset();
    services.Release();
    ASSERT_TRUE(WaitForWindowJobs(std::chrono::seconds(30)));
    test::Spin();
    EXPECT_EQ(services.Uploads().size(), 1u);
    EXPECT_TRUE(services.OcrTokens().empty()) << "nobody took the upload's value on to the OCR step";
}

TEST_F(CreationTest, AFailedTokenFetchLeavesTheTokenEmptyAndGoesOn) {
    test::CopyInto(VELTO_COUNTING_PATH, run.path());
    ServiceConfig config = CurrentServiceConfig();
    config.OcrServiceBase = Text(services.Base() + "/nothing-here");
    SetServiceConfig(config);
    AttachShell(*window);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(App().AccessToken.get(), Text());
    EXPECT_FALSE(App().RunStamp.get().empty());
}

}  // namespace
}  // namespace ql
