// OCR time per picture of the local services' engine (in-process, no HTTP): a 400 x 120 picture of two
// lines and a 1920 x 1080 screenshot-like picture, both rendered with Qt in the CJK font.
//   build/bench-bin/ocr_bench [--runs N] [--engine ppocr|tesseract] [--psm N] [--lang L]
// OCR_BENCH_SHOW=1 prints the lines of the first run with their boxes (x, y, width, height).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_picture.h"
#include "localservices/ocr/ocr.h"

namespace {

using ql::bench::DesktopWindow;
using ql::bench::Png;

// Every picture in this bench is drawn in the same CJK-capable family. Only the pixel size changes
// between calls.
QFont Font(int px) { return ql::bench::Font("WenQuanYi Micro Hei", px); }

// The picture is white, 400 x 120, with a Chinese line and a Latin line at 32 px. Their baselines
// are 54 px apart (46 and 100), so each line's ink stays in its own band.
QImage TwoLines() {
    QImage img(400, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(Font(32));
    p.setPen(Qt::black);
    p.drawText(12, 46, QString::fromUtf8("今天天气很好"));
    p.drawText(12, 100, QStringLiteral("Hello World 2026"));
    return img;
}

// A desktop with a window: title bar, menu, a side list and paragraphs of mixed text at 16 to 22 px.
QImage Screenshot() {
    // Everything below paints over the returned window picture. The fills overwrite its pixels
    // inside their rectangles.
    QImage img = DesktopWindow();
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setFont(Font(18));
    p.drawText(180, 160, QString::fromUtf8("文件    编辑    视图    工具    帮助"));
    // The grey panel is filled before the side list is drawn, so those five entries land on grey
    // rather than on the window background.
    p.fillRect(160, 180, 300, 810, QColor(0xe2, 0xe6, 0xea));
    const char* side[] = {"最近的图片", "截图记录", "翻译历史", "Settings", "About"};
    // The entries are 44 px apart, so their baselines run from 220 to 396.
    for (int i = 0; i < 5; ++i) p.drawText(185, 220 + 44 * i, QString::fromUtf8(side[i]));
    const char* para[] = {
        "识别结果已经复制到剪贴板，请粘贴使用。",
        "点击按钮选择图片，或者把文件拖到这里。",
        "The quick brown fox jumps over the lazy dog.",
        "Please select a picture file (JPG, PNG or BMP).",
        "今天天气很好，我们去公园散步。",
        "中文和English混合的一行文字123",
        "Version 1.0.3, released on 12/11/2026",
        "上传图片以后，程序会把识别出的文字写进结果框。",
    };
    // There are two rounds of the same eight lines: 22 px text stepping 44 px, then 16 px text
    // stepping 32 px, each round followed by 30 px. Traced: round one has baselines 230 to 538 and
    // leaves y at 582 + 30 = 612; round two runs from 612 to 836, ending well inside 1080.
    int y = 230;
    for (int round = 0; round < 2; ++round) {
        for (const char* line : para) {
            p.setFont(Font(round == 0 ? 22 : 16));
            p.drawText(500, y, QString::fromUtf8(line));
            y += round == 0 ? 44 : 32;
        }
        y += 30;
    }
    // The pen turns white only after the button is filled, so all earlier text stays black.
    p.fillRect(1500, 930, 110, 36, QColor(0x2d, 0x7d, 0xd2));
    p.setPen(Qt::white);
    p.drawText(1522, 954, QString::fromUtf8("确定"));
    return img;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    ql::localsvc::LimitOcrThreads(argv);  // as the server runs its engines
    // Offscreen is only a default: a platform already set in the environment is kept. It must be
    // in place before QGuiApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 3;
    ql::localsvc::OcrOptions options;
    options.maxEngines = 1;
    // Options are read as flag-value pairs, two arguments at a time. The loop stops before a last
    // argument that has no value after it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        // A non-numeric count gives atoi 0, which becomes 1, so there is always at least one timed
        // run. For --engine, any value other than "tesseract" selects PP-OCR.
        if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--engine")
            options.engine = std::string(argv[i + 1]) == "tesseract" ? ql::localsvc::OcrOptions::Engine::Tesseract
                                                                     : ql::localsvc::OcrOptions::Engine::PpOcr;
        else if (a == "--psm")
            options.pageSegMode = std::atoi(argv[i + 1]);
        else if (a == "--lang")
            options.languages = argv[i + 1];
    }
    // The engine is started once and shared by every recognition below.
    const std::unique_ptr<ql::localsvc::OcrEngine> engine = ql::localsvc::StartOcrEngine(options);
    const struct {
        const char* name;
        std::string png;
    } pictures[] = {{"400x120 two lines", Png(TwoLines())}, {"1920x1080 screenshot", Png(Screenshot())}};

    // The engine's name is printed by its size and data pointer, so it needs no terminating null.
    std::printf(
        "engine %.*s, languages %s, psm %d, %d runs each (after one warm-up, which includes the engine start)\n",
        static_cast<int>(engine->Name().size()), engine->Name().data(), options.languages.c_str(), options.pageSegMode,
        runs);
    // The warm-up uses the small picture and is timed on its own. It includes the engine's start
    // and stays out of the per-picture statistics.
    const auto t0 = std::chrono::steady_clock::now();
    ql::localsvc::RecognizeFile(*engine, pictures[0].png);
    std::printf("first recognition (engine start + 400x120): %.3f s\n", Seconds(std::chrono::steady_clock::now() - t0));
    for (const auto& pic : pictures) {
        std::vector<double> times;
        size_t lines = 0;
        for (int r = 0; r < runs; ++r) {
            const auto t = std::chrono::steady_clock::now();
            const ql::localsvc::OcrResult out = ql::localsvc::RecognizeFile(*engine, pic.png);
            times.push_back(Seconds(std::chrono::steady_clock::now() - t));
            // Only the last run's line count is kept. Every run reads the same PNG bytes.
            lines = out.lines.size();
            // Any value of OCR_BENCH_SHOW, even 0, turns the listing on, because only the
            // variable's presence is tested.
            if (r == 0 && std::getenv("OCR_BENCH_SHOW")) {
                for (const ql::localsvc::OcrLine& l : out.lines)
                    std::printf("    | %4d %4d %4d %3d  %s\n", l.box.x, l.box.y, l.box.width, l.box.height,
                                l.text.c_str());
            }
        }
        // After sorting, front and back are the minimum and maximum. The mean divides by runs
        // because times holds exactly one entry per run.
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times) sum += t;
        std::printf("%-22s lines %2zu  mean %.3f s  min %.3f s  max %.3f s\n", pic.name, lines, sum / runs,
                    times.front(), times.back());
    }
    return 0;
}
