// The layout step's time on the lines of a full 1920 x 1080 screenshot: a menu down the left, a page of
// two columns of wrapped text, a table and a chat panel, about 290 lines at 14 px, each line's text as
// long as its box. Prints the median and the slowest of the runs.
//
//     build/bench-bin/layout_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "localservices/ocr/layout.h"

using ql::localsvc::OcrBox;
using ql::localsvc::OcrLine;

namespace {

void Add(std::vector<OcrLine>& lines, int x, int y, int chars, bool chinese) {
    OcrLine l;
    const int charWidth = chinese ? 14 : 8;
    for (int i = 0; i < chars; ++i) l.text += chinese ? "字" : (i % 6 == 5 ? " " : "a");
    l.box = OcrBox{x, y, chars * charWidth, 18};
    lines.push_back(std::move(l));
}

std::vector<OcrLine> Screen() {
    std::vector<OcrLine> lines;
    for (int i = 0; i < 40; ++i) Add(lines, 16, 60 + i * 24, 4 + i % 5, true);  // the menu
    for (int column = 0; column < 2; ++column)                                  // two columns of paragraphs
        for (int i = 0; i < 48; ++i) Add(lines, 260 + column * 480, 60 + i * 20, i % 6 == 5 ? 9 : 30, true);
    for (int row = 0; row < 24; ++row)  // a table of six columns
        for (int c = 0; c < 6; ++c) Add(lines, 1240 + c * 100, 60 + row * 28, 5 + (row + c) % 4, false);
    for (int i = 0; i < 13; ++i)  // a chat: names and messages
        Add(lines, 1240 + (i % 3 == 0 ? 0 : 20), 760 + i * 24, i % 3 == 0 ? 3 : 12 + i % 7, i % 2 == 0);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const std::vector<OcrLine> lines = Screen();
    std::vector<double> ms;
    size_t blocks = 0;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        blocks = ql::localsvc::AnalyzeLayout(lines).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "layout of %zu lines (1920 x 1080 screen) into %zu blocks: median %.3f ms, slowest %.3f ms over %d runs\n",
        lines.size(), blocks, ms[ms.size() / 2], ms.back(), runs);
    return 0;
}
