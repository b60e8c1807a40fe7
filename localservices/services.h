// The request handlers of the local services, free of any HTTP library: each takes the parts of a request
// it needs and gives the status, content type and body of the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "localservices/http/reply.h"
#include "localservices/ocr/code_reader.h"
#include "localservices/ocr/ocr.h"
#include "localservices/ocr/queue.h"
#include "localservices/store/photo_store.h"
#include "localservices/translation/dictionary.h"
#include "services/protocol.h"
#include "services/translate_sign.h"

namespace ql::localsvc {

struct ServiceKeys {
    std::string ocrApiKey = kDefaultOcrApiKey;
    std::string ocrSecretKey = kDefaultOcrSecretKey;
    std::string translateAppId = kDefaultTranslateAppId;
    std::string translateSignKey = kDefaultTranslateSignKey;

    // The defaults, each overridden by the program's own variable when that is set and not empty:
    // QINGLAN_OCR_API_KEY, QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID, QINGLAN_TRANSLATE_SIGN_KEY.
    static ServiceKeys FromEnvironment();
};

struct ServiceConfig {
    ServiceKeys keys;
    std::filesystem::path store;  // the photo store; must exist
    OcrOptions ocr;
    // The prepared translation data (words.tsv); empty: the built-in table alone.
    std::filesystem::path dictionary;
    // The store keeps the newest pictures within both bounds; older ones are removed as new ones come.
    // A picture is read by OCR right after its upload, so the bounds only need to cover the recognitions
    // under way and a recent history; the store usually lives in /tmp, often memory. 256 MiB still holds
    // a dozen pictures of the largest size accepted (20 MB).
    size_t storeMaxPictures = 1000;
    uint64_t storeMaxBytes = 256ull * 1024u * 1024u;
    // A picture is not replaced under its id for this long after its upload (409 to the upload).
    int storeKeepSeconds = kPhotoKeptSeconds;
    // OCR requests that may wait while the engine reads (each holds its picture's file, at most 20 MB);
    // one more is answered at once that the service is busy.
    size_t ocrWaiting = 12;
    // The executable that reads the pictures' codes in a process of its own, started with --read-codes
    // (code_reader.h): the services' own. Empty: no codes are read.
    std::filesystem::path codeReader;
};

// The translation service's sign is the program's own (services/translate_sign.h).
using ql::Md5Hex;
using ql::TranslateSignOf;

class LocalServices {
public:
    explicit LocalServices(ServiceConfig config);

    // GET /oauth/2.0/token?grant_type=client_credentials&client_id=..&client_secret=..&
    Reply Token(std::string_view query);
    // POST /uploadheadimg.php: the raw multipart body and its Content-Type.
    Reply Upload(std::string_view contentType, std::string_view body);
    // GET /photo/<id>.png
    Reply Photo(std::string_view id);
    // POST /rest/2.0/ocr/v1/general_basic?access_token=.. with the body url=<address>. Requests take their
    // turn first come, first served; one whose client has gone (clientGone) by its turn is not read.
    Reply Ocr(std::string_view query, std::string_view body, const std::function<bool()>& clientGone = {});
    // POST /api/trans/vip/translate with q, from, to, appid, salt, sign (in the body or the query)
    Reply Translate(std::string_view query, std::string_view body);

    const std::filesystem::path& Store() const { return store_.Folder(); }
    std::string_view OcrEngineName() const { return ocr_->Name(); }
    bool DictionaryLoaded() const { return dictionary_ != nullptr; }
    // What serves instead of what was asked for, why and how to mend it; empty when nothing stands in.
    // The answers carry it as "fallback", so that the program can tell its user.
    const std::string& OcrFallback() const { return ocrFallback_; }
    const std::string& TranslationFallback() const { return translationFallback_; }
    OcrQueue::Counts OcrCounts() const { return ocrQueue_.counts(); }

private:
    std::string IssueToken();
    bool TokenValid(const std::string& token);

    ServiceConfig config_;
    // The dictionary loads on a thread of its own while the OCR engine loads its models; the reason it
    // did not where it did not.
    std::string translationFallback_;
    std::future<std::unique_ptr<Dictionary>> dictionaryLoading_;
    std::string ocrFallback_;
    std::unique_ptr<OcrEngine> ocr_;          // chosen once, at start
    std::unique_ptr<Dictionary> dictionary_;  // null: the built-in table
    PhotoStore store_;
    std::unique_ptr<CodeReader> codeReader_;  // null: no codes read
    OcrQueue ocrQueue_;
    std::mutex tokensMutex_;
    std::set<std::string> tokens_;
    std::deque<std::string> tokenOrder_;
    std::atomic<uint64_t> logId_{1};
};

}  // namespace ql::localsvc
