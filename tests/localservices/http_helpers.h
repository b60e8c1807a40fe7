// Requests shaped exactly as the program sends them, for the tests of the local services.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "localservices/services.h"

namespace ql::localsvc::testing {

// The same boundary must appear in the body UploadBody builds and in the Content-Type that Upload
// sends, or the services refuse the upload.
inline const std::string kBoundary = "----WebKitFormBoundary4C4GSVIylEQB11fE";
inline const std::string kApiKey = "Qd7nWk2LrPz9XbTc4HsVf6Jm";
inline const std::string kSecretKey = "h3KpZr8NwT5qLx2VbY7cMd9FsJ4gRn6E";
inline const std::string kAppId = "30457182964015326";
inline const std::string kSignKey = "Tz4Rb_9WqKm2NsYd7LcX";

// One part, field "myfile", whose filename carries the picture's id. The data goes in raw between
// the blank line and the closing delimiter, with no escaping.
inline std::string UploadBody(const std::string& filename, const std::string& data) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"myfile\"; filename=\"" + filename +
           "\"\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n--" + kBoundary + "--";
}

inline httplib::Result Upload(httplib::Client& cli, const std::string& body) {
    // The Content-Type names kBoundary, so it matches bodies built by UploadBody.
    return cli.Post("/uploadheadimg.php", body, ("multipart/form-data; boundary=" + kBoundary).c_str());
}

// Text after the first `prefix`, up to the first `suffix` that follows it. The result is empty
// when either is missing, so an empty answer cannot tell a missing value from an empty one.
inline std::string TextBetween(const std::string& s, const std::string& prefix, const std::string& suffix) {
    const size_t a = s.find(prefix);
    if (a == std::string::npos) return {};
    const size_t b = s.find(suffix, a + prefix.size());
    if (b == std::string::npos) return {};
    return s.substr(a + prefix.size(), b - a - prefix.size());
}

// The recognised lines of an OCR answer, cut out with the program's own markers.
inline std::vector<std::string> Words(const std::string& answer) {
    std::vector<std::string> out;
    const std::string prefix = "{\"words\": \"", suffix = "\"}";
    // Each search for the next entry starts where the last one's suffix was found, so lines come
    // out in order and never overlap.
    for (size_t pos = answer.find(prefix); pos != std::string::npos; pos = answer.find(prefix, pos)) {
        const size_t end = answer.find(suffix, pos + prefix.size());
        // An entry that is never closed ends the scan.
        if (end == std::string::npos) break;
        out.push_back(answer.substr(pos + prefix.size(), end - pos - prefix.size()));
        pos = end;
    }
    return out;
}

inline std::string FetchToken(httplib::Client& cli) {
    auto res = cli.Get("/oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey +
                       "&client_secret=" + kSecretKey + "&");
    // No response at all gives an empty token, just as an answer without the token field does.
    return res ? TextBetween(res->body, "{\"access_token\":\"", "\",") : std::string();
}

inline httplib::Result Recognize(httplib::Client& cli, const std::string& token, const std::string& address) {
    return cli.Post("/rest/2.0/ocr/v1/general_basic?access_token=" + token, "url=" + address,
                    "application/x-www-form-urlencoded");
}

// Unreserved characters are kept; every other byte becomes %XX in upper case, one escape per byte,
// so a space becomes %20 and a three-byte UTF-8 character becomes three escapes.
inline std::string PercentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string TranslateBody(const std::string& q, const std::string& from, const std::string& to,
                                 const std::string& salt, const std::string& sign) {
    // Only q is percent-encoded; from, to, salt and sign go in as they stand.
    return "q=" + PercentEncode(q) + "&from=" + from + "&to=" + to + "&appid=" + kAppId + "&salt=" + salt +
           "&sign=" + sign;
}

inline std::string SignOf(const std::string& q, const std::string& salt) {
    // The MD5 hex of app id, raw q, salt and key, joined in that order. The services must check it
    // against the decoded q, not the encoded one.
    return Md5Hex(kAppId + q + salt + kSignKey);
}

}  // namespace ql::localsvc::testing
