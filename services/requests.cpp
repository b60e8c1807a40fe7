#include "services/requests.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "services/local_route.h"
#include "services/protocol.h"
#include "services/sentences.h"
#include "services/translate_sign.h"
#include "state/random.h"
#include "web/char_classes.h"
#include "web/charset.h"
#include "web/http_bytes.h"
#include "web/http_text.h"
#include "web/json.h"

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

// A GET or POST through the text routine with the configuration's limits.
ServiceReply SendText(const ServiceConfig& config, const Text& base, const Text& url, int method, const Text& body) {
    ServiceReply reply;
    HttpTextRequest r;
    r.route = RouteFor(base);
    r.method = method;
    r.postData = body;
    r.timeoutSeconds = config.RequestTimeoutSeconds;
    r.outcome = &reply.outcome;
    reply.answer = HttpRequestText(url, r);
    return reply;
}

}  // namespace

ServiceResult<Text> FetchAccessToken(const ServiceConfig& config) {
    const ServiceReply reply = SendText(config, config.OcrServiceBase, AccessTokenUrl(config), 0, Text());
    Text token = TextBetween(reply.answer, kAccessTokenPrefix, kAccessTokenSuffix);
    if (!token.empty()) return token;
    const ServiceFailure::Kind kind =
        reply.outcome.success() ? ServiceFailure::UnusableAnswer : ServiceFailure::RequestFailed;
    return ServiceFailure{ServiceStep::AccessToken, AccessTokenAddress(config), kind, reply.outcome, reply.answer};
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

std::optional<PictureFileCheck> RefusedPicture(const std::filesystem::path& imagePath, bool missingRefused) {
    const PictureFileCheck c = CheckPictureFile(imagePath);
    switch (c.kind) {
        case PictureFileCheck::Readable: return std::nullopt;
        case PictureFileCheck::Missing:
        case PictureFileCheck::Folder: return missingRefused ? std::optional(c) : std::nullopt;
        case PictureFileCheck::Special:
        case PictureFileCheck::TooLarge: return c;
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

ServiceReply UploadImage(const ServiceConfig& config, int32_t uploadId, const Bytes& pictureBytes) {
    Text extraHeaders = kUploadExtraHeader;  // the routine completes it with its default lines
    HttpBytesRequest r;
    r.method = 1;
    r.extraHeaders = &extraHeaders;
    r.noRedirect = true;
    r.postBytes = BuildUploadBody(uploadId, pictureBytes);
    r.timeoutSeconds = config.RequestTimeoutSeconds;
    r.route = RouteFor(config.ImageHostBase);
    ServiceReply reply;
    r.outcome = &reply.outcome;
    reply.answer = BytesToText(HttpRequestBytes(UploadAddress(config), r));
    return reply;
}

// --- OCR ---

// Asked with every recognition: the lines grouped into blocks, and each line's box.
constexpr const char kOcrLayoutFields[] = "&paragraph=true&location=true";

ServiceReply RequestOcr(const ServiceConfig& config, const Text& accessToken, const Text& imageAddress) {
    return SendText(config, config.OcrServiceBase, OcrUrl(config, accessToken), 1,
                    "url=" + imageAddress + kOcrLayoutFields);
}

std::vector<Text> ParseOcrWords(const Text& answer) {
    std::vector<Text> lines;
    // The service writes quotes, backslashes, slashes and characters as JSON escapes; the user reads them.
    // A line of nothing but "\u0000" (zeros are dropped) is no line.
    for (const Text& raw : AllTextsBetween(answer, kOcrWordsPrefix, kOcrWordsSuffix))
        if (Text line = DecodeJsonEscapes(raw); !line.empty()) lines.push_back(std::move(line));
    return lines;
}

namespace {

std::optional<int> WholeNumber(const JsonValue* v) {
    if (!v || v->kind() != JsonValue::Kind::Number) return std::nullopt;
    const double n = v->number();
    if (n < 0 || n > 1e9 || n != static_cast<double>(static_cast<long>(n))) return std::nullopt;
    return static_cast<int>(n);
}

// A list of line indexes of the answer as indexes of the kept lines; nothing when one is no line of it.
// Lines left out (empty ones) are left out of the list as well.
std::optional<std::vector<int>> KeptIndexes(const JsonValue* list, const std::vector<int>& kept) {
    if (!list || !list->IsArray()) return std::nullopt;
    std::vector<int> out;
    for (const JsonValue& item : list->items()) {
        const std::optional<int> i = WholeNumber(&item);
        if (!i || *i >= static_cast<int>(kept.size())) return std::nullopt;
        if (kept[*i] >= 0) out.push_back(kept[*i]);
    }
    return out;
}

std::vector<TextBlock> ParseBlocks(const JsonValue* paragraphs, const std::vector<int>& kept,
                                   const std::vector<RecognizedLine>& recognized) {
    const size_t lineCount = recognized.size();
    if (!paragraphs || !paragraphs->IsArray()) return {};
    std::vector<TextBlock> blocks;
    std::vector<int> uses(lineCount, 0);
    for (const JsonValue& p : paragraphs->items()) {
        std::optional<std::vector<int>> lines = KeptIndexes(p.Find("words_result_idx"), kept);
        if (!lines) return {};
        if (lines->empty()) continue;
        TextBlock block;
        block.lines = std::move(*lines);
        for (int i : block.lines) ++uses[i];
        const std::optional<std::string> kind = p.StringMember("kind");
        if (kind == "code" && block.lines.size() == 1) {
            block.kind = TextBlock::Code;
            block.format = Text(p.StringMember("format").value_or(std::string()));
            // The content as encoded; its line where the block does not give it.
            const std::optional<std::string> content = p.StringMember("text");
            block.content = content ? Text(*content) : recognized[block.lines[0]].text;
        } else if (kind == "table_row") {
            const JsonValue* cells = p.Find("cells");
            std::vector<std::vector<int>> parsed;
            size_t inCells = 0;
            for (const JsonValue& cell : cells && cells->IsArray() ? cells->items() : std::vector<JsonValue>{}) {
                std::optional<std::vector<int>> c = KeptIndexes(&cell, kept);
                if (!c) break;
                inCells += c->size();
                parsed.push_back(std::move(*c));
            }
            // The cells must hold the row's lines; otherwise the row is read as a paragraph.
            bool holds = inCells == block.lines.size() && !parsed.empty();
            for (const std::vector<int>& c : parsed)
                for (int i : c)
                    holds = holds && std::find(block.lines.begin(), block.lines.end(), i) != block.lines.end();
            if (holds) {
                block.kind = TextBlock::TableRow;
                block.cells = std::move(parsed);
            }
        }
        blocks.push_back(std::move(block));
    }
    // Every line shown once: a grouping that leaves one out or repeats it is not used.
    for (int u : uses)
        if (u != 1) return {};
    return blocks;
}

}  // namespace

std::string FallbackOf(const Text& answer) {
    const std::optional<JsonValue> doc = ParseJson(answer.str());
    return doc ? doc->StringMember("fallback").value_or(std::string()) : std::string();
}

OcrWords ParseOcrAnswer(const Text& answer) {
    OcrWords out;
    const std::optional<JsonValue> doc = ParseJson(answer.str());
    const JsonValue* words = doc ? doc->Find("words_result") : nullptr;
    if (!words || !words->IsArray()) {
        for (Text& line : ParseOcrWords(answer)) out.lines.push_back(RecognizedLine{std::move(line), std::nullopt});
        return out;
    }
    std::vector<int> kept;  // the answer's line index -> the kept line's, -1 for one left out
    for (const JsonValue& item : words->items()) {
        const std::optional<std::string> w = item.StringMember("words");
        Text text = w ? TrimSpaces(Text(*w)) : Text();
        if (text.empty()) {
            kept.push_back(-1);
            continue;
        }
        kept.push_back(static_cast<int>(out.lines.size()));
        RecognizedLine line{std::move(text), std::nullopt};
        if (const JsonValue* at = item.Find("location")) {
            const std::optional<int> left = WholeNumber(at->Find("left")), top = WholeNumber(at->Find("top")),
                                     width = WholeNumber(at->Find("width")), height = WholeNumber(at->Find("height"));
            if (left && top && width && height) line.box = LineBox{*left, *top, *width, *height};
        }
        out.lines.push_back(std::move(line));
    }
    out.blocks = ParseBlocks(doc->Find("paragraphs_result"), kept, out.lines);
    return out;
}

namespace {

// The first and the last character of a text as code points (0 for an empty text).
char32_t FirstCharacter(const std::string& utf8) {
    size_t length = 0;
    return utf8.empty() ? 0 : Utf8CodePointAt(utf8, 0, &length);
}
char32_t LastCharacter(const std::string& utf8) {
    size_t length = 0;
    return utf8.empty() ? 0 : Utf8CodePointAt(utf8, Utf8CharacterStartBefore(utf8, utf8.size()), &length);
}

}  // namespace

Text JoinWrappedLines(const Text& above, const Text& next) {
    if (above.empty() || next.empty()) return above + next;
    const std::string &a = above.str(), &n = next.str();
    const char32_t first = FirstCharacter(n);
    if (a.size() >= 2 && a.back() == '-' && IsAsciiLetter(static_cast<unsigned char>(a[a.size() - 2])) &&
        IsAsciiLetter(first)) {
        // A word broken at the line's end: its halves joined. A capital after it is a name's or a
        // compound's part ("Jean-Paul", "Wi-Fi"), as is the next part of a word with hyphens already
        // ("state-of-the-" "art"): the hyphen is the word's own.
        const size_t wordStart = a.find_last_of(' ') == std::string::npos ? 0 : a.find_last_of(' ') + 1;
        const bool compound = a.find('-', wordStart) < a.size() - 1;
        if (first >= U'a' && first <= U'z' && !compound) return TakeLeft(above, above.size() - 1) + next;
        return above + next;
    }
    // "COVID-" "19", "2024-" "01": the hyphen of a number or code stays, without a space.
    if (!a.empty() && a.back() == '-' && a.size() >= 2 && a[a.size() - 2] != ' ' && IsAsciiAlnum(first))
        return above + next;
    const bool spaced = IsWrittenWithSpaces(LastCharacter(a)) && IsWrittenWithSpaces(first);
    return spaced ? above + " " + next : above + next;
}

Text BlockText(const std::vector<RecognizedLine>& lines, const TextBlock& block) {
    const auto joined = [&](const std::vector<int>& indexes) {
        Text text;
        for (int i : indexes)
            if (i >= 0 && i < static_cast<int>(lines.size())) text = JoinWrappedLines(text, lines[i].text);
        return text;
    };
    if (block.kind != TextBlock::TableRow || block.cells.empty()) return joined(block.lines);
    Text row;
    for (size_t c = 0; c < block.cells.size(); ++c) {
        if (c) row += "\t";
        row += joined(block.cells[c]);
    }
    return row;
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

Text FormatOcrText(const Text& line) { return ReplaceText(line, "。"_t, "。\r\n    "_t); }

// --- translation ---

Text FormEncodeUtf8(const Text& text) {
    static const char hex[] = "0123456789ABCDEF";
    const std::string& utf8 = text.str();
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
    return Text(TranslateSignOf(config.TranslateAppId.str(), source.str(), salt.str(), config.TranslateSignKey.str()));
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

ServiceReply RequestTranslation(const ServiceConfig& config, const Text& body) {
    return SendText(config, config.TranslateServiceBase, TranslateUrl(config), 1, body);
}

std::vector<Text> ParseTranslation(const Text& answer) {
    // Read as JSON: each "dst" of "trans_result", given back the escapes of a JSON string, the form the
    // segments are formatted from. An answer that is not JSON, or holds none there, is cut between the
    // markers.
    std::vector<Text> segments;
    const std::optional<JsonValue> doc = ParseJson(answer.str());
    const JsonValue* results = doc ? doc->Find("trans_result") : nullptr;
    for (const JsonValue& item : results && results->IsArray() ? results->items() : std::vector<JsonValue>{})
        if (const std::optional<std::string> dst = item.StringMember("dst"))
            if (Text segment = TrimSpaces(Text(JsonEscaped(*dst, true))); !segment.empty())
                segments.push_back(std::move(segment));
    if (!segments.empty()) return segments;
    return AllTextsBetween(answer, kTranslationPrefix, kTranslationSuffix);
}

Text FormatTranslatedSegment(TranslateDirection dir, const Text& segment) {
    // The escapes go first, so that no character is left as the letters of its \u escape.
    if (dir == ZhToEn) return BreakAfterSentences(ReplaceText(DecodeJsonEscapes(segment), "\\"), ".");
    return BreakAfterSentences(DecodeUnicodeEscapes(segment), "。"_t);
}

}  // namespace ql
