#include "localservices/ppocr.h"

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
#include <thread>

#include "localservices/ppocr_layers.h"
#include "localservices/utf8.h"

namespace ql::localsvc {

namespace {

constexpr float kMapThreshold = 0.3f;  // a pixel of the probability map belongs to text
constexpr float kBoxThreshold = 0.6f;  // mean probability inside a box to keep it
constexpr float kUnclipRatio = 1.5f;   // the DB map marks shrunk text; grow each box back
constexpr float kMinBoxSide = 3.f;
constexpr int kMaxCandidates = 1000;
constexpr int64_t kKeepDetectorPixels = 400'000;  // detector inputs above this are not kept warm
constexpr int kRecHeight = 48;
constexpr int kRecMinWidth = 16;
constexpr int kRecMaxWidth = 3200;  // a longer line is squeezed: memory stays bounded
constexpr int kTimeStep = 8;        // input columns per output time step of the recognizer
constexpr float kMinTextProb = 0.5f;
// Word spaces the model dropped: between two characters' time steps its space class still rises above
// kSpaceProb (inside a word it stays near 0), and the ink leaves a blank run of at least kSpaceGapShare of
// the line's character pitch. A blank run of kWideGapShare pitches is a space whatever the model says.
// Ink gaps alone cannot tell a word space from the blank beside a narrow letter ("i", "l", ":") in a
// monospace font; the model's class can. Calibrated on browser-rendered text, 11 to 28 px, sans, serif
// and monospace fonts.
constexpr float kSpaceProb = 0.03f;
constexpr float kSpaceGapShare = 0.25f;
constexpr float kWideGapShare = 1.0f;
// Without the model's word: a blank run of kFarGapShare pitches between characters kFarStepShare pitches
// apart (a space widens the step from one character to the next; a narrow letter does not).
constexpr float kFarGapShare = 0.5f;
constexpr float kFarStepShare = 1.5f;

bool IsLatinSide(char32_t c) { return c != U' ' && c < 0x2E80 && !IsCjk(c); }
bool IsHan(char32_t c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }
bool IsLatinAlnum(char32_t c) { return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z'); }

// Where a visible gap means a space: between Latin characters, and between a Han character and a Latin
// letter or digit ("收件箱 Inbox"); never beside CJK punctuation, never between two CJK characters.
bool MaySpace(char32_t a, char32_t b) {
    return (IsLatinSide(a) && IsLatinSide(b)) || (IsHan(a) && IsLatinAlnum(b)) || (IsLatinAlnum(a) && IsHan(b));
}

struct DetectedBox {
    cv::Point2f corners[4];  // top-left, top-right, bottom-right, bottom-left in the picture
};

// Corners of a rotated rectangle in reading order, starting at the top left.
void OrderCorners(const cv::RotatedRect& rect, cv::Point2f out[4]) {
    cv::Point2f p[4];
    rect.points(p);
    std::sort(p, p + 4, [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    cv::Point2f left[2] = {p[0], p[1]}, right[2] = {p[2], p[3]};
    if (left[0].y > left[1].y) std::swap(left[0], left[1]);
    if (right[0].y > right[1].y) std::swap(right[0], right[1]);
    out[0] = left[0];
    out[1] = right[0];
    out[2] = right[1];
    out[3] = left[1];
}

// Mean of the map inside the polygon (the DB box score).
float BoxScore(const cv::Mat& map, const cv::Point2f pts[4]) {
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, pts[i].x), x1 = std::max(x1, pts[i].x);
        y0 = std::min(y0, pts[i].y), y1 = std::max(y1, pts[i].y);
    }
    const int xmin = std::clamp(static_cast<int>(std::floor(x0)), 0, map.cols - 1);
    const int xmax = std::clamp(static_cast<int>(std::ceil(x1)), 0, map.cols - 1);
    const int ymin = std::clamp(static_cast<int>(std::floor(y0)), 0, map.rows - 1);
    const int ymax = std::clamp(static_cast<int>(std::ceil(y1)), 0, map.rows - 1);
    cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8U);
    std::vector<cv::Point> poly;
    for (int i = 0; i < 4; ++i) poly.emplace_back(cvRound(pts[i].x - xmin), cvRound(pts[i].y - ymin));
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1));
    return static_cast<float>(cv::mean(map(cv::Rect(xmin, ymin, mask.cols, mask.rows)), mask)[0]);
}

