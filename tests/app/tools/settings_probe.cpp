// The saved settings from the command line, through the program's own code (tests only):
//   qinglan-settings-probe show            the saved values, the effective configuration, where the keys are
//   qinglan-settings-probe save K=V ...    changes the named values and saves (keys through the secret service)
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings.h"

using namespace ql;

namespace {

// Pairs a command-line name with a pointer to a Text member of ServiceConfig. This lets show and
// save walk one table instead of naming each setting in two places.
struct Field {
    const char* name;
    Text ServiceConfig::*member;
};
// Set matches these names exactly. show prints them in table order, each one first as saved and
// then as effective.
constexpr Field kFields[] = {
    {"ocrBase", &ServiceConfig::OcrServiceBase},
    {"imageHostBase", &ServiceConfig::ImageHostBase},
    {"translateBase", &ServiceConfig::TranslateServiceBase},
    {"ocrApiKey", &ServiceConfig::OcrApiKey},
    {"ocrSecretKey", &ServiceConfig::OcrSecretKey},
    {"translateAppId", &ServiceConfig::TranslateAppId},
    {"translateSignKey", &ServiceConfig::TranslateSignKey},
    {"engine", &ServiceConfig::TranslateEngine},
    {"chatBase", &ServiceConfig::ChatBase},
    {"chatModel", &ServiceConfig::ChatModel},
    {"chatKey", &ServiceConfig::ChatKey},
};
struct Flag {
    const char* name;
    bool Settings::*member;
};
// save sets a flag true only for the value "1"; any other value, "true" included, sets it false.
constexpr Flag kFlags[] = {{"hotkey", &Settings::hotkeyEnabled},
                           {"trayIcon", &Settings::trayIcon},
                           {"autoCopy", &Settings::autoCopy},
                           {"notify", &Settings::notify}};

// SecretsPlace::Unknown, and any value outside the enumeration, is printed as "none".
const char* Place(SecretsPlace p) {
    switch (p) {
        case SecretsPlace::SecretService: return "service";
        case SecretsPlace::File: return "file";
        case SecretsPlace::Unknown: break;
    }
    return "none";
}

// Returns false for a name found in neither table that is also not timeoutSeconds; main reports
// such a name as unknown. std::stoi takes the leading number, so "30s" gives 30, and it throws on
// text that does not start with one.
bool Set(Settings& s, const std::string& name, const std::string& value) {
    for (const Field& f : kFields)
        if (name == f.name) {
            s.services.*f.member = Text(value);
            return true;
        }
    for (const Flag& f : kFlags)
        if (name == f.name) {
            s.*f.member = value == "1";
            return true;
        }
    if (name == "timeoutSeconds") {
        s.services.RequestTimeoutSeconds = std::stoi(value);
        return true;
    }
    return false;
}

}  // namespace

// Exits with 2 for a missing or unknown command or an unknown setting, 1 when saving fails, and 0
// otherwise. Settings are loaded before either command runs. A load problem is printed to stderr
// but does not stop the command.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    auto secrets = DesktopSecretStore(10000);
    LoadedSettings loaded = LoadSettings(*secrets);
    if (!loaded.problem.empty()) std::fprintf(stderr, "%s\n", loaded.problem.c_str());
    if (std::strcmp(argv[1], "show") == 0) {
        const Settings& s = loaded.settings;
        for (const Flag& f : kFlags) std::printf("%s=%d\n", f.name, s.*f.member ? 1 : 0);
        const ServiceConfig effective = EffectiveServiceConfig(s);
        for (const Field& f : kFields)
            std::printf("saved.%s=%s\neffective.%s=%s\n", f.name, (s.services.*f.member).str().c_str(), f.name,
                        (effective.*f.member).str().c_str());
        std::printf("saved.timeoutSeconds=%d\neffective.timeoutSeconds=%d\n", s.services.RequestTimeoutSeconds,
                    effective.RequestTimeoutSeconds);
        std::printf("secrets=%s\n", Place(loaded.secrets));
        return 0;
    }
    if (std::strcmp(argv[1], "save") == 0) {
        // save starts from the loaded settings, so any setting not named on the command line keeps
        // its saved value.
        Settings s = loaded.settings;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            // The split happens at the first '=', so a value may itself contain '=': "chatKey=a=b"
            // sets chatKey to "a=b". An argument with no '=' counts as unknown.
            const size_t eq = arg.find('=');
            if (eq == std::string::npos || !Set(s, arg.substr(0, eq), arg.substr(eq + 1))) {
                std::fprintf(stderr, "unknown setting %s\n", argv[i]);
                return 2;
            }
        }
        // place starts as File and is printed as SaveSettings leaves it.
        SecretsPlace place = SecretsPlace::File;
        std::string problem;
        if (!SaveSettings(s, *secrets, &place, &problem)) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        std::printf("secrets=%s\n", Place(place));
        return 0;
    }
    return 2;
}
