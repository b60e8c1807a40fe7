#include "app/ui/settings_wiring.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include "app/startup.h"
#include "app/ui/fonts.h"
#include "app/ui/main_window.h"
#include "app/ui/notifier.h"
#include "app/ui/settings_window.h"
#include "app/ui/shell_commands.h"
#include "capture/platform/display_platform.h"
#include "capture/platform/x11_display.h"
#include "resources/resources.h"
#include "services/config.h"
#include "state/dialogs.h"

namespace ql {

namespace {

QString SecretsNote(SecretsPlace place) {
    if (place == SecretsPlace::SecretService) return QStringLiteral("密钥保存在桌面的密钥服务中。");
    if (place == SecretsPlace::Unknown)
        return QStringLiteral("密钥将保存在桌面的密钥服务中；没有可用的密钥服务时保存在 %1 中（只有您可以读取）。")
            .arg(SettingsFilePath());
    return QStringLiteral("没有可用的密钥服务：密钥保存在 %1 中（只有您可以读取）。").arg(SettingsFilePath());
}

QIcon AppIcon() {
    InitResources();
    return QIcon::fromTheme(QStringLiteral("qinglan"), QIcon(QString::fromLatin1(kAppIconPath)));
}

void ToClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

// A StatusNotifierItem host has registered with the session bus's watcher (asked as Qt asks it: the
// watcher only when its name has an owner, so that nothing is started by activation).
bool StatusNotifierHostRegistered() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(watcher).value())
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// The desktop shows a tray now: a StatusNotifierItem host, or on X11 an Xembed tray.
bool TrayAnswers() {
    if (StatusNotifierHostRegistered()) return true;
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11::XembedTrayPresent();
}

}  // namespace

SettingsWiring::SettingsWiring(MainWindow& window, ShellCommands& commands, LoadedSettings loaded,
                               std::unique_ptr<SecretStore> secrets, TrayCommands tray)
    : QObject(&window),
      window_(window),
      commands_(commands),
      secretsPlace_(loaded.secrets),
      secrets_(std::move(secrets)),
      trayCommands_(std::move(tray)) {
    if (!loaded.problem.empty()) std::fprintf(stderr, "qinglan: %s\n", loaded.problem.c_str());
    notifier_ = new Notifier(ToClipboard, this);
    commands_.SetRecognitionListener([this](const QString& text) { RecognitionArrived(text); });

    settingsItem_ = window_.AdvancedMenu()->addAction(QStringLiteral("设置"));
    connect(settingsItem_, &QAction::triggered, this, [this] { OpenSettingsWindow(); });

    // The tick is kept as it changes, whichever way: the check box, or the settings window.
    connect(window_.HotkeyCheck(), &QAbstractButton::toggled, this, [this](bool on) {
        if (current_.hotkeyEnabled == on) return;
        current_.hotkeyEnabled = on;
        std::string problem;
        if (!SaveBehaviour(current_, &problem)) std::fprintf(stderr, "qinglan: %s\n", problem.c_str());
    });

    Apply(loaded.settings);

    // Another process may save (qinglan --settings): its file is written beside the old one and renamed,
    // so the folder is watched; a burst of changes is read once.
    watcher_ = new QFileSystemWatcher(this);
    reload_ = new QTimer(this);
    reload_->setSingleShot(true);
    reload_->setInterval(200);
    connect(reload_, &QTimer::timeout, this, [this] { Reload(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        Watch();
        reload_->start();
    });
    Watch();
}

void SettingsWiring::Watch() {
    // The settings' folder, or while there is none, the nearest folder above it that there is.
    QString target = QFileInfo(SettingsFilePath()).absolutePath();
    while (!QFileInfo(target).isDir()) {
        const QString up = QFileInfo(target).absolutePath();
        if (up == target) return;
        target = up;
    }
    const QStringList watched = watcher_->directories();
    if (watched == QStringList{target}) return;
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    watcher_->addPath(target);
}

void SettingsWiring::Reload() {
    LoadedSettings loaded = LoadSettings(*secrets_);
    if (!loaded.problem.empty()) return;
    if (loaded.secrets != SecretsPlace::Unknown) secretsPlace_ = loaded.secrets;
    if (!(loaded.settings == current_)) Apply(loaded.settings);
}

SettingsWiring::~SettingsWiring() {
    // the tray's menu has no parent widget to take it along
    delete trayMenu_;
}

SettingsWindow* SettingsWiring::OpenWindow() const { return settingsWindow_.data(); }

bool SettingsWiring::KeepRunningWhenClosed() const {
    // Without a tray to show the icon in, nothing would bring the window back: closing it ends the program.
    return tray_ != nullptr && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SettingsWiring::Apply(const Settings& settings) {
    const bool hotkeyBefore = current_.hotkeyEnabled;
    current_ = settings;
    SetServiceConfig(EffectiveServiceConfig(settings));
    if (settings.hotkeyEnabled != window_.HotkeyCheck()->isChecked()) {
        current_.hotkeyEnabled = hotkeyBefore;  // until the tick is had
        SetHotkeyTicked(settings.hotkeyEnabled);
    }
    commands_.SetQuietCopy(settings.autoCopy);
    ShowTray(settings.trayIcon);
}

void SettingsWiring::SetHotkeyTicked(bool on) {
    QCheckBox* check = window_.HotkeyCheck();
    KeyStateSource* keys = Platform().keys.get();
    if (on && keys != nullptr) {
        // As a click on the box does, without its confirmation: where F7 cannot be had, it stays unticked.
        const QString unavailable = keys->Want(true);
        if (!unavailable.isEmpty()) {
            std::fprintf(stderr, "qinglan: %s\n", unavailable.toUtf8().constData());
            current_.hotkeyEnabled = false;
            return;
        }
    }
    check->setChecked(on);
    if (!on && keys != nullptr) keys->Want(false);
}

void SettingsWiring::ShowTray(bool on) {
    if (!on) {
        if (trayWait_ != nullptr) trayWait_->stop();
        if (tray_ != nullptr) tray_->hide();
        return;
    }
    if (trayMenu_ == nullptr) {
        trayMenu_ = new QMenu();
        trayMenu_->setObjectName(QStringLiteral("TrayMenu"));
        connect(trayMenu_->addAction(QStringLiteral("截图识别")), &QAction::triggered, this, [this] {
            if (trayCommands_.capture) trayCommands_.capture();
        });
        connect(trayMenu_->addAction(QStringLiteral("重复上次区域")), &QAction::triggered, this, [this] {
            if (trayCommands_.repeatLastRegion) trayCommands_.repeatLastRegion();
        });
        connect(trayMenu_->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this,
                [this] { ShowMainWindow(); });
        connect(trayMenu_->addAction(QStringLiteral("设置")), &QAction::triggered, this,
                [this] { OpenSettingsWindow(); });
        trayMenu_->addSeparator();
        connect(trayMenu_->addAction(QStringLiteral("退出")), &QAction::triggered, this,
                [] { QCoreApplication::quit(); });
    }
    if (tray_ == nullptr) {
        // Qt settles at the first tray icon of the process, once and for all, whether icons go to a
        // StatusNotifierItem host: made before the host has registered (a panel starting after the
        // program at login, a slow first start) the icon would never show there. So it is made once a
        // tray answers, looked for every second until then.
        if (!TrayAnswers()) {
            if (trayWait_ == nullptr) {
                trayWait_ = new QTimer(this);
                trayWait_->setInterval(1000);
                connect(trayWait_, &QTimer::timeout, this, [this] {
                    if (!TrayAnswers()) return;
                    trayWait_->stop();
                    ShowTray(current_.trayIcon);
                });
            }
            if (!trayWait_->isActive()) {
                std::fprintf(stderr, "qinglan: the desktop shows no tray now; the icon appears when it does\n");
                trayWait_->start();
            }
            return;
        }
        tray_ = new QSystemTrayIcon(AppIcon(), this);
        tray_->setObjectName(QStringLiteral("TrayIcon"));
        tray_->setToolTip(QStringLiteral("青岚识文"));
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) ShowMainWindow();
        });
    }
    tray_->show();
}

