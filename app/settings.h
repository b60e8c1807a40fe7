// The user's saved settings: $XDG_CONFIG_HOME/qinglan/qinglan.conf (INI, through QSettings), the keys
// in the desktop's secret service. The program reads them at start; the environment's variables still
// override the services' part (ServiceConfigFrom).
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "services/config.h"

namespace ql {

struct Settings {
    bool hotkeyEnabled = false;  // "启用快捷键截图" ticked
    bool trayIcon = false;       // an icon in the tray; closing MainWindow keeps the program
    bool autoCopy = false;       // a recognised text goes to the clipboard as it arrives
    bool notify = false;         // a desktop notification shows a recognised text's first line
    // What the user saved for the services: an empty field (a timeout of 0) is not saved and keeps the
    // compiled-in default.
    ServiceConfig services;

    bool operator==(const Settings& other) const;
};

// The settings' file: $XDG_CONFIG_HOME/qinglan/qinglan.conf, with ~/.config where XDG_CONFIG_HOME is
// unset or not an absolute path.
QString SettingsFilePath();

// The keys' store: the desktop's secret service, or a stand-in (tests).
class SecretStore {
public:
    enum class Outcome { Done, Missing, Unavailable };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        QString value;  // with Done from Read
    };
    virtual ~SecretStore() = default;
    virtual Answer Read(const QString& name) = 0;
    virtual Answer Write(const QString& name, const QString& value) = 0;
    virtual Answer Remove(const QString& name) = 0;  // Missing when there was none: fine too
};

// The secret service over D-Bus through QtKeychain (service "qinglan"), each call waited for on a local
// event loop within `limitMs`; Unavailable when no service answers (none on the bus, no bus) or in time.
// Needs a QCoreApplication.
std::unique_ptr<SecretStore> DesktopSecretStore(int limitMs = 25000);

// Where the keys are kept after a Load or Save: in the secret service, or (none answering) in the file;
// Unknown when there was no key to keep, so the service was not asked.
enum class SecretsPlace { SecretService, File, Unknown };

struct LoadedSettings {
    Settings settings;
    SecretsPlace secrets = SecretsPlace::Unknown;
    std::string problem;  // the file could not be read (then the defaults)
};

// Reads the file and the keys. The secret service is asked only for the keys saved there (the file names
// them, never their values), so that nothing asks to unlock a keyring for a user who saved no key. A key
// found in the file while the secret service answers is moved into the service and taken out of the
// file, so that no key stays in the file beside a running service.
LoadedSettings LoadSettings(SecretStore& secrets);

// Writes the file (its folder made 0700, the file 0600) and the keys: into the secret service and out
// of the file where the service answers; into the file otherwise. An empty key is removed from both.
// False with `problem` set when the file cannot be written.
bool SaveSettings(const Settings& settings, SecretStore& secrets, SecretsPlace* where = nullptr,
                  std::string* problem = nullptr);

// Writes the behaviours alone (the shortcut tick as it changes), leaving the rest of the file and the
// keys as they are.
bool SaveBehaviour(const Settings& settings, std::string* problem = nullptr);

// The services' configuration the program runs with: the saved values under the environment's.
ServiceConfig EffectiveServiceConfig(const Settings& settings);

}  // namespace ql
