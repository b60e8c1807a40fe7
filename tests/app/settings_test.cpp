// The saved settings: the configuration in layers (defaults, saved, environment), the file and where the
// keys go with and without a secret service (a stand-in here; the real one in settings_e2e.sh), the
// settings window, and the settings at work in the window (the "设置" entry, the automatic copy that
// silences "复制全文", the shortcut tick kept).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <map>
#include <memory>

#include "app/settings.h"
#include "app/ui/main_window.h"
#include "app/ui/settings_window.h"
#include "app/ui/settings_wiring.h"
#include "app/ui/shell_commands.h"
#include "services/config.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_dialogs.h"

using namespace ql;

namespace {

// A secret service that answers from memory, or (running = false) is not there.
class MemorySecrets : public SecretStore {
public:
    bool running = true;
    int calls = 0;
    std::map<QString, QString> values;
    Answer Read(const QString& name) override {
        ++calls;
        if (!running) return {};
        auto it = values.find(name);
        if (it == values.end()) return {Outcome::Missing, {}};
        return {Outcome::Done, it->second};
    }
    Answer Write(const QString& name, const QString& value) override {
        ++calls;
        if (!running) return {};
        values[name] = value;
        return {Outcome::Done, {}};
    }
    Answer Remove(const QString& name) override {
        ++calls;
        if (!running) return {};
        return {values.erase(name) ? Outcome::Done : Outcome::Missing, {}};
    }
};

// Each test with a configuration folder of its own and no QINGLAN_ variables.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qltest::TestApp();
        ASSERT_TRUE(dir_.isValid());
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config").constData(), 1);
        for (const char* v : {"QINGLAN_OCR_BASE", "QINGLAN_OCR_API_KEY", "QINGLAN_CHAT_KEY", "QINGLAN_TIMEOUT_SECONDS",
                              "QINGLAN_TRANSLATE_ENGINE"})
            ::unsetenv(v);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        SetServiceConfig(ServiceConfigFromEnvironment());
    }
    static QByteArray FileBytes() {
        QFile f(SettingsFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static int Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    static Settings Sample() {
        Settings s;
        s.trayIcon = true;
        s.notify = true;
        s.services.OcrServiceBase = Text("http://127.0.0.1:9");
        s.services.OcrApiKey = Text("api-key-1");
        s.services.TranslateSignKey = Text("sign-key-1");
        s.services.TranslateAppId = Text("app-1");
        s.services.ChatKey = Text("chat-key-1");
        s.services.TranslateEngine = Text("chat");
        s.services.ChatModel = Text("qwen2.5:7b");
        s.services.RequestTimeoutSeconds = 40;
        return s;
    }
    QTemporaryDir dir_;
};

TEST_F(SettingsTest, ConfigurationLayersDefaultsSavedThenEnvironment) {
    ServiceConfig saved;
    saved.OcrServiceBase = Text("http://saved:1");
    saved.ChatKey = Text("saved-chat");
    saved.RequestTimeoutSeconds = 40;
    struct Case {
        std::map<std::string, std::string> env;
        const char* ocrBase;
        const char* chatKey;
        int timeout;
    } cases[] = {
        {{}, "http://saved:1", "saved-chat", 40},
        {{{"QINGLAN_OCR_BASE", "http://env:2"}}, "http://env:2", "saved-chat", 40},
        // a variable set empty is not set; a timeout out of range keeps the saved one
        {{{"QINGLAN_OCR_BASE", ""}, {"QINGLAN_TIMEOUT_SECONDS", "0"}}, "http://saved:1", "saved-chat", 40},
        {{{"QINGLAN_CHAT_KEY", "env-chat"}, {"QINGLAN_TIMEOUT_SECONDS", "5"}}, "http://saved:1", "env-chat", 5},
    };
    for (const Case& c : cases) {
        const ServiceConfig got = ServiceConfigFrom(saved, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(got.OcrServiceBase, Text(c.ocrBase));
        EXPECT_EQ(got.ChatKey, Text(c.chatKey));
        EXPECT_EQ(got.RequestTimeoutSeconds, c.timeout);
        // what nothing sets keeps the compiled-in default
        EXPECT_EQ(got.ImageHostBase, Text(kDefaultImageHostBase));
        EXPECT_EQ(got.OcrSecretKey, Text(kDefaultOcrSecretKey));
    }
    EXPECT_STREQ(EnvironmentVariableOf(&ServiceConfig::ChatModel), "QINGLAN_CHAT_MODEL");
}

TEST_F(SettingsTest, WithASecretServiceTheKeysStayOutOfThePrivateFile) {
    ::umask(022);
    MemorySecrets secrets;
    SecretsPlace place = SecretsPlace::File;
    std::string problem;
    ASSERT_TRUE(SaveSettings(Sample(), secrets, &place, &problem)) << problem;
    EXPECT_EQ(place, SecretsPlace::SecretService);
    const QByteArray file = FileBytes();
    for (const char* secret : {"api-key-1", "sign-key-1", "chat-key-1"}) EXPECT_FALSE(file.contains(secret)) << secret;
    EXPECT_TRUE(file.contains("app-1"));  // an account's id is no secret
    EXPECT_EQ(secrets.values.at("ocrApiKey"), "api-key-1");
    EXPECT_EQ(Mode(SettingsFilePath()), 0600);
    EXPECT_EQ(Mode(QFileInfo(SettingsFilePath()).absolutePath()), 0700);

    const LoadedSettings loaded = LoadSettings(secrets);
    EXPECT_TRUE(loaded.settings == Sample());
    EXPECT_EQ(loaded.secrets, SecretsPlace::SecretService);

    // An emptied key leaves the service; the compiled-in one serves again.
    Settings cleared = Sample();
    cleared.services.ChatKey = Text();
    ASSERT_TRUE(SaveSettings(cleared, secrets));
    EXPECT_EQ(secrets.values.count("chatKey"), 0u);

    // A key removed from the keyring by hand: the default serves, and nothing is asked for it again.
    secrets.values.erase("ocrApiKey");
    EXPECT_TRUE(LoadSettings(secrets).settings.services.OcrApiKey.empty());
    const int before = secrets.calls;
    LoadSettings(secrets);
    EXPECT_EQ(secrets.calls - before, 1);  // the signing key alone
}

TEST_F(SettingsTest, WithoutOneTheKeysGoToTheFileAndMoveOutWhenOneAnswers) {
    MemorySecrets secrets;
    secrets.running = false;
    SecretsPlace place = SecretsPlace::SecretService;
    ASSERT_TRUE(SaveSettings(Sample(), secrets, &place));
    EXPECT_EQ(place, SecretsPlace::File);
    EXPECT_TRUE(FileBytes().contains("api-key-1"));
    EXPECT_EQ(Mode(SettingsFilePath()), 0600);
    LoadedSettings loaded = LoadSettings(secrets);
    EXPECT_TRUE(loaded.settings == Sample());
    EXPECT_EQ(loaded.secrets, SecretsPlace::File);

    secrets.running = true;
    loaded = LoadSettings(secrets);
    EXPECT_TRUE(loaded.settings == Sample());
    EXPECT_EQ(loaded.secrets, SecretsPlace::SecretService);
    EXPECT_EQ(secrets.values.at("translateSignKey"), "sign-key-1");
    for (const char* secret : {"api-key-1", "sign-key-1", "chat-key-1"})
        EXPECT_FALSE(FileBytes().contains(secret)) << secret;
}

TEST_F(SettingsTest, NothingSavedIsTheDefaultsAndNoKeyringIsAsked) {
    MemorySecrets secrets;
    const LoadedSettings loaded = LoadSettings(secrets);
    EXPECT_TRUE(loaded.problem.empty());
    EXPECT_TRUE(loaded.settings == Settings());
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));  // reading makes no file
    EXPECT_EQ(EffectiveServiceConfig(loaded.settings).OcrServiceBase, Text(kDefaultOcrServiceBase));
    // Settings without keys: the secret service (which may ask to unlock a keyring) is left alone.
    Settings plain;
    plain.trayIcon = true;
    ASSERT_TRUE(SaveSettings(plain, secrets));
    EXPECT_TRUE(LoadSettings(secrets).settings == plain);
    EXPECT_EQ(secrets.calls, 0);
    EXPECT_EQ(LoadSettings(secrets).secrets, SecretsPlace::Unknown);
}

