/*
 * Answers the local services' requests as Reply values that the HTTP layer sends unchanged. Token
 * checks the configured client id and secret and issues random tokens kept in a bounded,
 * lock-guarded set; Ocr accepts only those tokens. Upload stores a multipart file under its digit
 * file name, and Photo and Ocr read it back from that store by id. Ocr queues the picture for the
 * OCR engine and builds a words/paragraphs answer that also places any read codes, and Translate
 * checks the app id and sign and then translates line by line through a dictionary. The
 * constructor loads that dictionary on a separate thread while the OCR engine and store start, and
 * waits for it before returning.
 */
#include "localservices/services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

#include "localservices/http/form.h"
#include "localservices/http/json.h"
#include "localservices/http/multipart.h"
#include "localservices/ocr/codes.h"
#include "localservices/ocr/layout.h"
#include "localservices/text/utf8.h"
#include "localservices/translation/dictionary.h"
#include "web/char_classes.h"

namespace ql::localsvc {

namespace {

// Most tokens remembered at once; past this the oldest issued are forgotten first, so a token
// stops working after 4096 newer ones.
constexpr size_t kMaxTokens = 4096;
// Largest q accepted, counted in bytes as received, before any GBK conversion.
constexpr size_t kMaxQueryBytes = 65536;

std::string RandomHex(size_t digits) {
    // Each thread has its own generator, seeded once, so no lock is needed; the low 4 bits of each
    // 64-bit draw pick one lowercase hex digit.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < digits; ++i) s += hex[gen() & 15];
    return s;
}

// Only status and body are set; every other field keeps Reply's default.
Reply Json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// The OCR service's error object, written like its answers: ", " and ": " separators.
Reply OcrError(int code, std::string_view message) {
    // Status 200 even for errors: clients of this service read error_code from the body.
    return Json(200,
                "{\"error_code\": " + std::to_string(code) + ", \"error_msg\": " + JsonString(message, false) + "}");
}

// The translation service's error object: compact, the code as a string.
Reply TranslateError(std::string_view code, std::string_view message) {
    return Json(200, "{\"error_code\":\"" + std::string(code) + "\",\"error_msg\":" + JsonString(message, true) + "}");
}

// The HTTP status and the body's code are the same number, e.g. 404 gives {"code":404,"msg":"..."}
// with status 404.
Reply UploadError(int status, std::string_view message) {
    return Json(status, "{\"code\":" + std::to_string(status) + ",\"msg\":" + JsonString(message, true) + "}");
}

// The type is read from the stored bytes' leading signature, not from the upload; data shorter
// than a signature just fails that test, and unknown data is octet-stream.
std::string SniffType(std::string_view data) {
    if (data.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "image/png";
    if (data.substr(0, 2) == "BM") return "image/bmp";
    if (data.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
    if (data.substr(0, 4) == "GIF8") return "image/gif";
    return "application/octet-stream";
}

// Used by from=auto: a single Han code point anywhere makes the text Chinese.
bool ContainsHan(std::string_view utf8) {
    for (char32_t c : DecodeUtf8(utf8)) {
        if (IsHan(c)) return true;
    }
    return false;
}

// The photo id inside an address of the form [scheme://host]/photo/<digits>.png; empty otherwise.
std::string PhotoIdOfAddress(std::string_view address) {
    std::string_view rest = address;
    // Whatever comes before the first '/' after "://" is dropped, so any host and port are
    // accepted; a scheme with no path gives "".
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        rest.remove_prefix(slash);
    }
    constexpr std::string_view prefix = kPhotoPathPrefix, suffix = kPhotoPathSuffix;
    // The strict > leaves at least one character between prefix and suffix; both ends must match
    // exactly.
    if (rest.size() <= prefix.size() + suffix.size() || rest.substr(0, prefix.size()) != prefix ||
        rest.substr(rest.size() - suffix.size()) != suffix) {
        return {};
    }
    const std::string_view id = rest.substr(prefix.size(), rest.size() - prefix.size() - suffix.size());
    return IsPhotoId(id) ? std::string(id) : std::string();
}

// The OCR answer: the lines as "words_result" ({"words": ...} each, as the service's clients cut them out),
// with paragraphs=true in the layout's reading order and its blocks as "paragraphs_result" (each its lines'
// indexes, its kind, and a table row's cells), with location=true each line's box. Each code is a line of
// its own (its content on one line) at its place among the text's blocks; its block, of kind "code", also
// gives its format and its content as encoded. A fallback engine is named in "fallback" (see
// LocalServices::OcrFallback).
std::string OcrAnswer(const OcrResult& result, uint64_t logId, bool paragraphs, bool location,
                      const std::string& fallback) {
    // The lines, blocks and boxes are built first, then the JSON text is written from them.
    const std::vector<OcrLine>& text = result.lines;
    // The text's blocks; without paragraphs each line a block of its own, in the engine's order.
    std::vector<LayoutBlock> blocks;
    if (paragraphs) {
        blocks = AnalyzeLayout(text);
    } else {
        for (size_t i = 0; i < text.size(); ++i)
            blocks.push_back(LayoutBlock{LayoutBlock::Kind::Paragraph, {int(i)}, {}});
    }
    std::vector<OcrBox> blockBoxes;
    for (const LayoutBlock& b : blocks) {
        // Each block's box is the union of its lines' boxes, starting from its first line, so
        // every block must hold at least one line.
        int left = text[b.lines[0]].box.x, top = text[b.lines[0]].box.y, right = left, bottom = top;
        for (int i : b.lines) {
            const OcrBox& box = text[i].box;
            left = std::min(left, box.x), top = std::min(top, box.y);
            right = std::max(right, box.x + box.width), bottom = std::max(bottom, box.y + box.height);
        }
        blockBoxes.push_back(OcrBox{left, top, right - left, bottom - top});
    }
    // The loop below reads places[c] as "before block places[c]", with blocks.size() meaning after
    // the last block.
    const std::vector<size_t> places = CodePlaces(blockBoxes, result.codes);

    // The lines of the answer: the text's, then one per code; and the blocks in reading order, a code's
    // block (code >= 0) among the text's at its place.
    std::vector<OcrLine> lines = text;
    // Codes follow the text lines, so text indexes stay valid and code c is line text.size() + c.
    for (const OcrCode& code : result.codes) lines.push_back(OcrLine{CodeLine(code.text), code.box, {}, std::nullopt});
    struct Entry {
        const LayoutBlock* block = nullptr;
        int code = -1;
        LayoutBlock own;  // a code's
    };
    std::vector<Entry> entries;
    // E.g. two blocks and one code placed at 1 give the entries block 0, code 0, block 1; the
    // extra pass with b == blocks.size() emits codes placed after all blocks.
    for (size_t b = 0; b <= blocks.size(); ++b) {
        for (size_t c = 0; c < result.codes.size(); ++c) {
            if (places[c] != b) continue;
            const int line = static_cast<int>(text.size() + c);
            entries.push_back(
                Entry{nullptr, static_cast<int>(c), LayoutBlock{LayoutBlock::Kind::Paragraph, {line}, {}}});
        }
        if (b < blocks.size()) entries.push_back(Entry{&blocks[b], -1, {}});
    }
    // Block lines are concatenated in entry order, so words_result follows reading order and
    // places each code among the blocks.
    std::vector<int> order;  // answer position -> line
    for (const Entry& e : entries) {
        const LayoutBlock& b = e.block ? *e.block : e.own;
        order.insert(order.end(), b.lines.begin(), b.lines.end());
    }
    std::vector<int> position(lines.size(), 0);
    // position inverts order, turning a line index into its place in words_result for the block
    // indexes written below.
    for (size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<int>(p);

    // words_result_num counts the lines actually written, codes included.
    std::string out = "{\"log_id\": " + std::to_string(logId) +
                      ", \"words_result_num\": " + std::to_string(order.size()) + ", \"words_result\": [";
    for (size_t p = 0; p < order.size(); ++p) {
        const OcrLine& line = lines[order[p]];
        if (p) out += ", ";
        out += "{\"words\": " + JsonString(line.text, false);
        if (location) {
            out += ", \"location\": {\"left\": " + std::to_string(line.box.x) +
                   ", \"top\": " + std::to_string(line.box.y) + ", \"width\": " + std::to_string(line.box.width) +
                   ", \"height\": " + std::to_string(line.box.height) + "}";
        }
        out += "}";
    }
    out += "]";
    if (paragraphs) {
        const auto indexes = [&](const std::vector<int>& of) {
            std::string list = "[";
            for (size_t k = 0; k < of.size(); ++k) list += (k ? ", " : "") + std::to_string(position[of[k]]);
            return list + "]";
        };
        // The count includes the code blocks, since each entry is written as one paragraph.
        out += ", \"paragraphs_result_num\": " + std::to_string(entries.size()) + ", \"paragraphs_result\": [";
        for (size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            const LayoutBlock& block = e.block ? *e.block : e.own;
            if (k) out += ", ";
            out += "{\"words_result_idx\": " + indexes(block.lines);
            // A code's entry closes its object here and skips the kind written for text blocks.
            if (e.code >= 0) {
                const OcrCode& code = result.codes[e.code];
                out += ", \"kind\": \"code\", \"format\": " + JsonString(code.format, false) +
                       ", \"text\": " + JsonString(code.text, false) + "}";
                continue;
            }
            const bool row = block.kind == LayoutBlock::Kind::TableRow;
            out += std::string(", \"kind\": \"") + (row ? "table_row" : "paragraph") + "\"";
            // Each cell is written as its own list of answer positions.
            if (row) {
                out += ", \"cells\": [";
                for (size_t c = 0; c < block.cells.size(); ++c) out += (c ? ", " : "") + indexes(block.cells[c]);
                out += "]";
            }
            out += "}";
        }
        out += "]";
    }
    // Present only when a fallback engine is serving.
    if (!fallback.empty()) out += ", \"fallback\": " + JsonString(fallback, false);
    return out + "}";
}

}  // namespace

// An unset or empty variable leaves that key at its default.
ServiceKeys ServiceKeys::FromEnvironment() {
    ServiceKeys k;
    const auto take = [](const char* name, std::string& field) {
        const char* v = std::getenv(name);
        if (v && *v) field = v;
    };
    take("QINGLAN_OCR_API_KEY", k.ocrApiKey);
    take("QINGLAN_OCR_SECRET_KEY", k.ocrSecretKey);
    take("QINGLAN_TRANSLATE_APP_ID", k.translateAppId);
    take("QINGLAN_TRANSLATE_SIGN_KEY", k.translateSignKey);
    return k;
}

// Loading starts first so that it overlaps the OCR engine's start and the store's opening.
LocalServices::LocalServices(ServiceConfig config)
    : config_(std::move(config)),
      dictionaryLoading_(std::async(std::launch::async,
                                    [this, folder = config_.dictionary]() -> std::unique_ptr<Dictionary> {
                                        // No dictionary folder configured means no message and no
                                        // fallback note, just the built-in table.
                                        if (folder.empty()) return nullptr;
                                        std::string error;
                                        std::unique_ptr<Dictionary> d = Dictionary::Load(folder, &error);
                                        if (!d) {
                                            std::fprintf(stderr,
                                                         "qinglan-local-services: no dictionary (%s): translating "
                                                         "with the small built-in table; scripts/dictionary.sh "
                                                         "prepares it\n",
                                                         error.c_str());
                                            // Written on the loading thread; the get() at the end
                                            // of the constructor makes it visible before any
                                            // request reads it.
                                            translationFallback_ =
                                                "the small built-in word table, as there is no dictionary (" + error +
                                                "); scripts/dictionary.sh prepares it, an installed package "
                                                "carries it";
                                        }
                                        return d;
                                    })),
      ocr_(StartOcrEngine(config_.ocr, &ocrFallback_)),
      store_(config_.store, config_.storeMaxPictures, config_.storeMaxBytes, config_.storeKeepSeconds),
      codeReader_(config_.codeReader.empty() ? nullptr : std::make_unique<CodeReader>(config_.codeReader)),
      // PP-OCR reads one picture at a time with every thread it has; Tesseract one on each engine.
      ocrQueue_(*ocr_, ocr_->Name() == "ppocr" ? 1 : static_cast<size_t>(std::max(config_.ocr.maxEngines, 1)),
                config_.ocrWaiting,
                codeReader_ ? CodeReading([this](const Picture& p) { return codeReader_->Read(p); }) : CodeReading()) {
    // Started by the thread that lives as long as the services, ready for the first picture.
    if (codeReader_) codeReader_->Start();
    // Blocks until loading ends; a null result means Translate uses the built-in table.
    dictionary_ = dictionaryLoading_.get();
}

// E.g. "24.<32 hex>.2592000.<unix time>.<6 digits>-qinglan"; the last number is drawn from 100000
// to 999999.
std::string LocalServices::IssueToken() {
    // Shaped like the real service's tokens; it never holds a quote or a comma.
    std::string token = "24." + RandomHex(32) + ".2592000." + std::to_string(std::time(nullptr)) + "." +
                        std::to_string(100000 + std::random_device{}() % 900000) + "-qinglan";
    std::lock_guard lock(tokensMutex_);
    // A token already in the set is not queued again, so tokenOrder_ never holds duplicates.
    if (tokens_.insert(token).second) tokenOrder_.push_back(token);
    // No time limit is kept: a token stays valid until newer ones push it out.
    while (tokenOrder_.size() > kMaxTokens) {
        tokens_.erase(tokenOrder_.front());
        tokenOrder_.pop_front();
    }
    return token;
}

// Shares the mutex with IssueToken, since both run on request threads.
bool LocalServices::TokenValid(const std::string& token) {
    std::lock_guard lock(tokensMutex_);
    return tokens_.count(token) != 0;
}

// Checks run in order and the first failure answers: a wrong grant gives 400 even with bad keys,
// and a right id with a wrong secret gives 401 "Client authentication failed".
Reply LocalServices::Token(std::string_view query) {
    const std::string grant = FindFormValue(query, "grant_type").value_or("");
    const std::string id = FindFormValue(query, "client_id").value_or("");
    const std::string secret = FindFormValue(query, "client_secret").value_or("");
    if (grant != "client_credentials") {
        return Json(
            400,
            R"({"error":"unsupported_grant_type","error_description":"The authorization grant type is not supported"})");
    }
    if (id != config_.keys.ocrApiKey) {
        return Json(401, R"({"error":"invalid_client","error_description":"unknown client id"})");
    }
    if (secret != config_.keys.ocrSecretKey) {
        return Json(401, R"({"error":"invalid_client","error_description":"Client authentication failed"})");
    }
    const std::string token = IssueToken();
    return Json(200, "{\"access_token\":\"" + token +
                         "\",\"expires_in\":2592000,\"scope\":\"public brain_all_scope\",\"session_key\":\"" +
                         RandomHex(32) + "\",\"session_secret\":\"" + RandomHex(32) + "\"}");
}

// The first part named myfile with a file name is taken; that file name is the id the picture is
// stored under.
Reply LocalServices::Upload(std::string_view contentType, std::string_view body) {
    const std::optional<std::string> boundary = MultipartBoundary(contentType);
    if (!boundary) return UploadError(400, "expected multipart/form-data with a boundary");
    const MultipartResult parsed = ParseMultipart(body, *boundary);
    if (!parsed.ok) return UploadError(400, "malformed multipart body: " + parsed.error);
    const MultipartPart* file = nullptr;
    for (const MultipartPart& p : parsed.parts) {
        if (p.name == "myfile" && p.filename) {
            file = &p;
            break;
        }
    }
    if (!file) return UploadError(400, "no file in the field myfile");
    // The id comes from the client, so it is checked before it reaches the store.
    if (!IsPhotoId(*file->filename)) return UploadError(400, "the file name must be 1 to 18 decimal digits");

    switch (store_.Put(*file->filename, file->data)) {
        case PhotoStore::PutResult::Stored: break;
        case PhotoStore::PutResult::Taken:
            // E.g. storeKeepSeconds 3600 gives "60 minutes"; integer division turns 90 seconds
            // into "1 minutes".
            return UploadError(kPhotoIdTakenStatus, "a picture was stored under this id within the last " +
                                                        std::to_string(config_.storeKeepSeconds / 60) +
                                                        " minutes; upload it under another id");
        case PhotoStore::PutResult::Failed: return UploadError(500, "the store cannot be written");
    }
    // url is a server path with no host, which PhotoIdOfAddress accepts as it is.
    return Json(200, "{\"code\":0,\"msg\":\"ok\",\"url\":\"" + std::string(kPhotoPathPrefix) + *file->filename +
                         kPhotoPathSuffix + "\",\"size\":" + std::to_string(file->data.size()) + "}");
}

Reply LocalServices::Photo(std::string_view id) {
    // A malformed id and a missing picture give the same 404.
    if (!IsPhotoId(id)) return UploadError(404, "no such photo");
    std::optional<std::string> data = store_.Get(id);
    if (!data) return UploadError(404, "no such photo");
    Reply r;
    r.contentType = SniffType(*data);
    r.body = std::move(*data);
    return r;
}

// Checks run in order: token, url field, address form, store lookup; only then is the picture
// queued.
Reply LocalServices::Ocr(std::string_view query, std::string_view body, const std::function<bool()>& clientGone) {
    const std::string token = FindFormValue(query, "access_token").value_or("");
    if (token.empty() || !TokenValid(token)) return OcrError(110, "Access token invalid or no longer valid");
    const std::string address = FindFormValue(body, "url").value_or("");
    if (address.empty()) return OcrError(216101, "param url not exist");
    const std::string id = PhotoIdOfAddress(address);
    if (id.empty())
        return OcrError(282111, "url format illegal: only this server's /photo/<digits>.png pictures are read");
    std::optional<std::string> picture = store_.Get(id);
    if (!picture) return OcrError(282112, "image not found in the photo store");

    // The picture is moved into the queue; clientGone lets the queue drop a request whose client
    // has left.
    OcrQueue::Answer answer = ocrQueue_.Recognize(std::move(*picture), clientGone);
    // The OCR service's answer when more requests come than it takes at once.
    if (answer.outcome == OcrQueue::Outcome::Busy) return OcrError(18, "Open api qps request limit reached");
    if (answer.outcome == OcrQueue::Outcome::Gone) {
        std::fprintf(stderr, "qinglan-local-services: an OCR request was dropped unread: its client had gone\n");
        return OcrError(282000, "internal error: the client had gone");
    }
    const OcrResult& result = answer.result;
    if (result.failure) {
        // Only a picture the engine cannot decode maps to the format error; other failures are
        // internal errors.
        if (result.failure->kind == OcrFailure::Kind::BadPicture)
            return OcrError(216201, "image format error: " + result.failure->message);
        return OcrError(282000, "internal error: " + result.failure->message);
    }
    // fetch_add gives each answer its own increasing log_id; paragraph and location take effect
    // only for the exact value "true".
    return Json(200, OcrAnswer(result, logId_.fetch_add(1), FindFormValue(body, "paragraph") == "true",
                               FindFormValue(body, "location") == "true", ocrFallback_));
}

Reply LocalServices::Translate(std::string_view query, std::string_view body) {
    // A field of the body comes before one of the query.
    const auto field = [&](std::string_view name) {
        std::optional<std::string> v = FindFormValue(body, name);
        return v ? v : FindFormValue(query, name);
    };
    const std::optional<std::string> q = field("q"), from = field("from"), to = field("to"), appid = field("appid"),
                                     salt = field("salt"), sign = field("sign");
    // appid, salt and sign need only be present; q, from and to must also be non-empty.
    if (!q || q->empty() || !from || from->empty() || !to || to->empty() || !appid || !salt || !sign) {
        return TranslateError("54000", "PARAM_FROM_TO_OR_Q_EMPTY");
    }
    if (*appid != config_.keys.translateAppId) return TranslateError("52003", "UNAUTHORIZED USER");
    // The dictionary walk is cheap, but not for megabytes; the real service takes far less than this.
    if (q->size() > kMaxQueryBytes) return TranslateError("54005", "q longer than 65536 bytes");

    // q is UTF-8; a client that sends its GBK bytes unencoded is understood too, its sign being over
    // the UTF-8 form of the same text.
    std::string text = *q;
    // Text that is neither valid UTF-8 nor convertible GBK gets the same answer as a wrong sign.
    if (!IsValidUtf8(text)) {
        const std::optional<std::string> converted = GbkToUtf8(text);
        if (!converted) return TranslateError("54001", "Invalid Sign");
        text = *converted;
    }
    std::string given = *sign;
    // The given sign is lowered before it is compared with the computed one.
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (given != TranslateSignOf(*appid, text, *salt, config_.keys.translateSignKey)) {
        return TranslateError("54001", "Invalid Sign");
    }

    std::string source = *from;
    // from=auto picks zh when the text holds any Han character, else en.
    if (source == "auto") source = ContainsHan(text) ? "zh" : "en";
    // An unsupported source is reported with the same code as an unsupported target.
    if (source != "zh" && source != "en") return TranslateError("58001", "INVALID_TO_PARAM");
    if (*to != "zh" && *to != "en") return TranslateError("58001", "INVALID_TO_PARAM");

    // Without a loaded dictionary the built-in table translates.
    const Dictionary& dict = dictionary_ ? *dictionary_ : Dictionary::Builtin();
    std::string out = "{\"from\":\"" + source + "\",\"to\":\"" + *to + "\",\"trans_result\":[";
    bool first = true;
    size_t pos = 0;
    // pos <= size keeps the text after the last newline; e.g. "a\n\n b \r" gives segments "a", ""
    // (skipped) and "b", and the loop ends when pos passes the end.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string segment = text.substr(pos, nl - pos);
        pos = nl + 1;
        // Trailing CR, spaces and tabs are trimmed, then leading spaces and tabs; the src shown is
        // the trimmed segment.
        while (!segment.empty() && (segment.back() == '\r' || segment.back() == ' ' || segment.back() == '\t'))
            segment.pop_back();
        size_t lead = 0;
        while (lead < segment.size() && (segment[lead] == ' ' || segment[lead] == '\t')) ++lead;
        segment.erase(0, lead);
        if (segment.empty()) continue;
        // When from and to are the same language, the segment is returned unchanged.
        std::string dst = segment;
        if (source == "zh" && *to == "en")
            dst = dict.ZhToEn(segment);
        else if (source == "en" && *to == "zh")
            dst = dict.EnToZh(segment);
        if (!first) out += ',';
        first = false;
        out += "{\"src\":" + JsonString(segment, true) + ",\"dst\":" + JsonString(dst, true) + "}";
    }
    out += "]";
    // Present only when no dictionary loaded, naming the built-in table and the reason.
    if (!translationFallback_.empty()) out += ",\"fallback\":" + JsonString(translationFallback_, true);
    out += "}";
    return Json(200, std::move(out));
}

}  // namespace ql::localsvc