void SettingsWiring::ShowMainWindow() {
    window_.show();
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.raise();
    window_.activateWindow();
}

void SettingsWiring::RecognitionArrived(const QString& text) {
    if (current_.autoCopy) ToClipboard(text);
    if (current_.notify) notifier_->ShowRecognition(text);
}

QString SettingsWiring::Save(const Settings& settings) {
    std::string problem;
    SecretsPlace place = secretsPlace_;
    if (!SaveSettings(settings, *secrets_, &place, &problem)) return QString::fromStdString(problem);
    secretsPlace_ = place;
    Apply(settings);
    return QString();
}

void SettingsWiring::OpenSettingsWindow() {
    if (settingsWindow_) {
        settingsWindow_->show();
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
        return;
    }
    // A window of its own (no parent): MainWindow may be hidden behind the tray.
    settingsWindow_ = new SettingsWindow(current_, [this](const Settings& s) { return Save(s); });
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    settingsWindow_->SetNote(SecretsNote(secretsPlace_));
    connect(this, &QObject::destroyed, settingsWindow_.data(), &QObject::deleteLater);
    settingsWindow_->show();
}

int RunSettingsProgram(int& argc, char** argv) {
    if (!HaveDisplay()) {
        std::fprintf(stderr, "qinglan: no display to show the settings window on (DISPLAY is not set)\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qinglan"));
    InstallFontSubstitutions();
    std::unique_ptr<SecretStore> secrets = DesktopSecretStore();
    LoadedSettings loaded = LoadSettings(*secrets);
    if (!loaded.problem.empty()) std::fprintf(stderr, "qinglan: %s\n", loaded.problem.c_str());
    SecretsPlace place = loaded.secrets;
    SettingsWindow window(loaded.settings, [&](const Settings& s) {
        std::string problem;
        if (!SaveSettings(s, *secrets, &place, &problem)) return QString::fromStdString(problem);
        return QString();
    });
    window.setWindowIcon(AppIcon());
    window.SetNote(SecretsNote(place));
    window.exec();
    return 0;
}

}  // namespace ql