TEST_F(SettingsTest, WindowEditsTheValueAndRefusesAnAddressWithoutScheme) {
    ::setenv("QINGLAN_OCR_API_KEY", "from-env", 1);
    int saves = 0;
    Settings saved;
    SettingsWindow w(Sample(), [&](const Settings& s) {
        ++saves;
        saved = s;
        return QString();
    });
    ::unsetenv("QINGLAN_OCR_API_KEY");
    EXPECT_TRUE(w.TrayBox()->isChecked());
    EXPECT_FALSE(w.AutoCopyBox()->isChecked());
    EXPECT_EQ(w.Field(&ServiceConfig::OcrServiceBase)->text(), "http://127.0.0.1:9");
    EXPECT_EQ(w.EngineBox()->currentData().toString(), "chat");
    EXPECT_EQ(w.TimeoutBox()->value(), 40);
    // the environment decides this one: shown, not editable
    EXPECT_FALSE(w.Field(&ServiceConfig::OcrApiKey)->isEnabled());
    EXPECT_TRUE(w.Field(&ServiceConfig::OcrSecretKey)->isEnabled());

    w.Field(&ServiceConfig::ImageHostBase)->setText("127.0.0.1:8");
    w.Save();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(w.findChild<QLabel*>("SettingsNote")->text().contains("127.0.0.1:8"));

    w.Field(&ServiceConfig::ImageHostBase)->setText(" https://img.example.org/ ");
    w.AutoCopyBox()->setChecked(true);
    w.EngineBox()->setCurrentIndex(0);
    w.Save();
    ASSERT_EQ(saves, 1);
    EXPECT_EQ(saved.services.ImageHostBase, Text("https://img.example.org"));
    EXPECT_TRUE(saved.autoCopy);
    EXPECT_TRUE(saved.services.TranslateEngine.empty());
    EXPECT_EQ(saved.services.OcrApiKey, Text("api-key-1"));  // the saved value, not the environment's
}

