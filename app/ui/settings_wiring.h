// The saved settings put to work in the window program: the services' configuration, the shortcut
// tick, the tray icon and its menu, the automatic copy and the notification, and the settings window
// ("设置" in the result box's menu and the tray's).
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/settings.h"

class QAction;
class QFileSystemWatcher;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace ql {

class MainWindow;
class Notifier;
class SettingsWindow;
class ShellCommands;

// What the tray's entries start.
struct TrayCommands {
    std::function<void()> capture;           // 截图识别
    std::function<void()> repeatLastRegion;  // 重复上次区域
};

class SettingsWiring : public QObject {
public:
    // Owned by the window. `loaded` is what LoadSettings read with `secrets`, which later saves use.
    SettingsWiring(MainWindow& window, ShellCommands& commands, LoadedSettings loaded,
                   std::unique_ptr<SecretStore> secrets, TrayCommands tray);
    ~SettingsWiring() override;

    const Settings& Current() const { return current_; }
    // True while the tray icon shows in a tray: closing MainWindow then hides it and the program runs on.
    bool KeepRunningWhenClosed() const;

    // Opens the settings window (or raises the open one); saving there applies the settings at once.
    void OpenSettingsWindow();
    SettingsWindow* OpenWindow() const;

    // Puts a settings value to work: the configuration the next requests use, the shortcut tick, the
    // tray icon, the copy and the notification.
    void Apply(const Settings& settings);

    // The icon, made once the desktop shows a tray (nullptr until then; the menu is there from the start).
    QSystemTrayIcon* Tray() const { return tray_; }
    QMenu* TrayMenu() const { return trayMenu_; }
    QAction* SettingsItem() const { return settingsItem_; }  // "设置" in the result box's menu
    Notifier* Notifications() const { return notifier_; }

    // Saves the settings (the keys too): an empty text, or why it could not.
    QString Save(const Settings& settings);

    // The file read again, and applied where it changed: what `qinglan --settings` saved meanwhile (the
    // file's folder is watched).
    void Reload();

private:
    void Watch();
    void RecognitionArrived(const QString& text);
    void SetHotkeyTicked(bool on);
    void ShowTray(bool on);
    void ShowMainWindow();

    MainWindow& window_;
    ShellCommands& commands_;
    Settings current_;
    SecretsPlace secretsPlace_;
    std::unique_ptr<SecretStore> secrets_;
    TrayCommands trayCommands_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QTimer* trayWait_ = nullptr;  // looks for a tray while the icon is wanted and none shows
    QAction* settingsItem_ = nullptr;
    Notifier* notifier_ = nullptr;
    QPointer<SettingsWindow> settingsWindow_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* reload_ = nullptr;
};

// The settings window alone, as `qinglan --settings` opens it when the program is not running: loads,
// edits and saves, then returns the exit status (0).
int RunSettingsProgram(int& argc, char** argv);

}  // namespace ql
