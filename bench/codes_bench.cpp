// What reading the codes adds to the OCR service's recognition, side by side in one run: a picture file
// read as before (decoded, then the engine on it) against the services' way now (decoded, its codes read
// by the code reader process and painted over, then the engine), taking turns, PP-OCR in-process, medians
// of wall-clock and processor time (this process's, all threads, and the reader's). Pictures of
// 1920 x 1080 drawn with Qt: a window with text, the same window with a QR code, a barcode and a
// light-on-dark QR code in a dark panel, and a dense page of 80 lines. Also the codes' reading alone, in
// this process and through the reader, and a 64 Mpx picture (the largest the services take).
//   build/bench-bin/codes_bench [--runs N] [--reader PATH]   (PATH: build/bin/qinglan-local-services)
#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_picture.h"
#include "localservices/ocr/code_reader.h"
#include "localservices/ocr/codes.h"
#include "localservices/ocr/ocr.h"
#include "localservices/ocr/picture.h"
#include "localservices/ocr/ppocr/engine.h"

namespace {

using namespace ql::localsvc;
using ql::bench::DensePage;
using ql::bench::DesktopWindow;
using ql::bench::Font;
using ql::bench::kScreenLines;
using ql::bench::Png;

QImage Code(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
    QImage img(m.width(), m.height(), QImage::Format_RGB32);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) img.setPixel(x, y, m.get(x, y) ? 0xff000000 : 0xffffffff);
    return img;
}

// A desktop with a window of text; with codes, a QR code and a barcode beside the text and a light QR code
// in a dark panel.
QImage Screen(bool codes) {
    QImage img = DesktopWindow();
    QPainter p(&img);
    p.setPen(Qt::black);
    int y = 200;
    for (int round = 0; round < 2; ++round) {
        for (const char* line : kScreenLines) {
            p.setFont(Font("WenQuanYi Micro Hei", round == 0 ? 22 : 16));
            p.drawText(200, y, QString::fromUtf8(line));
            y += round == 0 ? 38 : 28;
        }
        y += 24;
    }
    p.fillRect(1340, 600, 380, 360, QColor(0x20, 0x21, 0x24));
    // The codes' quiet zones (white, black in the dark panel) are there either way: only the symbols differ.
    QImage light = Code(ZXing::BarcodeFormat::QRCode, "dark panel", 200, 200);
    light.invertPixels();
    const std::pair<QImage, QPoint> drawn[] = {
        {Code(ZXing::BarcodeFormat::QRCode, "https://example.org/pay?id=42", 220, 220), QPoint(1380, 160)},
        {Code(ZXing::BarcodeFormat::Code128, "SN-2026-000451", 300, 90), QPoint(1380, 420)},
        {light, QPoint(1430, 680)},
    };
    for (const auto& [code, at] : drawn) {
        p.fillRect(QRect(at, code.size()), code.pixel(0, 0));
        if (codes) p.drawImage(at, code);
    }
    return img;
}

// This process's processor time (all its threads).
double OwnSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The reader's processor time so far (it runs on: read from /proc).
pid_t readerPid = -1;
double ReaderSeconds() {
    if (readerPid <= 0) return 0;
    FILE* f = std::fopen(("/proc/" + std::to_string(readerPid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string stat(buffer, n);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Fields after the name: state is the 3rd, utime the 14th and stime the 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds() { return OwnSeconds() + ReaderSeconds(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Text(const OcrResult& r) {
    std::string t;
    for (const OcrLine& l : r.lines) t += l.text + "\n";
    return t;
}

struct Timing {
    std::vector<double> wall, cpu;
    template <typename F>
    auto operator()(F&& f) {
        const auto t = std::chrono::steady_clock::now();
        const double c = CpuSeconds();
        auto out = f();
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        cpu.push_back(CpuSeconds() - c);
        return out;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 7;
    std::string readerPath = QINGLAN_BIN_DIR "/qinglan-local-services";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--reader" && i + 1 < argc) {
            readerPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: codes_bench [--runs N] [--reader PATH]\n");
            return 2;
        }
    }
    CodeReader reader(readerPath);
    reader.Start();
    readerPid = reader.Pid();
    const CodeReading throughReader = [&](const Picture& p) { return reader.Read(p); };
    PpocrOptions options;
    options.models = DefaultModelFolder();
    std::string error;
    std::unique_ptr<PpocrEngine> engine = PpocrEngine::Load(options, &error);
    if (!engine) {
        std::fprintf(stderr, "codes_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("PP-OCR on %s, %d threads; medians of %d runs after a warm-up, the two taking turns\n",
                engine->Runtime().c_str(), options.threads, runs);
    const struct {
        const char* name;
        std::string file;
    } pictures[] = {{"window of text", Png(Screen(false))},
                    {"the same with 3 codes", Png(Screen(true))},
                    {"dense page, 80 lines", Png(DensePage())}};
    std::string textWithout;
    for (const auto& picture : pictures) {
        Timing before, now, codesAlone, codesHere;
        OcrResult a, b;
        const Picture decoded = *DecodePicture(picture.file, nullptr);
        for (int r = -1; r < runs; ++r) {
            Timing ignore;
            const auto runBefore = [&] {
                return (r >= 0 ? before
                               : ignore)([&] { return engine->Recognize(*DecodePicture(picture.file, nullptr)); });
            };
            const auto runNow = [&] {
                return (r >= 0 ? now : ignore)([&] { return RecognizeFile(*engine, picture.file, throughReader); });
            };
            // Each goes first every other run.
            if (r % 2 == 0) {
                a = runBefore();
                b = runNow();
            } else {
                b = runNow();
                a = runBefore();
            }
            (r >= 0 ? codesAlone : ignore)([&] { return reader.Read(decoded); });
            (r >= 0 ? codesHere : ignore)([&] { return ReadCodes(decoded); });
        }
        const double added = Median(now.wall) / Median(before.wall) - 1;
        std::printf("%-24s before %.3f s (cpu %.3f s)  with codes %.3f s (cpu %.3f s)  %+.1f%%\n", picture.name,
                    Median(before.wall), Median(before.cpu), Median(now.wall), Median(now.cpu), 100 * added);
        std::printf("%24s codes alone: through the reader %.3f s (cpu %.3f s), in this process %.3f s (cpu %.3f s)\n",
                    "", Median(codesAlone.wall), Median(codesAlone.cpu), Median(codesHere.wall), Median(codesHere.cpu));
        std::printf("%24s %zu lines before, %zu lines now, %s text; codes:", "", a.lines.size(), b.lines.size(),
                    Text(a) == Text(b) ? "the same" : "different");
        for (const OcrCode& c : b.codes) std::printf(" %s [%s]", c.format.c_str(), c.text.c_str());
        std::printf("\n");
        if (picture.name == pictures[0].name) textWithout = Text(a);
        if (picture.name == pictures[1].name) {
            std::printf("%24s text lines of the window with codes %s those of the window without\n", "",
                        Text(b) == textWithout ? "are" : "are NOT");
            if (Text(b) != textWithout)
                std::printf("--- without\n%s--- with\n%s", textWithout.c_str(), Text(b).c_str());
        }
    }
    // The largest picture the services take: read at a quarter of its pixels.
    Picture huge{8000, 8000, std::vector<uint8_t>(size_t{8000} * 8000 * 3, 0xff)};
    Timing hugeTime;
    for (int r = 0; r < 3; ++r) hugeTime([&] { return reader.Read(huge); });
    std::printf("codes of a blank 8000 x 8000 picture: %.3f s (cpu %.3f s)\n", Median(hugeTime.wall),
                Median(hugeTime.cpu));
    return 0;
}
