/*
 * Loads and saves the user's settings in an INI file under the config folder. The service keys go
 * to the desktop secret service when one answers, and to the file's secrets group otherwise.
 * Tables of member pointers for plain values, keys and flags drive loading, saving and comparison,
 * so a field listed in a table is read, written and compared alike. KeychainStore runs each
 * keychain job to completion in a local event loop with a time limit. The file lists, under
 * keychain/stored, which key names the secret service holds, so loading asks it only for those.
 */
#include "app/settings.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <qt6keychain/keychain.h>

#include "state/data_folder.h"

namespace ql {

namespace {

// Every secret is filed under this service name, keyed by the names in kSecretKeys.
constexpr char kKeychainService[] = "qinglan";
constexpr char kSecretsGroup[] = "secrets/";
// The names (never the values) of the keys the secret service holds.
constexpr char kStoredKey[] = "keychain/stored";

// A member pointer paired with its name, so one loop can read or write any listed Text field of
// ServiceConfig.
struct TextKey {
    Text ServiceConfig::*member;
    const char* key;
};

// The services' plain values, in the file.
constexpr TextKey kPlainKeys[] = {
    {&ServiceConfig::OcrServiceBase, "services/ocrBase"},
    {&ServiceConfig::ImageHostBase, "services/imageHostBase"},
    {&ServiceConfig::TranslateServiceBase, "services/translateBase"},
    {&ServiceConfig::TranslateAppId, "services/translateAppId"},
    {&ServiceConfig::TranslateEngine, "translation/engine"},
    {&ServiceConfig::ChatBase, "translation/chatBase"},
    {&ServiceConfig::ChatModel, "translation/chatModel"},
};
// The keys: in the secret service under these names, in the file's [secrets] only without one.
constexpr TextKey kSecretKeys[] = {
    {&ServiceConfig::OcrApiKey, "ocrApiKey"},
    {&ServiceConfig::OcrSecretKey, "ocrSecretKey"},
    {&ServiceConfig::TranslateSignKey, "translateSignKey"},
    {&ServiceConfig::ChatKey, "chatKey"},
};

struct FlagKey {
    bool Settings::*member;
    const char* key;
};
constexpr FlagKey kFlags[] = {
    {&Settings::hotkeyEnabled, "behaviour/hotkey"},
    {&Settings::trayIcon, "behaviour/trayIcon"},
    {&Settings::autoCopy, "behaviour/autoCopy"},
    {&Settings::notify, "behaviour/notify"},
};

// T trims what it reads, so spaces around a value in the file are dropped on load.
QString Q(const Text& t) { return QString::fromStdString(t.str()); }
Text T(const QString& s) { return Text(s.trimmed().toStdString()); }

class KeychainStore : public SecretStore {
public:
    explicit KeychainStore(int limitMs) : limitMs_(limitMs) {}

    Answer Read(const QString& name) override {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeychainService));
        job->setKey(name);
        return Run(job, [job] { return job->textData(); });
    }
    Answer Write(const QString& name, const QString& value) override {
        auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeychainService));
        job->setKey(name);
        job->setTextData(value);
        return Run(job, [] { return QString(); });
    }
    Answer Remove(const QString& name) override {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeychainService));
        job->setKey(name);
        return Run(job, [] { return QString(); });
    }

private:
    // Blocks the caller until the job finishes or limitMs_ passes. It returns the job's Done or
    // Missing answer, or a default Answer when no service answered in time.
    template <class Value>
    Answer Run(QKeychain::Job* job, Value value) {
        // Once a service was found missing, the others are not asked again (each would wait as long).
        if (unavailable_) {
            delete job;
            return {};
        }
        job->setAutoDelete(true);  // a job still running past the limit deletes itself when it ends
        job->setInsecureFallback(false);
        // The answer is held in a shared_ptr and the loop is watched through a QPointer, because
        // the finished handler can run after Run has returned and the loop is gone.
        auto answer = std::make_shared<std::optional<Answer>>();
        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        QObject::connect(job, &QKeychain::Job::finished, job, [answer, value, waiting](QKeychain::Job* j) {
            Answer a;
            switch (j->error()) {
                case QKeychain::NoError: a = {Outcome::Done, value()}; break;
                case QKeychain::EntryNotFound: a = {Outcome::Missing, QString()}; break;
                default: a = {Outcome::Unavailable, QString()}; break;
            }
            *answer = a;
            if (waiting) waiting->quit();
        });
        // Quits the loop if the job has not finished by then. Using the loop as context drops the
        // timer once the loop is destroyed.
        QTimer::singleShot(limitMs_, &loop, &QEventLoop::quit);
        job->start();
        // A job that finished during start() has already answered, so the wait is skipped. User
        // input is held back while waiting.
        if (!answer->has_value()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A timeout counts as an unavailable service, so every later call returns at once.
        if (!answer->has_value() || (*answer)->outcome == Outcome::Unavailable) {
            unavailable_ = true;
            return {};
        }
        return **answer;
    }

    int limitMs_;
    bool unavailable_ = false;
};

