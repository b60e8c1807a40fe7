// The program among a desktop's real services, under Xvfb on a private bus (desktop_session.sh starts
// them): dunst receives the notification of a recognition and its action copies the whole text; the
// tray icon is embedded by trayer (an Xembed tray) and its menu's entries do what they say.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "app/settings.h"
#include "app/ui/main_window.h"
#include "app/ui/notifier.h"
#include "app/ui/settings_window.h"
#include "app/ui/settings_wiring.h"
#include "app/ui/shell_commands.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_dialogs.h"

using namespace ql;

namespace {

// Runs the event loop until `done` or 60 s (a loaded machine, a slow server).
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return done();
}

// Runs a program to its end with the event loop going (it may call back into this process).
QString RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!WaitFor([&] { return p.state() == QProcess::NotRunning; })) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("<did not finish>");
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Gdbus(const QStringList& args) {
    return RunProgram(QStringLiteral("gdbus"), QStringList{"call", "--session"} + args);
}

// Which tray desktop_session.sh started: "sni" (gtk-sni-tray with a StatusNotifierWatcher) or
// "xembed" (trayer).
QString TrayKind() { return QString::fromLocal8Bit(qgetenv("QINGLAN_TEST_TRAY")); }

class NoSecrets : public SecretStore {
public:
    Answer Read(const QString&) override { return {}; }
    Answer Write(const QString&, const QString&) override { return {}; }
    Answer Remove(const QString&) override { return {}; }
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qltest::TestApp();
        ASSERT_TRUE(dir_.isValid());
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()).constData(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir dir_;
};

TEST_F(DesktopTest, DunstShowsTheFirstLineAndItsActionCopiesTheWholeText) {
    QString copied;
    Notifier notifier([&](const QString& text) { copied = text; });
    const QString text = QStringLiteral("\n  识别结果 <第一行> & more  \n第二行\n");
    notifier.ShowRecognition(text);
    ASSERT_TRUE(WaitFor([&] { return notifier.LastShownId() != 0; })) << "dunst did not answer Notify";

    // dunst's default action is the click on the notification: it copies the text, all of it.
    // (asked again until dunst has moved the notification from its queue onto the screen)
    ASSERT_TRUE(WaitFor([&] {
        if (copied.isEmpty()) RunProgram(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
        return !copied.isEmpty();
    })) << "no ActionInvoked from dunst";
    EXPECT_EQ(copied, text);

    // What dunst showed: the program's name, "识别完成" and the first line alone.
    RunProgram(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    QJsonArray shown;
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject history =
            QJsonDocument::fromJson(RunProgram(QStringLiteral("dunstctl"), {QStringLiteral("history")}).toUtf8())
                .object();
        shown = history.value("data").toArray().at(0).toArray();
        return !shown.isEmpty();
    }));
    const QJsonObject n = shown.at(0).toObject();
    EXPECT_EQ(n.value("appname").toObject().value("data").toString(), "青岚识文");
    EXPECT_EQ(n.value("summary").toObject().value("data").toString(), "识别完成");
    const QString body = n.value("body").toObject().value("data").toString();
    EXPECT_TRUE(body.contains("识别结果")) << body.toStdString();
    EXPECT_FALSE(body.contains("第二行")) << body.toStdString();
}

