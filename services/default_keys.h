// The service keys compiled into the program, and so the ones the local services accept by default.
// Plain constants, no dependencies: the local services include this as well.
#pragma once

namespace ql {

inline constexpr const char kDefaultOcrApiKey[] = "Qd7nWk2LrPz9XbTc4HsVf6Jm";
inline constexpr const char kDefaultOcrSecretKey[] = "h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E";
inline constexpr const char kDefaultTranslateAppId[] = "30457182964015326";
inline constexpr const char kDefaultTranslateSignKey[] = "Tz4Rb_9WqKm2NsYd7LcX";

}  // namespace ql
