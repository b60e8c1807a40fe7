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
#include <stdexcept>
#include <thread>
#include <vector>

#include "localservices/ocr/onnx_runtime.h"
#include "localservices/ocr/ppocr/detector.h"
#include "localservices/ocr/ppocr/layers.h"
#include "localservices/ocr/ppocr/reading_order.h"
#include "localservices/ocr/ppocr/recognizer.h"

namespace ql::localsvc {

namespace {

// Blank border around every picture before detection, in its own edge colour: the detector finds a line
// that touches the picture's edge only in part, or not at all, without room around it.
constexpr int kPicturePad = 16;
// The picture's own pixels around each box that go into its crop, against the box's height, left and
// right, and above and below (RoomForCrops).
constexpr float kCropSide = 0.4f;
constexpr float kCropAbove = 0.15f;
// How sure the recognizer must be of a mark the detector barely saw.
constexpr float kFaintMarkConfidence = 0.6f;
constexpr int64_t kKeepDetectorPixels = 400'000;  // OpenCV detector inputs above this are not kept warm

// Runs work(i) for i in 0..count-1, each on a thread of its own, the first on the calling thread;
// rethrows the first exception once all have finished.
template <typename Work>
void RunOnEach(size_t count, Work&& work) {
    count = std::max<size_t>(1, count);
    std::vector<std::exception_ptr> errors(count);
    auto guarded = [&](size_t i) {
        try {
            work(i);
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

std::string Shape(const std::vector<int64_t>& dims) {
    std::string s;
    for (int64_t d : dims) s += (s.empty() ? "" : " x ") + std::to_string(d);
    return s.empty() ? "empty" : s;
}

// An ONNX Runtime output as a cv::Mat of the same shape.
cv::Mat ToMat(const std::vector<float>& values, const std::vector<int64_t>& dims) {
    std::vector<int> sizes;
    for (int64_t d : dims) {
        if (d <= 0 || d > INT32_MAX) throw std::runtime_error("its output is " + Shape(dims));
        sizes.push_back(static_cast<int>(d));
    }
    if (sizes.empty()) throw std::runtime_error("its output is empty");
    cv::Mat out(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
    if (out.total() != values.size()) throw std::runtime_error("its output is " + Shape(dims));
    std::copy(values.begin(), values.end(), out.ptr<float>());
    return out;
}

std::vector<float> RunOrt(const OrtSession& session, const cv::Mat& input, std::vector<int64_t>* dims) {
    std::vector<float> out;
    std::string error;
    if (!session.Run(input.ptr<float>(), {input.size[0], input.size[1], input.size[2], input.size[3]}, &out, dims,
                     &error))
        throw std::runtime_error(error);
    return out;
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
    std::string runtime, whyNotOrt;
    std::optional<Detector> detector;
    std::vector<RecognizerNetwork> recognizers;  // one per thread
    // What the networks above run on: ONNX Runtime's sessions, or OpenCV's networks (a Net runs one
    // forward pass at a time: one recognizer each per thread).
    std::unique_ptr<OrtSession> ortDetector, ortRecognizer;
    struct OpenCvDetector {
        std::vector<uchar> graph;
        cv::dnn::Net net;
    };
    std::unique_ptr<OpenCvDetector> cvDetector;
    std::vector<cv::dnn::Net> cvRecognizers;
    std::mutex busy;  // one picture at a time; it uses every thread

    void Reset() {
        detector.reset();
        recognizers.clear();
        ortDetector.reset();
        ortRecognizer.reset();
        cvDetector.reset();
        cvRecognizers.clear();
    }

    // ONNX Runtime's graphs: the detector's runs use every thread, the recognizer's one thread each, as
    // many at once as there are threads.
    std::string LoadOnnxRuntime() {
        const std::filesystem::path det = options.models / kOrtDetectorFile, rec = options.models / kOrtRecognizerFile;
        for (const auto& p : {det, rec}) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(p, ec)) return "no " + p.string() + " (scripts/models.sh --ort)";
        }
        OrtOptions o;
        o.library = options.onnxRuntime;
        o.threads = options.threads;
        std::string error;
        ortDetector = OrtSession::Load(det, o, &error);
        if (!ortDetector) return error;
        o.threads = 1;
        ortRecognizer = OrtSession::Load(rec, o, &error);
        if (!ortRecognizer) return error;
        const OrtSession* d = ortDetector.get();
        const OrtSession* r = ortRecognizer.get();
        detector.emplace(DetectorNetwork{[d](const cv::Mat& input) {
                                             std::vector<int64_t> dims;
                                             const std::vector<float> out = RunOrt(*d, input, &dims);
                                             return ToMat(out, dims);
                                         },
                                         {}},
                         options.maxDetectorPixels, options.maxDetectorSide);
        // The rewritten recognizer ends in its softmax: 1 x T x classes.
        const RecognizerNetwork read = [r](const cv::Mat& input) {
            std::vector<int64_t> dims;
            const std::vector<float> out = RunOrt(*r, input, &dims);
            if (dims.size() != 3 || dims[0] != 1)
                throw std::runtime_error("its output is " + Shape(dims) + ", not 1 x time steps x classes");
            return ToMat(out, {dims[1], dims[2]});
        };
        recognizers.assign(static_cast<size_t>(options.threads), read);
        return {};
    }

    std::string LoadOpenCv() {
        const std::filesystem::path det = options.models / kDetectorFile, rec = options.models / kRecognizerFile;
        for (const auto& p : {det, rec}) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(p, ec)) return "no " + p.string();
        }
        RegisterPpocrLayers();
        std::ifstream in(det, std::ios::binary);
        cvDetector = std::make_unique<OpenCvDetector>();
        cvDetector->graph.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        cvDetector->net = cv::dnn::readNetFromONNX(cvDetector->graph);
        OpenCvDetector* d = cvDetector.get();
        detector.emplace(DetectorNetwork{[d](const cv::Mat& input) {
                                             d->net.setInput(input);
                                             return d->net.forward();
                                         },
                                         // The network keeps the buffers of its last input size (hundreds of
                                         // MB for a screenshot): a fresh one gives them back before the
                                         // recognizers take theirs.
                                         [d](int64_t pixels) {
                                             if (pixels > kKeepDetectorPixels)
                                                 d->net = cv::dnn::readNetFromONNX(d->graph);
                                         }},
                         options.maxDetectorPixels, options.maxDetectorSide);
        cvRecognizers.resize(static_cast<size_t>(options.threads));
        for (cv::dnn::Net& net : cvRecognizers) {
            net = cv::dnn::readNetFromONNX(rec.string());
            cv::dnn::Net* n = &net;
            // OpenCV's rewrite ends in logits, 1 x classes x 1 x T.
            recognizers.push_back([n](const cv::Mat& input) {
                n->setInput(input);
                const cv::Mat logits = n->forward();
                if (logits.dims != 4 || logits.size[0] != 1 || logits.size[2] != 1)
                    throw std::runtime_error("its output is not 1 x classes x 1 x time steps");
                return Probabilities(logits);
            });
        }
        return {};
    }

    // The networks checked on a rendered line, which also warms them (the first pass of each allocates and
    // tunes its layers): the detector must give one map of its input's size, each recognizer a score per
    // key, blank and space. Another network in a model's file fails here, at start.
    std::string Check(const std::filesystem::path& det, const std::filesystem::path& rec) {
        cv::Mat page(64, 256, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::putText(page, "Warm 42", {8, 44}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0, 0, 0), 2);
        try {
            detector->Detect(page);
        } catch (const std::exception& e) {
            return "the detector " + det.string() + " is not PP-OCR's: " + e.what();
        }
        try {
            RunOnEach(recognizers.size(), [&](size_t i) { ReadLine(recognizers[i], page, keys); });
        } catch (const std::exception& e) {
            return "the recognizer " + rec.string() + " does not fit " + (options.models / kKeysFile).string() + ": " +
                   e.what();
        }
        return {};
    }

    // A crop read upright, and also turned by a quarter where it may hold a turned line: the better of
    // the two readings (a lone tall symbol stays upright unless the turned reading is surer and longer).
    DecodedLine Read(const RecognizerNetwork& net, const cv::Mat& crop) {
        DecodedLine line = ReadLine(net, WithMargin(crop), keys);
        if (!MayBeTurned(crop)) return line;
        cv::Mat turned;
        cv::rotate(crop, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        DecodedLine other = ReadLine(net, WithMargin(turned), keys);
        if (!other.text.empty() &&
            (line.text.empty() || (other.characters > line.characters && other.confidence > line.confidence)))
            return other;
        return line;
    }

    std::vector<OcrLine> Lines(const cv::Mat& bgr) {
        std::lock_guard lock(busy);
        std::vector<TextBox> boxes;
        {
            cv::Mat padded;
            cv::copyMakeBorder(bgr, padded, kPicturePad, kPicturePad, kPicturePad, kPicturePad, cv::BORDER_CONSTANT,
                               EdgeColour(bgr));
            std::vector<DetectedBox> detected, crops;
            size_t firstFaint = 0;  // boxes from here on are faint marks
            {
                cv::Mat grey;
                cv::cvtColor(padded, grey, cv::COLOR_BGR2GRAY);
                std::vector<cv::Point2f> faint;
                detected = SplitAtGutters(detector->Detect(padded, &faint), grey);
                const std::vector<DetectedBox> marks = FaintMarks(detected, faint, grey);
                firstFaint = detected.size();
                detected.insert(detected.end(), marks.begin(), marks.end());
                crops = RoomForCrops(detected, grey, kCropSide, kCropAbove);
            }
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
            const cv::Rect inside(0, 0, bgr.cols, bgr.rows);
            auto work = [&](size_t worker) {
                for (size_t k = next++; k < order.size(); k = next++) {
                    const size_t i = order[k];
                    // Cut from the padded picture: a line at the edge keeps a margin of background.
                    const cv::Mat crop = UprightCrop(padded, crops[i]);
                    if (crop.empty()) continue;
                    TextBox& box = boxes[i];
                    cv::Rect r =
                        cv::boundingRect(std::vector<cv::Point2f>(detected[i].corners, detected[i].corners + 4));
                    r = (r - cv::Point(kPicturePad, kPicturePad)) & inside;
                    if (r.empty()) continue;
                    box.x = r.x, box.y = r.y, box.width = r.width, box.height = r.height;
                    DecodedLine line = Read(recognizers[worker], crop);
                    box.text = std::move(line.text);
                    box.confidence = line.confidence;
                    box.characters = line.characters;
                    // A faint mark is kept only where the recognizer is sure of it: icons and stray
                    // pixels read as unsure characters.
                    if (i >= firstFaint && box.confidence < kFaintMarkConfidence) box.text.clear();
                }
            };
            RunOnEach(std::min(recognizers.size(), detected.size()), work);
        }
        std::vector<OcrLine> lines = GroupLines(std::move(boxes));
        // A large picture leaves hundreds of MB in the allocator's free lists; give them back.
        malloc_trim(0);
        return lines;
    }
};

PpocrEngine::PpocrEngine() : impl_(std::make_unique<Impl>()) {}
PpocrEngine::~PpocrEngine() = default;

const std::string& PpocrEngine::Runtime() const { return impl_->runtime; }
const std::string& PpocrEngine::WhyNotOnnxRuntime() const { return impl_->whyNotOrt; }

std::unique_ptr<PpocrEngine> PpocrEngine::Load(const PpocrOptions& options, std::string* error) {
    auto fail = [&](std::string message) {
        std::replace(message.begin(), message.end(), '\n', ' ');
        if (error) *error = std::move(message);
        return std::unique_ptr<PpocrEngine>();
    };
    const std::filesystem::path keysPath = options.models / kKeysFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(keysPath, ec)) return fail("no " + keysPath.string());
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

    if (options.runtime != PpocrRuntime::OpenCv) {
        std::string why = impl.LoadOnnxRuntime();
        if (why.empty()) why = impl.Check(options.models / kOrtDetectorFile, options.models / kOrtRecognizerFile);
        if (why.empty()) {
            impl.runtime = std::string("ONNX Runtime ") + kOnnxRuntimeVersion;
            return engine;
        }
        impl.Reset();
        if (options.runtime == PpocrRuntime::OnnxRuntime) return fail(why);
        impl.whyNotOrt = why;
    }
    std::string why;
    try {
        why = impl.LoadOpenCv();
        if (why.empty()) why = impl.Check(options.models / kDetectorFile, options.models / kRecognizerFile);
    } catch (const cv::Exception& e) {
        why = std::string("cannot load the models: ") + e.what();
    }
    if (!why.empty()) return fail(why);
    impl.runtime = std::string("OpenCV ") + CV_VERSION;
    std::replace(impl.whyNotOrt.begin(), impl.whyNotOrt.end(), '\n', ' ');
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