// DB post-processing of the probability map; boxes in picture coordinates.
std::vector<DetectedBox> BoxesFromMap(const cv::Mat& map, float scaleX, float scaleY, int width, int height) {
    cv::Mat binary = map > kMapThreshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    std::vector<DetectedBox> boxes;
    const size_t count = std::min(contours.size(), static_cast<size_t>(kMaxCandidates));
    for (size_t i = 0; i < count; ++i) {
        if (contours[i].size() < 4) continue;
        cv::RotatedRect rect = cv::minAreaRect(contours[i]);
        if (std::min(rect.size.width, rect.size.height) < kMinBoxSide) continue;
        cv::Point2f pts[4];
        OrderCorners(rect, pts);
        if (BoxScore(map, pts) < kBoxThreshold) continue;
        // Growing a rectangle's outline by area * ratio / perimeter on every side.
        const float w = rect.size.width, h = rect.size.height;
        const float d = w * h * kUnclipRatio / (2.f * (w + h));
        rect.size.width = w + 2 * d;
        rect.size.height = h + 2 * d;
        if (std::min(rect.size.width, rect.size.height) < kMinBoxSide + 2) continue;
        DetectedBox box;
        OrderCorners(rect, box.corners);
        for (cv::Point2f& p : box.corners) {
            p.x = std::clamp(p.x * scaleX, 0.f, static_cast<float>(width - 1));
            p.y = std::clamp(p.y * scaleY, 0.f, static_cast<float>(height - 1));
        }
        boxes.push_back(box);
    }
    return boxes;
}

cv::Mat UprightCrop(const cv::Mat& picture, const DetectedBox& box) {
    const cv::Point2f* c = box.corners;
    const int w = static_cast<int>(std::max(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2])));
    const int h = static_cast<int>(std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2])));
    if (w < 2 || h < 2) return {};
    const cv::Point2f dst[4] = {
        {0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), static_cast<float>(h)}, {0, static_cast<float>(h)}};
    cv::Mat crop;
    cv::warpPerspective(picture, crop, cv::getPerspectiveTransform(c, dst), cv::Size(w, h), cv::INTER_CUBIC,
                        cv::BORDER_REPLICATE);
    if (crop.rows >= crop.cols * 1.5) cv::rotate(crop, crop, cv::ROTATE_90_COUNTERCLOCKWISE);
    return crop;
}

