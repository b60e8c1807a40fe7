#include "localservices/ocr/ppocr/engine.h"

#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "localservices/ocr/ppocr/detector.h"
#include "localservices/ocr/ppocr/layers.h"
#include "localservices/ocr/ppocr/reading_order.h"
#include "localservices/ocr/ppocr/recognizer.h"

namespace ql::localsvc {

namespace {

// Runs work(net) on a thread of its own for each network (at most `limit`), the first on the calling
// thread; rethrows the first exception once all have finished.
template <typename Work>
void RunOnEach(std::vector<cv::dnn::Net>& nets, Work&& work, size_t limit = SIZE_MAX) {
    const size_t count = std::max<size_t>(1, std::min(nets.size(), limit));
    std::vector<std::exception_ptr> errors(count);
    auto guarded = [&](size_t i) {
        try {
            work(nets[i]);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (size_t i = 1; i < count; ++i) pool.emplace_back(guarded, i);
    guarded(0);
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace

std::filesystem::path DefaultModelFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path user =
        cache && *cache ? std::filesystem::path(cache) / "qinglan" / "models"
                        : std::filesystem::path(home && *home ? home : "/tmp") / ".cache" / "qinglan" / "models";
    const auto holdsModels = [](const std::filesystem::path& folder) {
        std::error_code ec;
        return std::filesystem::exists(folder / kDetectorFile, ec) &&
               std::filesystem::exists(folder / kRecognizerFile, ec) && std::filesystem::exists(folder / kKeysFile, ec);
    };
    if (holdsModels(user)) return user;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = executable.parent_path().parent_path() / "share" / "qinglan" / "models";
        if (holdsModels(installed)) return installed;
    }
    return user;
}

struct PpocrEngine::Impl {
    PpocrOptions options;
    std::vector<std::u32string> keys;
    std::optional<Detector> detector;
    std::vector<cv::dnn::Net> recognizers;  // one per thread: a Net runs one forward pass at a time
    std::mutex busy;                        // one picture at a time; it uses every thread

    std::vector<OcrLine> Lines(const cv::Mat& bgr) {
        std::lock_guard lock(busy);
        std::vector<TextBox> boxes;
        {
            const std::vector<DetectedBox> detected = detector->Detect(bgr);
            boxes.resize(detected.size());
            // Longest lines first: the threads then finish together instead of one reading a long line
            // alone at the end (a line's time grows with its width at the recognizer's height).
            std::vector<size_t> order(detected.size());
            std::vector<float> cost(detected.size());
            for (size_t i = 0; i < detected.size(); ++i) {
                const cv::Point2f* c = detected[i].corners;
                const float w = static_cast<float>(cv::norm(c[0] - c[1])),
                            h = static_cast<float>(cv::norm(c[0] - c[3]));
                cost[i] = std::max(w, h) / std::max(1.f, std::min(w, h));
                order[i] = i;
            }
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
            std::atomic<size_t> next{0};
            auto work = [&](cv::dnn::Net& net) {
                for (size_t k = next++; k < order.size(); k = next++) {
                    const size_t i = order[k];
                    const cv::Mat crop = UprightCrop(bgr, detected[i]);
                    if (crop.empty()) continue;
                    TextBox& box = boxes[i];
                    const cv::Rect r =
                        cv::boundingRect(std::vector<cv::Point2f>(detected[i].corners, detected[i].corners + 4));
                    box.x = r.x, box.y = r.y, box.width = r.width, box.height = r.height;
                    DecodedLine line = ReadLine(net, crop, keys);
                    box.text = std::move(line.text);
                    box.confidence = line.confidence;
                    box.characters = line.characters;
                }
            };
            RunOnEach(recognizers, work, detected.size());
        }
        std::vector<OcrLine> lines = GroupLines(std::move(boxes));
        // A large picture leaves hundreds of MB in the allocator's free lists; give them back.
        malloc_trim(0);
        return lines;
    }
};

PpocrEngine::PpocrEngine() : impl_(std::make_unique<Impl>()) {}
PpocrEngine::~PpocrEngine() = default;

std::unique_ptr<PpocrEngine> PpocrEngine::Load(const PpocrOptions& options, std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return std::unique_ptr<PpocrEngine>();
    };
    const std::filesystem::path det = options.models / kDetectorFile, rec = options.models / kRecognizerFile,
                                keysPath = options.models / kKeysFile;
    for (const auto& p : {det, rec, keysPath}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) return fail("no " + p.string());
    }
    // The networks' buffers are large and change size with every picture and line; allocated straight
    // from the system they go back to it when freed, instead of fragmenting the heap (a screenshot after
    // a region otherwise peaked 200 MB higher than alone).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::unique_ptr<PpocrEngine> engine(new PpocrEngine());
    Impl& impl = *engine->impl_;
    impl.options = options;
    impl.options.threads = std::clamp(options.threads, 1, 8);
    impl.keys = ReadKeys(keysPath);
    if (impl.keys.size() < 100) return fail(keysPath.string() + " holds too few keys");
    RegisterPpocrLayers();
    try {
        std::ifstream in(det, std::ios::binary);
        impl.detector.emplace(std::vector<uchar>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                              options.maxDetectorPixels, options.maxDetectorSide);
        for (int i = 0; i < impl.options.threads; ++i)
            impl.recognizers.push_back(cv::dnn::readNetFromONNX(rec.string()));
        // Warm up: the first pass of each network allocates and tunes its layers.
        cv::Mat page(64, 256, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::putText(page, "Warm 42", {8, 44}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0, 0, 0), 2);
        const cv::Mat map = impl.detector->Map(page);
        if (map.empty()) return fail("the detector gives no map");
        // The recognizer gives logits, 1 x classes x 1 x T, one class per key plus the blank and the space.
        impl.recognizers[0].setInput(RecognizerInput(page));
        const cv::Mat out = impl.recognizers[0].forward();
        if (out.dims != 4 || out.size[0] != 1 || out.size[1] != static_cast<int>(impl.keys.size()) + 2 ||
            out.size[2] != 1)
            return fail("the recognizer's output does not match " + keysPath.string());
        RunOnEach(impl.recognizers, [&](cv::dnn::Net& net) { ReadLine(net, page, impl.keys); });
    } catch (const cv::Exception& e) {
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        return fail("cannot load the models: " + what);
    }
    return engine;
}

OcrResult PpocrEngine::Read(const Picture& picture) {
    const cv::Mat bgr(picture.height, picture.width, CV_8UC3, const_cast<uint8_t*>(picture.bgr.data()));
    OcrResult result;
    try {
        result.lines = impl_->Lines(bgr);
    } catch (const std::exception&) {
        return OcrResult::Failed(OcrFailure::Kind::EngineFailed, "recognition failed");
    }
    return result;
}

}  // namespace ql::localsvc