TEST_F(DesktopTest, TrayIconInTrayerWithItsEntries) {
    ScopedRecordingDialogs dialogs;
    // trayer on the display: Qt finds the Xembed tray (no StatusNotifierItem host on this bus).
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray on the display";

    MainWindow window;
    auto* commands = new ShellCommands(window);
    int captures = 0, repeats = 0;
    LoadedSettings loaded;
    loaded.settings.trayIcon = true;
    auto* wiring = new SettingsWiring(window, *commands, loaded, std::make_unique<NoSecrets>(),
                                      TrayCommands{[&] { ++captures; }, [&] { ++repeats; }});
    window.show();
    QSystemTrayIcon* tray = wiring->Tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    if (TrayKind() == "sni") {
        // Registered with the watcher, and its menu's entries clicked through D-Bus as the host does.
        QString items;
        ASSERT_TRUE(WaitFor([&] {
            items = Gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                           "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                           "RegisteredStatusNotifierItems"});
            return items.contains("['");
        })) << "no item registered with the StatusNotifierWatcher";
        const QString item = items.section('\'', 1, 1);  // "service/path" or "service"
        const QString service = item.section('/', 0, 0);
        const QString path = item.contains('/') ? "/" + item.section('/', 1) : QStringLiteral("/StatusNotifierItem");
        const QString menu = Gdbus({"--dest", service, "--object-path", path, "--method",
                                    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"})
                                 .section('\'', 1, 1);
        ASSERT_TRUE(menu.startsWith('/')) << item.toStdString();
        const QString layout = Gdbus({"--dest", service, "--object-path", menu, "--method",
                                      "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "['label']"});
        for (const char* label : {"截图识别", "重复上次区域", "显示主窗口", "设置", "退出"})
            EXPECT_TRUE(layout.contains(QString::fromUtf8(label))) << label << " not in " << layout.toStdString();
        // the entry labelled 截图识别: its id is the number before its properties
        const int at = layout.indexOf(QStringLiteral("截图识别"));
        // (gdbus prints "<(6, {... 'label': <'截图识别'> ...")
        const int open = layout.lastIndexOf(QLatin1Char('('), at) + 1;
        const QString id = layout.mid(open).section(',', 0, 0).trimmed();
        Gdbus({"--dest", service, "--object-path", menu, "--method", "com.canonical.dbusmenu.Event", "--", id,
               "clicked", "<int32 0>", "0"});
        EXPECT_TRUE(WaitFor([&] { return captures == 1; }))
            << "the host's click did not start a capture: " << layout.toStdString();
        captures = 0;
    } else {
        // embedded: the tray has given the icon its place on the screen
        ASSERT_TRUE(WaitFor([&] { return tray->geometry().isValid() && !tray->geometry().isEmpty(); }))
            << "trayer did not embed the icon";
    }

    QStringList texts;
    QList<QAction*> entries;
    for (QAction* a : wiring->TrayMenu()->actions())
        if (!a->isSeparator()) {
            texts << a->text();
            entries << a;
        }
    ASSERT_EQ(texts, QStringList({"截图识别", "重复上次区域", "显示主窗口", "设置", "退出"}));

    entries[0]->trigger();
    entries[1]->trigger();
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(repeats, 1);

    // With the tray, closing MainWindow keeps the program; "显示主窗口" brings the window back.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(wiring->KeepRunningWhenClosed());
    entries[2]->trigger();
    EXPECT_TRUE(window.isVisible());

    entries[3]->trigger();
    ASSERT_NE(wiring->OpenWindow(), nullptr);
    EXPECT_TRUE(wiring->OpenWindow()->isVisible());
    EXPECT_TRUE(wiring->OpenWindow()->TrayBox()->isChecked());
    wiring->OpenWindow()->close();

    // "退出" ends the event loop.
    QTimer::singleShot(0, entries[4], &QAction::trigger);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    // Turned off in the settings: the icon goes, and closing the window ends the program again.
    Settings off = wiring->Current();
    off.trayIcon = false;
    EXPECT_TRUE(wiring->Save(off).isEmpty());
    EXPECT_FALSE(tray->isVisible());
    EXPECT_FALSE(wiring->KeepRunningWhenClosed());
}

// Where the tray comes after the program (a panel starting later at login, a slow first start), the icon
// waits for it and then shows there, in a StatusNotifierItem host too: Qt settles the kind of tray once,
// at the first icon, so an icon made before the host would have stayed out of it for good.
TEST_F(DesktopTest, LateTrayTheIconShowsOnceATrayAppears) {
    if (TrayKind() != "none") GTEST_SKIP() << "needs a session without a tray (desktop_session.sh --no-tray)";
    MainWindow window;
    auto* commands = new ShellCommands(window);
    LoadedSettings loaded;
    loaded.settings.trayIcon = true;
    auto* wiring = new SettingsWiring(window, *commands, loaded, std::make_unique<NoSecrets>(), TrayCommands{});
    window.show();
    EXPECT_EQ(wiring->Tray(), nullptr);
    EXPECT_FALSE(wiring->KeepRunningWhenClosed());
    ASSERT_NE(wiring->TrayMenu(), nullptr);

    // The watcher first, answering on its object before the host asks it (gtk-sni-tray's own watcher,
    // --watcher, starts beside the host, which may ask too early and end the program); then the host.
    QProcess watcher, host;
    watcher.start(QStringLiteral("status-notifier-watcher"), QStringList());
    ASSERT_TRUE(watcher.waitForStarted());
    ASSERT_TRUE(WaitFor([] {
        return Gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                      "IsStatusNotifierHostRegistered"})
            .contains("false");
    })) << "the StatusNotifierWatcher did not answer";
    EXPECT_EQ(wiring->Tray(), nullptr) << "a watcher without a host shows no icon";
    host.start(QStringLiteral("gtk-sni-tray-standalone"), QStringList());
    ASSERT_TRUE(host.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return wiring->Tray() != nullptr && wiring->Tray()->isVisible(); }))
        << "no icon once the tray appeared";
    EXPECT_TRUE(WaitFor([&] {
        return Gdbus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                      "RegisteredStatusNotifierItems"})
            .contains("['");
    })) << "the icon did not reach the StatusNotifierItem host";
    EXPECT_TRUE(wiring->KeepRunningWhenClosed());
    host.terminate();
    host.waitForFinished();
    watcher.terminate();
    watcher.waitForFinished();
}

}  // namespace
