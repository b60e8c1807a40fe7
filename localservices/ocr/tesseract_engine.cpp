#include "localservices/ocr/tesseract_engine.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "localservices/ocr/line_text.h"

namespace ql::localsvc {

namespace {

// Pictures up to this size are upscaled twice for Tesseract (small screen text reads better larger).
constexpr int64_t kUpscaleMaxPixels = 2'500'000;
constexpr int kMargin = 16;

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};

// Leptonica would print every fault it meets to stderr. Set before main, before any thread reads it.
[[maybe_unused]] const bool kLeptonicaQuiet = (setMsgSeverity(L_SEVERITY_NONE), true);
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct Prepared {
    PixPtr pix;
    double scale = 1;  // the prepared picture's pixels per picture pixel, inside the margin
};

// Screen pictures for Tesseract: grey, dark text on a light page (light-on-dark inverted), small ones
// upscaled twice with Lanczos, and a margin in the page's own colour (a white frame around a dark
// picture reads worse than none).
Prepared PrepareForTesseract(const Picture& picture) {
    cv::Mat grey;
    const cv::Mat bgr(picture.height, picture.width, CV_8UC3, const_cast<uint8_t*>(picture.bgr.data()));
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    std::vector<uint8_t> border;
    for (int x = 0; x < grey.cols; ++x)
        border.push_back(grey.at<uint8_t>(0, x)), border.push_back(grey.at<uint8_t>(grey.rows - 1, x));
    for (int y = 0; y < grey.rows; ++y)
        border.push_back(grey.at<uint8_t>(y, 0)), border.push_back(grey.at<uint8_t>(y, grey.cols - 1));
    std::nth_element(border.begin(), border.begin() + static_cast<long>(border.size() / 2), border.end());
    if (border[border.size() / 2] < 128) cv::bitwise_not(grey, grey);
    Prepared out;
    if (static_cast<int64_t>(grey.cols) * grey.rows <= kUpscaleMaxPixels) {
        cv::resize(grey, grey, cv::Size(), 2.0, 2.0, cv::INTER_LANCZOS4);
        out.scale = 2;
    }
    cv::copyMakeBorder(grey, grey, kMargin, kMargin, kMargin, kMargin, cv::BORDER_REPLICATE);
    out.pix.reset(pixCreate(grey.cols, grey.rows, 8));
    if (!out.pix) return out;
    l_uint32* data = pixGetData(out.pix.get());
    const int wpl = pixGetWpl(out.pix.get());
    for (int y = 0; y < grey.rows; ++y) {
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        const uint8_t* g = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) SET_DATA_BYTE(line, x, g[x]);
    }
    return out;
}

// A box of the prepared picture in the picture's own pixels: the margin taken off, the scale undone,
// clipped to the picture.
OcrBox BoxInPicture(int left, int top, int right, int bottom, double scale, const Picture& picture) {
    const auto map = [&](int v, bool up, int limit) {
        const double p = (v - kMargin) / scale;
        return std::clamp(static_cast<int>(up ? std::ceil(p) : std::floor(p)), 0, limit);
    };
    const int x0 = map(left, false, picture.width), x1 = map(right, true, picture.width);
    const int y0 = map(top, false, picture.height), y1 = map(bottom, true, picture.height);
    return OcrBox{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

struct TesseractEngine::Pool {
    TesseractOptions options;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle;
    int alive = 0;

    // An idle engine, a new one while under the limit, or the next one given back.
    std::unique_ptr<tesseract::TessBaseAPI> Acquire(std::string& error) {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return !idle.empty() || alive < options.maxEngines; });
        if (!idle.empty()) {
            auto api = std::move(idle.back());
            idle.pop_back();
            return api;
        }
        ++alive;
        lock.unlock();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const char* path = options.tessdata.empty() ? nullptr : options.tessdata.c_str();
        if (api->Init(path, options.languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            error = "OCR engine cannot load " + options.languages;
            Release(nullptr);
            return nullptr;
        }
        api->SetVariable("debug_file", "/dev/null");
        api->SetPageSegMode(static_cast<tesseract::PageSegMode>(options.pageSegMode));
        return api;
    }

    void Release(std::unique_ptr<tesseract::TessBaseAPI> api) {
        {
            std::lock_guard lock(mutex);
            if (api)
                idle.push_back(std::move(api));
            else
                --alive;
        }
        freed.notify_one();
    }
};

TesseractEngine::TesseractEngine(TesseractOptions options) : pool_(std::make_unique<Pool>()) {
    if (options.maxEngines < 1) options.maxEngines = 1;
    pool_->options = std::move(options);
}

TesseractEngine::~TesseractEngine() = default;

OcrResult TesseractEngine::Read(const Picture& picture) {
    using Kind = OcrFailure::Kind;
    Prepared prepared = PrepareForTesseract(picture);
    if (!prepared.pix) return OcrResult::Failed(Kind::EngineFailed, "out of memory");
    std::string error;
    std::unique_ptr<tesseract::TessBaseAPI> api = pool_->Acquire(error);
    if (!api) return OcrResult::Failed(Kind::EngineFailed, error);
    api->SetImage(prepared.pix.get());
    api->SetSourceResolution(96);  // screen pictures; the files rarely state a resolution
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        pool_->Release(std::move(api));
        return OcrResult::Failed(Kind::EngineFailed, "recognition failed");
    }
    OcrResult result;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            std::string raw = text.get();
            while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
            OcrLine line;
            line.text = JoinCjkSpaces(raw);
            if (line.text.empty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                line.box = BoxInPicture(left, top, right, bottom, prepared.scale, picture);
            line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.f, 0.f, 1.f);
            result.lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api->Clear();
    pool_->Release(std::move(api));
    prepared.pix.reset();
    malloc_trim(0);
    return result;
}

}  // namespace ql::localsvc
