// PP-OCR end to end (in-process, no HTTP) on ONNX Runtime against OpenCV, side by side in one run: a
// 1920 x 1080 screenshot of a window with text, and a dense one (two columns, 80 lines), rendered with
// Qt. The two engines take turns picture by picture after a warm-up each; medians, and whether the two
// read the same text; beside the wall-clock time, the processor time of the process (user and system, all
// threads), which a shared machine's load changes far less. With --only, one engine alone, and the process's peak memory (VmHWM) at the end.
// With --fresh, every run is of a size the engines have not seen yet (what a capture meets: a new region
// each time): the screenshot a few pixels smaller each run, and a 10-line region of it near 800 x 450.
//   build/bench-bin/ocr_speed [--runs N] [--threads N] [--only ort|opencv] [--fresh] [--show]
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <time.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_picture.h"
#include "localservices/ocr/ocr.h"
#include "localservices/ocr/ppocr/engine.h"

namespace {

using ql::bench::DensePage;
using ql::bench::DesktopWindow;
using ql::bench::Font;
using ql::bench::kScreenLines;
using ql::bench::ToPicture;

using ql::localsvc::OcrResult;
using ql::localsvc::Picture;

// A desktop with a window: title bar, menu, a side list and paragraphs of mixed text at 16 to 22 px.
QImage Screenshot() {
    QImage img = DesktopWindow();
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setFont(Font("WenQuanYi Micro Hei", 18));
    p.drawText(180, 160, QString::fromUtf8("文件    编辑    视图    工具    帮助"));
    p.fillRect(160, 180, 300, 810, QColor(0xe2, 0xe6, 0xea));
    const char* side[] = {"最近的图片", "截图记录", "翻译历史", "Settings", "About"};
    for (int i = 0; i < 5; ++i) p.drawText(185, 220 + 44 * i, QString::fromUtf8(side[i]));
    int y = 230;
    for (int round = 0; round < 2; ++round) {
        for (const char* line : kScreenLines) {
            p.setFont(Font("WenQuanYi Micro Hei", round == 0 ? 22 : 16));
            p.drawText(500, y, QString::fromUtf8(line));
            y += round == 0 ? 38 : 28;
        }
        y += 24;
    }
    return img;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string Text(const OcrResult& r) {
    std::string t;
    for (const auto& l : r.lines) t += l.text + "\n";
    return t;
}

long PeakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5, threads = 2;
    std::string only;
    bool show = false, fresh = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--threads" && i + 1 < argc)
            threads = std::clamp(std::atoi(argv[++i]), 1, 8);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--show")
            show = true;
        else if (a == "--fresh")
            fresh = true;
        else {
            std::fprintf(stderr, "usage: ocr_speed [--runs N] [--threads N] [--only ort|opencv] [--fresh] [--show]\n");
            return 2;
        }
    }
    struct Engine {
        const char* name;
        ql::localsvc::PpocrRuntime runtime;
        std::unique_ptr<ql::localsvc::PpocrEngine> engine;
        std::vector<std::vector<double>> seconds, cpu;
        std::vector<std::string> text;
    };
    std::vector<Engine> engines;
    if (only != "opencv") engines.push_back({"ort", ql::localsvc::PpocrRuntime::OnnxRuntime, {}, {}, {}, {}});
    if (only != "ort") engines.push_back({"opencv", ql::localsvc::PpocrRuntime::OpenCv, {}, {}, {}, {}});
    for (Engine& e : engines) {
        ql::localsvc::PpocrOptions options;
        options.models = ql::localsvc::DefaultModelFolder();
        options.runtime = e.runtime;
        options.threads = threads;
        std::string error;
        const auto t = std::chrono::steady_clock::now();
        e.engine = ql::localsvc::PpocrEngine::Load(options, &error);
        if (!e.engine) {
            std::fprintf(stderr, "ocr_speed: %s: %s\n", e.name, error.c_str());
            return 1;
        }
        std::printf("%-7s %s, loaded and warmed in %.2f s\n", e.name, e.engine->Runtime().c_str(),
                    Seconds(std::chrono::steady_clock::now() - t));
    }
    const QImage screenshot = Screenshot(), dense = DensePage();
    const char* names[] = {"1920x1080 screenshot", "1920x1080 dense, 80 lines", "800x450 region, 10 lines"};
    // The run's pictures; with --fresh, of sizes no run before has had.
    const auto picturesOf = [&](int run) {
        const int d = fresh ? run + 2 : 0;
        if (fresh) names[0] = "screenshot, new size", names[1] = "dense, new size", names[2] = "region, new size";
        return std::vector<Picture>{ToPicture(screenshot.copy(0, 0, 1920 - 2 * d, 1080 - d)),
                                    ToPicture(dense.copy(0, 0, 1920 - 2 * d, 1080 - d)),
                                    ToPicture(screenshot.copy(480, 190, 800 - 3 * d, 450 - 2 * d))};
    };
    const size_t count = std::size(names);
    for (Engine& e : engines) {
        e.seconds.resize(count);
        e.cpu.resize(count);
        e.text.resize(count);
    }
    std::printf("%d threads, medians of %d runs after a warm-up, engines taking turns%s\n", threads, runs,
                fresh ? ", each run of sizes not seen before" : "");
    for (int r = -1; r < runs; ++r) {
        const std::vector<Picture> pictures = picturesOf(r);
        for (size_t k = 0; k < count; ++k) {
            for (Engine& e : engines) {
                const auto t = std::chrono::steady_clock::now();
                const double c = CpuSeconds();
                const OcrResult out = e.engine->Recognize(pictures[k]);
                const double s = Seconds(std::chrono::steady_clock::now() - t);
                if (r >= 0) e.seconds[k].push_back(s), e.cpu[k].push_back(CpuSeconds() - c);
                e.text[k] = Text(out);
            }
        }
    }
    for (size_t k = 0; k < count; ++k) {
        std::printf("%-26s", names[k]);
        for (const Engine& e : engines) {
            const size_t lines = static_cast<size_t>(std::count(e.text[k].begin(), e.text[k].end(), '\n'));
            std::printf("  %s %.3f s, cpu %.3f s (%zu lines)", e.name, Median(e.seconds[k]), Median(e.cpu[k]), lines);
        }
        if (engines.size() == 2)
            std::printf("  %.2fx, %s text", Median(engines[1].seconds[k]) / Median(engines[0].seconds[k]),
                        engines[0].text[k] == engines[1].text[k] ? "same" : "different");
        std::printf("\n");
        if (show) {
            for (const Engine& e : engines) std::printf("--- %s\n%s", e.name, e.text[k].c_str());
        }
    }
    std::printf("peak memory (VmHWM) %ld MB\n", PeakKb() / 1024);
    return 0;
}