std::string Errno(const char* what, const QString& path, int error) {
    return std::string(what) + " " + path.toStdString() + " (" + std::strerror(error) + ")";
}

// Changes the file through `change` (false: a failure `change` has said) and keeps it the user's alone:
// its folder 0700, the file 0600 (QSettings writes through a new file, whatever the umask).
bool ChangeFile(const std::function<bool(QSettings&)>& change, std::string* problem) {
    // The folder is made private before QSettings writes, because the file is created inside it.
    const QString path = SettingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    int error = 0;
    if (!MakePrivateFolder(QFile::encodeName(folder).toStdString(), &error)) {
        if (problem) *problem = Errno("cannot make the folder", folder, error);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    if (!change(file)) return false;
    file.sync();
    if (file.status() != QSettings::NoError) {
        if (problem) *problem = "the settings file " + path.toStdString() + " cannot be written";
        return false;
    }
    if (::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) != 0) {
        if (problem) *problem = Errno("cannot restrict", path, errno);
        return false;
    }
    return true;
}

// An empty list removes the key rather than writing an empty entry.
void SetStored(QSettings& file, const QStringList& stored) {
    if (stored.isEmpty())
        file.remove(QString::fromLatin1(kStoredKey));
    else
        file.setValue(QString::fromLatin1(kStoredKey), stored);
}

void WriteFlags(QSettings& file, const Settings& s) {
    for (const FlagKey& f : kFlags) file.setValue(QString::fromLatin1(f.key), s.*f.member);
}

}  // namespace

// Compares every field in the three tables plus the timeout. A field outside them does not affect
// equality.
bool Settings::operator==(const Settings& o) const {
    for (const FlagKey& f : kFlags)
        if (this->*f.member != o.*f.member) return false;
    for (const TextKey& k : kPlainKeys)
        if (services.*k.member != o.services.*k.member) return false;
    for (const TextKey& k : kSecretKeys)
        if (services.*k.member != o.services.*k.member) return false;
    return services.RequestTimeoutSeconds == o.services.RequestTimeoutSeconds;
}

QString SettingsFilePath() {
    QString base = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // An empty or relative XDG_CONFIG_HOME is replaced by ~/.config.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qinglan/qinglan.conf");
}

std::unique_ptr<SecretStore> DesktopSecretStore(int limitMs) { return std::make_unique<KeychainStore>(limitMs); }

LoadedSettings LoadSettings(SecretStore& secrets) {
    LoadedSettings loaded;
    const QString path = SettingsFilePath();
    QSettings file(path, QSettings::IniFormat);
    // A read failure is reported, but loading goes on with defaults for whatever cannot be read.
    if (file.status() != QSettings::NoError)
        loaded.problem = "the settings file " + path.toStdString() + " cannot be read";
    Settings& s = loaded.settings;
    // Missing flags read as false.
    for (const FlagKey& f : kFlags) s.*f.member = file.value(QString::fromLatin1(f.key), false).toBool();
    for (const TextKey& k : kPlainKeys) s.services.*k.member = T(file.value(QString::fromLatin1(k.key)).toString());
    const int timeout = file.value(QStringLiteral("services/timeoutSeconds"), 0).toInt();
    s.services.RequestTimeoutSeconds = TimeoutSecondsOrDefault(timeout);

    // The secret service is asked only for the keys saved there (so a user who saved none is never
    // asked to unlock a keyring), and for keys that wait in the file for one.
    QStringList stored = file.value(QString::fromLatin1(kStoredKey)).toStringList();
    // value_or(true) means "try the service". Once it is false, no later key asks the service
    // again.
    std::optional<bool> service;  // unknown until asked
    bool fileChanged = false;
    for (const TextKey& k : kSecretKeys) {
        const QString name = QString::fromLatin1(k.key);
        const QString inFile = QString::fromLatin1(kSecretsGroup) + name;
        const QString fileValue = file.value(inFile).toString();
        // For example, if stored lists ocrApiKey and Read answers Done, that value is used, any
        // copy left in the file is removed, and the loop moves to the next key.
        if (stored.contains(name) && service.value_or(true)) {
            const SecretStore::Answer a = secrets.Read(name);
            service = a.outcome != SecretStore::Outcome::Unavailable;
            if (a.outcome == SecretStore::Outcome::Done) s.services.*k.member = T(a.value);
            if (a.outcome == SecretStore::Outcome::Missing) {
                stored.removeAll(name);  // removed from the keyring by hand: the default serves
                fileChanged = true;
            }
            if (*service && !fileValue.isEmpty()) {
                file.remove(inFile);
                fileChanged = true;
            }
            // A key the service reports Missing or cannot give falls through to the file's copy,
            // when there is one.
            if (a.outcome == SecretStore::Outcome::Done || fileValue.isEmpty()) continue;
        }
        if (fileValue.isEmpty()) continue;
        s.services.*k.member = T(fileValue);
        // Saved while no secret service answered; where one does now, it takes the key.
        if (service.value_or(true) && secrets.Write(name, fileValue).outcome == SecretStore::Outcome::Done) {
            service = true;
            file.remove(inFile);
            if (!stored.contains(name)) stored << name;
            fileChanged = true;
        } else {
            // The value stays in the file, and later keys skip the service.
            service = false;
        }
    }
    // Writes back only when something moved, so a plain load leaves the file as it was.
    if (fileChanged) {
        SetStored(file, stored);
        file.sync();
    }
    // Unknown when no key needed the service, SecretService when it answered, File when it did
    // not.
    loaded.secrets = !service ? SecretsPlace::Unknown : (*service ? SecretsPlace::SecretService : SecretsPlace::File);
    return loaded;
}

