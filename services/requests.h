// The requests sent to the OCR, image-hosting and translation services, and the cutting of values out
// of their answers. Answers are never parsed as JSON: values are cut out between fixed markers.
// No state; every function may run on any thread and blocks it for the length of its request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

enum TranslateDirection { ZhToEn, EnToZh };

// Fixed texts of the multipart upload (\r\n = CR LF).
inline constexpr const char kUploadPartHead[] =
    "------WebKitFormBoundary4C4GSVIylEQB11fE\r\n"
    "Content-Disposition: form-data; name=\"myfile\"; filename=\"6\"\r\n"
    "Content-Type: image/png\r\n"
    "\r\n";
inline constexpr const char kUploadClosing[] = "\r\n------WebKitFormBoundary4C4GSVIylEQB11fE--";
inline constexpr const char kUploadExtraHeader[] =
    "Content-Type: multipart/form-data; boundary=----WebKitFormBoundary4C4GSVIylEQB11fE";

// Markers around the values in the services' answers.
inline constexpr const char kAccessTokenPrefix[] = "{\"access_token\":\"";
inline constexpr const char kAccessTokenSuffix[] = "\",";
inline constexpr const char kOcrWordsPrefix[] = "{\"words\": \"";
inline constexpr const char kOcrWordsSuffix[] = "\"}";
inline constexpr const char kTranslationPrefix[] = "dst\":\"";
inline constexpr const char kTranslationSuffix[] = "\"}";

// What one service request came to, for a caller that reports failures (the command line).
struct ServiceReply {
    RequestOutcome outcome;
    Text answer;  // the answer as the step received it (GBK)
};

// Every trimmed, non-empty text between prefix and suffix (ASCII case ignored), in order.
std::vector<Text> AllTextsBetween(const Text& text, const Text& prefix, const Text& suffix);

// --- OCR service: access token ---
Text AccessTokenUrl();  // OcrServiceBase + "/oauth/2.0/token?grant_type=...&client_secret=...&"
Text FetchAccessToken(ServiceReply* reply = nullptr);  // GET; the token cut out of the answer, empty on any failure

// --- Image-hosting service ---
// Part head (file name = decimal id) + file bytes + closing text.
Bytes BuildUploadBody(int32_t uploadId, const Bytes& fileBytes);
// The largest picture the image host accepts: its 20 MB body limit less room for the form around it.
inline constexpr int64_t kMaxPictureBytes = 20 * 1024 * 1024 - 1024;

// What a picture path names, seen without opening it. Paths are the file system's bytes, never GBK:
// a name need have no GBK form.
struct PictureFileCheck {
    enum Kind {
        Readable,  // a regular file of at most kMaxPictureBytes
        Missing,   // nothing there (or no access to the folder): read as no bytes
        Folder,    // read as no bytes
        Special,   // a device, FIFO or socket: never opened
        TooLarge,  // a regular file larger than the image host accepts: never read
    } kind = Missing;
    int64_t size = 0;  // of a regular file
};
PictureFileCheck CheckPictureFile(const std::filesystem::path& imagePath);

// The whole regular file at imagePath; empty when it is anything else, larger than kMaxPictureBytes,
// or unreadable. Never waits on a FIFO or reads a device.
Bytes ReadImageFile(const std::filesystem::path& imagePath);
// Uploads the file under the id (POST, multipart, no redirects). True when the host answered with a 2xx
// status; its answer is not examined further.
bool UploadImage(int32_t uploadId, const std::filesystem::path& imagePath, ServiceReply* reply = nullptr);
// ImageHostBase + "/photo/" + id + ".png", from the id alone.
Text HostedImageAddress(int32_t uploadId);

// --- OCR service: recognition ---
Text OcrUrl(const Text& accessToken);  // OcrServiceBase + "/rest/2.0/ocr/v1/general_basic?access_token=" + token
// POST "url=" + address; the UTF-8 answer converted to GBK.
Text RequestOcr(const Text& accessToken, const Text& imageAddress, ServiceReply* reply = nullptr);
// The recognised lines, their JSON escapes decoded.
std::vector<Text> ParseOcrWords(const Text& answer);
Text FormatOcrText(const Text& line);  // every "。" followed by CR LF and four spaces
// What goes between two recognised lines in the result box: one space where a Latin line runs on into
// another (the first ends in an ASCII letter, digit or one of .,;:!?) and the second begins with an ASCII
// letter, digit or "("); nothing otherwise.
Text OcrLineSeparator(const Text& previous, const Text& next);

// --- Translation service ---
// The application/x-www-form-urlencoded form of a GBK text's UTF-8 bytes (all but A-Z a-z 0-9 - . _ ~
// percent-encoded).
Text FormEncodeUtf8(const Text& gbk);
// Lowercase MD5 hex of appid + source + salt + key in UTF-8.
Text TranslateSign(const Text& source, const Text& salt);
// q, from, to, appid, salt, sign; salt from RandomInRange(50000, 100000); q percent-encoded UTF-8.
Text BuildTranslateBody(TranslateDirection dir, const Text& source);
// The same with a given salt (tests).
Text BuildTranslateBodyWithSalt(TranslateDirection dir, const Text& source, const Text& salt);
Text TranslateUrl();  // TranslateServiceBase + "/api/trans/vip/translate"
Text RequestTranslation(const Text& body, ServiceReply* reply = nullptr);  // POST; the answer as returned
std::vector<Text> ParseTranslation(const Text& answer);                    // the translated segments
// zh->en: JSON escapes decoded, backslashes removed, "." -> ".\r\n"; en->zh: "." -> "。\r\n", then \u
// escapes decoded.
Text FormatTranslatedSegment(TranslateDirection dir, const Text& segment);

}  // namespace ql