// Columns of the resized crop without ink, for telling word spaces from the gaps between letters.
// Rows that are ink nearly all along (table borders, underlines) are left out, and columns that are ink
// nearly all the way down (cell borders) count as blank.
std::vector<uint8_t> BlankColumns(const cv::Mat& resizedBgr) {
    cv::Mat grey, bin;
    cv::cvtColor(resizedBgr, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // The background is the colour of most pixels; ink is the other.
    if (cv::countNonZero(bin) * 2 > bin.cols * bin.rows) cv::bitwise_not(bin, bin);
    std::vector<int> ink(static_cast<size_t>(bin.cols), 0);
    int rows = 0;
    for (int y = 0; y < bin.rows; ++y) {
        const uint8_t* row = bin.ptr<uint8_t>(y);
        if (cv::countNonZero(bin.row(y)) * 10 > bin.cols * 7) continue;
        ++rows;
        for (int x = 0; x < bin.cols; ++x) ink[static_cast<size_t>(x)] += row[x] != 0;
    }
    std::vector<uint8_t> blank(ink.size());
    for (size_t x = 0; x < ink.size(); ++x) blank[x] = ink[x] == 0 || ink[x] * 10 >= rows * 9;
    return blank;
}

// Greedy CTC over the recognizer's output (time steps x classes): class 0 is the blank, classes 1..keys
// the key lines, the next one a space. The model leaves out about half of the spaces between Latin
// words; one is put back between two characters (see MaySpace) by the rules at kSpaceProb, with gaps
// measured against the line's character pitch (the typical step between neighbouring Latin characters).
// Empty when the characters' mean probability is under kMinTextProb.
std::string DecodeLine(const cv::Mat& scores, const std::vector<std::u32string>& keys,
                       const std::vector<uint8_t>& blank) {
    struct Char {
        char32_t cp;
        int first, last;  // time steps of its run
        int Centre() const { return (first + last + 1) * kTimeStep / 2; }
    };
    std::vector<Char> chars;
    double probSum = 0;
    int prev = 0;
    const int classes = scores.cols;
    for (int t = 0; t < scores.rows; ++t) {
        const float* row = scores.ptr<float>(t);
        const int best = static_cast<int>(std::max_element(row, row + classes) - row);
        if (best != 0 && best == prev && !chars.empty()) {
            chars.back().last = t;
        } else if (best != 0) {
            const char32_t cp =
                best <= static_cast<int>(keys.size()) && !keys[best - 1].empty() ? keys[best - 1][0] : U' ';
            chars.push_back({cp, t, t});
            probSum += row[best];
        }
        prev = best;
    }
    if (chars.empty() || probSum / static_cast<double>(chars.size()) < kMinTextProb) return {};
    std::vector<int> pitches;
    for (size_t i = 1; i < chars.size(); ++i) {
        if (IsLatinSide(chars[i - 1].cp) && IsLatinSide(chars[i].cp))
            pitches.push_back(chars[i].Centre() - chars[i - 1].Centre());
    }
    // The mean of the middle half: a time step is 8 columns, so a median is coarse where the mean of the
    // steps between characters is not, and the widest and narrowest steps (spaces, "il") are left out.
    float pitch = INT32_MAX / 4;
    if (!pitches.empty()) {
        std::sort(pitches.begin(), pitches.end());
        const size_t from = pitches.size() / 4, to = std::max(from + 1, pitches.size() - pitches.size() / 4);
        double sum = 0;
        for (size_t k = from; k < to; ++k) sum += pitches[k];
        pitch = std::max(4.f, static_cast<float>(sum / static_cast<double>(to - from)));
    }
    const auto isSpace = [&](int widest, int step, float spaceProb) {
        if (widest < 2) return false;
        return widest >= pitch * kWideGapShare || (widest >= pitch * kSpaceGapShare && spaceProb >= kSpaceProb) ||
               (widest >= pitch * kFarGapShare && step >= pitch * kFarStepShare);
    };
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && MaySpace(chars[i - 1].cp, chars[i].cp)) {
            const int from = std::max(0, chars[i - 1].Centre());
            const int to = std::min(static_cast<int>(blank.size()), chars[i].Centre());
            int run = 0, widest = 0;
            for (int x = from; x < to; ++x) {
                run = blank[static_cast<size_t>(x)] ? run + 1 : 0;
                widest = std::max(widest, run);
            }
            float spaceProb = 0;
            for (int t = chars[i - 1].last + 1; t < chars[i].first; ++t)
                spaceProb = std::max(spaceProb, scores.at<float>(t, classes - 1));
            if (isSpace(widest, chars[i].Centre() - chars[i - 1].Centre(), spaceProb)) out += ' ';
        }
        AppendUtf8(out, chars[i].cp);
    }
    return JoinCjkSpaces(out);
}

// A picture as the recognizer takes it: 1 x 3 x H x W, each value (v / 255 - 0.5) / 0.5.
cv::Mat RecognizerInput(const cv::Mat& bgr) {
    return cv::dnn::blobFromImage(bgr, 1 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5));
}

// The recognizer's logits, 1 x classes x 1 x T, as probabilities, T x classes (a softmax per time step).
cv::Mat Probabilities(const cv::Mat& logits) {
    CV_Assert(logits.dims == 4 && logits.size[0] == 1 && logits.size[2] == 1);
    cv::Mat scores;
    cv::transpose(cv::Mat(logits.size[1], logits.size[3], CV_32F, const_cast<float*>(logits.ptr<float>())), scores);
    for (int t = 0; t < scores.rows; ++t) {
        cv::Mat row = scores.row(t);
        double most = 0;
        cv::minMaxLoc(row, nullptr, &most);
        cv::subtract(row, most, row);
        cv::exp(row, row);
        row *= 1.0 / cv::sum(row)[0];
    }
    return scores;
}

