#include "services/config.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace ql {
namespace {

Text FromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? Text(v) : Text(fallback);
}

std::mutex& ConfigMutex() {
    static std::mutex m;
    return m;
}

std::optional<ServiceConfig>& ConfigSlot() {
    static std::optional<ServiceConfig> slot;
    return slot;
}

}  // namespace

ServiceConfig ServiceConfigFromEnvironment() {
    ServiceConfig c;
    c.OcrServiceBase = FromEnv("QINGLAN_OCR_BASE", kDefaultOcrServiceBase);
    c.ImageHostBase = FromEnv("QINGLAN_IMAGE_HOST_BASE", kDefaultImageHostBase);
    c.TranslateServiceBase = FromEnv("QINGLAN_TRANSLATE_BASE", kDefaultTranslateServiceBase);
    c.OcrApiKey = FromEnv("QINGLAN_OCR_API_KEY", kDefaultOcrApiKey);
    c.OcrSecretKey = FromEnv("QINGLAN_OCR_SECRET_KEY", kDefaultOcrSecretKey);
    c.TranslateAppId = FromEnv("QINGLAN_TRANSLATE_APP_ID", kDefaultTranslateAppId);
    c.TranslateSignKey = FromEnv("QINGLAN_TRANSLATE_SIGN_KEY", kDefaultTranslateSignKey);
    if (const char* t = std::getenv("QINGLAN_TIMEOUT_SECONDS")) {
        char* end = nullptr;
        const long v = std::strtol(t, &end, 10);
        if (end != t && *end == '\0' && v >= 1 && v <= 3600) c.RequestTimeoutSeconds = static_cast<int>(v);
    }
    c.TranslateEngine = FromEnv("QINGLAN_TRANSLATE_ENGINE", "");
    c.ChatBase = FromEnv("QINGLAN_CHAT_BASE", "");
    c.ChatModel = FromEnv("QINGLAN_CHAT_MODEL", "");
    c.ChatKey = FromEnv("QINGLAN_CHAT_KEY", "");
    return c;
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
    if (!slot) slot = ServiceConfigFromEnvironment();
    return *slot;
}

void SetServiceConfig(const ServiceConfig& config) {
    std::lock_guard<std::mutex> l(ConfigMutex());
    ConfigSlot() = config;
}

}  // namespace ql
