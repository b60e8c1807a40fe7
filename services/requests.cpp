#include "services/requests.h"

#include <openssl/evp.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "services/protocol.h"
#include "services/sentences.h"
#include "state/random.h"
#include "web/charset.h"
#include "web/http_bytes.h"
#include "web/http_text.h"

namespace ql {
namespace {

Text Decimal(int64_t n) { return Text(std::to_string(n)); }

}  // namespace

std::vector<Text> AllTextsBetween(const Text& text, const Text& prefix, const Text& suffix) {
    std::vector<Text> list;
    int position = 1;
    for (;;) {
        const int p = SearchText(text, prefix, position, true);
        if (p < 0) break;
        const int v = p + prefix.size();
        const int s = SearchText(text, suffix, v, true);
        if (s < 0) break;
        const Text item = TrimSpaces(TakeMiddle(text, v, s - v));
        if (!item.empty()) {
            list.push_back(item);
            position = s;
        } else {
            position = v;
        }
    }
    return list;
}

// --- addresses ---

Text AccessTokenAddress(const ServiceConfig& config) { return config.OcrServiceBase + kTokenPath; }

Text AccessTokenUrl(const ServiceConfig& config) {
    return AccessTokenAddress(config) + "?grant_type=client_credentials&client_id=" + config.OcrApiKey +
           "&client_secret=" + config.OcrSecretKey + "&";
}

Text UploadAddress(const ServiceConfig& config) { return config.ImageHostBase + kUploadPath; }

Text HostedImageAddress(const ServiceConfig& config, int32_t uploadId) {
    return config.ImageHostBase + kPhotoPathPrefix + Decimal(uploadId) + kPhotoPathSuffix;
}

Text OcrAddress(const ServiceConfig& config) { return config.OcrServiceBase + kOcrPath; }

Text OcrUrl(const ServiceConfig& config, const Text& accessToken) {
    return OcrAddress(config) + "?access_token=" + accessToken;
}

Text TranslateUrl(const ServiceConfig& config) { return config.TranslateServiceBase + kTranslatePath; }

// --- access token ---

namespace {

// A GET or POST through the text routine with the configuration's limits; what it came to goes to
// `outcome`.
Text SendText(const ServiceConfig& config, const Text& url, int method, const Text& body, RequestOutcome* outcome) {
    HttpTextRequest r;
    r.method = method;
    r.postData = body;
    r.timeoutSeconds = config.RequestTimeoutSeconds;
    r.outcome = outcome;
    return HttpRequestText(url, r);
}

}  // namespace

Text FetchAccessToken(const ServiceConfig& config, ServiceReply* reply) {
    const Text answer = SendText(config, AccessTokenUrl(config), 0, Text(), reply ? &reply->outcome : nullptr);
    if (reply) reply->answer = answer;
    return TextBetween(answer, kAccessTokenPrefix, kAccessTokenSuffix);
}

// --- upload ---

Bytes BuildUploadBody(int32_t uploadId, const Bytes& fileBytes) {
    const Text head = ReplaceText(kUploadPartHead, "6", Decimal(uploadId));
    return TextToBytes(head) + fileBytes + TextToBytes(kUploadClosing);
}

PictureFileCheck CheckPictureFile(const std::filesystem::path& imagePath) {
    PictureFileCheck c;
    struct stat st {};
    if (imagePath.empty() || ::stat(imagePath.c_str(), &st) != 0) return c;
    if (S_ISDIR(st.st_mode))
        c.kind = PictureFileCheck::Folder;
    else if (!S_ISREG(st.st_mode))
        c.kind = PictureFileCheck::Special;
    else {
        c.size = static_cast<int64_t>(st.st_size);
        c.kind = c.size > kMaxPictureBytes ? PictureFileCheck::TooLarge : PictureFileCheck::Readable;
    }
    return c;
}

Bytes ReadImageFile(const std::filesystem::path& imagePath) {
    // Looked at before it is opened: opening a device or a FIFO may wait or have effects of its own.
    if (CheckPictureFile(imagePath).kind != PictureFileCheck::Readable) return Bytes();
    const int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Bytes();
    // The name may have been replaced since the look; what was opened is what counts.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPictureBytes) {
        ::close(fd);
        return Bytes();
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > static_cast<size_t>(kMaxPictureBytes)) break;  // grew while being read
    }
    ::close(fd);
    if (n != 0) return Bytes();  // a read error, or grown past the limit: no bytes at all
    return Bytes(std::move(data));
}

Picture Picture::FromBytes(Bytes bytes) {
    Picture p;
    p.source_ = std::move(bytes);
    return p;
}

Picture Picture::FromFile(std::filesystem::path file) {
    Picture p;
    p.source_ = std::move(file);
    return p;
}

Bytes Picture::Contents() const {
    if (const auto* file = std::get_if<std::filesystem::path>(&source_)) return ReadImageFile(*file);
    const Bytes& bytes = std::get<Bytes>(source_);
    return bytes.size() > static_cast<size_t>(kMaxPictureBytes) ? Bytes() : bytes;
}

bool UploadImage(const ServiceConfig& config, int32_t uploadId, const Bytes& pictureBytes, ServiceReply* reply) {
    Text extraHeaders = kUploadExtraHeader;  // the routine completes it with its default lines
    HttpBytesRequest r;
    r.method = 1;
    r.extraHeaders = &extraHeaders;
    r.noRedirect = true;
    r.postBytes = BuildUploadBody(uploadId, pictureBytes);
    r.timeoutSeconds = config.RequestTimeoutSeconds;
    RequestOutcome outcome;
    r.outcome = &outcome;
    const Bytes answer = HttpRequestBytes(UploadAddress(config), r);
    if (reply) {
        reply->outcome = outcome;
        reply->answer = BytesToText(answer);
    }
    return outcome.success();
}

