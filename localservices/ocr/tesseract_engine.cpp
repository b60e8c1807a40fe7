#include "localservices/ocr/ocr.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "localservices/ocr/bmp.h"
#include "localservices/ocr/ppocr/engine.h"
#include "localservices/text/utf8.h"

namespace ql::localsvc {

namespace {

// Pictures up to this size are upscaled twice for Tesseract (small screen text reads better larger).
constexpr int64_t kTesseractUpscaleMaxPixels = 2'500'000;

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

PixPtr PixFromRgb(const RgbImage& img) {
    PixPtr pix(pixCreate(img.width, img.height, 32));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    const uint8_t* in = img.rgb.data();
    for (int y = 0; y < img.height; ++y) {
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < img.width; ++x, in += 3) composeRGBPixel(in[0], in[1], in[2], line + x);
    }
    return pix;
}

PixPtr DecodePicture(std::string_view bytes, std::string& error) {
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        const std::optional<RgbImage> img = DecodeBmp(bytes, &error);
        if (!img) return nullptr;
        PixPtr pix = PixFromRgb(*img);
        if (!pix) error = "out of memory";
        return pix;
    }
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &iscmap) != 0) {
        error = "unknown picture format";
        return nullptr;
    }
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxPicturePixels) {
        error = "picture too large";
        return nullptr;
    }
    PixPtr pix(pixReadMem(data, bytes.size()));
    if (!pix) {
        error = "picture cannot be decoded";
        return nullptr;
    }
    // Transparency needs nothing here: Tesseract blends an alpha channel over white itself.
    return pix;
}

// The picture as rows of 8-bit blue, green, red (OpenCV's order), transparency blended over white.
cv::Mat BgrOfPix(Pix* pix) {
    PixPtr rgb32(pixGetDepth(pix) == 32 ? pixRemoveAlpha(pix) : pixConvertTo32(pix));
    if (!rgb32) return {};
    const int w = static_cast<int>(pixGetWidth(rgb32.get())), h = static_cast<int>(pixGetHeight(rgb32.get()));
    cv::Mat out(h, w, CV_8UC3);
    const l_uint32* data = pixGetData(rgb32.get());
    const int wpl = pixGetWpl(rgb32.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        uint8_t* o = out.ptr<uint8_t>(y);
        for (int x = 0; x < w; ++x, o += 3) {
            l_int32 r = 0, g = 0, b = 0;
            extractRGBValues(line[x], &r, &g, &b);
            o[0] = static_cast<uint8_t>(b), o[1] = static_cast<uint8_t>(g), o[2] = static_cast<uint8_t>(r);
        }
    }
    return out;
}

// Screen pictures for Tesseract: grey, dark text on a light page (light-on-dark inverted), small ones
// upscaled twice with Lanczos, and a margin in the page's own colour (a white frame around a dark
// picture reads worse than none).
PixPtr PrepareForTesseract(Pix* pix) {
    cv::Mat grey;
    {
        const cv::Mat bgr = BgrOfPix(pix);
        if (bgr.empty()) return nullptr;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    }
    std::vector<uint8_t> border;
    for (int x = 0; x < grey.cols; ++x)
        border.push_back(grey.at<uint8_t>(0, x)), border.push_back(grey.at<uint8_t>(grey.rows - 1, x));
    for (int y = 0; y < grey.rows; ++y)
        border.push_back(grey.at<uint8_t>(y, 0)), border.push_back(grey.at<uint8_t>(y, grey.cols - 1));
    std::nth_element(border.begin(), border.begin() + static_cast<long>(border.size() / 2), border.end());
    if (border[border.size() / 2] < 128) cv::bitwise_not(grey, grey);
    if (static_cast<int64_t>(grey.cols) * grey.rows <= kTesseractUpscaleMaxPixels)
        cv::resize(grey, grey, cv::Size(), 2.0, 2.0, cv::INTER_LANCZOS4);
    const int pad = 16;
    cv::copyMakeBorder(grey, grey, pad, pad, pad, pad, cv::BORDER_REPLICATE);
    PixPtr out(pixCreate(grey.cols, grey.rows, 8));
    if (!out) return nullptr;
    l_uint32* data = pixGetData(out.get());
    const int wpl = pixGetWpl(out.get());
    for (int y = 0; y < grey.rows; ++y) {
        l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
        const uint8_t* g = grey.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) SET_DATA_BYTE(line, x, g[x]);
    }
    return out;
}

}  // namespace

void LimitOcrThreads(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
}

struct OcrEngines::Impl {
    OcrOptions options;
    std::unique_ptr<PpocrEngine> ppocr;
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

OcrEngines::OcrEngines(OcrOptions options) : impl_(std::make_unique<Impl>()) {
    if (options.maxEngines < 1) options.maxEngines = 1;
    impl_->options = std::move(options);
    setMsgSeverity(L_SEVERITY_NONE);  // Leptonica would print every refused picture to stderr
    if (impl_->options.engine == OcrOptions::Engine::PpOcr) {
        PpocrOptions po;
        po.models = impl_->options.models.empty() ? DefaultModelFolder() : impl_->options.models;
        po.threads = impl_->options.threads;
        std::string error;
        impl_->ppocr = PpocrEngine::Load(po, &error);
        if (!impl_->ppocr) {
            std::fprintf(stderr,
                         "qinglan-local-services: PP-OCR unavailable (%s); serving OCR with Tesseract "
                         "(scripts/models.sh prepares the models)\n",
                         error.c_str());
        }
    }
}

const char* OcrEngines::EngineName() const { return impl_->ppocr ? "ppocr" : "tesseract"; }

OcrEngines::~OcrEngines() = default;

OcrOutcome OcrEngines::Recognize(std::string_view pictureBytes) {
    OcrOutcome outcome;
    PixPtr pix = DecodePicture(pictureBytes, outcome.error);
    if (!pix) {
        outcome.status = OcrOutcome::Status::BadPicture;
        return outcome;
    }
    if (impl_->ppocr) {
        const cv::Mat bgr = BgrOfPix(pix.get());
        pix.reset();
        if (bgr.empty()) {
            outcome.status = OcrOutcome::Status::EngineFailed;
            outcome.error = "out of memory";
            return outcome;
        }
        try {
            for (std::string& line : impl_->ppocr->Recognize(bgr.data, bgr.cols, bgr.rows, bgr.step)) {
                if (!line.empty()) outcome.lines.push_back(std::move(line));
            }
        } catch (const std::exception&) {
            outcome.status = OcrOutcome::Status::EngineFailed;
            outcome.error = "recognition failed";
        }
        return outcome;
    }
    pix = PrepareForTesseract(pix.get());
    if (!pix) {
        outcome.status = OcrOutcome::Status::EngineFailed;
        outcome.error = "out of memory";
        return outcome;
    }
    std::unique_ptr<tesseract::TessBaseAPI> api = impl_->Acquire(outcome.error);
    if (!api) {
        outcome.status = OcrOutcome::Status::EngineFailed;
        return outcome;
    }
    api->SetImage(pix.get());
    api->SetSourceResolution(96);  // screen pictures; the files rarely state a resolution
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        impl_->Release(std::move(api));
        outcome.status = OcrOutcome::Status::EngineFailed;
        outcome.error = "recognition failed";
        return outcome;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            std::string raw = text.get();
            while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
            std::string line = JoinCjkSpaces(raw);
            if (!line.empty()) outcome.lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api->Clear();
    impl_->Release(std::move(api));
    pix.reset();
    malloc_trim(0);
    return outcome;
}

}  // namespace ql::localsvc
