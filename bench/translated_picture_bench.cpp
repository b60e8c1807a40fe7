// The translated picture of a 1920 x 1080 capture with 80 blocks (DrawTranslatedPicture), against the
// obvious way in the same run: each area filled with the median of its ring read pixel by pixel
// (QImage::pixel), and the size found by stepping down one pixel at a time from the largest with
// QFontMetrics::boundingRect(TextWordWrap), drawn with QPainter::drawText.
//   translated_picture_bench [rounds]   (default 15; each figure is the median over the rounds)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include "bench/naive_translated_picture.h"
#include "graphics/fonts.h"
#include "graphics/translated_picture.h"

using namespace ql;

namespace {

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// Wall time and the thread's processor time of the work (the latter tells the work's own cost on a
// machine shared with other loads).
std::pair<double, double> Seconds(const std::function<void()>& work) {
    const double cpu0 = ThreadSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), ThreadSeconds() - cpu0};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* const kSources[] = {
    "文件",
    "编辑",
    "视图",
    "帮助",
    "确定",
    "取消",
    "保存设置",
    "最近打开的文件",
    "今天天气很好，我们一起去公园散步",
    "请输入您的用户名和密码",
    "网络连接已断开，请检查设置后重试",
    "下载完成",
    "正在处理，请稍候",
    "本软件使用开源许可证发布，欢迎参与改进",
};
const char* const kTranslations[] = {
    "File",
    "Edit",
    "View",
    "Help",
    "OK",
    "Cancel",
    "Save settings",
    "Recently opened files",
    "The weather is very good today, let us go to the park for a walk together",
    "Please enter your user name and password",
    "The network connection is lost, please check the settings and try again",
    "Download complete",
    "Processing, please wait",
    "This software is released under an open source licence; you are welcome to take part in improving it",
};

struct Screen {
    QImage image;
    std::vector<TranslatedArea> areas;
};

// A screen of 4 x 20 cells, each with a block of one or two lines of Chinese text, their boxes as an OCR
// service gives them: the top rows on a gradient header, the others on a white panel or a grey page,
// every seventh row a blue button with white text.
Screen MakeScreen() {
    Screen s;
    s.image = QImage(1920, 1080, QImage::Format_RGB32);
    s.image.fill(QColor(236, 236, 236));
    QPainter p(&s.image);
    QLinearGradient header(0, 0, 0, 180);
    header.setColorAt(0, QColor(40, 90, 200));
    header.setColorAt(1, QColor(120, 170, 240));
    p.fillRect(QRect(0, 0, 1920, 180), header);
    p.fillRect(QRect(40, 185, 900, 890), Qt::white);
    std::mt19937 random(7);
    QFont font(YaheiFamily());
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 20; ++row) {
            const int n = static_cast<int>(random() % std::size(kSources));
            const int lines = 1 + static_cast<int>(random() % 2);
            const int pixels = 13 + static_cast<int>(random() % 6);
            font.setPixelSize(pixels);
            p.setFont(font);
            const QFontMetrics m(font);
            const QString text = QString::fromUtf8(kSources[n]);
            int x = 60 + column * 470, y = 12 + row * 52 + (row >= 3 ? 20 : 0);
            const bool button = row % 7 == 5;
            if (button)
                p.fillRect(QRect(x - 8, y - 4, m.horizontalAdvance(text) + 120, lines * (m.height() + 2) + 8),
                           QColor(22, 119, 255));
            p.setPen(row < 3 ? Qt::white : button ? Qt::white : QColor(40, 40, 40));
            TranslatedArea area;
            for (int l = 0; l < lines; ++l, y += m.height() + 2) {
                p.drawText(x, y + m.ascent(), text);
                area.lines.push_back(QRect(x - 2, y - 1, m.horizontalAdvance(text) + 4, m.height() + 2));
            }
            area.translation = QString::fromUtf8(kTranslations[n]);
            s.areas.push_back(area);
        }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QGuiApplication app(argc, argv);
    std::printf("font: %s\n", InstallFontSubstitutions().toUtf8().constData());
    const Screen screen = MakeScreen();
    std::printf("1920 x 1080, %zu blocks, %d rounds\n", screen.areas.size(), rounds);
    std::vector<double> ours, naive, oursCpu, naiveCpu;
    int fitted = 0;
    for (int r = 0; r < rounds; ++r) {
        TranslatedPicture t;
        const auto [wall, cpu] = Seconds([&] { t = DrawTranslatedPicture(screen.image, screen.areas); });
        ours.push_back(wall), oursCpu.push_back(cpu);
        QImage n;
        const auto [nWall, nCpu] = Seconds([&] { n = qlbench::DrawNaive(screen.image, screen.areas); });
        naive.push_back(nWall), naiveCpu.push_back(nCpu);
        fitted =
            static_cast<int>(std::count_if(t.areas.begin(), t.areas.end(), [](const DrawnArea& a) { return a.fits; }));
    }
    std::printf("%-58s %8s %8s %8s\n", "", "wall ms", "fastest", "cpu ms");
    std::printf("%-58s %8.1f %8.1f %8.1f\n", "DrawTranslatedPicture (ring median/bilinear, binary search)",
                Median(ours) * 1000, *std::min_element(ours.begin(), ours.end()) * 1000, Median(oursCpu) * 1000);
    std::printf("%-58s %8.1f %8.1f %8.1f\n", "naive (QImage::pixel, step-down boundingRect, drawText)",
                Median(naive) * 1000, *std::min_element(naive.begin(), naive.end()) * 1000, Median(naiveCpu) * 1000);
    std::printf("areas whose text fits: %d of %zu\n", fitted, screen.areas.size());
    if (argc > 2) {
        const TranslatedPicture t = DrawTranslatedPicture(screen.image, screen.areas);
        t.image.save(QString::fromLocal8Bit(argv[2]));
        for (size_t i = 0; i < t.areas.size(); ++i)
            std::printf("%2zu %-30s lines %zu first %d,%d %dx%d -> rect %d,%d %dx%d size %d fits %d smooth %d\n", i,
                        screen.areas[i].translation->left(30).toUtf8().constData(), screen.areas[i].lines.size(),
                        screen.areas[i].lines[0].x(), screen.areas[i].lines[0].y(), screen.areas[i].lines[0].width(),
                        screen.areas[i].lines[0].height(), t.areas[i].rect.x(), t.areas[i].rect.y(),
                        t.areas[i].rect.width(), t.areas[i].rect.height(), t.areas[i].pixelSize, t.areas[i].fits,
                        t.areas[i].smooth);
    }
    return 0;
}