std::vector<std::u32string> ReadKeys(const std::filesystem::path& path) {
    std::vector<std::u32string> keys;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<char32_t> cps = DecodeUtf8(line);
        keys.emplace_back(cps.begin(), cps.end());
    }
    return keys;
}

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

std::vector<std::string> GroupLines(std::vector<TextBox> boxes) {
    std::erase_if(boxes, [](const TextBox& b) { return b.text.empty(); });
    std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) {
        return a.y + a.height / 2 < b.y + b.height / 2 || (a.y + a.height / 2 == b.y + b.height / 2 && a.x < b.x);
    });
    struct Line {
        std::vector<TextBox> boxes;
        int top, bottom;
    };
    std::vector<Line> lines;
    for (TextBox& box : boxes) {
        // The line this box continues: vertical overlap of half the smaller height, and a horizontal gap
        // to its nearest box under about one text height (wider gaps separate columns).
        Line* target = nullptr;
        for (Line& line : lines) {
            const int overlap = std::min(line.bottom, box.y + box.height) - std::max(line.top, box.y);
            const int lineHeight = line.bottom - line.top;
            if (overlap * 2 < std::min(lineHeight, box.height)) continue;
            const TextBox& last = line.boxes.back();
            const int gap = box.x - (last.x + last.width);
            const int allowed = std::max(std::min(lineHeight, box.height), 8);
            if (gap <= allowed && box.x >= last.x) {
                target = &line;
                break;
            }
        }
        if (target) {
            target->top = std::min(target->top, box.y);
            target->bottom = std::max(target->bottom, box.y + box.height);
            target->boxes.push_back(std::move(box));
        } else {
            const int top = box.y, bottom = box.y + box.height;
            lines.push_back({{std::move(box)}, top, bottom});
        }
    }
    // Reading order: lines by their middle; lines whose middles lie within half a line height of a row's
    // first line form that row, read left to right.
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return a.top + a.bottom < b.top + b.bottom; });
    for (size_t first = 0; first < lines.size();) {
        size_t end = first + 1;
        const int middle2 = lines[first].top + lines[first].bottom, height = lines[first].bottom - lines[first].top;
        while (end < lines.size() && lines[end].top + lines[end].bottom - middle2 < height) ++end;
        std::stable_sort(lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(end),
                         [](const Line& a, const Line& b) { return a.boxes[0].x < b.boxes[0].x; });
        first = end;
    }
    std::vector<std::string> out;
    for (const Line& line : lines) {
        std::string text;
        for (size_t i = 0; i < line.boxes.size(); ++i) {
            if (i > 0 && line.boxes[i - 1].endsLatin && line.boxes[i].startsLatin) text += ' ';
            text += line.boxes[i].text;
        }
        out.push_back(std::move(text));
    }
    return out;
}

struct PpocrEngine::Impl {
    PpocrOptions options;
    std::vector<std::u32string> keys;
    std::vector<uchar> detectorBytes;  // the detector's graph, for a fresh network after a large picture
    cv::dnn::Net detector;
    std::vector<cv::dnn::Net> recognizers;  // one per thread: a Net runs one forward pass at a time
    std::mutex busy;                        // one picture at a time; it uses every thread

