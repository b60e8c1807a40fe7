// Addresses and keys of the three web services. Compiled in with loopback defaults (the local
// services); each can be overridden by an environment variable read when the values are first used.
#pragma once

#include <functional>

#include "services/protocol.h"
#include "web/text.h"

namespace ql {

// Compiled-in defaults.
// The local services on loopback at kLocalServicesPort (services/protocol.h).
inline constexpr const char kDefaultOcrServiceBase[] = "http://127.0.0.1:17650";
inline constexpr const char kDefaultImageHostBase[] = "http://127.0.0.1:17650";
inline constexpr const char kDefaultTranslateServiceBase[] = "http://127.0.0.1:17650";
// The keys: services/protocol.h.

struct ServiceConfig {
    Text OcrServiceBase;        // scheme + host[:port], no trailing slash
    Text ImageHostBase;         // scheme + host[:port], no trailing slash
    Text TranslateServiceBase;  // scheme + host[:port], no trailing slash
    Text OcrApiKey;
    Text OcrSecretKey;
    Text TranslateAppId;
    Text TranslateSignKey;          // signs translation requests; never sent
    int RequestTimeoutSeconds = 0;  // limit of each phase of every request; 0: the request routines' own

    // The translation engine: "service" (or empty) the translation service above, "chat" a server of the
    // OpenAI-compatible chat-completions protocol (see TranslateEngineOf).
    Text TranslateEngine;
    Text ChatBase;   // the API's base, e.g. http://127.0.0.1:11434/v1; {ChatBase}/chat/completions is asked
    Text ChatModel;  // the model the server is asked for
    Text ChatKey;    // sent as "Authorization: Bearer <key>" when not empty
};

enum class TranslationEngine { Service, Chat, Unknown };
// The engine the configuration names (ASCII case and surrounding spaces ignored).
TranslationEngine TranslateEngineOf(const ServiceConfig& config);

// A process environment: a variable's value, or null when it is unset (std::getenv for the real one).
using EnvironmentLookup = std::function<const char*(const char*)>;

// The configuration in layers: the compiled-in defaults, over them each field the user saved (a field of
// `saved` that is empty, or a timeout of 0, is not saved and keeps the default), over both each
// environment variable that is set and non-empty (the variables of ServiceConfigFromEnvironment).
ServiceConfig ServiceConfigFrom(const ServiceConfig& saved, const EnvironmentLookup& env);

// The phase limit a user may set, in whole seconds; anything else (0 included) keeps the request routines'
// own.
inline constexpr int kMinTimeoutSeconds = 1;
inline constexpr int kMaxTimeoutSeconds = 3600;
constexpr bool IsTimeoutSeconds(long seconds) { return seconds >= kMinTimeoutSeconds && seconds <= kMaxTimeoutSeconds; }
// The limit a value stands for: itself when IsTimeoutSeconds, else 0 (the routines' own).
constexpr int TimeoutSecondsOrDefault(long seconds) {
    return IsTimeoutSeconds(seconds) ? static_cast<int>(seconds) : 0;
}

// The environment variable that overrides a field, e.g. &ServiceConfig::OcrServiceBase ->
// "QINGLAN_OCR_BASE"; RequestTimeoutSeconds has kTimeoutSecondsVariable.
const char* EnvironmentVariableOf(Text ServiceConfig::*field);
inline constexpr char kTimeoutSecondsVariable[] = "QINGLAN_TIMEOUT_SECONDS";

// The compiled-in defaults, each replaced by its environment variable when that is set and non-empty:
// QINGLAN_OCR_BASE, QINGLAN_IMAGE_HOST_BASE, QINGLAN_TRANSLATE_BASE, QINGLAN_OCR_API_KEY,
// QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID, QINGLAN_TRANSLATE_SIGN_KEY, the phase limit
// QINGLAN_TIMEOUT_SECONDS (a whole number of seconds, IsTimeoutSeconds; anything else keeps the routines' own),
// and the translation engine's QINGLAN_TRANSLATE_ENGINE, QINGLAN_CHAT_BASE, QINGLAN_CHAT_MODEL and
// QINGLAN_CHAT_KEY (no defaults).
// Nothing saved: ServiceConfigFrom({}, std::getenv).
ServiceConfig ServiceConfigFromEnvironment();

// The window program's configuration: loaded from the environment on first use; SetServiceConfig
// replaces it (the saved settings at start and after the settings window, tests). Each recognition or translation takes a copy when it starts and passes it along;
// the requests themselves are given the configuration they use. Safe from any thread.
ServiceConfig CurrentServiceConfig();
void SetServiceConfig(const ServiceConfig& config);

}  // namespace ql