TEST_F(SettingsTest, InTheWindowProgram) {
    ScopedRecordingDialogs dialogs;
    MainWindow window;
    auto* commands = new ShellCommands(window);
    auto secrets = std::make_unique<MemorySecrets>();
    MemorySecrets* store = secrets.get();
    LoadedSettings loaded;
    loaded.settings.autoCopy = true;
    loaded.settings.services.OcrServiceBase = Text("http://127.0.0.1:9");
    auto* wiring = new SettingsWiring(window, *commands, loaded, std::move(secrets), TrayCommands{});

    // The saved address is the one the commands use; the tray is off, so closing ends the program.
    EXPECT_EQ(commands->Context().config.OcrServiceBase, Text("http://127.0.0.1:9"));
    EXPECT_FALSE(wiring->KeepRunningWhenClosed());

    // "设置" is in the result box's menu, after the window's own entries, and opens the window.
    const QList<QAction*> items = window.AdvancedMenu()->actions();
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items.back()->text(), "设置");
    items.back()->trigger();
    ASSERT_NE(wiring->OpenWindow(), nullptr);
    EXPECT_TRUE(wiring->OpenWindow()->AutoCopyBox()->isChecked());

    // A recognition's text, as the display step hands it over: on the clipboard when it arrives.
    QGuiApplication::clipboard()->setText("before");
    commands->Context().controls->RecognitionArrived("第一行\r\nsecond line"_t);
    // queued to the window thread: one turn of the event loop delivers it
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "第一行\nsecond line");

    // "复制全文" copies without its box while the automatic copy is on, and with it when off.
    window.ResultEdit()->setPlainText("文本");
    commands->CopyAll();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "文本");
    Settings off = wiring->Current();
    off.autoCopy = false;
    EXPECT_TRUE(wiring->Save(off).isEmpty());
    commands->CopyAll();
    EXPECT_EQ(dialogs.messages.size(), 1u);

    // Saving applies at once: the new address for the next request; the file holds no key.
    Settings changed = wiring->Current();
    changed.services.OcrServiceBase = Text("http://127.0.0.1:7");
    changed.services.OcrApiKey = Text("k-7");
    EXPECT_TRUE(wiring->Save(changed).isEmpty());
    EXPECT_EQ(commands->Context().config.OcrServiceBase, Text("http://127.0.0.1:7"));
    EXPECT_EQ(store->values.at("ocrApiKey"), "k-7");
    EXPECT_FALSE(FileBytes().contains("k-7"));

    // The shortcut tick, however it changes, is kept for the next start.
    window.HotkeyCheck()->setChecked(true);
    EXPECT_TRUE(LoadSettings(*store).settings.hotkeyEnabled);
    window.HotkeyCheck()->setChecked(false);
    EXPECT_FALSE(LoadSettings(*store).settings.hotkeyEnabled);
    EXPECT_EQ(LoadSettings(*store).settings.services.OcrServiceBase, Text("http://127.0.0.1:7"));

    // What another process saves (qinglan --settings) is taken up by the running window.
    Settings elsewhere = wiring->Current();
    elsewhere.autoCopy = true;
    elsewhere.services.OcrServiceBase = Text("http://127.0.0.1:6");
    MemorySecrets otherProcess = *store;
    ASSERT_TRUE(SaveSettings(elsewhere, otherProcess));
    QElapsedTimer clock;
    clock.start();
    while (!wiring->Current().autoCopy && clock.elapsed() < 60000) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    EXPECT_TRUE(wiring->Current().autoCopy);
    EXPECT_EQ(commands->Context().config.OcrServiceBase, Text("http://127.0.0.1:6"));
}

}  // namespace