    cv::Mat Detect(const cv::Mat& bgr) {
        double ratio = 1.0;
        const int longSide = std::max(bgr.cols, bgr.rows);
        if (longSide > options.maxDetectorSide) ratio = static_cast<double>(options.maxDetectorSide) / longSide;
        const double area = static_cast<double>(bgr.cols) * bgr.rows * ratio * ratio;
        if (area > static_cast<double>(options.maxDetectorPixels))
            ratio *= std::sqrt(static_cast<double>(options.maxDetectorPixels) / area);
        const int w = std::max(32, static_cast<int>(std::lround(bgr.cols * ratio / 32)) * 32);
        const int h = std::max(32, static_cast<int>(std::lround(bgr.rows * ratio / 32)) * 32);
        cv::Mat resized, input;
        cv::resize(bgr, resized, cv::Size(w, h), 0, 0, w < bgr.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
        resized.convertTo(input, CV_32FC3, 1.0 / 255);
        resized.release();
        cv::subtract(input, cv::Scalar(0.485, 0.456, 0.406), input);
        cv::divide(input, cv::Scalar(0.229, 0.224, 0.225), input);
        detector.setInput(cv::dnn::blobFromImage(input));
        input.release();
        cv::Mat out = detector.forward();
        // 1 x 1 x H x W
        return cv::Mat(h, w, CV_32F, out.ptr<float>()).clone();
    }

    std::string Read(cv::dnn::Net& net, const cv::Mat& crop) {
        int width = static_cast<int>(std::ceil(static_cast<double>(crop.cols) * kRecHeight / crop.rows));
        width = std::clamp(width, kRecMinWidth, kRecMaxWidth);
        cv::Mat resized;
        cv::resize(crop, resized, cv::Size(width, kRecHeight), 0, 0, cv::INTER_LINEAR);
        const std::vector<uint8_t> blank = BlankColumns(resized);
        net.setInput(RecognizerInput(resized));
        return DecodeLine(Probabilities(net.forward()), keys, blank);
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
        impl.detectorBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        impl.detector = cv::dnn::readNetFromONNX(impl.detectorBytes);
        for (int i = 0; i < impl.options.threads; ++i)
            impl.recognizers.push_back(cv::dnn::readNetFromONNX(rec.string()));
        // Warm up: the first pass of each network allocates and tunes its layers.
        cv::Mat page(64, 256, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::putText(page, "Warm 42", {8, 44}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0, 0, 0), 2);
        const cv::Mat map = impl.Detect(page);
        if (map.empty()) return fail("the detector gives no map");
        // The recognizer gives logits, 1 x classes x 1 x T, one class per key plus the blank and the space.
        impl.recognizers[0].setInput(RecognizerInput(page));
        const cv::Mat out = impl.recognizers[0].forward();
        if (out.dims != 4 || out.size[0] != 1 || out.size[1] != static_cast<int>(impl.keys.size()) + 2 ||
            out.size[2] != 1)
            return fail("the recognizer's output does not match " + keysPath.string());
        RunOnEach(impl.recognizers, [&](cv::dnn::Net& net) { impl.Read(net, page); });
    } catch (const cv::Exception& e) {
        std::string what = e.what();
        std::replace(what.begin(), what.end(), '\n', ' ');
        return fail("cannot load the models: " + what);
    }
    return engine;
}

std::vector<std::string> PpocrEngine::Recognize(const uint8_t* pixels, int width, int height, size_t stride) {
    Impl& impl = *impl_;
    std::lock_guard lock(impl.busy);
    std::vector<TextBox> boxes;
    {
        const cv::Mat bgr(height, width, CV_8UC3, const_cast<uint8_t*>(pixels), stride);
        std::vector<DetectedBox> detected;
        {
            const cv::Mat map = impl.Detect(bgr);
            detected = BoxesFromMap(map, static_cast<float>(width) / map.cols, static_cast<float>(height) / map.rows,
                                    width, height);
            // The network keeps the buffers of its last input size (hundreds of MB for a screenshot):
            // a fresh one gives them back before the recognizers take theirs.
            if (static_cast<int64_t>(map.cols) * map.rows > kKeepDetectorPixels)
                impl.detector = cv::dnn::readNetFromONNX(impl.detectorBytes);
        }
        boxes.resize(detected.size());
        // Longest lines first: the threads then finish together instead of one reading a long line
        // alone at the end (a line's time grows with its width at the recognizer's height).
        std::vector<size_t> order(detected.size());
        std::vector<float> cost(detected.size());
        for (size_t i = 0; i < detected.size(); ++i) {
            const cv::Point2f* c = detected[i].corners;
            const float w = static_cast<float>(cv::norm(c[0] - c[1])), h = static_cast<float>(cv::norm(c[0] - c[3]));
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
                box.text = impl.Read(net, crop);
                if (box.text.empty()) continue;
                const std::vector<char32_t> cps = DecodeUtf8(box.text);
                box.startsLatin = IsLatinSide(cps.front());
                box.endsLatin = IsLatinSide(cps.back());
            }
        };
        RunOnEach(impl.recognizers, work, detected.size());
    }
    std::vector<std::string> lines = GroupLines(std::move(boxes));
    // A large picture leaves hundreds of MB in the allocator's free lists; give them back.
    malloc_trim(0);
    return lines;
}

}  // namespace ql::localsvc
