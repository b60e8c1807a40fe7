// The request handlers of the local services, free of any HTTP library: each takes the parts of a request
// it needs and gives the status, content type and body of the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "localservices/ocr.h"
#include "localservices/translation/dictionary.h"
#include "services/protocol.h"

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
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json;charset=utf-8";
    std::string body;
};

// Photo ids: 1 to 18 decimal digits, nothing else (no sign, no dot, no separator).
bool IsPhotoId(std::string_view s);
std::string Md5Hex(std::string_view bytes);

class LocalServices {
public:
    explicit LocalServices(ServiceConfig config);

    // GET /oauth/2.0/token?grant_type=client_credentials&client_id=..&client_secret=..&
    Reply Token(std::string_view query);
    // POST /uploadheadimg.php: the raw multipart body and its Content-Type.
    Reply Upload(std::string_view contentType, std::string_view body);
    // GET /photo/<id>.png
    Reply Photo(std::string_view id);
    // POST /rest/2.0/ocr/v1/general_basic?access_token=.. with the body url=<address>
    Reply Ocr(std::string_view query, std::string_view body);
    // POST /api/trans/vip/translate with q, from, to, appid, salt, sign (in the body or the query)
    Reply Translate(std::string_view query, std::string_view body);

    const std::filesystem::path& Store() const { return config_.store; }
    const char* OcrEngineName() const { return ocr_.EngineName(); }
    bool DictionaryLoaded() const { return dictionary_ != nullptr; }

private:
    std::string IssueToken();
    bool TokenValid(const std::string& token);
    // With storeMutex_ held: the picture id (just renamed into place) is the newest; the oldest others
    // go until the store is within its bounds.
    void KeepStoreBoundedLocked(const std::string& id, uint64_t bytes);

    ServiceConfig config_;
    // The dictionary loads on a thread of its own while the OCR engine loads its models.
    std::future<std::unique_ptr<Dictionary>> dictionaryLoading_;
    OcrEngines ocr_;
    std::unique_ptr<Dictionary> dictionary_;  // null: the built-in table
    std::mutex tokensMutex_;
    std::set<std::string> tokens_;
    std::deque<std::string> tokenOrder_;
    std::atomic<uint64_t> logId_{1};

    std::mutex storeMutex_;
    struct StoredPicture {
        uint64_t age = 0;  // larger is newer
        uint64_t bytes = 0;
    };
    std::map<std::string, StoredPicture> stored_;
    std::map<uint64_t, std::string> storedByAge_;
    uint64_t storedBytes_ = 0;
    uint64_t nextAge_ = 0;
};

}  // namespace ql::localsvc
