// What the program and the local services agree on: the services' endpoint paths, the form of a hosted
// picture's path, the default port and the keys compiled into the program (and so the ones the local
// services accept by default). Plain constants, no dependencies: the local services include it as well.
#pragma once

namespace ql {

// OCR service: the OAuth token (GET with the query) and recognition (POST, access_token in the query).
inline constexpr const char kTokenPath[] = "/oauth/2.0/token";
inline constexpr const char kOcrPath[] = "/rest/2.0/ocr/v1/general_basic";
// Image host: the multipart upload, and the address a picture is served from: prefix + id + suffix.
inline constexpr const char kUploadPath[] = "/uploadheadimg.php";
inline constexpr const char kPhotoPathPrefix[] = "/photo/";
inline constexpr const char kPhotoPathSuffix[] = ".png";
// The OCR service's answers to a refused access token: invalid or no longer valid, and expired.
inline constexpr long kOcrTokenInvalid = 110;
inline constexpr long kOcrTokenExpired = 111;
// Translation service.
inline constexpr const char kTranslatePath[] = "/api/trans/vip/translate";

// The local services listen on 127.0.0.1 at this port unless told otherwise.
inline constexpr int kLocalServicesPort = 17650;
// ... and on a Unix socket of this name in this folder of the user's runtime folder ($XDG_RUNTIME_DIR), the
// folder made 0700: only the user reaches it, and no web page. The program talks to the services there.
inline constexpr const char kLocalServicesSocketFolder[] = "qinglan";
inline constexpr const char kLocalServicesSocketName[] = "local-services.sock";
// A picture stored under an id is not replaced by another upload under that id for this long (seconds):
// the upload is refused with this HTTP status, and the program draws another id.
inline constexpr int kPhotoKeptSeconds = 600;
inline constexpr int kPhotoIdTakenStatus = 409;

inline constexpr const char kDefaultOcrApiKey[] = "Qd7nWk2LrPz9XbTc4HsVf6Jm";
inline constexpr const char kDefaultOcrSecretKey[] = "h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E";
inline constexpr const char kDefaultTranslateAppId[] = "30457182964015326";
inline constexpr const char kDefaultTranslateSignKey[] = "Tz4Rb_9WqKm2NsYd7LcX";

}  // namespace ql
