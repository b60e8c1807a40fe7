/*
 * Builds a ServiceConfig in layers. Each text field comes from its environment variable when that
 * is set and non-empty, else from the saved value, else from the fallback in kTextFields; the
 * timeout follows the same order, with 0 meaning unset. kTextFields is the one table read by both
 * ServiceConfigFrom and EnvironmentVariableOf, so a field needs one entry there. The process-wide
 * configuration lives in a slot filled on first use and guarded by one mutex: CurrentServiceConfig
 * reads the environment on its first call, SetServiceConfig replaces the value, and both work with
 * copies.
 */
#include "services/config.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace ql {
namespace {

// The member pointer lets one loop read and set every text field.
struct TextField {
    Text ServiceConfig::*member;
    const char* variable;
    const char* fallback;
};

constexpr TextField kTextFields[] = {
    {&ServiceConfig::OcrServiceBase, "QINGLAN_OCR_BASE", kDefaultOcrServiceBase},
    {&ServiceConfig::ImageHostBase, "QINGLAN_IMAGE_HOST_BASE", kDefaultImageHostBase},
    {&ServiceConfig::TranslateServiceBase, "QINGLAN_TRANSLATE_BASE", kDefaultTranslateServiceBase},
    {&ServiceConfig::OcrApiKey, "QINGLAN_OCR_API_KEY", kDefaultOcrApiKey},
    {&ServiceConfig::OcrSecretKey, "QINGLAN_OCR_SECRET_KEY", kDefaultOcrSecretKey},
    {&ServiceConfig::TranslateAppId, "QINGLAN_TRANSLATE_APP_ID", kDefaultTranslateAppId},
    {&ServiceConfig::TranslateSignKey, "QINGLAN_TRANSLATE_SIGN_KEY", kDefaultTranslateSignKey},
    {&ServiceConfig::TranslateEngine, "QINGLAN_TRANSLATE_ENGINE", ""},
    {&ServiceConfig::ChatBase, "QINGLAN_CHAT_BASE", ""},
    {&ServiceConfig::ChatModel, "QINGLAN_CHAT_MODEL", ""},
    {&ServiceConfig::ChatKey, "QINGLAN_CHAT_KEY", ""},
};

// A whole number of seconds that IsTimeoutSeconds takes; 0 for anything else.
int TimeoutSeconds(const char* t) {
    if (t == nullptr) return 0;
    char* end = nullptr;
    const long v = std::strtol(t, &end, 10);
    // The whole string must be a number. strtol accepts leading blanks and a sign, so " 30" gives
    // 30, while "30s" gives 0. "0" and "5000" also give 0, because they fall outside 1..3600.
    return (end != t && *end == '\0') ? TimeoutSecondsOrDefault(v) : 0;
}

// Function-local statics are created on first use, so the lock and slot do not depend on the order
// of static initialization.
std::mutex& ConfigMutex() {
    static std::mutex m;
    return m;
}

std::optional<ServiceConfig>& ConfigSlot() {
    static std::optional<ServiceConfig> slot;
    return slot;
}

}  // namespace

ServiceConfig ServiceConfigFrom(const ServiceConfig& saved, const EnvironmentLookup& env) {
    ServiceConfig c;
    for (const TextField& f : kTextFields) {
        const char* v = env ? env(f.variable) : nullptr;
        // An empty value counts as unset, so "QINGLAN_CHAT_KEY=" cannot clear a saved key.
        if (v != nullptr && *v != '\0')
            c.*f.member = Text(v);
        else if (!(saved.*f.member).empty())
            c.*f.member = saved.*f.member;
        else
            c.*f.member = Text(f.fallback);
    }
    const int fromEnv = TimeoutSeconds(env ? env(kTimeoutSecondsVariable) : nullptr);
    const int fromSaved = TimeoutSecondsOrDefault(saved.RequestTimeoutSeconds);
    // fromEnv is 0 when the variable is absent or invalid, so the saved value decides. That value
    // is itself 0 outside 1..3600.
    c.RequestTimeoutSeconds = fromEnv != 0 ? fromEnv : fromSaved;
    return c;
}

const char* EnvironmentVariableOf(Text ServiceConfig::*field) {
    for (const TextField& f : kTextFields)
        if (f.member == field) return f.variable;
    return nullptr;
}

ServiceConfig ServiceConfigFromEnvironment() {
    return ServiceConfigFrom(ServiceConfig{}, [](const char* name) -> const char* { return std::getenv(name); });
}

TranslationEngine TranslateEngineOf(const ServiceConfig& config) {
    const std::string name = AsciiLower(TrimSpaces(config.TranslateEngine).str());
    if (name.empty() || name == "service") return TranslationEngine::Service;
    if (name == "chat") return TranslationEngine::Chat;
    return TranslationEngine::Unknown;
}

ServiceConfig CurrentServiceConfig() {
    std::lock_guard<std::mutex> l(ConfigMutex());
    auto& slot = ConfigSlot();
    // The first caller loads the environment while holding the lock. If SetServiceConfig runs
    // before any read, the environment is never read here.
    if (!slot) slot = ServiceConfigFromEnvironment();
    return *slot;
}

void SetServiceConfig(const ServiceConfig& config) {
    std::lock_guard<std::mutex> l(ConfigMutex());
    ConfigSlot() = config;
}

}  // namespace ql