// Writes flags, plain values and the timeout. If every non-empty key is taken by the secret
// service, all keys live there; if one write fails, all keys go into the file.
bool SaveSettings(const Settings& s, SecretStore& secrets, SecretsPlace* where, std::string* problem) {
    bool service = true;
    SecretsPlace place = SecretsPlace::Unknown;
    const bool written = ChangeFile(
        [&](QSettings& file) {
            WriteFlags(file, s);
            for (const TextKey& k : kPlainKeys) {
                const QString key = QString::fromLatin1(k.key);
                const QString value = Q(s.services.*k.member).trimmed();
                // An empty value is removed from the file rather than saved as blank.
                if (value.isEmpty())
                    file.remove(key);
                else
                    file.setValue(key, value);
            }
            const int timeout = s.services.RequestTimeoutSeconds;
            if (IsTimeoutSeconds(timeout))
                file.setValue(QStringLiteral("services/timeoutSeconds"), timeout);
            else
                file.remove(QStringLiteral("services/timeoutSeconds"));

            QStringList stored = file.value(QString::fromLatin1(kStoredKey)).toStringList();
            QStringList nowStored;
            std::optional<bool> known;  // whether a secret service answers; unknown until asked
            for (const TextKey& k : kSecretKeys) {
                const QString name = QString::fromLatin1(k.key);
                const QString value = Q(s.services.*k.member).trimmed();
                if (value.isEmpty()) {
                    // An emptied key is deleted from the service only when stored lists it. A
                    // deletion that finds the service unavailable marks it so.
                    if (stored.contains(name) && known.value_or(true))
                        known = secrets.Remove(name).outcome != SecretStore::Outcome::Unavailable;
                } else if (known.value_or(true) && secrets.Write(name, value).outcome == SecretStore::Outcome::Done) {
                    known = true;
                    nowStored << name;
                } else {
                    known = false;
                }
            }
            // When no call was made (all keys empty and none listed), this counts as a service, so
            // the file's secrets group is cleared.
            service = known.value_or(true);
            // All keys in one place: out of the file beside a service that took them, all in the file
            // where it did not take one.
            for (const TextKey& k : kSecretKeys) {
                const QString inFile = QString::fromLatin1(kSecretsGroup) + QString::fromLatin1(k.key);
                const QString value = Q(s.services.*k.member).trimmed();
                if (service || value.isEmpty())
                    file.remove(inFile);
                else
                    file.setValue(inFile, value);
            }
            // Without a service, the stored list is cleared, so the next load reads every key from
            // the file.
            SetStored(file, service ? nowStored : QStringList());
            place = !known ? SecretsPlace::Unknown : (service ? SecretsPlace::SecretService : SecretsPlace::File);
            return true;
        },
        problem);
    // `where` is set only when the file was written.
    if (written && where) *where = place;
    return written;
}

// Rewrites only the flags; services and keys in the file are left as they are.
bool SaveBehaviour(const Settings& s, std::string* problem) {
    return ChangeFile(
        [&](QSettings& file) {
            WriteFlags(file, s);
            return true;
        },
        problem);
}

// Passes ServiceConfigFrom the saved services plus a lookup that reads environment variables by
// name, returning null when one is unset.
ServiceConfig EffectiveServiceConfig(const Settings& settings) {
    return ServiceConfigFrom(settings.services, [](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace ql