// --- OCR ---

Text RequestOcr(const ServiceConfig& config, const Text& accessToken, const Text& imageAddress, ServiceReply* reply) {
    Text answer = Utf8ToGbk(
        SendText(config, OcrUrl(config, accessToken), 1, "url=" + imageAddress, reply ? &reply->outcome : nullptr));
    if (reply) reply->answer = answer;
    return answer;
}

std::vector<Text> ParseOcrWords(const Text& answer) {
    std::vector<Text> lines = AllTextsBetween(answer, kOcrWordsPrefix, kOcrWordsSuffix);
    // The service writes quotes, backslashes, slashes and characters as JSON escapes; the user reads them.
    for (Text& line : lines) line = DecodeJsonEscapes(line);
    return lines;
}

long OcrErrorCode(const Text& answer) {
    const Text key = "\"error_code\"";
    const int at = SearchText(answer, key, 1, true);
    if (at < 1) return 0;
    // 1-based position to index; then spaces, the colon, spaces and an optional quote before the digits.
    int i = at - 1 + key.size();
    const auto skipSpaces = [&] {
        while (i < answer.size() &&
               (answer.byte(i) == ' ' || answer.byte(i) == '\t' || answer.byte(i) == '\r' || answer.byte(i) == '\n'))
            ++i;
    };
    skipSpaces();
    if (i >= answer.size() || answer.byte(i) != ':') return 0;
    ++i;
    skipSpaces();
    if (i < answer.size() && answer.byte(i) == '"') ++i;
    long code = 0;
    int digits = 0;
    for (; i < answer.size() && answer.byte(i) >= '0' && answer.byte(i) <= '9' && digits < 9; ++i, ++digits)
        code = code * 10 + (answer.byte(i) - '0');
    return digits > 0 ? code : 0;
}

bool AccessTokenRefused(const Text& answer) {
    const long code = OcrErrorCode(answer);
    return code == kOcrTokenInvalid || code == kOcrTokenExpired;
}

Text FormatOcrText(const Text& line) { return ReplaceText(line, "。"_gbk, "。\r\n    "_gbk); }

namespace {

// The last whole character of a GBK text as one byte when it is a one-byte (ASCII) character, else 0.
unsigned char LastAsciiCharacter(const Text& text) {
    int i = 0;
    int last = -1;
    while (i < text.size()) {
        last = i;
        i += text.byte(i) >= 0x80 ? 2 : 1;
    }
    return last >= 0 && text.byte(last) < 0x80 ? text.byte(last) : 0;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Text OcrLineSeparator(const Text& previous, const Text& next) {
    if (previous.empty() || next.empty()) return Text();
    const unsigned char end = LastAsciiCharacter(previous);
    const unsigned char begin = next.byte(0);
    const bool latinEnd = IsAsciiAlnum(end) || (end != 0 && std::string_view(".,;:!?)").find(static_cast<char>(end)) !=
                                                                std::string_view::npos);
    const bool latinBegin = IsAsciiAlnum(begin) || begin == '(';
    return latinEnd && latinBegin ? Text(" ") : Text();
}

// --- translation ---

Text FormEncodeUtf8(const Text& gbk) {
    static const char hex[] = "0123456789ABCDEF";
    const std::string utf8 = GbkToUtf8Bytes(gbk.str());
    std::string out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return Text(out);
}

Text TranslateSign(const ServiceConfig& config, const Text& source, const Text& salt) {
    const std::string signedText =
        GbkToUtf8Bytes((config.TranslateAppId + source + salt + config.TranslateSignKey).str());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(signedText.data(), signedText.size(), digest, &len, EVP_md5(), nullptr) != 1) return Text();
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return Text(out);
}

Text BuildTranslateBodyWithSalt(const ServiceConfig& config, TranslateDirection dir, const Text& source,
                                const Text& salt) {
    const Text fields = dir == ZhToEn ? Text("&from=zh&to=en&appid=") : Text("&from=en&to=zh&appid=");
    // q travels form-encoded in UTF-8, the form the sign is computed over, so that "&", "=", "+",
    // "%" and Chinese text reach the service as they were written.
    return "q=" + FormEncodeUtf8(source) + fields + config.TranslateAppId + "&salt=" + salt +
           "&sign=" + TranslateSign(config, source, salt);
}

Text BuildTranslateBody(const ServiceConfig& config, TranslateDirection dir, const Text& source) {
    return BuildTranslateBodyWithSalt(config, dir, source, Decimal(RandomInRange(50000, 100000)));
}

Text RequestTranslation(const ServiceConfig& config, const Text& body, ServiceReply* reply) {
    Text answer = SendText(config, TranslateUrl(config), 1, body, reply ? &reply->outcome : nullptr);
    if (reply) reply->answer = answer;
    return answer;
}

std::vector<Text> ParseTranslation(const Text& answer) {
    return AllTextsBetween(answer, kTranslationPrefix, kTranslationSuffix);
}

Text FormatTranslatedSegment(TranslateDirection dir, const Text& segment) {
    // The escapes go first, so that no character is left as the letters of its \u escape.
    if (dir == ZhToEn) return BreakAfterSentences(ReplaceText(DecodeJsonEscapes(segment), "\\"), ".");
    return BreakAfterSentences(DecodeUnicodeEscapes(segment), "。"_gbk);
}

}  // namespace ql
