#include "localservices/ocr/ppocr/engine.h"

#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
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
#include "localservices/ocr/ppocr/classifier.h"
#include "localservices/ocr/ppocr/detector.h"
#include "localservices/ocr/ppocr/layers.h"
#include "localservices/ocr/ppocr/reading_order.h"
#include "localservices/ocr/ppocr/recognizer.h"
#include "localservices/text/utf8.h"
#include "web/char_classes.h"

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
// The direction classifier's probability of "upside down" from which a crop is also read turned round
// (PP-OCR's own threshold); the turned reading is kept where the recognizer is surer of it.
constexpr float kSureUpsideDown = 0.9f;
// Small photos: the detector's working size for a picture's short side, the most a picture is scaled up
// to reach it, and the share of pixels the same as their left neighbour from which a picture is a screen
// capture (never scaled up).
constexpr int kWorkingSide = 736;
constexpr double kMaxEnlargement = 4;
constexpr double kFlatShare = 0.5;
// Lines cut, classified and read together by one thread.
constexpr size_t kBatch = 8;
// A page slanted by at least this much (the middle angle of its long boxes, degrees) has its lines set
// in order as they stand on the page straightened; a box at an angle this much steeper than the page's
// is a line of its own.
constexpr double kSlantDegrees = 1.0;
constexpr double kOwnSlantDegrees = 3.0;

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
    std::unique_ptr<OrtSession> ortDetector, ortRecognizer, ortClassifier;
    // Whether a crop stands upside down; ONNX Runtime's graph only (none on OpenCV).
    ClassifierNetwork classifier;
    std::string whyNoClassifier;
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
        ortClassifier.reset();
        classifier = nullptr;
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
        LoadClassifier(o);
        return {};
    }

    // The direction classifier, where its graph is there and answers as it must; without it lines are
    // read as they stand.
    void LoadClassifier(const OrtOptions& o) {
        const std::filesystem::path cls = options.models / kOrtClassifierFile;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(cls, ec)) {
            whyNoClassifier = "no " + cls.string() + " (scripts/models.sh --ort)";
            return;
        }
        std::string error;
        ortClassifier = OrtSession::Load(cls, o, &error);
        if (!ortClassifier) {
            whyNoClassifier = error;
            return;
        }
        const OrtSession* c = ortClassifier.get();
        classifier = [c](const cv::Mat& input) {
            std::vector<int64_t> dims;
            const std::vector<float> out = RunOrt(*c, input, &dims);
            return ToMat(out, dims);
        };
        try {
            cv::Mat line(48, 160, CV_8UC3, cv::Scalar(255, 255, 255));
            cv::putText(line, "Warm 42", {8, 36}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 0, 0), 2);
            UpsideDown(classifier, {line, line});
        } catch (const std::exception& e) {
            whyNoClassifier = "the direction classifier " + cls.string() + " does not answer as it must: " + e.what();
            classifier = nullptr;
            ortClassifier.reset();
        }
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

    static bool MostlyHan(const std::string& utf8) {
        const std::vector<char32_t> text = DecodeUtf8(utf8);
        const auto han = std::count_if(text.begin(), text.end(), [](char32_t c) { return IsHan(c); });
        return han * 2 >= static_cast<long>(text.size());
    }

    struct Reading {
        DecodedLine line;
        bool upsideDown = false;  // read turned round
        bool vertical = false;    // read as a column of characters, top to bottom
    };

    // A crop read upright; turned round too where the classifier is sure it stands upside down; and where
    // it is much taller than wide, also turned by a quarter (a line written sideways) and as a column of
    // characters (vertical CJK text). The best of the readings: turned round where the recognizer is
    // surer of it and reads more than one character (a lone 6 or 9, u or n, reads both ways); a lone tall
    // symbol stays upright unless another reading is surer and longer; a column of characters only where
    // it reads as Han text (a lone 8 is no column of two 0s).
    Reading Read(const RecognizerNetwork& net, const cv::Mat& crop, float upsideDown) {
        Reading best{ReadLine(net, WithMargin(crop), keys)};
        if (upsideDown >= kSureUpsideDown) {
            cv::Mat round;
            cv::rotate(crop, round, cv::ROTATE_180);
            DecodedLine other = ReadLine(net, WithMargin(round), keys);
            if (other.characters >= 2 && (best.line.text.empty() || other.confidence > best.line.confidence))
                best = Reading{std::move(other), true, false};
        }
        if (!MayBeTurned(crop)) return best;
        const auto better = [&](const DecodedLine& other) {
            return !other.text.empty() && (best.line.text.empty() || (other.characters > best.line.characters &&
                                                                      other.confidence > best.line.confidence));
        };
        cv::Mat turned;
        cv::rotate(crop, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
        if (DecodedLine other = ReadLine(net, WithMargin(turned), keys); better(other))
            best = Reading{std::move(other), false, true};
        if (const cv::Mat column = StackedColumn(crop); !column.empty()) {
            DecodedLine other = ReadLine(net, WithMargin(column), keys);
            if (other.characters >= 2 && other.characters >= best.line.characters &&
                other.confidence > best.line.confidence && MostlyHan(other.text))
                best = Reading{std::move(other), false, true};
        }
        // Read across, a column of Han characters is vertical text; the blanks between its characters are
        // no word spaces. Anything else read across is a line written sideways.
        if (best.vertical) {
            std::vector<char32_t> text = DecodeUtf8(best.line.text);
            best.vertical = MostlyHan(best.line.text);
            for (size_t k = 1; best.vertical && k + 1 < text.size(); ++k) {
                if (text[k] == U' ' && IsHan(text[k - 1]) && IsHan(text[k + 1]))
                    text.erase(text.begin() + static_cast<long>(k--));
            }
            best.line.text = EncodeUtf8(text);
        }
        return best;
    }

    // How much to scale a picture up before detection: a small photo (short side under the detector's
    // working size) by as much as brings its short side there, PP-OCR's own rule for small inputs; a
    // screen capture not at all. Its text is as large as it was drawn to be read, and measured on screen
    // text of 9 to 16 px the detector finds every line at the picture's own size (scaled up, 9 px text
    // was read worse and detection took about twice as long).
    static double Enlargement(const cv::Mat& bgr, bool capture) {
        const int shortSide = std::min(bgr.cols, bgr.rows);
        if (shortSide >= kWorkingSide || capture) return 1;
        return std::min(kMaxEnlargement, static_cast<double>(kWorkingSide) / shortSide);
    }
    // A screen capture is told by its flat colours: at least half of its pixels are the same as the one
    // beside them (0.8 to 1.0 on screens, PNG or JPEG, 0.57 on a tight capture of one line of small text;
    // 0.15 to 0.41 on photos).
    static bool IsScreenCapture(const cv::Mat& bgr) {
        int64_t same = 0, pairs = 0;
        for (int y = 0; y < bgr.rows; y += 2) {
            const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
            for (int x = 1; x < bgr.cols; ++x) same += row[x] == row[x - 1];
            pairs += bgr.cols - 1;
        }
        return pairs == 0 || static_cast<double>(same) >= kFlatShare * static_cast<double>(pairs);
    }

    // Where each box stands for setting the lines in order (the boxes' corners are in the padded
    // picture). On a page that stands straight, a box's upright rectangle in the picture. On a page
    // slanted by a few degrees, or upside down (most of its text read turned round), the boxes as they
    // stand on the page turned straight about its middle; there, and for a box at an angle of its own, a
    // box is its line's length and height about its middle, so that slanted lines, whose rectangles
    // overlap, stay lines of their own. A screen capture (`capture`) stands straight.
    static void PlaceBoxes(const std::vector<DetectedBox>& detected, const std::vector<uint8_t>& upsideDown,
                           cv::Size picture, bool capture, std::vector<TextBox>& boxes) {
        struct Shape {
            cv::Point2f middle;
            float length, height;
            double angle;  // degrees, of the long side
        };
        std::vector<Shape> shapes;
        std::vector<std::pair<double, float>> angles;  // of long boxes, weighed by length
        int turned = 0, upright = 0;                   // lines read turned round, and as they stand
        for (size_t i = 0; i < detected.size(); ++i) {
            const cv::Point2f* c = detected[i].corners;
            const cv::Point2f along = c[1] - c[0];
            Shape s{(c[0] + c[2]) * 0.5f - cv::Point2f(kPicturePad, kPicturePad), static_cast<float>(cv::norm(along)),
                    static_cast<float>(cv::norm(c[3] - c[0])), std::atan2(along.y, along.x) * 180 / CV_PI};
            shapes.push_back(s);
            if (s.length >= 2 * s.height) angles.emplace_back(s.angle, s.length);
            if (!boxes[i].text.empty() && boxes[i].characters >= 2) ++(upsideDown[i] ? turned : upright);
        }
        double slant = 0;
        if (!angles.empty()) {
            std::sort(angles.begin(), angles.end());
            float total = 0, half = 0;
            for (const auto& a : angles) total += a.second;
            for (const auto& a : angles) {
                half += a.second;
                if (half * 2 >= total) {
                    slant = a.first;
                    break;
                }
            }
        }
        // Upside down: most lines, not a line turned round among upright ones.
        const bool roundabout = turned > 2 * upright;
        // A screen capture stands straight: its boxes' angles are the detector's rounding on short words
        // (a pixel over 40 is 1.4 degrees), and turning its boxes would tilt its rows apart.
        const bool straighten = roundabout || (!capture && std::abs(slant) >= kSlantDegrees);
        const double page = (straighten ? slant : 0) + (roundabout ? 180 : 0);
        const cv::Point2f centre(picture.width / 2.f, picture.height / 2.f);
        const double cosine = std::cos(-page * CV_PI / 180), sine = std::sin(-page * CV_PI / 180);
        const cv::Rect inside(0, 0, picture.width, picture.height);
        for (size_t i = 0; i < detected.size(); ++i) {
            TextBox& box = boxes[i];
            const Shape& s = shapes[i];
            cv::Rect r;
            if (straighten || std::abs(s.angle) >= kOwnSlantDegrees) {
                const cv::Point2f d = s.middle - centre;
                const cv::Point2f m(static_cast<float>(centre.x + d.x * cosine - d.y * sine),
                                    static_cast<float>(centre.y + d.x * sine + d.y * cosine));
                r = cv::Rect(cvRound(m.x - s.length / 2), cvRound(m.y - s.height / 2), cvRound(s.length),
                             cvRound(s.height));
            } else {
                r = cv::boundingRect(std::vector<cv::Point2f>(detected[i].corners, detected[i].corners + 4)) -
                    cv::Point(kPicturePad, kPicturePad);
            }
            r &= inside;
            if (r.empty()) {
                box.text.clear();
                continue;
            }
            box.x = r.x, box.y = r.y, box.width = r.width, box.height = r.height;
        }
    }

    // A box to read: where it stands, the part of the picture cut for it, whether it is a mark the
    // detector barely saw, and for a column joined from boxes stacked under each other, those boxes.
    struct Item {
        DetectedBox box, crop;
        bool faint = false;
        std::vector<size_t> parts;
    };

    // The items read, each thread taking a few at a time (the longest lines first, so that the threads
    // finish together instead of one reading a long line alone at the end: a line's time grows with its
    // width at the recognizer's height). Crops are cut from the padded picture: a line at the edge keeps
    // a margin of background.
    std::vector<Reading> ReadAll(const std::vector<Item>& items, const cv::Mat& padded) {
        std::vector<Reading> readings(items.size());
        std::vector<size_t> order(items.size());
        std::vector<float> cost(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const cv::Point2f* c = items[i].box.corners;
            const float w = static_cast<float>(cv::norm(c[0] - c[1])), h = static_cast<float>(cv::norm(c[0] - c[3]));
            cost[i] = std::max(w, h) / std::max(1.f, std::min(w, h));
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
        // A few at a time, which the classifier reads together; but at least four takes per thread, or
        // on a short page one thread would hold most of the lines (with eight a take, a region of 11
        // lines was read as 8 on one thread and 3 on the other).
        const size_t threads = std::min(recognizers.size(), items.size());
        const size_t batch = std::clamp<size_t>(items.size() / (4 * std::max<size_t>(1, threads)), 1, kBatch);
        std::atomic<size_t> next{0};
        auto work = [&](size_t worker) {
            for (size_t first = next.fetch_add(batch); first < order.size(); first = next.fetch_add(batch)) {
                std::vector<size_t> taken;
                std::vector<cv::Mat> cut;
                for (size_t k = first; k < std::min(order.size(), first + batch); ++k) {
                    cv::Mat crop = UprightCrop(padded, items[order[k]].crop);
                    if (crop.empty()) continue;
                    taken.push_back(order[k]);
                    cut.push_back(std::move(crop));
                }
                std::vector<float> turned(cut.size(), 0.f);
                if (classifier) turned = UpsideDown(classifier, cut);
                for (size_t n = 0; n < taken.size(); ++n) {
                    Reading reading = Read(recognizers[worker], cut[n], turned[n]);
                    // A faint mark is kept only where the recognizer is sure of it: icons and stray
                    // pixels read as unsure characters.
                    if (items[taken[n]].faint && reading.line.confidence < kFaintMarkConfidence)
                        reading.line.text.clear();
                    readings[taken[n]] = std::move(reading);
                }
            }
        };
        RunOnEach(threads, work);
        return readings;
    }

    std::vector<OcrLine> Lines(const cv::Mat& bgr) {
        std::lock_guard lock(busy);
        std::vector<TextBox> boxes;
        const bool capture = IsScreenCapture(bgr);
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
                detected = SplitAtGutters(detector->Detect(padded, &faint, Enlargement(bgr, capture)), grey);
                const std::vector<DetectedBox> marks = FaintMarks(detected, faint, grey);
                firstFaint = detected.size();
                detected.insert(detected.end(), marks.begin(), marks.end());
                crops = RoomForCrops(detected, grey, kCropSide, kCropAbove);
            }
            // Boxes stacked under each other are read as one column first; where that does not read as
            // vertical text (a column of line numbers), each of them on its own.
            std::vector<Item> items;
            std::vector<bool> inColumn(detected.size(), false);
            for (std::vector<size_t>& column : StackedBoxes(detected)) {
                for (size_t k : column) inColumn[k] = true;
                const DetectedBox all = BoxAround(detected, column);
                items.push_back({all, all, false, std::move(column)});
            }
            for (size_t i = 0; i < detected.size(); ++i) {
                if (!inColumn[i]) items.push_back({detected[i], crops[i], i >= firstFaint, {}});
            }
            std::vector<Reading> readings = ReadAll(items, padded);
            std::vector<Item> parts;
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].parts.empty() || readings[i].vertical) continue;
                for (size_t k : items[i].parts) parts.push_back({detected[k], crops[k], k >= firstFaint, {}});
                items[i].parts.clear();
                readings[i] = Reading{};
            }
            std::vector<Reading> more = ReadAll(parts, padded);
            items.insert(items.end(), parts.begin(), parts.end());
            readings.insert(readings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));

            std::vector<DetectedBox> where;
            std::vector<uint8_t> upsideDown;
            for (size_t i = 0; i < items.size(); ++i) {
                TextBox box;
                box.text = std::move(readings[i].line.text);
                box.confidence = readings[i].line.confidence;
                box.characters = readings[i].line.characters;
                box.vertical = readings[i].vertical;
                boxes.push_back(std::move(box));
                where.push_back(items[i].box);
                upsideDown.push_back(readings[i].upsideDown);
            }
            PlaceBoxes(where, upsideDown, bgr.size(), capture, boxes);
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
const std::string& PpocrEngine::WhyNoClassifier() const { return impl_->whyNoClassifier; }

std::unique_ptr<PpocrEngine> PpocrEngine::Load(const PpocrOptions& options, std::string* error) {
    auto fail = [&](std::string message) {
        std::replace(message.begin(), message.end(), '\n', ' ');
        if (error) *error = std::move(message);
        return std::unique_ptr<PpocrEngine>();
    };
    const std::filesystem::path keysPath = options.models / kKeysFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(keysPath, ec)) return fail("no " + keysPath.string());
    // The networks' buffers change size with every picture and line. The large ones (the detector's
    // maps, above 4 MB) come straight from the system and go back to it when freed, so a screenshot after
    // a region does not peak higher than alone; the smaller ones are reused from the heap. Every buffer
    // from the system is fresh zeroed pages: at 256 KB a new picture cost about 600,000 page faults and
    // half a second of system time, at 4 MB 70,000 and a tenth (ONNX Runtime's own arena would keep the
    // peak of the largest picture, about 300 MB, for good).
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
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
