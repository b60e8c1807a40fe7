// Addresses and keys of the three web services. Compiled in with loopback defaults (the local
// services); each can be overridden by an environment variable read when the values are first used.
#pragma once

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

// The compiled-in defaults, each replaced by its environment variable when that is set and non-empty:
// QINGLAN_OCR_BASE, QINGLAN_IMAGE_HOST_BASE, QINGLAN_TRANSLATE_BASE, QINGLAN_OCR_API_KEY,
// QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID, QINGLAN_TRANSLATE_SIGN_KEY, the phase limit
// QINGLAN_TIMEOUT_SECONDS (a whole number of seconds, 1 to 3600; anything else keeps the routines' own),
// and the translation engine's QINGLAN_TRANSLATE_ENGINE, QINGLAN_CHAT_BASE, QINGLAN_CHAT_MODEL and
// QINGLAN_CHAT_KEY (no defaults).
ServiceConfig ServiceConfigFromEnvironment();

// The window program's configuration: loaded from the environment on first use; SetServiceConfig
// replaces it (tests). Each recognition or translation takes a copy when it starts and passes it along;
// the requests themselves are given the configuration they use. Safe from any thread.
ServiceConfig CurrentServiceConfig();
void SetServiceConfig(const ServiceConfig& config);

}  // namespace ql
